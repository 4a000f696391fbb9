// windowgeom's commands for the tab strip, the pills, the sidebar and its rows.
//
//   windowgeom strip --width W --tabs N [--selected S|none] [--buttons-max-x X] [--leading W,...]
//   windowgeom pill --width W --title-width T [--pinned] [--hovered] [--no-icon] [--renaming]
//   windowgeom row --width W [--pinned] [--hovered] [--no-icon]
//   windowgeom sidebar --size WxH --rows N [--buttons-max-x X] [--header W,...]
//
// The strip is 52 points tall and its separators are placed for a scale of 2; the window buttons
// are the fallback ones, ending at x = 79 unless --buttons-max-x says otherwise. Leading and header
// views are 28 points tall. No selection by default.
#include "tests/tools/windowgeom_tabs.h"

#include <charconv>
#include <cmath>
#include <iostream>
#include <map>
#include <set>

#include "Kavro/window_rules/pill_layout.h"
#include "Kavro/window_rules/sidebar_layout.h"
#include "Kavro/window_rules/strip_layout.h"

namespace {

using namespace kavro;
using namespace kavro::window;

// The shortest decimal form, never "-0".
std::string shortest(double v) {
  char buf[64];
  // The comparison also holds for negative zero, which is why 0.0 is passed instead.
  auto res = std::to_chars(buf, buf + sizeof buf, v == 0 ? 0.0 : v);
  return std::string(buf, res.ptr);
}

// An empty rectangle means the part is not shown; "hidden" keeps its line in the output.
std::string frame(const std::optional<Rect>& r) {
  if (!r) return "hidden";
  return shortest(r->x) + " " + shortest(r->y) + " " + shortest(r->width) + " " + shortest(r->height);
}

bool number(const std::string& text, double& out) {
  const char* end = text.data() + text.size();
  auto res = std::from_chars(text.data(), end, out);
  // Refuses text with anything after the number, as well as the infinities and NaN that from_chars
  // can read.
  return res.ec == std::errc() && res.ptr == end && std::isfinite(out);
}

// A whole number from 0 to 100000. "-1" is read and then refused by the range, "3.5" leaves ".5"
// unread, and a number too large for int gives an error code.
bool count(const std::string& text, int& out) {
  const char* end = text.data() + text.size();
  auto res = std::from_chars(text.data(), end, out);
  return res.ec == std::errc() && res.ptr == end && out >= 0 && out <= 100000;
}

// Widths separated by commas, each a view 28 points tall.
bool views(const std::string& text, std::vector<LeadingView>& out) {
  size_t start = 0;
  // start may equal the size, so the empty part after a last comma is still looked at: "28," is
  // refused, as are "28,,40" and an empty text. "28,40" gives two views. On failure out may
  // already hold the earlier widths.
  while (start <= text.size()) {
    size_t comma = text.find(',', start);
    std::string part = text.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
    double w;
    if (!number(part, w) || w < 0) return false;
    out.push_back(LeadingView{false, w, 28, {}});
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  return true;
}

// Options with a value, and flags; anything else is a usage error.
struct Options {
  // A repeated option replaces its earlier value.
  std::map<std::string, std::string> values;
  std::set<std::string> flags;
};
bool parse(const std::vector<std::string>& args, const std::set<std::string>& valued,
           const std::set<std::string>& flagged, Options& out) {
  for (size_t i = 0; i < args.size(); ++i) {
    // The next word is taken as the value whatever it looks like: in "--width --tabs" the width
    // becomes "--tabs", which the number check refuses later. A valued option at the end falls
    // through to the usage error.
    if (valued.count(args[i]) && i + 1 < args.size()) {
      out.values[args[i]] = args[i + 1];
      ++i;
    } else if (flagged.count(args[i])) {
      out.flags.insert(args[i]);
    } else {
      return false;
    }
  }
  return true;
}

bool buttons(const Options& o, Rect& out) {
  auto it = o.values.find("--buttons-max-x");
  // Without the option the caller's frame keeps its default.
  if (it == o.values.end()) return true;
  double x;
  if (!number(it->second, x)) return false;
  out = buttonsFrameEndingAt(x);
  return true;
}

int strip(const std::vector<std::string>& args) {
  Options o;
  if (!parse(args, {"--width", "--tabs", "--selected", "--buttons-max-x", "--leading"}, {}, o)) return 2;
  StripInput in;
  // Tested with count before any lookup, because operator[] would add an empty value for a missing
  // option.
  if (!o.values.count("--width") || !o.values.count("--tabs")) return 2;
  if (!number(o.values["--width"], in.bounds.width) || in.bounds.width < 0) return 2;
  if (!count(o.values["--tabs"], in.tabCount) || !buttons(o, in.buttons)) return 2;
  // "none" and a missing option both leave the selection empty.
  if (o.values.count("--selected") && o.values["--selected"] != "none") {
    int s;
    if (!count(o.values["--selected"], s)) return 2;
    in.selected = s;  // an index past the end names no tab
    if (s >= in.tabCount) in.selected.reset();
  }
  if (o.values.count("--leading") && !views(o.values["--leading"], in.leading)) return 2;

  StripLayout l = layoutStrip(in);
  if (l.barHidden)
    std::cout << "bar hidden\n";
  else
    std::cout << "bar " << shortest(l.bar.x) << " " << shortest(l.bar.width) << "\n";
  // Printed as first and last index, both included: first 2 and count 3 give "visible 2 4".
  if (l.visible.count == 0)
    std::cout << "visible none\n";
  else
    std::cout << "visible " << l.visible.first << " " << l.visible.first + l.visible.count - 1 << "\n";
  for (size_t j = 0; j < l.slots.size(); ++j)
    std::cout << "slot " << j << " " << shortest(l.slots[j].x) << " " << shortest(l.slots[j].width) << "\n";
  if (l.overflowButton)
    std::cout << "overflow " << shortest(l.overflowButton->x) << "\n";
  else
    std::cout << "overflow hidden\n";
  // Written as i + 1 < size so that an empty list does not wrap the unsigned size; n slots give n
  // - 1 separators.
  for (size_t i = 0; i + 1 < l.slots.size(); ++i) {
    Rect s = separatorFrame(l.slots[i], l.slots[i + 1], 2);
    // Slots are numbered from the first visible tab, the selection from the first tab of all. With
    // first 2, separator 1 lies between tabs 3 and 4 and is hidden when either is selected.
    int left = l.visible.first + static_cast<int>(i);
    bool nextToSelected = in.selected && (*in.selected == left || *in.selected == left + 1);
    std::cout << "separator " << i << " " << shortest(s.x) << " " << (nextToSelected ? "hidden" : "shown") << "\n";
  }
  return 0;
}

int pill(const std::vector<std::string>& args) {
  Options o;
  if (!parse(args, {"--width", "--title-width"}, {"--pinned", "--hovered", "--no-icon", "--renaming"}, o)) return 2;
  PillInput in;
  if (!o.values.count("--width") || !o.values.count("--title-width")) return 2;
  if (!number(o.values["--width"], in.size.width) || !number(o.values["--title-width"], in.titleWidth)) return 2;
  if (in.size.width < 0 || in.titleWidth < 0) return 2;
  in.pinned = o.flags.count("--pinned");
  in.hovered = o.flags.count("--hovered");
  // The icon is present unless its flag removes it, the reverse of the other flags.
  in.hasIcon = !o.flags.count("--no-icon");
  in.renaming = o.flags.count("--renaming");
  PillLayout l = layoutPill(in);
  std::cout << "pin " << frame(l.pin) << "\nicon " << frame(l.icon) << "\ntitle " << frame(l.title) << "\nclose "
            << frame(l.close) << "\n";
  if (l.fade)
    std::cout << "fade " << shortest((*l.fade)[0]) << " " << shortest((*l.fade)[1]) << "\n";
  else
    std::cout << "fade none\n";
  return 0;
}

int row(const std::vector<std::string>& args) {
  Options o;
  if (!parse(args, {"--width"}, {"--pinned", "--hovered", "--no-icon"}, o)) return 2;
  RowInput in;
  // The width alone is set here; the height stays at the default of RowInput.
  if (!o.values.count("--width") || !number(o.values["--width"], in.size.width) || in.size.width < 0) return 2;
  in.pinned = o.flags.count("--pinned");
  in.hovered = o.flags.count("--hovered");
  in.hasIcon = !o.flags.count("--no-icon");
  RowLayout l = layoutRow(in);
  std::cout << "pin " << frame(l.pin) << "\nicon " << frame(l.icon) << "\ntitle " << frame(l.title) << "\nclose "
            << frame(l.close) << "\n";
  return 0;
}

int sidebar(const std::vector<std::string>& args) {
  Options o;
  if (!parse(args, {"--size", "--rows", "--buttons-max-x", "--header"}, {}, o)) return 2;
  SidebarInput in;
  if (!o.values.count("--size") || !o.values.count("--rows")) return 2;
  const std::string& size = o.values["--size"];
  size_t x = size.find('x');
  // A missing x must be ruled out first, since npos + 1 wraps to 0 and the height would be read
  // from the whole text.
  if (x == std::string::npos || !number(size.substr(0, x), in.bounds.width) ||
      !number(size.substr(x + 1), in.bounds.height) || in.bounds.width < 0 || in.bounds.height < 0)
    return 2;
  if (!count(o.values["--rows"], in.rowCount) || !buttons(o, in.buttons)) return 2;
  if (o.values.count("--header") && !views(o.values["--header"], in.header)) return 2;
  SidebarLayout l = layoutSidebar(in);
  // A header view without a frame prints nothing, so there can be fewer header lines than widths
  // given.
  for (const std::optional<Rect>& h : l.header)
    if (h) std::cout << "header " << shortest(h->x) << "\n";
  std::cout << "list " << shortest(l.listHeight) << "\n";
  for (size_t i = 0; i < l.rows.size(); ++i) std::cout << "row " << i << " " << shortest(l.rows[i].y) << "\n";
  return 0;
}

}  // namespace

const char* kWindowgeomTabBarUsage =
    "       windowgeom strip --width W --tabs N [--selected S|none] [--buttons-max-x X] [--leading W,...]\n"
    "       windowgeom pill --width W --title-width T [--pinned] [--hovered] [--no-icon] [--renaming]\n"
    "       windowgeom row --width W [--pinned] [--hovered] [--no-icon]\n"
    "       windowgeom sidebar --size WxH --rows N [--buttons-max-x X] [--header W,...]\n";

// The commands return 2 without printing a message, which leaves the usage text to the caller.
int windowgeomTabBar(const std::string& command, const std::vector<std::string>& args) {
  if (command == "strip") return strip(args);
  if (command == "pill") return pill(args);
  if (command == "row") return row(args);
  if (command == "sidebar") return sidebar(args);
  return -1;
}
