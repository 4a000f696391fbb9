// windowgeom: prints the numbers of the window's headless geometry, so they can be checked and
// compared without a display.
//
//   windowgeom tab   --size WxH [--top-inset N] [--left-inset N] [--zoomed ID] LAYOUT.json
//   windowgeom ratio (the same options) LAYOUT.json DOWNX DOWNY X Y
//   windowgeom drop  (the same options) LAYOUT.json DRAGGED X Y
//   windowgeom handles W H
//   windowgeom content --size WxH --placement left|top [--sidebar-width S] [--divider D]
//
// LAYOUT.json holds one split tree as a tab's "layout" is saved. Numbers are printed in their
// shortest decimal form.

#include <charconv>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "Kavro/support/json.h"
#include "Kavro/tabs/tab_list_form.h"
#include "Kavro/window_rules/tab_geometry.h"
#include "Kavro/window_rules/window_model.h"
#include "tests/tools/windowgeom_tabs.h"

namespace {

using namespace kavro;
using namespace kavro::window;

const char* kUsage =
    "usage: windowgeom tab --size WxH [--top-inset N] [--left-inset N] [--zoomed ID] LAYOUT.json\n"
    "       windowgeom ratio [options] LAYOUT.json DOWNX DOWNY X Y\n"
    "       windowgeom drop [options] LAYOUT.json DRAGGED X Y\n"
    "       windowgeom handles W H\n"
    "       windowgeom content --size WxH --placement left|top [--sidebar-width S] [--divider D]\n";

// Status 2 marks a wrong command line; an unusable layout gives 1 instead. The tab bar commands'
// usage follows, since main also comes here for them.
int usage() {
  std::fputs(kUsage, stderr);
  std::fputs(kWindowgeomTabBarUsage, stderr);
  return 2;
}

std::string num(double v) {
  // Negative zero compares equal to 0, so this replaces it with positive zero and leaves other
  // values alone.
  if (v == 0) v = 0;  // no "-0"
  char buf[64];
  auto res = std::to_chars(buf, buf + sizeof buf, v);
  // to_chars writes no terminating zero, so the string's end must come from res.ptr.
  return std::string(buf, res.ptr);
}

std::string rect(const Rect& r) {
  return num(r.x) + " " + num(r.y) + " " + num(r.width) + " " + num(r.height);
}

std::string sideName(Direction4 d) {
  switch (d) {
    case Direction4::up: return "up";
    case Direction4::down: return "down";
    case Direction4::left: return "left";
    case Direction4::right: return "right";
  }
  return "";
}

// Indices joined without spaces, so a path stays one word of the output: 0 then 1 gives "[0,1]",
// and an empty path gives "[]".
std::string pathText(const std::vector<int>& path) {
  std::string out = "[";
  for (size_t i = 0; i < path.size(); ++i) out += (i ? "," : "") + std::to_string(path[i]);
  return out + "]";
}

// The whole text must be a number: "12px" stops at "p" and is refused, as is an empty text.
// from_chars also reads "inf" and "nan", which isfinite turns away. out may have changed even when
// the result is false.
bool parseNumber(const std::string& text, double& out) {
  const char* end = text.data() + text.size();
  auto res = std::from_chars(text.data(), end, out);
  return res.ec == std::errc() && res.ptr == end && std::isfinite(out);
}

bool parseSize(const std::string& text, Size& out) {
  // Splits at the first x: "800x600" gives 800 and 600, while "800x600x2" fails because "600x2" is
  // not a number. Zero is accepted for either side.
  size_t x = text.find('x');
  if (x == std::string::npos) return false;
  return parseNumber(text.substr(0, x), out.width) && parseNumber(text.substr(x + 1), out.height) &&
         out.width >= 0 && out.height >= 0;
}

bool readLayout(const std::string& file, Layout& out, std::string& error) {
  std::ifstream in(file, std::ios::binary);
  if (!in) {
    error = "cannot read " + file;
    return false;
  }
  std::stringstream text;
  text << in.rdbuf();
  json::ParseResult parsed = json::parse(text.str());
  if (!parsed.value) {
    error = file + ": not a JSON text";
    return false;
  }
  Decoded<Layout> decoded = decodeLayout(*parsed.value);
  if (!decoded.value) {
    error = file + ": " + decoded.error.description;
    return false;
  }
  // Panes are named by id in --zoomed, in DRAGGED and in the printed results, so an id that
  // appears twice would be ambiguous. insert reports false for an id already seen.
  std::set<Uuid> seen;
  for (const tabs::Pane& pane : decoded.value->panes())
    if (!seen.insert(pane.id).second) {
      error = file + ": pane " + pane.id.text() + " appears twice";
      return false;
    }
  // Reached after the checks have passed, so a failed read leaves the caller's layout as it was.
  out = *decoded.value;
  return true;
}

int handles(const std::vector<std::string>& args) {
  Size size;
  if (args.size() != 2 || !parseNumber(args[0], size.width) || !parseNumber(args[1], size.height))
    return usage();
  // The rectangle starts at 0,0, so the printed handles are relative to its origin.
  for (const Rect& r : handleRects(Rect{0, 0, size.width, size.height}))
    std::cout << "handle " << rect(r) << "\n";
  return 0;
}

// The window's content view: the strip or the sidebar and the container of the tab views. The
// sidebar width is the preferred one (220 when not given); the divider is 1 point unless given.
int content(const std::vector<std::string>& args) {
  Size size;
  std::optional<TerminalTabPlacement> placement;
  double sidebar = kSidebarDefaultWidth, divider = 1;
  bool sized = false;
  for (size_t i = 0; i < args.size(); ++i) {
    // An option that is the last word has no value; it then matches no branch and ends in the
    // usage error.
    bool hasValue = i + 1 < args.size();
    if (args[i] == "--size" && hasValue) {
      if (!parseSize(args[++i], size)) return usage();
      sized = true;
    } else if (args[i] == "--placement" && hasValue) {
      // The assignment is also the test: an unknown placement leaves the optional empty and ends
      // in usage.
      if (!(placement = placementFromRaw(args[++i]))) return usage();
    } else if (args[i] == "--sidebar-width" && hasValue) {
      if (!parseNumber(args[++i], sidebar)) return usage();
    } else if (args[i] == "--divider" && hasValue) {
      if (!parseNumber(args[++i], divider) || divider < 0) return usage();
    } else {
      return usage();
    }
  }
  // Size and placement have no default; the sidebar width and the divider do.
  if (!sized || !placement) return usage();
  ContentFrames f = contentFrames(size, *placement, sidebar, divider);
  std::cout << "strip " << (f.strip ? rect(*f.strip) : "hidden") << "\n";
  std::cout << "sidebar " << (f.sidebar ? rect(*f.sidebar) : "hidden") << "\n";
  std::cout << "container " << rect(f.container) << "\n";
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return usage();
  std::string command = argv[1];
  std::vector<std::string> args(argv + 2, argv + argc);
  if (command == "handles") return handles(args);
  if (command == "content") return content(args);
  // A status of -1 means the command is not one of the tab bar's and the search goes on here. A 2
  // comes back without any message, so usage prints it.
  if (int status = windowgeomTabBar(command, args); status >= 0) return status == 2 ? usage() : status;
  if (command != "tab" && command != "ratio" && command != "drop") return usage();

  TabGeometry tab;
  bool sized = false;
  std::vector<std::string> positional;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    bool hasValue = i + 1 < args.size();
    if (a == "--size" && hasValue) {
      if (!parseSize(args[++i], tab.bounds)) return usage();
      sized = true;
    } else if (a == "--top-inset" && hasValue) {
      if (!parseNumber(args[++i], tab.topInset)) return usage();
    } else if (a == "--left-inset" && hasValue) {
      if (!parseNumber(args[++i], tab.leftInset)) return usage();
    } else if (a == "--zoomed" && hasValue) {
      tab.zoomed = Uuid::parse(args[++i]);
      if (!tab.zoomed) return usage();
    } else if (a.size() > 2 && a.rfind("--", 0) == 0) {
      return usage();
    } else {
      positional.push_back(a);
    }
  }
  // Words expected after LAYOUT.json: none for tab, DOWNX DOWNY X Y for ratio, DRAGGED X Y for
  // drop. Options may stand before, between or after them, because positional words are collected
  // apart.
  size_t extra = command == "tab" ? 0 : command == "ratio" ? 4 : 3;
  if (!sized || positional.size() != 1 + extra) return usage();
  std::string error;
  if (!readLayout(positional[0], tab.layout, error)) {
    std::cerr << "windowgeom: " << error << "\n";
    return 1;
  }
  // Checked after the layout is read, since the id may come before the file on the command line.
  if (tab.zoomed && !tab.layout.containsPane(*tab.zoomed)) {
    std::cerr << "windowgeom: the zoomed pane is not in the layout\n";
    return 1;
  }

