/*
 * Checks the window rules by calling them directly with plain values, so no window or display is
 * involved. Most tests are tables: each row holds an input and the exact answer expected, and a
 * loop runs the rows through one function. The menu tests instead change a live tab list between
 * checks, so the order of their steps matters. A small in-memory settings store stands in for the
 * stored preferences and counts writes, and a two-tab model is shared by the menu tests.
 */
#include "Kavro/window_rules/window_model.h"

#include <gtest/gtest.h>
#include <linux/input-event-codes.h>

#include <cmath>

#include "Kavro/controller/terminal_tabs_fakes.h"

namespace kavro::window {
namespace {

using Edit = TerminalSession::EditCommand;
using Kind = WindowKeyRoute::Kind;

// Keeps text settings in a public map, so a test can plant any raw value, including ones
// setPlacement would not write. Only setString raises `writes`; changing `strings` directly does
// not, which lets a test prepare a state and still count what the code under test stored.
class StringDefaults : public fakes::MemoryDefaults {
 public:
  std::optional<std::string> stringValue(const std::string& key) const override {
    auto it = strings.find(key);
    return it == strings.end() ? std::nullopt : std::optional<std::string>(it->second);
  }
  void setString(const std::string& key, const std::string& value) override {
    strings[key] = value;
    ++writes;
  }
  std::map<std::string, std::string> strings;
  int writes = 0;
};

// Reading is lenient and writing is sparing. The planted values go straight into the map, so the
// write count is still 0 when setPlacement is first called.
TEST(TabPlacement, OnlyExactlyTopPutsTheTabsOnTopAndOnlyAChangeIsStored) {
  StringDefaults d;
  EXPECT_EQ(currentPlacement(d), TerminalTabPlacement::left);
  for (const char* stored : {"Top", "TOP", "", "left", "top "}) {
    d.strings[kTabPlacementKey] = stored;
    EXPECT_EQ(currentPlacement(d), TerminalTabPlacement::left) << stored;
  }
  d.strings.clear();
  // With nothing stored the placement already reads as left, so asking for left is no change:
  // false, and no write. Asking for top then writes once, and asking again leaves the count at 1.
  EXPECT_FALSE(setPlacement(d, TerminalTabPlacement::left));
  EXPECT_EQ(d.writes, 0);
  EXPECT_TRUE(setPlacement(d, TerminalTabPlacement::top));
  EXPECT_EQ(d.strings[kTabPlacementKey], "top");
  EXPECT_FALSE(setPlacement(d, TerminalTabPlacement::top));
  EXPECT_EQ(d.writes, 1);
  EXPECT_EQ(placementFromRaw("left"), TerminalTabPlacement::left);
  EXPECT_EQ(placementFromRaw("Left"), std::nullopt);
}

TEST(SidebarWidth, IsReadAndStoredWithinItsLimits) {
  // NaN compares false with everything, so a test for "0 or below" alone would let it through; it
  // has to read as 220 like a missing value. Reading keeps fractions, as 250.4 shows.
  struct Case {
    std::optional<double> stored;
    double read;
  } reads[] = {{std::nullopt, 220}, {0, 220}, {-5, 220}, {NAN, 220}, {100, 190}, {250.4, 250.4}, {500, 360}};
  for (const Case& c : reads) EXPECT_EQ(sidebarWidthFromStored(c.stored), c.read);
  // Storing rounds first and limits second: 250.6 becomes 251, while 100.4 becomes 100 and is then
  // raised to 190. A width that is stored and read again comes back unchanged.
  struct Store {
    double dragged, stored;
  } stores[] = {{500, 360}, {100.4, 190}, {250.6, 251}, {250.4, 250}, {189.6, 190}};
  for (const Store& s : stores) EXPECT_EQ(sidebarWidthToStore(s.dragged), s.stored) << s.dragged;
}

TEST(ContentFrames, PlaceTheStripOrTheSidebarBesideTheContainer) {
  // With a divider of 1 point, a 900-point view and a 220-point sidebar, the container starts at
  // 221 and gets 900 - 221 = 679. At 500 points the sidebar may take 500 - 1 - 240 = 259, so a
  // preferred 300 is cut to that. At 400 points the same sum gives 159, so the 190 minimum wins
  // and the container is left with 209. At 100 points it would get -91, which becomes 0.
  struct Case {
    tabs::Size size;
    TerminalTabPlacement placement;
    double preferred;
    std::optional<tabs::Rect> strip, sidebar;
    tabs::Rect container;
  } cases[] = {
      {{900, 600}, TerminalTabPlacement::left, 220, std::nullopt, tabs::Rect{0, 0, 220, 600}, {221, 0, 679, 600}},
      {{900, 600}, TerminalTabPlacement::left, 100, std::nullopt, tabs::Rect{0, 0, 190, 600}, {191, 0, 709, 600}},
      {{900, 600}, TerminalTabPlacement::left, 500, std::nullopt, tabs::Rect{0, 0, 360, 600}, {361, 0, 539, 600}},
      // The container keeps 240 points where the window allows it...
      {{500, 300}, TerminalTabPlacement::left, 300, std::nullopt, tabs::Rect{0, 0, 259, 300}, {260, 0, 240, 300}},
      // ...but the sidebar never goes below 190, and the container never below 0.
      {{400, 300}, TerminalTabPlacement::left, 300, std::nullopt, tabs::Rect{0, 0, 190, 300}, {191, 0, 209, 300}},
      {{100, 300}, TerminalTabPlacement::left, 300, std::nullopt, tabs::Rect{0, 0, 190, 300}, {191, 0, 0, 300}},
      {{900, 600}, TerminalTabPlacement::top, 220, tabs::Rect{0, 0, 900, 52}, std::nullopt, {0, 52, 900, 548}},
      {{900, 40}, TerminalTabPlacement::top, 220, tabs::Rect{0, 0, 900, 52}, std::nullopt, {0, 52, 900, 0}},
  };
  // The strip keeps its 52 points even in a view only 40 high: the container then starts at 52
  // with no height instead of a negative one.
  for (const Case& c : cases) {
    ContentFrames f = contentFrames(c.size, c.placement, c.preferred, 1);
    EXPECT_EQ(f.strip, c.strip);
    EXPECT_EQ(f.sidebar, c.sidebar);
    EXPECT_EQ(f.container, c.container) << c.size.width << "x" << c.size.height << " " << c.preferred;
  }
}

// The third argument is the width of the split area, not of the window. At 899 the container would
// allow 899 - 1 - 240 = 658, so the fixed limit of 360 decides; at 500 it allows 259, and that
// decides. A drag keeps its fraction (220 + 30.5 = 250.5), since rounding to whole points belongs
// to sidebarWidthToStore.
TEST(ContentFrames, ADividerDragStopsAtTheSidebarLimits) {
  EXPECT_EQ(draggedSidebarWidth(220, -100, 899, 1), 190);
  EXPECT_EQ(draggedSidebarWidth(220, 30.5, 899, 1), 250.5);
  EXPECT_EQ(draggedSidebarWidth(220, 400, 899, 1), 360);
  EXPECT_EQ(draggedSidebarWidth(220, 400, 500, 1), 259);
}

TEST(WindowFrame, IsASizeOrAPlaceAndASizeWithinBounds) {
  // The rejected sizes sit one step outside the bounds: 479 wide, 239 high, 16385 high. Three
  // numbers are neither of the two forms, and 9999999999 does not fit an int, so it must be
  // refused, not wrapped. The place may be negative, as on a monitor left of the main one.
  struct Case {
    const char* text;
    std::optional<WindowFrame> frame;
  } cases[] = {
      {"900 600", WindowFrame{std::nullopt, 900, 600}},
      {"-20 15 1200 800", WindowFrame{std::pair<int, int>(-20, 15), 1200, 800}},
      {"-20 15 1200 800 maximized", WindowFrame{std::pair<int, int>(-20, 15), 1200, 800, true}},
      {"900 600 maximized", WindowFrame{std::nullopt, 900, 600, true}},
      {"maximized", std::nullopt},
      {"900 600 maximizedx", std::nullopt},
      {"479 600", std::nullopt},
      {"900 239", std::nullopt},
      {"900 16385", std::nullopt},
      {"900", std::nullopt},
      {"1 2 3", std::nullopt},
      {"900 600 x", std::nullopt},
      {"9999999999 600", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(parseWindowFrame(c.text), c.frame) << c.text;
    // An accepted text must also be written back exactly as it was, so the reader and the writer
    // have to change together.
    if (c.frame) EXPECT_EQ(windowFrameText(*c.frame), c.text);
  }
}

TEST(WindowFrame, APlaceOffEveryScreenMovesOntoTheNearestOne) {
  // Two screens side by side, the right one lower and smaller.
  const std::vector<Rect> screens = {{0, 0, 1920, 1080}, {1920, 200, 1280, 800}};
  // The second screen covers x 1920 to 3200 and y 200 to 1000, so a 900 by 600 window fits there
  // at most at x 3200 - 900 = 2300 and y 1000 - 600 = 400. Those are the numbers in the rows that
  // end at its right or lower edge. A coordinate that already fits is kept, such as the y of 400
  // in the third row.
  struct Case {
    Rect frame, placed;
  } cases[] = {
      {{100, 100, 900, 600}, {100, 100, 900, 600}},      // wholly on the first
      {{2000, 300, 900, 600}, {2000, 300, 900, 600}},    // wholly on the second
      {{5000, 400, 900, 600}, {2300, 400, 900, 600}},    // off to the right: onto the second
      {{-3000, -2000, 900, 600}, {0, 0, 900, 600}},      // off to the top left: onto the first
      {{2400, 1500, 900, 600}, {2300, 400, 900, 600}},   // below the second
      {{1500, 100, 900, 600}, {1020, 100, 900, 600}},    // across both, mostly on the first
      {{2500, -500, 900, 600}, {2300, 200, 900, 600}},   // above the second
      {{3000, 300, 2000, 1200}, {1920, 200, 1280, 800}}, // too big for the second: its size
  };
  // The row across both screens shows that overlap is measured by area. The window covers 420 by
  // 600 = 252000 on the first screen and 480 by 500 = 240000 on the second, so the first wins
  // although the second holds more of its width. It then moves left to 1920 - 900 = 1020.
  for (const Case& c : cases) {
    Rect placed = placedOnScreens(c.frame, screens);
    EXPECT_EQ(placed, c.placed) << c.frame.x << "," << c.frame.y << " came to " << placed.x << "," << placed.y << " "
                                << placed.width << "x" << placed.height;
  }
  EXPECT_EQ(placedOnScreens({5000, 5000, 900, 600}, {}), (Rect{5000, 5000, 900, 600}));
}

TEST(WindowKeys, TabShortcutsGoByKeyPositionAndEditKeysOnlyWithFocusInThePane) {
  // Combinations are matched exactly: the rows with an extra Shift, Option or Control on a digit
  // expect the key to be passed on, not treated as a tab number.
  WindowModifiers cmd{.command = true}, cmdShift{.shift = true, .command = true};
  WindowModifiers cmdAlt{.option = true, .command = true}, ctrlCmd{.control = true, .command = true};
  WindowModifiers alt{.option = true}, altShift{.shift = true, .option = true};
  WindowModifiers ctrl{.control = true}, ctrlShift{.shift = true, .control = true};
  // An expected route of {} is the default one, passOn, meaning the key goes on to the focused
  // view or the menu. Tab and neighbour rows hold with the focus in the pane or outside it, while
  // edit rows need `inPane` to be true.
  struct Case {
    uint32_t code;
    WindowModifiers mods;
    // What the key types without modifiers. With Command, having none means no edit command, even
    // on the C key. With Control-Shift, the C key still copies when the layout types a Cyrillic
    // letter there.
    std::optional<std::string> chars;
    bool inPane;
    WindowKeyRoute route;
  } cases[] = {
      {KEY_1, cmd, "&", false, {Kind::tabNumber, 1}},  // a layout whose first-row key types "&"
      {KEY_8, cmd, "8", true, {Kind::tabNumber, 8}},
      {KEY_9, cmd, "9", true, {Kind::tabNumber, 9}},
      {KEY_KP1, cmd, "1", false, {}},  // the keypad's digits are no tab keys
      {KEY_1, cmdAlt, "1", false, {}},
      {KEY_1, ctrlCmd, "1", false, {}},
      {KEY_1, cmdShift, "!", false, {}},
      {KEY_LEFTBRACE, cmdShift, "{", false, {Kind::neighbor, -1}},
      {KEY_RIGHTBRACE, cmdShift, "}", true, {Kind::neighbor, 1}},
      {KEY_RIGHTBRACE, cmd, "]", false, {}},  // ⌘] is the menu's next pane
      {KEY_C, cmd, "c", true, {Kind::edit, 0, Edit::copy}},
      {KEY_C, cmd, "c", false, {}},  // focus in a title field: on to the menu
      {KEY_V, cmd, "v", true, {Kind::edit, 0, Edit::paste}},
      {KEY_A, cmd, "a", true, {Kind::edit, 0, Edit::selectAll}},
      {KEY_K, cmd, "k", true, {Kind::edit, 0, Edit::clear}},
      {KEY_EQUAL, cmdShift, "+", true, {Kind::edit, 0, Edit::bigger}},
      {KEY_MINUS, cmd, "-", true, {Kind::edit, 0, Edit::smaller}},
      {KEY_0, cmd, "0", true, {Kind::edit, 0, Edit::actualSize}},
      {KEY_D, cmd, "d", true, {}},
      {KEY_C, cmdShift, "C", true, {}},
      {KEY_C, cmd, std::nullopt, true, {}},
      // The Linux forms: Alt with a digit, Control with Page Up/Down or Tab, Control-Shift letters.
      {KEY_1, alt, "1", false, {Kind::tabNumber, 1}},
      {KEY_2, alt, "\xc3\xa9", true, {Kind::tabNumber, 2}},  // a layout whose second digit key types "é"
      {KEY_1, altShift, "1", true, {}},
      {KEY_PAGEUP, ctrl, "", true, {Kind::neighbor, -1}},
      {KEY_PAGEDOWN, ctrl, "", false, {Kind::neighbor, 1}},
      {KEY_PAGEUP, ctrlShift, "", true, {}},  // the program's
      {KEY_TAB, ctrl, "\t", true, {Kind::neighbor, 1}},
      {KEY_TAB, ctrlShift, "\t", true, {Kind::neighbor, -1}},
      {KEY_C, ctrlShift, "c", true, {Kind::edit, 0, Edit::copy}},
      {KEY_V, ctrlShift, "v", true, {Kind::edit, 0, Edit::paste}},
      {KEY_V, ctrlShift, "v", false, {}},
      {KEY_C, ctrl, "c", true, {}},  // Control-C interrupts
      {KEY_C, ctrlShift, "\xd1\x81", true, {Kind::edit, 0, Edit::copy}},  // the Cyrillic layout's C key
      {KEY_EQUAL, ctrlShift, "=", true, {Kind::edit, 0, Edit::bigger}},
      {KEY_EQUAL, ctrl, "=", true, {Kind::edit, 0, Edit::bigger}},
      {KEY_MINUS, ctrl, "-", true, {Kind::edit, 0, Edit::smaller}},
      {KEY_0, ctrl, "0", true, {Kind::edit, 0, Edit::actualSize}},
      {KEY_0, ctrlShift, "0", true, {}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(routeWindowKey(c.code, c.mods, c.chars, c.inPane), c.route) << c.code << " " << c.chars.value_or("-");
}

// Two tabs of one pane each, with the first selected. Selecting it explicitly keeps the tests
// independent of which tab appending leaves selected.
struct Model {
  Uuid tab = Uuid::random(), pane = Uuid::random(), other = Uuid::random(), otherPane = Uuid::random();
  TerminalTabList list;
  Model() {
    list.appendTab(tab, pane);
    list.appendTab(other, otherPane);
    list.select(tab);
  }
};

TEST(MenuValidation, FollowsTheSelectedTab) {
  Model m;
  // The context points at the model's list and the lambda captures the context by reference, so
  // every later change to either one shows in the next check without building a new context.
  MenuContext context{&m.list, true, TerminalTabPlacement::left};
  auto check = [&](WindowAction a) { return validateMenuItem(a, std::nullopt, context); };

  EXPECT_EQ(check(WindowAction::closeTerminalTab), (MenuValidation{true, "Close Tab", std::nullopt}));
  // Pinning blocks closing the tab but not closing a pane. With one pane the item would close the
  // pinned tab, so it is off; after the split the tab has two panes, and the same item becomes an
  // enabled "Close Pane".
  m.list.setPinned(m.tab, true);
  EXPECT_EQ(check(WindowAction::closeTerminalTab), (MenuValidation{false, "Close Tab", std::nullopt}));
  ASSERT_TRUE(m.list.splitPane(m.pane, tabs::Direction::right, Uuid::random()));
  EXPECT_EQ(check(WindowAction::closeTerminalTab), (MenuValidation{true, "Close Pane", std::nullopt}));
  EXPECT_EQ(check(WindowAction::zoomTerminalPane), (MenuValidation{true, std::nullopt, false}));
  ASSERT_TRUE(m.list.toggleZoom());
  EXPECT_EQ(check(WindowAction::zoomTerminalPane), (MenuValidation{true, std::nullopt, true}));
  EXPECT_TRUE(check(WindowAction::selectNextTab).enabled);

  // Clearing and text size act on the focused pane's view, so they turn off without one even
  // though the list still has a selected tab.
  context.hasFocusedPane = false;
  EXPECT_FALSE(check(WindowAction::clearTerminal).enabled);
  EXPECT_FALSE(check(WindowAction::makeTerminalTextBigger).enabled);

  // No selection: splits, pane moves, zoom and close are off; a new tab stays on.
  m.list.selectedID = std::nullopt;
  for (WindowAction a : {WindowAction::splitTerminalRight, WindowAction::splitTerminalDown,
                         WindowAction::selectPreviousTerminalPane, WindowAction::selectTerminalPaneRight,
                         WindowAction::zoomTerminalPane})
    EXPECT_FALSE(check(a).enabled) << actionName(a);
  EXPECT_EQ(check(WindowAction::closeTerminalTab), (MenuValidation{false, "Close Tab", std::nullopt}));
  // The answer is false and not none: none would leave the item's check as it was, and the zoom
  // checked above would go on showing.
  EXPECT_EQ(check(WindowAction::zoomTerminalPane).checked, false);
  EXPECT_TRUE(check(WindowAction::newTerminalTab).enabled);
  EXPECT_TRUE(validateMenuItem(std::nullopt, std::nullopt, context).enabled);

  // Without the tabs controller every item is off.
  MenuContext gone{nullptr, true, TerminalTabPlacement::left};
  EXPECT_FALSE(validateMenuItem(WindowAction::newTerminalTab, std::nullopt, gone).enabled);
  EXPECT_FALSE(validateMenuItem(std::nullopt, std::nullopt, gone).enabled);
}

TEST(MenuValidation, ChecksThePlacementItemOfTheStoredPlacementAndNeighbourTabsNeedTwoTabs) {
  // A single tab has no neighbour to step to, so the previous and next items are off at the end of
  // this test.
  TerminalTabList one;
  one.appendTab(Uuid::random(), Uuid::random());
  MenuContext context{&one, false, TerminalTabPlacement::left};
  auto placement = [&](std::optional<std::string> target) {
    return validateMenuItem(WindowAction::changeTerminalTabPlacement, target, context);
  };
  EXPECT_EQ(placement("left"), (MenuValidation{true, std::nullopt, true}));
  EXPECT_EQ(placement("top"), (MenuValidation{true, std::nullopt, false}));
  // An item whose target is unknown or absent stays enabled and is explicitly unchecked. Targets
  // match exactly, as the stored text does.
  EXPECT_EQ(placement("Left"), (MenuValidation{true, std::nullopt, false}));
  EXPECT_EQ(placement(std::nullopt), (MenuValidation{true, std::nullopt, false}));
  context.placement = TerminalTabPlacement::top;
  EXPECT_EQ(placement("top").checked, true);
  EXPECT_FALSE(validateMenuItem(WindowAction::selectPreviousTab, std::nullopt, context).enabled);
  EXPECT_FALSE(validateMenuItem(WindowAction::selectNextTab, std::nullopt, context).enabled);
}

TEST(TabMenu, TitlesAndEnablingFollowPinsAndOtherTabs) {
  using C = TabMenuItem::Command;
  Model m;
  std::vector<TabMenuItem> items = tabMenuItems(m.list, m.tab, false);
  // The later checks go by position: 2 is the pin item, 6 saves the directory, 8 closes the tab
  // and 9 closes the others. Positions 5 and 7 are separators, so a row added above any of these
  // shifts them.
  ASSERT_EQ(items.size(), 10u);
  std::vector<std::string> titles;
  for (const TabMenuItem& i : items) titles.push_back(i.title);
  EXPECT_EQ(titles, (std::vector<std::string>{"New Tab", "Rename Tab", "Pin Tab", "Split Right", "Split Down", "",
                                              "Save Current Working Directory", "", "Close Tab", "Close Other Tabs"}));
  // The third argument of tabMenuItems is false here: with no known working directory there is
  // nothing to save.
  EXPECT_FALSE(items[6].enabled);
  EXPECT_TRUE(items[8].enabled);
  EXPECT_TRUE(items[9].enabled);

  // The two pins turn off different rows. The tab's own pin disables "Close Tab"; the other tab's
  // pin leaves nothing for "Close Other Tabs" to close.
  m.list.setPinned(m.tab, true);
  m.list.setPinned(m.other, true);
  items = tabMenuItems(m.list, m.tab, true);
  EXPECT_EQ(items[2], (TabMenuItem{C::togglePin, "Unpin Tab", true}));
  EXPECT_TRUE(items[6].enabled);
  EXPECT_EQ(items[8], (TabMenuItem{C::close, "Close Tab", false}));
  EXPECT_EQ(items[9], (TabMenuItem{C::closeOthers, "Close Other Tabs", false}));

  // An id that names no tab can be closed and pinned, as far as the menu knows.
  items = tabMenuItems(m.list, Uuid::random(), false);
  EXPECT_EQ(items[2].title, "Pin Tab");
  EXPECT_TRUE(items[8].enabled);
}

TEST(WindowTitle, ComesFromTheSelectedItemOrStaysAsItWas) {
  std::vector<TerminalTabItem> items(2);
  items[0].id = Uuid::random();
  items[0].title = "zsh";
  items[1].id = Uuid::random();
  items[1].title = "vim <b>";
  // The title is passed through as it is, markup characters included. An id that matches no item
  // gives the same answer as no selection.
  EXPECT_EQ(titleForSelection(items, items[1].id), "vim <b>");
  EXPECT_EQ(titleForSelection(items, Uuid::random()), std::nullopt);
  EXPECT_EQ(titleForSelection(items, std::nullopt), std::nullopt);
}

}  // namespace
}  // namespace kavro::window
