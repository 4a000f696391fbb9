#include "Kavro/window_rules/strip_layout.h"

#include <gtest/gtest.h>

#include <cmath>

namespace kavro::window {
namespace {

Uuid tabID(int n) {
  Uuid u;
  u.bytes[15] = static_cast<uint8_t>(n + 1);
  return u;
}
std::vector<Uuid> ids(int n) {
  std::vector<Uuid> out;
  for (int i = 0; i < n; ++i) out.push_back(tabID(i));
  return out;
}

TEST(VisibleTabsTest, FollowTheWidthTheCountAndTheSelection) {
  struct Case {
    int count;
    std::optional<int> selected;
    double available;
    VisibleTabs want;
  };
  const Case cases[] = {
      {0, std::nullopt, 800, {0, 0, 0, false}},
      // One tab takes the whole width however small, and never overflows.
      {1, 0, 26, {0, 1, 26, false}},
      {1, 0, -5, {0, 1, 0, false}},
      // 5 × 100 > 450: the chevron takes 30, four 105-point tabs remain.
      {5, 0, 450, {0, 4, 105, true}},
      {5, 4, 500, {0, 5, 100, false}},
      // 10 tabs, room for 4: the eighth selected is the rightmost of 4 … 7; the second shows 0 … 3.
      {10, 7, 430, {4, 4, 100, true}},
      {10, 1, 430, {0, 4, 100, true}},
      {10, 3, 430, {0, 4, 100, true}},
      {10, 4, 430, {1, 4, 100, true}},
      // A missing selection counts as the first tab; an index past the end as the last.
      {10, std::nullopt, 430, {0, 4, 100, true}},
      {10, 42, 430, {6, 4, 100, true}},
      // Less room than one pill still shows one tab.
      {3, 2, 60, {2, 1, 30, true}},
      {3, 2, 20, {2, 1, 0, true}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.count << " tabs in " << c.available);
    EXPECT_EQ(visibleTabs(c.count, c.selected, c.available), c.want);
  }
}

TEST(StripLayoutTest, BarStartsRightOfTheButtonsAndTheLeadingViews) {
  StripInput in;
  in.tabCount = 3;
  in.selected = 0;
  in.leading = {LeadingView{false, 28.2, 28, {}}, LeadingView{true, 40, 40, {}},
                LeadingView{false, std::nullopt, std::nullopt, {30.5, 20.1}}};
  StripLayout l = layoutStrip(in);
  EXPECT_EQ(l.centerY, 26);
  ASSERT_EQ(l.leading.size(), 3u);
  // 79 + 12; widths rounded up; a hidden view takes no room; one without intrinsic size keeps its own.
  EXPECT_EQ(l.leading[0], (Rect{91, 12, 29, 28}));
  EXPECT_FALSE(l.leading[1]);
  EXPECT_EQ(l.leading[2], (Rect{126, 16, 31, 21}));
  EXPECT_EQ(l.bar, (Rect{163, 8, 900 - 8 - 163, 36}));
  EXPECT_FALSE(l.barHidden);
  EXPECT_FALSE(l.overflowButton);
  ASSERT_EQ(l.slots.size(), 3u);
  EXPECT_EQ(l.slots.front().minX(), 165);
  EXPECT_EQ(l.slots.back().maxX(), 165 + 725);
  for (const Rect& s : l.slots) {
    EXPECT_EQ(s.y, 10);
    EXPECT_EQ(s.height, 32);
  }
}

TEST(StripLayoutTest, NoTabsHidesTheBarAndLeavesNoSlots) {
  StripLayout l = layoutStrip(StripInput{});
  EXPECT_TRUE(l.barHidden);
  EXPECT_TRUE(l.slots.empty());
  EXPECT_FALSE(l.overflowButton);
  EXPECT_EQ(l.bar.width, 900 - 8 - 91);
}

TEST(StripLayoutTest, SlotsTouchWithFractionalWidths) {
  for (double width : {700.0, 701.3, 733.7, 1201.0}) {
    StripInput in;
    in.bounds.width = width;
    in.tabCount = 7;
    StripLayout l = layoutStrip(in);
    ASSERT_FALSE(l.slots.empty());
    EXPECT_EQ(l.slots.front().minX(), std::round(l.bar.minX() + 2));
    for (size_t i = 1; i < l.slots.size(); ++i) {
      EXPECT_EQ(l.slots[i].minX(), l.slots[i - 1].maxX());
      EXPECT_EQ(l.slots[i].minX(), std::round(l.slots[i].minX()));
    }
    // No drift: the last edge is where the exact width puts it.
    EXPECT_EQ(l.slots.back().maxX(), std::round(l.bar.minX() + 2 + l.visible.width * l.visible.count));
  }
}

TEST(StripLayoutTest, OverflowButtonFollowsTheLastSlot) {
  StripInput in;
  in.bounds.width = 91 + 8 + 4 + 450;  // 450 points available
  in.tabCount = 5;
  StripLayout l = layoutStrip(in);
  ASSERT_TRUE(l.overflowButton);
  EXPECT_EQ(l.slots.size(), 4u);
  EXPECT_EQ(*l.overflowButton, (Rect{l.slots.back().maxX() + 6, 14, 24, 24}));
}

TEST(StripLayoutTest, CentreLineFollowsTheButtonsWithinTheStrip) {
  StripInput in;
  in.tabCount = 1;
  in.buttons = Rect{10, 2, 14, 14};  // mid 9: pulled down to 22
  EXPECT_EQ(layoutStrip(in).centerY, 22);
  in.buttons = Rect{10, 40, 14, 14};  // mid 47: pulled up to 30
  EXPECT_EQ(layoutStrip(in).centerY, 30);
  in.bounds.height = 30;  // too short for both limits: the lower one wins
  EXPECT_EQ(layoutStrip(in).centerY, 8);
}

TEST(StripLayoutTest, SeparatorsSitOnTheDevicePixelGrid) {
  EXPECT_EQ(separatorFrame(Rect{0, 10, 100, 32}, Rect{100, 10, 100, 32}, 2), (Rect{99.5, 19, 1, 14}));
  EXPECT_EQ(separatorFrame(Rect{0, 10, 101, 32}, Rect{101, 10, 100, 32}, 2), (Rect{100.5, 19, 1, 14}));
  EXPECT_EQ(separatorFrame(Rect{0, 10, 101, 32}, Rect{101, 10, 100, 32}, 1), (Rect{101, 19, 1, 14}));
  EXPECT_DOUBLE_EQ(separatorFrame(Rect{0, 10, 100.3, 32}, Rect{100.3, 10, 100, 32}, 3).x, 299.0 / 3);
  PillMarks plain, selected{true}, hovered{false, true}, dragged{false, false, true}, reordered{false, false, false, true};
  EXPECT_TRUE(separatorShown(plain, plain));
  for (const PillMarks& m : {selected, hovered, dragged, reordered}) {
    EXPECT_FALSE(separatorShown(m, plain));
    EXPECT_FALSE(separatorShown(plain, m));
  }
}

// Five slots 100 wide from x = 0.
std::vector<Rect> fiveSlots() { return stripSlots(0, 100, 5, 26); }

TEST(StripReorderingTest, DropOnAnotherSlotReportsTheNewIndex) {
  std::vector<Uuid> order = ids(5);
  auto r = StripReordering::begin(order[2], order, {0, 1, 2, 3, 4}, fiveSlots(), order[0], 230);
  ASSERT_TRUE(r);
  EXPECT_FALSE(r->move(232));  // the same slot: no change
  EXPECT_FALSE(r->committedIndex(order));
  EXPECT_TRUE(r->move(-500));  // the first slot, the preview held at the span's left end
  EXPECT_EQ(r->preview().minX(), 0);
  EXPECT_EQ(r->order(), (std::vector<Uuid>{order[2], order[0], order[1], order[3], order[4]}));
  EXPECT_EQ(r->visibleIDs(), r->order());
  EXPECT_EQ(r->originalVisibleIDs(), order);
  EXPECT_EQ(r->committedIndex(order), 0);
  // Back where it began: nothing to report.
  EXPECT_TRUE(r->move(230));
  EXPECT_FALSE(r->committedIndex(order));
  // Far right: the preview stops at the last slot's right edge.
  EXPECT_TRUE(r->move(5000));
  EXPECT_EQ(r->preview().maxX(), 500);
  EXPECT_EQ(r->committedIndex(order), 4);
  // The tabs changed meanwhile: the drop reports nothing.
  std::vector<Uuid> other = order;
  std::swap(other[0], other[1]);
  EXPECT_FALSE(r->committedIndex(other));
}

TEST(StripReorderingTest, TargetsAreIndicesIntoTheWholeList) {
  // Tabs 4 … 7 of 10 are visible; tab 7 dropped on the leftmost slot goes to index 4.
  std::vector<Uuid> order = ids(10);
  std::vector<Rect> slots = stripSlots(0, 100, 4, 26);
  auto r = StripReordering::begin(order[7], order, {4, 5, 6, 7}, slots, order[7], 350);
  ASSERT_TRUE(r);
  EXPECT_TRUE(r->move(0));
  EXPECT_EQ(r->committedIndex(order), 4);
  EXPECT_EQ(r->visibleIDs(), (std::vector<Uuid>{order[7], order[4], order[5], order[6]}));
}

TEST(StripReorderingTest, HalfwayBetweenTwoSlotsGoesLeft) {
  std::vector<Uuid> order = ids(5);
  // Pointer offset 0; a preview at x 50 has its middle at 100, halfway between slots 0 and 1.
  auto r = StripReordering::begin(order[3], order, {0, 1, 2, 3, 4}, fiveSlots(), std::nullopt, 300);
  ASSERT_TRUE(r);
  r->move(50);
  EXPECT_EQ(r->committedIndex(order), 0);
  r->move(50.01);
  EXPECT_EQ(r->committedIndex(order), 1);
}

TEST(StripReorderingTest, RefusesTabsWithoutAPlace) {
  std::vector<Uuid> order = ids(10);
  std::vector<Rect> slots = stripSlots(0, 100, 4, 26);
  EXPECT_FALSE(StripReordering::begin(order[1], order, {4, 5, 6, 7}, slots, order[7], 10));
  EXPECT_FALSE(StripReordering::begin(tabID(99), order, {4, 5, 6, 7}, slots, order[7], 10));
  EXPECT_FALSE(StripReordering::begin(order[4], order, {}, {}, order[7], 10));
  std::vector<Rect> flat = slots;
  flat[0].width = 0;
  EXPECT_FALSE(StripReordering::begin(order[4], order, {4, 5, 6, 7}, flat, order[7], 10));
}

TEST(StripReorderingTest, SurvivesOnlyTheSameTabsOrderAndSelection) {
  std::vector<Uuid> order = ids(3);
  auto r = StripReordering::begin(order[0], order, {0, 1, 2}, stripSlots(0, 100, 3, 26), order[1], 10);
  ASSERT_TRUE(r);
  EXPECT_TRUE(r->survives(order, order[1]));
  EXPECT_FALSE(r->survives(order, order[2]));
  EXPECT_FALSE(r->survives(order, std::nullopt));
  EXPECT_FALSE(r->survives({order[1], order[0], order[2]}, order[1]));
  EXPECT_FALSE(r->survives(ids(4), order[1]));
  auto none = StripReordering::begin(order[0], order, {0, 1, 2}, stripSlots(0, 100, 3, 26), std::nullopt, 10);
  EXPECT_TRUE(none->survives(order, std::nullopt));
}

}  // namespace
}  // namespace kavro::window
