/*
 * Holds the window's rules as functions of their arguments: tab placement, sidebar width, content
 * frames, the saved window frame, key routing and menu states. Apart from setPlacement, which
 * writes to the defaults it is given, they only return results for the caller to apply. Stored
 * values are checked or limited on reading, since they may be missing or malformed. The sidebar
 * functions share sidebarMaximum, so layout and dragging agree on the upper limit, and the menu
 * functions read the tab list without changing it.
 */
#include "Kavro/window_rules/window_model.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <string_view>
#include <linux/input-event-codes.h>

namespace kavro::window {

const char* rawValue(TerminalTabPlacement placement) { return placement == TerminalTabPlacement::top ? "top" : "left"; }

std::optional<TerminalTabPlacement> placementFromRaw(const std::string& raw) {
  if (raw == "top") return TerminalTabPlacement::top;
  if (raw == "left") return TerminalTabPlacement::left;
  return std::nullopt;
}

TerminalTabPlacement currentPlacement(const UserDefaults& defaults) {
  std::optional<std::string> stored = defaults.stringValue(kTabPlacementKey);
  // Any stored text other than "top" reads as left, unlike placementFromRaw, which reports unknown
  // text as none.
  return stored && *stored == "top" ? TerminalTabPlacement::top : TerminalTabPlacement::left;
}

bool setPlacement(UserDefaults& defaults, TerminalTabPlacement placement) {
  // The result tells whether the placement changed. Choosing left while nothing is stored counts
  // as no change and writes nothing.
  if (placement == currentPlacement(defaults)) return false;
  defaults.setString(kTabPlacementKey, rawValue(placement));
  return true;
}

double sidebarWidthFromStored(std::optional<double> stored) {
  // NaN fails every comparison, so it reads as no width at all.
  if (!stored || !(*stored > 0)) return kSidebarDefaultWidth;
  return std::min(std::max(*stored, kSidebarMinimumWidth), kSidebarMaximumWidth);
}

double sidebarWidthToStore(double width) {
  // Rounding an infinite or NaN width would give no usable number, so the default stands in. The
  // limits come after rounding and hold for the value returned.
  double rounded = std::isfinite(width) ? std::round(width) : kSidebarDefaultWidth;
  return std::min(std::max(rounded, kSidebarMinimumWidth), kSidebarMaximumWidth);
}

double sidebarMaximum(double splitWidth, double divider) {
  // The container's minimum width is reserved first, but the sidebar's own minimum wins: in a
  // split too narrow for both, the container gets less than its minimum.
  return std::clamp(splitWidth - divider - kContainerMinimumWidth, kSidebarMinimumWidth, kSidebarMaximumWidth);
}

double laidOutSidebarWidth(double preferred, double splitWidth, double divider) {
  return std::min(std::max(preferred, kSidebarMinimumWidth), sidebarMaximum(splitWidth, divider));
}

// Only the frames the placement uses are assigned: top sets strip, split and container, left sets
// split, sidebar and container. Sizes that would fall below zero in a very small window become 0.
ContentFrames contentFrames(tabs::Size size, TerminalTabPlacement placement, double sidebarWidth, double divider) {
  ContentFrames f;
  if (placement == TerminalTabPlacement::top) {
    f.strip = tabs::Rect{0, 0, size.width, kStripHeight};
    f.split = tabs::Rect{0, kStripHeight, size.width, std::max(size.height - kStripHeight, 0.0)};
    f.container = f.split;
    return f;
  }
  f.split = tabs::Rect{0, 0, size.width, size.height};
  double w = laidOutSidebarWidth(sidebarWidth, size.width, divider);
  f.sidebar = tabs::Rect{0, 0, w, size.height};
  f.container = tabs::Rect{w + divider, 0, std::max(size.width - w - divider, 0.0), size.height};
  return f;
}

double draggedSidebarWidth(double startWidth, double dx, double splitWidth, double divider) {
  // sidebarMaximum is never below the minimum width, so the two limits can't conflict, and a
  // narrow split simply yields the minimum.
  return std::min(std::max(startWidth + dx, kSidebarMinimumWidth), sidebarMaximum(splitWidth, divider));
}

// Reads "width height" or "x y width height", either one optionally ending in " maximized".
// Anything else gives none, so a damaged text is rejected whole and never half applied.
std::optional<WindowFrame> parseWindowFrame(const std::string& input) {
  constexpr std::string_view kMaximized = " maximized";
  std::string_view text = input;
  const bool maximized = text.ends_with(kMaximized);
  if (maximized) text.remove_suffix(kMaximized.size());
  std::vector<long> numbers;
  size_t i = 0;
  // Stopping at five numbers bounds the work on a long text; five is already too many and fails
  // the count check below.
  while (i < text.size() && numbers.size() < 5) {
    if (text[i] == ' ') {
      ++i;
      continue;
    }
    size_t end = i;
    if (text[end] == '-') ++end;
    while (end < text.size() && std::isdigit(static_cast<unsigned char>(text[end]))) ++end;
    // Rejects a character that starts no number, a lone minus sign, and runs over 9 characters.
    // With at most 9 characters, sign included, std::stol can't overflow and the later casts to
    // int lose nothing.
    if (end == i || (end == i + 1 && text[i] == '-') || end - i > 9) return std::nullopt;
    numbers.push_back(std::stol(std::string(text.substr(i, end - i))));
    i = end;
  }
  if (i != text.size() || (numbers.size() != 2 && numbers.size() != 4)) return std::nullopt;
  WindowFrame f;
  if (numbers.size() == 4) f.origin = std::pair<int, int>(int(numbers[0]), int(numbers[1]));
  // Counted from the end, the size sits in the same place in both forms: "10 20 800 600" and "800
  // 600" both give w 800 and h 600.
  long w = numbers[numbers.size() - 2], h = numbers.back();
  if (w < kMinimumWindowWidth || h < kMinimumWindowHeight || w > 16384 || h > 16384) return std::nullopt;
  f.width = int(w);
  f.height = int(h);
  f.maximized = maximized;
  return f;
}

// Writes the form parseWindowFrame reads: origin 10, 20 and size 800 by 600, maximized, become "10
// 20 800 600 maximized". Without an origin the text starts at the width.
std::string windowFrameText(const WindowFrame& frame) {
  std::string text;
  if (frame.origin) text = std::to_string(frame.origin->first) + " " + std::to_string(frame.origin->second) + " ";
  text += std::to_string(frame.width) + " " + std::to_string(frame.height);
  if (frame.maximized) text += " maximized";
  return text;
}

namespace {

double overlap(const Rect& a, const Rect& b) {
  double w = std::min(a.maxX(), b.maxX()) - std::max(a.minX(), b.minX());
  double h = std::min(a.maxY(), b.maxY()) - std::max(a.minY(), b.minY());
  // Both sides must be positive; otherwise two negative ones, from rectangles apart in both
  // directions, would multiply to a positive area.
  return w > 0 && h > 0 ? w * h : 0;
}

double distance(const Rect& a, const Rect& b) {
  // The gap along each axis, 0 where the spans meet or overlap. A frame starting at x 2000 beside
  // a screen ending at 1920 has a dx of 80.
  double dx = std::max({0.0, a.minX() - b.maxX(), b.minX() - a.maxX()});
  double dy = std::max({0.0, a.minY() - b.maxY(), b.minY() - a.maxY()});
  return std::hypot(dx, dy);
}

bool contains(const Rect& outer, const Rect& inner) {
  return inner.minX() >= outer.minX() && inner.minY() >= outer.minY() && inner.maxX() <= outer.maxX() &&
         inner.maxY() <= outer.maxY();
}

}  // namespace

// Keeps a frame that lies wholly on one screen; otherwise moves it onto the screen it overlaps
// most, or the nearest one when it overlaps none. With no usable screen the frame comes back
// unchanged.
Rect placedOnScreens(const Rect& frame, const std::vector<Rect>& screens) {
  const Rect* best = nullptr;
  for (const Rect& screen : screens) {
    if (screen.width <= 0 || screen.height <= 0) continue;
    if (contains(screen, frame)) return frame;
    if (!best) {
      best = &screen;
      continue;
    }
    double o = overlap(frame, screen), bestOverlap = overlap(frame, *best);
    // Distance decides only while neither screen overlaps the frame. On a tie the earlier screen
    // in the list stays.
    if (o > bestOverlap || (o == 0 && bestOverlap == 0 && distance(frame, screen) < distance(frame, *best)))
      best = &screen;
  }
  if (!best) return frame;
  Rect placed = frame;
  // The size is cut first so that the upper bound of each clamp below isn't under its lower bound.
  // On a screen from 0 to 1920, a frame 400 wide at x 1800 moves to 1520.
  placed.width = std::min(frame.width, best->width);
  placed.height = std::min(frame.height, best->height);
  placed.x = std::clamp(frame.x, best->minX(), best->maxX() - placed.width);
  placed.y = std::clamp(frame.y, best->minY(), best->maxY() - placed.height);
  return placed;
}

std::optional<int> tabNumberForKey(uint32_t evdevCode) {
  // These codes name key positions, not characters, so the number row works the same on layouts
  // where digits need Shift.
  static constexpr std::array<uint32_t, 9> kCodes = {KEY_1, KEY_2, KEY_3, KEY_4, KEY_5, KEY_6, KEY_7, KEY_8, KEY_9};
  for (size_t i = 0; i < kCodes.size(); ++i)
    if (kCodes[i] == evdevCode) return int(i) + 1;
  return std::nullopt;
}

namespace {

// The character a key position gives on a US layout, for the edit keys only: Control-Shift-C is
// copy also where the layout's C key types a letter of another script.
std::optional<std::string> latinCharacterOfKey(uint32_t evdevCode) {
  switch (evdevCode) {
    case KEY_C: return "c";
    case KEY_V: return "v";
    case KEY_A: return "a";
    case KEY_K: return "k";
    case KEY_EQUAL: return "=";
    case KEY_MINUS: return "-";
    case KEY_0: return "0";
    default: return std::nullopt;
  }
}

}  // namespace

// Decides what a key press does, in a fixed order: neighboring tab, numbered tab, then edit
// command. The tab keys work wherever the focus is; edit commands need it in a pane. A key that
// matches nothing returns the route as it was created.
WindowKeyRoute routeWindowKey(uint32_t evdevCode, WindowModifiers m, const std::optional<std::string>& characters,
                              bool focusInPane) {
  WindowKeyRoute route;
  // Each combination also requires the other modifiers to be up, so Control-Option-Tab, for
  // example, doesn't switch tabs.
  bool commandShift = m.command && m.shift && !m.control && !m.option;
  bool commandOnly = m.command && !m.shift && !m.control && !m.option;
  bool altOnly = m.option && !m.shift && !m.control && !m.command;
  bool controlOnly = m.control && !m.shift && !m.option && !m.command;
  bool controlShift = m.control && m.shift && !m.option && !m.command;
  auto neighbor = [&](int step) {
    route.kind = WindowKeyRoute::Kind::neighbor;
    route.number = step;
    return route;
  };
  if (commandShift && (evdevCode == KEY_LEFTBRACE || evdevCode == KEY_RIGHTBRACE))
    return neighbor(evdevCode == KEY_LEFTBRACE ? -1 : 1);
  if (controlOnly && (evdevCode == KEY_PAGEUP || evdevCode == KEY_PAGEDOWN))
    return neighbor(evdevCode == KEY_PAGEUP ? -1 : 1);
  if ((controlOnly || controlShift) && evdevCode == KEY_TAB) return neighbor(controlShift ? -1 : 1);
  if (commandOnly || altOnly)
    if (std::optional<int> n = tabNumberForKey(evdevCode)) {
      route.kind = WindowKeyRoute::Kind::tabNumber;
      route.number = *n;
      return route;
    }
  if (!focusInPane) return route;
  KeyModifiers keys{m.shift, m.control, m.option, m.command};
  // A key without characters is looked up as an empty string, so key holds a value in the lines
  // below.
  std::optional<std::string> key = characters ? characters : std::optional<std::string>("");
  // A first byte of 0x80 or more means the UTF-8 text starts outside ASCII, as a Cyrillic letter
  // does. Only then does the key's position count, so a Latin layout that moves its letters keeps
  // its own characters.
  if (!key->empty() && static_cast<unsigned char>((*key)[0]) >= 0x80)
    if (std::optional<std::string> latin = latinCharacterOfKey(evdevCode)) key = latin;
  if (std::optional<TerminalSession::EditCommand> c = TerminalSession::commandForKeyEquivalent(key, keys)) {
    route.kind = WindowKeyRoute::Kind::edit;
    route.command = *c;
  }
  return route;
}

namespace {

// The position in this list is the action's numeric value, in both directions of the lookup, so
// the order must follow WindowAction. A list that is too short still compiles and ends in null
// pointers, so a new action needs its name here too.
constexpr std::array<const char*, kWindowActionCount> kActionNames = {
    "newTerminalTab",          "splitTerminalRight",        "splitTerminalDown",       "closeTerminalTab",
    "zoomTerminalPane",        "selectPreviousTerminalPane", "selectNextTerminalPane", "selectTerminalPaneAbove",
    "selectTerminalPaneBelow", "selectTerminalPaneLeft",     "selectTerminalPaneRight", "changeTerminalTabPlacement",
    "clearTerminal",           "makeTerminalTextBigger",     "makeTerminalTextSmaller", "makeTerminalTextActualSize",
    "selectPreviousTab",       "selectNextTab",
};

// Null both when nothing is selected and when the selected ID isn't found; callers treat the two
// alike.
const TerminalTabList::Tab* selectedTab(const TerminalTabList& list) {
  return list.selectedID ? list.tabWithID(*list.selectedID) : nullptr;
}

}  // namespace

const char* actionName(WindowAction action) { return kActionNames[size_t(action)]; }

std::optional<WindowAction> actionFromName(const std::string& name) {
  for (size_t i = 0; i < kActionNames.size(); ++i)
    if (name == kActionNames[i]) return WindowAction(i);
  return std::nullopt;
}

MenuValidation validateMenuItem(std::optional<WindowAction> action, const std::optional<std::string>& target,
                                const MenuContext& context) {
  MenuValidation v;
  // Without a tab list every item is disabled, even one with no known action. With a list, an item
  // without an action keeps the defaults of MenuValidation.
  if (!context.list) {
    v.enabled = false;
    return v;
  }
  if (!action) return v;
  const TerminalTabList& list = *context.list;
  const TerminalTabList::Tab* tab = selectedTab(list);
  switch (*action) {
    case WindowAction::newTerminalTab: break;
    case WindowAction::splitTerminalRight:
    case WindowAction::splitTerminalDown:
    case WindowAction::selectPreviousTerminalPane:
    case WindowAction::selectNextTerminalPane:
    case WindowAction::selectTerminalPaneAbove:
    case WindowAction::selectTerminalPaneBelow:
    case WindowAction::selectTerminalPaneLeft:
    case WindowAction::selectTerminalPaneRight: v.enabled = tab != nullptr; break;
    case WindowAction::closeTerminalTab: {
      // With several panes the command closes one pane, so it stays available on a pinned tab; the
      // title follows the same test.
      bool several = tab && tab->layout.panes().size() > 1;
      v.title = several ? "Close Pane" : "Close Tab";
      // A pinned tab's last pane is not closed from the menu.
      v.enabled = tab && (!tab->isPinned || several);
      break;
    }
    case WindowAction::zoomTerminalPane:
      v.checked = tab && tab->zoomed.has_value();
      v.enabled = tab != nullptr;
      break;
    case WindowAction::clearTerminal:
    case WindowAction::makeTerminalTextBigger:
    case WindowAction::makeTerminalTextSmaller:
    case WindowAction::makeTerminalTextActualSize: v.enabled = context.hasFocusedPane; break;
    case WindowAction::changeTerminalTabPlacement:
      // The item whose target names the current placement gets the check mark; an item without a
      // target gets none.
      v.checked = target && *target == rawValue(context.placement);
      break;
    case WindowAction::selectPreviousTab:
    case WindowAction::selectNextTab: v.enabled = list.tabs.size() > 1; break;
  }
  return v;
}

std::vector<TabMenuItem> tabMenuItems(const TerminalTabList& list, const Uuid& tabID, bool hasWorkingDirectory) {
  using C = TabMenuItem::Command;
  const TerminalTabList::Tab* tab = list.tabWithID(tabID);
  // An ID that isn't in the list is treated as an unpinned tab, so the menu still offers "Pin Tab"
  // and "Close Tab".
  bool pinned = tab && tab->isPinned;
  // Pinned tabs don't count: if the only other tab is pinned, "Close Other Tabs" is disabled.
  bool otherClosable = std::any_of(list.tabs.begin(), list.tabs.end(),
                                   [&](const TerminalTabList::Tab& t) { return t.id != tabID && !t.isPinned; });
  return {
      {C::newTab, "New Tab", true},
      {C::rename, "Rename Tab", true},
      {C::togglePin, pinned ? "Unpin Tab" : "Pin Tab", true},
      {C::splitRight, "Split Right", true},
      {C::splitDown, "Split Down", true},
      {C::none, "", false},
      {C::saveDirectory, "Save Current Working Directory", hasWorkingDirectory},
      {C::none, "", false},
      {C::close, "Close Tab", !pinned},
      {C::closeOthers, "Close Other Tabs", otherClosable},
  };
}

}  // namespace kavro::window
