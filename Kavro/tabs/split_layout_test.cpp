/*
 * Checks the split tree's edits and its geometry, mostly against hand-worked numbers at a spacing
 * of 8 and a pane minimum of 160 by 80. Small helpers build trees from one-byte pane numbers, so
 * an expected tree fits in one expression and is compared by value. The last test works
 * differently: it lays out random trees with a plain recursive reference and holds both layout
 * entry points to the same result. A change to the placement arithmetic therefore has to be made
 * in the reference too.
 */
#include "Kavro/tabs/split_layout.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

namespace kavro::tabs {
namespace {

// Only the last byte varies, so distinct numbers give distinct ids and order() can read the number
// back.
Uuid id(uint8_t n) {
  Uuid u;
  u.bytes[15] = n;
  return u;
}

// The number serves as the slot too, so comparing trees also checks that an edit carried the slot
// along.
Layout leaf(uint8_t n) { return Layout::leaf(Pane{id(n), n}); }
Layout right(Layout a, Layout b, double r = 0.5) { return Layout::split(Direction::right, r, a, b); }
Layout down(Layout a, Layout b, double r = 0.5) { return Layout::split(Direction::down, r, a, b); }

std::vector<uint8_t> order(const Layout& tree) {
  std::vector<uint8_t> out;
  for (const Pane& p : tree.panes()) out.push_back(p.id.bytes[15]);
  return out;
}

// A chain of right splits whose last leaf lies `depth` splits below the root.
Layout chain(int depth) {
  // Built from the bottom up: chain(2) is 1 | (2 | 3), so the deepest leaf is numbered depth + 1.
  Layout tree = leaf(static_cast<uint8_t>(depth + 1));
  for (int i = depth; i >= 1; --i) tree = right(leaf(static_cast<uint8_t>(i)), tree);
  return tree;
}

// The room is 1000 - 8 = 992. Half of it is 496; a ratio of 0.05 would give about 50, so the first
// pane is held at 160 and the second starts at 168 with 832.
TEST(SplitLayout, FramesOfTwoPanesFollowTheRatioWithinTheMinimums) {
  struct Case {
    double ratio;
    Rect first, second;
  };
  const Case cases[] = {
      {0.5, {0, 0, 496, 600}, {504, 0, 496, 600}},
      {0.05, {0, 0, 160, 600}, {168, 0, 832, 600}},   // the lower bound
      {0.99, {0, 0, 832, 600}, {840, 0, 160, 600}},   // the upper bound
  };
  for (const Case& c : cases) {
    LayoutFrames f = right(leaf(1), leaf(2), c.ratio).computeFrames({0, 0, 1000, 600}, kPaneSpacing,
                                                                     kPaneMinimum, true);
    // Indexing the map adds a zero rectangle for an absent id, so a lost pane shows up as a
    // mismatch here.
    EXPECT_EQ(f.frames[id(1)], c.first) << c.ratio;
    EXPECT_EQ(f.frames[id(2)], c.second) << c.ratio;
    ASSERT_EQ(f.dividers.size(), 1u);
    EXPECT_EQ(f.dividers[0].rect, (Rect{c.first.width, 0, 8, 600}));
    // The range depends on the room and the minimums, not on the stored ratio, so the three cases
    // share it.
    EXPECT_DOUBLE_EQ(f.dividers[0].ratios.lower, 160.0 / 992);
    EXPECT_DOUBLE_EQ(f.dividers[0].ratios.upper, 832.0 / 992);
  }
}

// Without a split no minimum or spacing is applied, and the pane gets the rectangle as given.
TEST(SplitLayout, SinglePaneFillsTheRectangleWithoutDividers) {
  LayoutFrames f = leaf(1).computeFrames({0, 0, 1000, 600}, kPaneSpacing, kPaneMinimum, true);
  EXPECT_EQ(f.frames[id(1)], (Rect{0, 0, 1000, 600}));
  EXPECT_TRUE(f.dividers.empty());
}

TEST(SplitLayout, MinimumsThatDoNotFitShareTheRoomInProportion) {
  LayoutFrames f = right(leaf(1), leaf(2), 0.9).computeFrames({0, 0, 300, 100}, kPaneSpacing,
                                                              kPaneMinimum, true);
  // The room is 292 but the minimums add up to 320, so the ratio of 0.9 is ignored and each pane
  // gets 292 * 0.5 = 146.
  EXPECT_EQ(f.frames[id(1)].width, 146);
  EXPECT_EQ(f.frames[id(2)].width, 146);
  EXPECT_EQ(f.dividers[0].ratios, (RatioRange{0.5, 0.5}));
  // Narrower than the spacing: the strip passes the far edge and the second child is empty.
  LayoutFrames tiny = right(leaf(1), leaf(2)).computeFrames({0, 0, 5, 100}, kPaneSpacing, kPaneMinimum, true);
  EXPECT_EQ(tiny.frames[id(1)].width, 0);
  EXPECT_EQ(tiny.frames[id(2)], (Rect{8, 0, 0, 100}));
}

TEST(SplitLayout, NestedDividersComeInPreOrderWithTheirPaths) {
  // 1 | (2 over (3 | 4))
  Layout tree = right(leaf(1), down(leaf(2), right(leaf(3), leaf(4))));
  LayoutFrames f = tree.computeFrames({10, 20, 1000, 600}, kPaneSpacing, kPaneMinimum, true);
  ASSERT_EQ(f.dividers.size(), 3u);
  EXPECT_EQ(f.dividers[0].path, std::vector<int>{});
  EXPECT_EQ(f.dividers[1].path, (std::vector<int>{1}));
  EXPECT_EQ(f.dividers[2].path, (std::vector<int>{1, 1}));
  // The second child needs the width of its side-by-side pair.
  EXPECT_DOUBLE_EQ(f.dividers[0].ratios.upper, 1 - 328.0 / 992);
  // Across, the room of 992 gives 496 to each side, so the second side starts at 10 + 496 + 8 =
  // 514. Down, 592 gives 296 each, and the lower row starts at 20 + 296 + 8 = 324. The inner pair
  // shares 488 as 244 each, which puts pane 4 at 514 + 244 + 8 = 766.
  EXPECT_EQ(f.frames[id(1)], (Rect{10, 20, 496, 600}));
  EXPECT_EQ(f.frames[id(2)], (Rect{514, 20, 496, 296}));
  EXPECT_EQ(f.frames[id(3)], (Rect{514, 324, 244, 296}));
  EXPECT_EQ(f.frames[id(4)], (Rect{766, 324, 244, 296}));
  EXPECT_EQ(f.dividers[1].splitRect, (Rect{514, 20, 496, 600}));
}

TEST(SplitLayout, MinimumSizeAddsSpacingAlongEachSplit) {
  Layout pair = right(leaf(1), leaf(2));
  EXPECT_EQ(pair.minimumSize(8, {160, 80}), (Size{328, 80}));
  // The width is the larger of 328 and 160, as the split runs down; the height is 80 + 8 + 80.
  EXPECT_EQ(down(pair, leaf(3)).minimumSize(8, {160, 80}), (Size{328, 168}));
}

TEST(SplitLayout, RatioAtPutsTheDividerMiddleAtThePointerWithinItsRange) {
  Layout tree = right(leaf(1), leaf(2));
  Divider d = tree.computeFrames({0, 0, 1000, 600}, 8, {160, 80}, false).dividers[0];
  double r = Layout::ratioAt(d, {600, 10}, 8);
  EXPECT_DOUBLE_EQ(r, (600 - 4) / 992.0);
  // The round trip: laying the tree out with the returned ratio must bring the strip's middle back
  // under the pointer.
  LayoutFrames again = tree.settingRatio({}, r).computeFrames({0, 0, 1000, 600}, 8, {160, 80}, false);
  EXPECT_DOUBLE_EQ(again.dividers[0].rect.midX(), 600);
  EXPECT_DOUBLE_EQ(Layout::ratioAt(d, {-50, 10}, 8), d.ratios.lower);
  EXPECT_DOUBLE_EQ(Layout::ratioAt(d, {5000, 10}, 8), d.ratios.upper);
  Divider narrow = d;
  // A split narrower than the spacing has a room of -2, where no ratio can be worked out, so the
  // lower bound is expected.
  narrow.splitRect.width = 6;
  EXPECT_DOUBLE_EQ(Layout::ratioAt(narrow, {3, 0}, 8), d.ratios.lower);
  // Zero minimums open the range to 0 through 1, so nothing is clamped and the plain (100 - 4) /
  // 392 comes through.
  Divider vertical = down(leaf(1), leaf(2)).computeFrames({0, 0, 400, 400}, 8, {0, 0}, false).dividers[0];
  EXPECT_DOUBLE_EQ(Layout::ratioAt(vertical, {0, 100}, 8), 96 / 392.0);
}

TEST(SplitLayout, RemovingAPaneLetsItsSiblingTakeTheSplitsPlace) {
  // The three ratios differ so that the comparison shows which split went: removing pane 1 drops
  // the 0.3 split and must keep 0.4 and 0.7.
  Layout tree = right(down(leaf(1), leaf(2), 0.3), down(leaf(3), leaf(4), 0.7), 0.4);
  LayoutRemoval first = tree.removingPane(id(1));
  EXPECT_EQ(*first.tree, right(leaf(2), down(leaf(3), leaf(4), 0.7), 0.4));
  EXPECT_EQ(first.successor->id, id(2));
  LayoutRemoval second = tree.removingPane(id(4));
  EXPECT_EQ(second.successor->id, id(3));

  LayoutRemoval root = right(leaf(1), down(leaf(2), leaf(3))).removingPane(id(1));
  EXPECT_EQ(*root.tree, down(leaf(2), leaf(3)));
  EXPECT_EQ(root.successor->id, id(2));  // the first pane of the sibling subtree
  LayoutRemoval last = right(down(leaf(1), leaf(2)), leaf(3)).removingPane(id(3));
  EXPECT_EQ(last.successor->id, id(2));  // the last pane of the sibling subtree

  // Removing the only pane leaves no tree, while an unknown id leaves an equal tree and names no
  // successor.
  EXPECT_FALSE(leaf(1).removingPane(id(1)).tree);
  LayoutRemoval missing = tree.removingPane(id(9));
  EXPECT_EQ(*missing.tree, tree);
  EXPECT_FALSE(missing.successor);
}

TEST(SplitLayout, InsertingPutsThePaneOnTheGivenSide) {
  struct Case {
    Direction4 side;
    Layout expected;
  };
  const Case cases[] = {
      {Direction4::up, down(leaf(9), leaf(1))},
      {Direction4::down, down(leaf(1), leaf(9))},
      {Direction4::left, right(leaf(9), leaf(1))},
      {Direction4::right, right(leaf(1), leaf(9))},
  };
  for (const Case& c : cases) {
    Layout tree = right(leaf(1), leaf(2), 0.3);
    // The outer split must keep its 0.3, while the new inner split is even, as the helpers'
    // default ratio expects.
    EXPECT_EQ(tree.insertingPane(Pane{id(9), 9}, id(1), c.side), right(c.expected, leaf(2), 0.3));
  }
}

TEST(SplitLayout, MoveRefusesSelfMissingOnlyPaneAndTooDeep) {
  Layout pair = right(leaf(1), leaf(2));
  EXPECT_FALSE(Layout::movePane(id(1), id(1), Direction4::left, pair));
  EXPECT_FALSE(Layout::movePane(id(9), id(1), Direction4::left, pair));
  EXPECT_FALSE(Layout::movePane(id(1), id(9), Direction4::left, pair));
  EXPECT_FALSE(Layout::movePane(id(1), id(1), Direction4::left, leaf(1)));

  // Taking pane 2 out leaves pane 1 alone, so the root split disappears and the upward insertion
  // makes the new root.
  std::optional<Layout> moved = Layout::movePane(id(2), id(1), Direction4::up, pair);
  ASSERT_TRUE(moved);
  EXPECT_EQ(*moved, down(leaf(2), leaf(1)));
  EXPECT_EQ(pair, right(leaf(1), leaf(2)));  // the input is untouched

  // Deepest leaf (33) at depth 32; moving a shallow pane next to it puts a node at 33.
  Layout deep = right(leaf(100), chain(32));
  EXPECT_FALSE(Layout::movePane(id(100), id(33), Direction4::left, deep));
  // One level less is accepted: once pane 100 is gone, leaf 32 lies at depth 31, and the insertion
  // puts it at exactly 32, the limit.
  EXPECT_TRUE(Layout::movePane(id(100), id(32), Direction4::left, right(leaf(100), chain(31))));
}

TEST(SplitLayout, SettingRatioFollowsThePathAndIgnoresPathsThroughLeaves) {
  Layout tree = right(leaf(1), right(down(leaf(2), leaf(3)), leaf(4)));
  EXPECT_EQ(tree.settingRatio({1, 0}, 0.25), right(leaf(1), right(down(leaf(2), leaf(3), 0.25), leaf(4))));
  EXPECT_EQ(tree.settingRatio({}, 0.75).ratio(), 0.75);
  // The first step reaches leaf 1 with another step still to go; the next path ends on leaf 4.
  // Neither names a split, so the tree stays equal.
  EXPECT_EQ(tree.settingRatio({0, 1}, 0.25), tree);
  EXPECT_EQ(tree.settingRatio({1, 1}, 0.25), tree);
}

TEST(SplitLayout, SplittingAndEquality) {
  Layout tree = right(leaf(1), leaf(2), 0.3);
  EXPECT_EQ(tree.splitting(id(2), Direction::down, Pane{id(5), 3}),
            right(leaf(1), down(leaf(2), Layout::leaf(Pane{id(5), 3})), 0.3));
  // The new pane follows the one it split, ahead of the old sibling.
  EXPECT_EQ(order(tree.splitting(id(1), Direction::right, Pane{id(5), 3})), (std::vector<uint8_t>{1, 5, 2}));
  EXPECT_NE(right(leaf(1), leaf(2)), down(leaf(1), leaf(2)));
  // The id matches and the slot does not, so equality must look at the whole pane.
  EXPECT_NE(leaf(1), Layout::leaf(Pane{id(1), 7}));
  Layout nan = right(leaf(1), leaf(2), std::nan(""));
  EXPECT_FALSE(nan.equals(nan));
}

// The layout written the plain way, asking every split for its children's minimum sizes afresh.
void referenceLayout(const Layout& t, Rect r, double s, Size m, bool rounding, std::vector<int>& path,
                     std::vector<PaneFrame>& panes, std::vector<Divider>& dividers) {
  if (t.isPane()) {
    panes.push_back({t.pane().id, r});
    return;
  }
  bool across = t.direction() == Direction::right;
  double room = (across ? r.width : r.height) - s;
  Size a = t.first().minimumSize(s, m), b = t.second().minimumSize(s, m);
  double mA = across ? a.width : a.height, mB = across ? b.width : b.height;
  // These bounds mean nothing when the room is zero or negative, or too small for the minimums;
  // the next line then overwrites both.
  RatioRange range{mA / room, std::max(mA / room, 1 - mB / room)};
  if (!(room > 0 && mA + mB <= room)) range.lower = range.upper = mA + mB == 0 ? 0.5 : mA / (mA + mB);
  double e = room > 0 ? room * range.clamp(t.ratio()) : 0;
  if (rounding) e = std::round(e);
  // All three start as the whole rectangle, so only the position and extent along the split's axis
  // need changing.
  Rect first = r, strip = r, second = r;
  if (across) {
    first.width = e;
    strip.x = r.x + e, strip.width = s;
    // Measured from the far edge, as layOut does. The results are compared without a tolerance, so
    // the same sums in another order could differ in the last bits.
    second.x = r.x + e + s, second.width = std::max(0.0, r.maxX() - second.x);
  } else {
    first.height = e;
    strip.y = r.y + e, strip.height = s;
    second.y = r.y + e + s, second.height = std::max(0.0, r.maxY() - second.y);
  }
  dividers.push_back({path, t.direction(), strip, r, range});
  path.push_back(0);
  referenceLayout(t.first(), first, s, m, rounding, path, panes, dividers);
  path.back() = 1;
  referenceLayout(t.second(), second, s, m, rounding, path, panes, dividers);
  path.pop_back();
}

// Needs at least one pane. The first subtree is built in its own statement before the second,
// which fixes the numbering in tree order; as arguments of one call their order would be
// unspecified.
Layout randomTree(std::mt19937& rng, int panes, uint8_t& next) {
  if (panes == 1) return leaf(next++);
  int left = std::uniform_int_distribution<int>(1, panes - 1)(rng);
  Layout a = randomTree(rng, left, next);
  Layout b = randomTree(rng, panes - left, next);
  // Reaches past 0 and 1 on both sides so that clamping is exercised as well.
  double ratio = std::uniform_real_distribution<double>(-0.2, 1.2)(rng);
  return rng() % 2 ? right(a, b, ratio) : down(a, b, ratio);
}

TEST(SplitLayout, AnyTreeIsLaidOutAsThePlainWalkDoesByEitherEntry) {
  std::mt19937 rng(58);
  LayoutScratch scratch;  // shared by trees of every size, large before small
  std::vector<PaneFrame> ordered;
  for (int i = 0; i < 400; ++i) {
    uint8_t next = 1;
    // From 1 to 40 panes, so the one-byte numbers stay distinct, as a map keyed by id needs.
    Layout tree = randomTree(rng, 1 + static_cast<int>(rng() % 40), next);
    // From rooms too small for the minimums up to roomy ones, at fractional origins.
    Rect rect{std::uniform_real_distribution<double>(0, 30)(rng), std::uniform_real_distribution<double>(0, 30)(rng),
              std::uniform_real_distribution<double>(0, 4000)(rng), std::uniform_real_distribution<double>(0, 2500)(rng)};
    // Every third tree is laid out without rounding.
    bool rounding = i % 3 != 0;
    std::vector<int> path;
    std::vector<PaneFrame> panes;
    std::vector<Divider> dividers;
    referenceLayout(tree, rect, kPaneSpacing, kPaneMinimum, rounding, path, panes, dividers);

    LayoutFrames f = tree.computeFrames(rect, kPaneSpacing, kPaneMinimum, rounding);
    ASSERT_EQ(f.dividers, dividers) << i;
    // The size is checked before the lookups below, since indexing the map could add entries.
    ASSERT_EQ(f.frames.size(), panes.size()) << i;
    for (const PaneFrame& p : panes) ASSERT_EQ(f.frames[p.id], p.frame) << i;
    // Both the list and the scratch still hold the previous tree's data, so a call that failed to
    // empty them would show up in the comparison.
    tree.paneFrames(rect, kPaneSpacing, kPaneMinimum, rounding, ordered, scratch);
    ASSERT_EQ(ordered, panes) << i;
  }
}

}  // namespace
}  // namespace kavro::tabs