  if (command == "tab") {
    std::cout << "content " << rect(tab.contentRect()) << "\n";
    for (const PaneFrame& pane : tab.paneFrames())
      std::cout << "pane " << pane.id.text() << " " << rect(pane.frame) << "\n";
    // After the path, direction and rectangle come the lower and upper ratio of the divider.
    for (const Divider& d : tab.dividers())
      std::cout << "divider " << pathText(d.path) << " " << (d.direction == Direction::right ? "right" : "down")
                << " " << rect(d.rect) << " " << num(d.ratios.lower) << " " << num(d.ratios.upper) << "\n";
    std::cout << "radius " << num(tab.radius()) << "\n";
    return 0;
  }

  if (command == "ratio") {
    double v[4];
    for (int i = 0; i < 4; ++i)
      if (!parseNumber(positional[1 + i], v[i])) return usage();
    Point down{v[0], v[1]};
    // The press point picks the divider. A press that hits none is a valid answer, printed as
    // "none" with status 0.
    std::optional<Divider> divider = dividerAt(tab.dividers(), down);
    if (!divider) {
      std::cout << "none\n";
      return 0;
    }
    // The grab offset is taken from the press point and the ratio from the later point, so both
    // ends of the drag affect the result.
    double ratio = dragRatio(*divider, grabOffset(*divider, down), Point{v[2], v[3]});
    std::cout << "divider " << pathText(divider->path) << " ratio " << num(ratio) << "\n";
    return 0;
  }

  // What is left is drop: main has returned for the other commands by now.
  std::optional<Uuid> dragged = Uuid::parse(positional[1]);
  Point p;
  if (!dragged || !parseNumber(positional[2], p.x) || !parseNumber(positional[3], p.y)) return usage();
  std::optional<PaneDropTarget> target;
  // When the tab does not allow rearrangement no target is sought, and the answer is "none", the
  // same as for a point without a target.
  if (tab.allowsPaneRearrangement()) target = dropTarget(tab, tab.paneFrames(), *dragged, p);
  if (!target)
    std::cout << "none\n";
  else
    std::cout << "target " << target->target.text() << " " << sideName(target->direction) << " "
              << rect(target->frame) << "\n";
  return 0;
}
