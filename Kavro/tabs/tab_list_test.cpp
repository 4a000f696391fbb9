/*
 * Drives small tab lists through the operations of TerminalTabList and compares the resulting tab
 * order, selection, focus, zoom and layout. Ids are built from one byte, so expectations can name
 * tabs and panes by number. The operations change the list in place and later expectations build
 * on the state left by earlier ones, so the order of statements inside a test matters. Tests share
 * no list. Validity has its own tests, which write fields directly or grow a list past a limit.
 */
#include "Kavro/tabs/tab_list.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace kavro {
namespace {

using Direction = TerminalTabList::Direction;
using Direction4 = TerminalTabList::Direction4;
using Layout = TerminalTabList::Layout;
using Pane = TerminalTabList::Pane;

// Writes just byte 15, so two calls with the same number compare equal only if a default Uuid has
// fixed contents in its other bytes.
Uuid id(uint8_t n) {
  Uuid u;
  u.bytes[15] = n;
  return u;
}

// Tabs 1, 2, 3 ... with panes 101, 102, 103 ...; the last appended is selected.
TerminalTabList listOf(int count) {
  // Count must stay at 100 or below: tab 101 would have the same id as pane 101, and isValid
  // refuses a tab that shares its id with a pane.
  TerminalTabList list;
  for (int i = 1; i <= count; ++i) list.appendTab(id(static_cast<uint8_t>(i)), id(static_cast<uint8_t>(100 + i)));
  return list;
}

// Zero stands for no selection, which is why tabs are numbered from 1.
uint8_t selected(const TerminalTabList& list) { return list.selectedID ? list.selectedID->bytes[15] : 0; }
// The tab must be in the list, since the lookup's result is dereferenced unchecked.
uint8_t focused(const TerminalTabList& list, uint8_t tab) { return list.tabWithID(id(tab))->focused.bytes[15]; }

std::vector<uint8_t> tabOrder(const TerminalTabList& list) {
  std::vector<uint8_t> out;
  for (const auto& t : list.tabs) out.push_back(t.id.bytes[15]);
  return out;
}

TEST(TabList, RemovingTabsMovesTheSelectionPastOtherRemovedTabs) {
  struct Case {
    uint8_t select;
    std::vector<uint8_t> remove;
    uint8_t expected;  // 0: nothing selected
  };
  // The ids to remove needn't come in list order. In the fourth case tab 3 is selected and 3, 4
  // and 2 go: nothing after 3 stays, 2 before it goes as well, so the selection lands on 1.
  const Case cases[] = {
      {4, {4}, 3},          // last: the one before
      {1, {1}, 2},          // first: the one after
      {2, {2, 3}, 4},       // skips removed tabs after it
      {3, {3, 4, 2}, 1},    // none after: the nearest before that stays
      {2, {1, 2, 3, 4}, 0},
      {2, {3}, 2},          // an unselected tab: the selection stays
  };
  for (const Case& c : cases) {
    TerminalTabList list = listOf(4);
    list.select(id(c.select));
    std::vector<Uuid> ids;
    for (uint8_t r : c.remove) ids.push_back(id(r));
    list.removeTabs(ids);
    EXPECT_EQ(selected(list), c.expected) << int(c.select);
    // The subtraction holds because no case names a tab twice or one outside the list.
    EXPECT_EQ(list.tabs.size(), 4 - c.remove.size());
    EXPECT_TRUE(list.isValid());
  }
  TerminalTabList all = listOf(3);
  all.removeAllTabs();
  EXPECT_TRUE(all.tabs.empty());
  EXPECT_FALSE(all.selectedID);
}

TEST(TabList, NumbersOffsetsAndMoves) {
  TerminalTabList list = listOf(3);
  // Nine means the last tab whatever the count, so it gives tab 3 here, while 5 is read as a
  // position and finds nothing.
  EXPECT_EQ(list.tabForNumber(9)->id, id(3));
  EXPECT_EQ(list.tabForNumber(2)->id, id(2));
  EXPECT_EQ(list.tabForNumber(5), nullptr);
  EXPECT_EQ(list.tabForNumber(0), nullptr);
  EXPECT_EQ(list.tabForNumber(10), nullptr);
  // With no tabs there is no last one, so nine gives null as well.
  EXPECT_EQ(TerminalTabList{}.tabForNumber(9), nullptr);

  list.select(id(1));
  // Offsets wrap around the list. From index 0 of three tabs, -1 gives index 2, and -7 also gives
  // index 2, as -7 + 9 = 2. The % operator alone would leave -1 for -7, so a negative remainder
  // needs correcting.
  EXPECT_EQ(list.tabAtOffset(-1)->id, id(3));
  EXPECT_EQ(list.tabAtOffset(1)->id, id(2));
  EXPECT_EQ(list.tabAtOffset(-7)->id, id(3));
  // Wrapping back onto the only tab counts as no result, not as the selected tab itself.
  EXPECT_EQ(listOf(1).tabAtOffset(1), nullptr);

  // The target index is clamped to the list: 99 becomes the last place and -4 the first.
  list.moveTab(id(1), 99);
  EXPECT_EQ(tabOrder(list), (std::vector<uint8_t>{2, 3, 1}));
  list.moveTab(id(1), -4);
  EXPECT_EQ(tabOrder(list), (std::vector<uint8_t>{1, 2, 3}));
  // The index is the tab's place in the resulting order: 3 moved to index 1 of {1, 2, 3} gives {1,
  // 3, 2}.
  list.moveTab(id(3), 1);
  EXPECT_EQ(tabOrder(list), (std::vector<uint8_t>{1, 3, 2}));
  list.moveTab(id(9), 0);
  EXPECT_EQ(tabOrder(list), (std::vector<uint8_t>{1, 3, 2}));
}

TEST(TabList, RenameTrimsAndClearsAndPinKeepsThePlace) {
  TerminalTabList list = listOf(2);
  // Trimming covers the Unicode line separator U+2028 as well as ASCII blanks.
  list.renameTab(id(1), " \t build\u2028\n");
  EXPECT_EQ(list.tabs[0].customTitle, "build");
  // A name that is blank after trimming removes the custom title instead of storing an empty one.
  list.renameTab(id(1), "  ");
  EXPECT_FALSE(list.tabs[0].customTitle);
  list.setPinned(id(2), true);
  EXPECT_TRUE(list.tabs[1].isPinned);
  EXPECT_EQ(tabOrder(list), (std::vector<uint8_t>{1, 2}));
  // Comparing whole lists afterwards shows that an unknown id leaves every compared field alone,
  // not just the title and the pin.
  TerminalTabList before = list;
  list.renameTab(id(9), "x");
  list.setPinned(id(9), true);
  EXPECT_EQ(list, before);
}

// Closing a tab's zoomed pane by the tab's own focused id left the zoom on a pane that was gone.
TEST(TabList, ChangesGivenTheListsOwnIdsActOnThePaneOrTabNamedWhenAsked) {
  // 101 | 50 | 51, the last zoomed and focused.
  TerminalTabList list = listOf(2);
  // The argument is a field that the split itself changes: it reads 101 before the call and 50
  // after it. The next split therefore divides 50, which gives the row 101, 50, 51.
  list.splitPane(list.tabs[0].focused, Direction::right, id(50));
  list.splitPane(list.tabs[0].focused, Direction::right, id(51));
  // Appending left tab 2 selected, and toggleZoom works on the selected tab, so tab 1 has to be
  // selected first.
  list.select(list.tabs[0].id);
  ASSERT_TRUE(list.toggleZoom());
  list.closePane(list.tabs[0].focused);
  EXPECT_FALSE(list.tabs[0].layout.containsPane(id(51)));
  EXPECT_EQ(list.tabs[0].zoomed, std::nullopt);
  EXPECT_TRUE(list.isValid());
  list.focusPane(list.tabs[0].layout.panes().front().id);
  EXPECT_EQ(focused(list, 1), 101);
  // Moved by its own id: the id is read before the element moves.
  const Uuid last = list.tabs.back().id;
  // The order goes from {1, 2} to {2, 1}. Once the element has moved, the back of the list is tab
  // 1, so an id read late would name the wrong tab.
  list.moveTab(list.tabs.back().id, 0);
  EXPECT_EQ(list.tabs[0].id, last);
  list.select(list.tabs.back().id);
  EXPECT_EQ(list.selectedID, list.tabs.back().id);
  EXPECT_TRUE(list.isValid());
}

TEST(TabList, SplitTakesTheLowestFreeSlotAndFocusesTheNewPane) {
  TerminalTabList list = listOf(1);
  list.splitPane(id(101), Direction::right, id(50));
  list.splitPane(id(50), Direction::down, id(51));
  EXPECT_EQ(list.tabs[0].slots(), (std::vector<int64_t>{1, 2, 3}));
  // Panes 101, 50 and 51 hold slots 1, 2 and 3. Closing 50 frees slot 2, which the next split
  // takes instead of 4.
  list.closePane(id(50));
  std::optional<Pane> made = list.splitPane(id(101), Direction::down, id(52));
  ASSERT_TRUE(made);
  EXPECT_EQ(made->slot, 2);
  EXPECT_EQ(focused(list, 1), 52);
  EXPECT_FALSE(list.splitPane(id(99), Direction::down, id(53)));
  EXPECT_TRUE(list.isValid());
}

TEST(TabList, ClosingPanesMovesFocusToTheSuccessorAndEndsZoom) {
  // 101 | (50 over 51)
  TerminalTabList list = listOf(1);
  list.splitPane(id(101), Direction::right, id(50));
  list.splitPane(id(50), Direction::down, id(51));
  // The splits left the focus on 51. Without this step 101 would close as an unfocused pane and no
  // successor would be chosen.
  list.focusPane(id(101));
  list.closePane(id(101));  // focused first child: first pane of the sibling subtree
  EXPECT_EQ(focused(list, 1), 50);

  TerminalTabList second = listOf(1);
  second.splitPane(id(101), Direction::down, id(50));
  second.splitPane(id(101), Direction::right, id(51));  // (101 | 51) over 50
  second.focusPane(id(50));
  second.closePane(id(50));  // focused second child: last pane of the sibling subtree
  EXPECT_EQ(focused(second, 1), 51);
  second.closePane(id(101));  // not focused: focus stays
  EXPECT_EQ(focused(second, 1), 51);

  TerminalTabList zoomed = listOf(1);
  zoomed.splitPane(id(101), Direction::right, id(50));
  // The split focused pane 50, so that is the pane the zoom takes.
  ASSERT_TRUE(zoomed.toggleZoom());
  EXPECT_EQ(zoomed.tabs[0].zoomed, id(50));
  zoomed.focusPane(id(50));  // the zoomed pane itself: the zoom stays
  EXPECT_EQ(zoomed.tabs[0].zoomed, id(50));
  zoomed.closePane(id(101));  // one pane left: zoom ends though the zoomed pane survives
  EXPECT_FALSE(zoomed.tabs[0].zoomed);
  EXPECT_TRUE(zoomed.isValid());

  TerminalTabList only = listOf(3);
  only.select(id(3));
  // Closing a tab's only pane removes the tab, and the selection moves by the same rule as in
  // removeTabs: nothing follows tab 3, so tab 2 is selected.
  only.closePane(id(103));
  EXPECT_EQ(tabOrder(only), (std::vector<uint8_t>{1, 2}));
  EXPECT_EQ(selected(only), 2);
}

TEST(TabList, NeighbourSearchFollowsGeometry) {
  // (101 | 50) over 51; the bottom pane spans both.
  TerminalTabList list = listOf(1);
  list.splitPane(id(101), Direction::down, id(51));
  list.splitPane(id(101), Direction::right, id(50));
  list.focusPane(id(51));
  // A successful search also moves the focus, so each call starts from the pane found before it:
  // 51 up to 101, right to 50, down to 51, and from there nothing lies below.
  std::optional<Pane> up = list.neighborPane(Direction4::up);
  ASSERT_TRUE(up);
  EXPECT_EQ(up->id, id(101));  // equal gap, offset and overlap: the earlier one in tree order
  EXPECT_EQ(list.neighborPane(Direction4::right)->id, id(50));
  EXPECT_EQ(list.neighborPane(Direction4::down)->id, id(51));
  EXPECT_FALSE(list.neighborPane(Direction4::down));

  TerminalTabList stacked = listOf(1);
  stacked.splitPane(id(101), Direction::down, id(50));
  ASSERT_TRUE(stacked.toggleZoom());
  EXPECT_FALSE(stacked.neighborPane(Direction4::right));
  EXPECT_EQ(focused(stacked, 1), 50);
  EXPECT_TRUE(stacked.tabs[0].zoomed);  // a refused move changes nothing
}

TEST(TabList, AdjacentPaneWrapsInTreeOrder) {
  TerminalTabList list = listOf(1);
  EXPECT_FALSE(list.adjacentPane(1));
  list.splitPane(id(101), Direction::right, id(50));
  list.splitPane(id(50), Direction::right, id(51));
  // The last split left the focus on 51, the end of the order 101, 50, 51. One step on wraps to
  // 101, and a step back wraps to 51 again, because these calls move the focus too.
  EXPECT_EQ(list.adjacentPane(1)->id, id(101));
  EXPECT_EQ(list.adjacentPane(-1)->id, id(51));
  EXPECT_EQ(list.adjacentPane(-1)->id, id(50));
}

TEST(TabList, ZoomAndRatio) {
  TerminalTabList list = listOf(1);
  EXPECT_FALSE(list.toggleZoom());
  list.splitPane(id(101), Direction::right, id(50));
  EXPECT_TRUE(list.toggleZoom());
  // The result tells whether the toggle took effect, not whether a pane is now zoomed: ending the
  // zoom also answers true.
  EXPECT_TRUE(list.toggleZoom());
  EXPECT_FALSE(list.tabs[0].zoomed);

  // The empty path names the root split. Finite ratios are clamped to 0...1, so 1.7 is stored as 1
  // and -3 as 0.
  list.setRatio({}, id(1), 1.7);
  EXPECT_EQ(list.tabs[0].layout.ratio(), 1);
  list.setRatio({}, id(1), -3);
  EXPECT_EQ(list.tabs[0].layout.ratio(), 0);
  // Infinity and NaN are ignored, not clamped, and so is an unknown tab. The ratio stays at the 0
  // set just before, where a clamped infinity would have given 1.
  list.setRatio({}, id(1), std::numeric_limits<double>::infinity());
  list.setRatio({}, id(1), std::nan(""));
  list.setRatio({}, id(9), 0.4);
  EXPECT_EQ(list.tabs[0].layout.ratio(), 0);
}

TEST(TabList, RearrangeMovesFocusesAndRefusesInvalidResults) {
  TerminalTabList list = listOf(1);
  list.splitPane(id(101), Direction::right, id(50));
  list.focusPane(id(101));
  ASSERT_TRUE(list.toggleZoom());
  // Moving 50 above 101 turns the side-by-side split into a downward one with 50 first. Both panes
  // keep their slots, the moved pane takes the focus, and the zoom on 101 ends.
  ASSERT_TRUE(list.rearrangePane(id(50), id(101), Direction4::up));
  EXPECT_EQ(list.tabs[0].layout, Layout::split(Direction::down, 0.5, Layout::leaf(Pane{id(50), 2}),
                                               Layout::leaf(Pane{id(101), 1})));
  EXPECT_EQ(focused(list, 1), 50);
  EXPECT_FALSE(list.tabs[0].zoomed);
  TerminalTabList before = list;
  EXPECT_FALSE(list.rearrangePane(id(50), id(50), Direction4::up));
  EXPECT_FALSE(list.rearrangePane(id(99), id(50), Direction4::up));

  // A list that is already invalid elsewhere refuses the move as a whole.
  list.tabs[0].customTitle = std::string(TerminalTabList::kMaxTitleBytes + 1, 'x');
  EXPECT_FALSE(list.rearrangePane(id(101), id(50), Direction4::left));
  EXPECT_EQ(list.tabs[0].layout, before.tabs[0].layout);
}

TEST(TabList, ValidityCatchesEachBrokenInvariant) {
  using Mutation = void (*)(TerminalTabList&);
  // The mutations write fields directly, since an operation such as setRatio would clamp 1.5
  // before it was stored. They start from tab 1 with 101 and 50 side by side, 101 focused, and tab
  // 2 with 102 alone. Focusing 102 in tab 1 thus names another tab's pane, and pane 60 with slot 1
  // repeats the slot of 101.
  const Mutation cases[] = {
      [](TerminalTabList& l) { l.selectedID.reset(); },
      [](TerminalTabList& l) { l.selectedID = id(77); },
      [](TerminalTabList& l) { l.tabs[1].id = id(101); },  // a tab sharing its id with a pane
      [](TerminalTabList& l) { l.tabs[1].layout = Layout::leaf(Pane{id(101), 1}); l.tabs[1].focused = id(101); },
      [](TerminalTabList& l) { l.tabs[0].customTitle = std::string(4097, 'a'); },
      [](TerminalTabList& l) { l.tabs[0].layout = l.tabs[0].layout.settingRatio({}, 1.5); },
      [](TerminalTabList& l) { l.tabs[0].layout = l.tabs[0].layout.settingRatio({}, std::nan("")); },
      [](TerminalTabList& l) { l.tabs[0].layout = Layout::split(Direction::down, 0.5, Layout::leaf(Pane{id(101), 1}), Layout::leaf(Pane{id(60), 1})); },
      [](TerminalTabList& l) { l.tabs[1].layout = Layout::leaf(Pane{id(102), 0}); },
      [](TerminalTabList& l) { l.tabs[0].focused = id(102); },
      [](TerminalTabList& l) { l.tabs[0].zoomed = id(50); },  // not the focused pane
      [](TerminalTabList& l) { l.tabs[1].zoomed = id(102); },  // a tab of one pane
  };
  TerminalTabList base = listOf(2);
  base.splitPane(id(101), Direction::right, id(50));
  base.focusPane(id(101));
  ASSERT_TRUE(base.isValid());
  // Zooming the focused pane of a two-pane tab is valid, so the two zoom cases fail for their own
  // reasons and not because a zoom is set.
  TerminalTabList zoomedOK = base;
  zoomedOK.tabs[0].zoomed = id(101);
  EXPECT_TRUE(zoomedOK.isValid());
  for (size_t i = 0; i < std::size(cases); ++i) {
    TerminalTabList broken = base;
    cases[i](broken);
    EXPECT_FALSE(broken.isValid()) << "case " << i;
  }
  EXPECT_TRUE(TerminalTabList{}.isValid());
  // A selection is required exactly when there are tabs, so an empty list with one is invalid.
  TerminalTabList emptySelected;
  emptySelected.selectedID = id(1);
  EXPECT_FALSE(emptySelected.isValid());
}

TEST(TabList, ValidityLimitsTabsPanesAndDepth) {
  TerminalTabList tabs;
  // Appending doesn't enforce the limit of 128 tabs; isValid reports it. Random ids are needed
  // because 129 tabs and 129 panes are 258 ids, more than one byte can tell apart.
  for (int i = 0; i < 129; ++i) tabs.appendTab(Uuid::random(), Uuid::random());
  EXPECT_FALSE(tabs.isValid());
  tabs.removeTabs({tabs.tabs.back().id});
  EXPECT_TRUE(tabs.isValid());

  // 128 tabs of four panes: 512 in all is allowed, 513 is not.
  for (auto& tab : tabs.tabs)
    for (int k = 0; k < 3; ++k) {
      // Copied first, because the split moves the focus to the new pane. Three splits on top of
      // the first pane make four per tab, and 128 * 4 = 512.
      Uuid focusedPane = tab.focused;
      tabs.splitPane(focusedPane, Direction::right, Uuid::random());
    }
  EXPECT_TRUE(tabs.isValid());
  Uuid firstFocused = tabs.tabs[0].focused;
  tabs.splitPane(firstFocused, Direction::right, Uuid::random());
  EXPECT_FALSE(tabs.isValid());

  TerminalTabList deep = listOf(1);
  Uuid last = id(101);
  // Splitting the newest pane each time makes the tree one level deeper per step. After 32 steps
  // it has only 33 panes, far below 512, so the next split fails on depth alone.
  for (int i = 0; i < 32; ++i) {
    Uuid next = Uuid::random();
    deep.splitPane(last, Direction::down, next);
    last = next;
  }
  EXPECT_TRUE(deep.isValid());
  deep.splitPane(last, Direction::down, Uuid::random());
  EXPECT_FALSE(deep.isValid());
}

}  // namespace
}  // namespace kavro
