/*
 * Checks the line-built glyphs in three ways. Hatches and diagonals must match references stroked
 * segment by segment, negatives must be the pixel-wise inverse of a positive glyph, and box
 * composites must cover exact pixel boxes. The references stroke segments separately because the
 * drawing code does so too, and one joined path could differ where lines meet.
 */
#include <gtest/gtest.h>

#include "core/font/sprite/testing/sprite_testing.h"

namespace corvath::font::sprite {
namespace {

using raster::PathNode;
using testing::cell;
using testing::coveredExactly;
using testing::draw;

// A canvas clipped to its cell has each clip margin equal to the padding on that side.
void expectClippedToCell(const Canvas& c) {
  EXPECT_EQ(c.clip_top, c.padding_y);
  EXPECT_EQ(c.clip_bottom, c.padding_y);
  EXPECT_EQ(c.clip_left, c.padding_x);
  EXPECT_EQ(c.clip_right, c.padding_x);
}

TEST(LegacyLines, HatchFillsAreParallelStrokesCutAtTheCell) {
  const Metrics m = cell(12, 24, 2);
  // n = 3, spacing 4: seven strokes, the middle one the cell diagonal.
  Canvas down = testing::blank(0x1FB98, m), up = testing::blank(0x1FB99, m);
  // The steps are whole numbers, which a double holds exactly, so the loop reaches x = 12 and
  // makes all seven strokes.
  for (double x = -12; x <= 12; x += 4) {
    testing::strokeReference(down, {PathNode::moveTo({x, 0}), PathNode::lineTo({x + 12, 24})}, 2);
    testing::strokeReference(up, {PathNode::moveTo({x + 12, 0}), PathNode::lineTo({x, 24})}, 2);
  }
  const Canvas d = draw(0x1FB98, m), u = draw(0x1FB99, m);
  EXPECT_TRUE(testing::sameCoverage(d, down));
  EXPECT_TRUE(testing::sameCoverage(u, up));
  expectClippedToCell(d);
  // Narrower than two line widths: no lines at all.
  EXPECT_EQ(testing::coveredCount(draw(0x1FB98, cell(3, 24, 2))), 0u);
  // 3 / (2 * 2) is 0 in integer division, so the hatch returns before its first stroke.
  EXPECT_EQ(testing::coveredCount(draw(0x1FB99, cell(3, 24, 2))), 0u);
}

TEST(LegacyLines, MidpointAndCornerDiagonals) {
  // Both sides are odd, so the rounded midpoint (7, 0) and the exact one (6.5, 0) differ, and a
  // glyph using the wrong kind fails.
  const Metrics m = cell(13, 27, 3);
  // Integer midpoints round up: T = (7, 0), L = (0, 14).
  Canvas tl = testing::blank(0x1FBA0, m);
  testing::strokeReference(tl, {PathNode::moveTo({7, 0}), PathNode::lineTo({0, 14})}, 3);
  EXPECT_TRUE(testing::sameCoverage(draw(0x1FBA0, m), tl));
  // U+1FBAA: T-R, B-L, B-R, each its own stroke.
  Canvas three = testing::blank(0x1FBAA, m);
  testing::strokeReference(three, {PathNode::moveTo({7, 0}), PathNode::lineTo({13, 14})}, 3);
  testing::strokeReference(three, {PathNode::moveTo({7, 27}), PathNode::lineTo({0, 14})}, 3);
  testing::strokeReference(three, {PathNode::moveTo({7, 27}), PathNode::lineTo({13, 14})}, 3);
  EXPECT_TRUE(testing::sameCoverage(draw(0x1FBAA, m), three));
  // Exact midpoints: TL to Bm = (6.5, 27).
  Canvas corner = testing::blank(0x1FBD4, m);
  testing::strokeReference(corner, {PathNode::moveTo({0, 0}), PathNode::lineTo({6.5, 27})}, 3);
  EXPECT_TRUE(testing::sameCoverage(draw(0x1FBD4, m), corner));
  // U+1FBDE is in the second half of the corner table, so this covers the glyphs with two
  // segments.
  Canvas vee = testing::blank(0x1FBDE, m);
  testing::strokeReference(vee, {PathNode::moveTo({0, 27}), PathNode::lineTo({6.5, 0})}, 3);
  testing::strokeReference(vee, {PathNode::moveTo({6.5, 0}), PathNode::lineTo({13, 27})}, 3);
  EXPECT_TRUE(testing::sameCoverage(draw(0x1FBDE, m), vee));
}

TEST(LegacyLines, NegativesInvertTheirLines) {
  const Metrics m = cell(12, 24, 2);
  struct Pair {
    // The pairs are the diamond, the diagonal cross and the single line from bottom to right.
    uint32_t negative, positive;
  } pairs[] = {{0x1FBBF, 0x1FBAE}, {0x1FBBD, 0x2573}, {0x1FBBE, 0x1FBA3}};
  for (const Pair& p : pairs) {
    const Canvas neg = draw(p.negative, m), pos = draw(p.positive, m);
    expectClippedToCell(neg);
    for (int y = 0; y < 24; ++y) {
      for (int x = 0; x < 12; ++x) {
        // Comparing with 255 minus the positive also checks partly covered edge pixels, not just
        // full and empty ones.
        ASSERT_EQ(neg.at(x, y), 255 - pos.at(x, y)) << std::hex << p.negative << " " << x << "," << y;
      }
    }
  }
}

TEST(LegacyLines, BoxCompositesWithEdgeBars) {
  // The half bars split at 27 / 2 = 13 rows or 13 / 2 = 6 columns. A right bar starts at column 13
  // - 3 = 10 and a bottom bar at row 27 - 3 = 24.
  const Metrics m = cell(13, 27, 3);
  // Light lines of 13 × 27 with t = 3: rows 12-14, columns 5-7.
  EXPECT_TRUE(coveredExactly(draw(0x1CC1B, m), {{0, 12, 12, 14}, {10, 12, 0, 12}}));
  EXPECT_TRUE(coveredExactly(draw(0x1CC1C, m), {{0, 12, 12, 14}, {10, 12, 13, 26}}));
  EXPECT_TRUE(coveredExactly(draw(0x1CC1D, m), {{0, 12, 0, 2}, {0, 2, 0, 12}}));
  EXPECT_TRUE(coveredExactly(draw(0x1CC1E, m), {{0, 12, 24, 26}, {0, 2, 13, 26}}));
  EXPECT_TRUE(coveredExactly(draw(0x1CE16, m), {{5, 7, 0, 26}, {6, 12, 0, 2}}));
  EXPECT_TRUE(coveredExactly(draw(0x1CE19, m), {{5, 7, 0, 26}, {0, 5, 24, 26}}));
  // The two glyphs take different routes to the same heavy vertical and light horizontal lines, so
  // their coverage must be identical.
  EXPECT_TRUE(testing::sameCoverage(draw(0x1FBAF, m), draw(0x2542, m)));
}

}  // namespace
}  // namespace corvath::font::sprite
