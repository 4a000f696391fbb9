/*
 * Checks the round legacy glyphs by drawing each tested codepoint and comparing its coverage with
 * a shape built here from plain numbers. Full circles are compared with circleReference, which
 * paints an arc through its own raster context, while quarter and half ellipses are compared with
 * Bézier curves stroked by the testing helpers. Blocks are compared with exact pixel boxes. One
 * test also lays four drawn glyphs side by side against a single large figure, which catches
 * errors in the cell offsets that a test of one glyph could miss.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <numbers>

#include "core/font/sprite/testing/sprite_testing.h"

namespace corvath::font::sprite {
namespace {

using raster::PathNode;
using testing::cell;
using testing::coveredExactly;
using testing::draw;

// Distance of a Bézier control point from the curve's end, as a share of the radius, that makes
// one cubic approximate a quarter circle. It must equal the constant in the drawing code, or the
// references differ from the glyphs.
constexpr double kKappa = 0.5522847498307935;

// Paints a whole circle in cell coordinates, with r the radius of the path itself. A caller that
// wants a stroke's outer edge on the half-cell radius must therefore subtract half the thickness
// first.
Canvas circleReference(uint32_t cp, const Metrics& m, double cx, double cy, double r, bool fill) {
  Canvas c = testing::blank(cp, m);
  raster::Context ctx(c.surface);
  ctx.pattern = raster::Pattern::solid(raster::Pixel::alpha8(255));
  // The translation moves the cell's origin past the padding. It is set before the arc is added so
  // that the points are recorded in canvas coordinates.
  ctx.path.transformation = raster::Transformation::translation(c.padding_x, c.padding_y);
  ctx.transformation = ctx.path.transformation;
  ctx.line_width = m.box_thickness;
  EXPECT_EQ(ctx.path.arc(cx, cy, r, 0, 2 * std::numbers::pi), Error::None);
  EXPECT_EQ(ctx.path.close(), Error::None);
  EXPECT_EQ(fill ? ctx.fill() : ctx.stroke(), Error::None);
  ctx.deinit();
  // The drawing code clips before it paints, while here the clip follows the paint, so a match
  // also shows that the circle's spill into the padding does not change the result.
  c.clipToCell();
  return c;
}

TEST(LegacyCircles, EdgeCircles) {
  // Half the smaller side is 6. An outlined circle takes the path radius 6 - 2/2 = 5, a filled one
  // the full 6.
  const Metrics m = cell(12, 24, 2);
  const Canvas top = draw(0x1FBE0, m);
  EXPECT_TRUE(testing::sameCoverage(top, circleReference(0x1FBE0, m, 6, 0, 5, false)));
  EXPECT_EQ(top.clip_left, top.padding_x);
  EXPECT_TRUE(testing::sameCoverage(draw(0x1FBE8, m), circleReference(0x1FBE8, m, 6, 0, 6, true)));
  EXPECT_TRUE(testing::sameCoverage(draw(0x1FBEE, m), circleReference(0x1FBEE, m, 12, 24, 6, true)));
  // The smaller side sets the radius: 30 × 20, t = 3 gives 8.5.
  const Metrics wide = cell(30, 20, 3);
  EXPECT_TRUE(testing::sameCoverage(draw(0x1FBE3, wide),
                                    circleReference(0x1FBE3, wide, 0, 10, 8.5, false)));
  // The pair draws both halves.
  Canvas pair = circleReference(0x1CE00, m, 0, 12, 5, false);
  Canvas right = circleReference(0x1CE00, m, 12, 12, 5, false);
  // The outer edges of the two circles meet at x = 0 + 6 = 12 - 6 = 6, a pixel boundary. No pixel
  // belongs to both, so the larger byte is what painting both on one canvas gives.
  for (size_t i = 0; i < pair.surface.byteSize(); ++i) {
    pair.surface.bytes()[i] = std::max(pair.surface.bytes()[i], right.surface.bytes()[i]);
  }
  EXPECT_TRUE(testing::sameCoverage(draw(0x1CE00, m), pair));
}

TEST(LegacyCircles, CentredBlocks) {
  // Boxes list first and last column, then first and last row, both ends included. The block is
  // round(6.5) = 7 by round(13.5) = 14 pixels. Centring uses integer division, so it starts at
  // column (13 - 7) / 2 = 3 or row (27 - 14) / 2 = 6.
  const Metrics m = cell(13, 27);
  EXPECT_TRUE(coveredExactly(draw(0x1FBE4, m), {{3, 9, 0, 13}}));
  EXPECT_TRUE(coveredExactly(draw(0x1FBE5, m), {{3, 9, 13, 26}}));
  EXPECT_TRUE(coveredExactly(draw(0x1FBE6, m), {{0, 6, 6, 19}}));
  EXPECT_TRUE(coveredExactly(draw(0x1FBE7, m), {{6, 12, 6, 19}}));
}

TEST(LegacyCircles, CirclePieceIsOneQuarterOfTheLargeFigure) {
  const Metrics m = cell(12, 24, 2);
  // Size 2: rx = 24, ry = 48; the upper-left quarter from (24, 1) to (1, 48).
  Canvas piece = testing::blank(0x1CC30, m);
  testing::strokeReference(piece, {PathNode::moveTo({24, 1}),
                                   PathNode::curveTo({24 - kKappa * 24, 1}, {1, 48 - kKappa * 48},
                                                     {1, 48})},
                           2);
  EXPECT_TRUE(testing::sameCoverage(draw(0x1CC30, m), piece));
  // These pin the control points as numbers, so a mistyped constant fails here even if the drawing
  // code has the same mistake.
  EXPECT_NEAR(24 - kKappa * 24, 10.745, 0.001);
  EXPECT_NEAR(48 - kKappa * 48, 21.490, 0.001);
}

// Four one-cell quarters laid out 2 × 2 draw the same circle as the whole figure drawn at once.
TEST(LegacyCircles, QuartersTileIntoOneCircle) {
  const Metrics m = cell(12, 24, 2);
  // Size 1 makes the radii one cell, 12 and 24. The inset e is half the thickness, which keeps the
  // stroke's outer edge on the figure's border.
  const double e = 1, rx = 12, ry = 24, kx = kKappa * rx, ky = kKappa * ry;
  struct Quarter {
    uint32_t cp;
    int col, row;
  } quarters[] = {{0x1CC35, 0, 0}, {0x1CC36, 1, 0}, {0x1CC39, 0, 1}, {0x1CC3A, 1, 1}};
  // One cell of 24 × 48 holds the 2 × 2 figure, so its strokes need no column or row offset.
  const Metrics big = cell(24, 48, 2);
  Canvas whole = testing::blank(0x2588, big);
  testing::strokeReference(whole, {PathNode::moveTo({rx, e}),
                                   PathNode::curveTo({rx - kx, e}, {e, ry - ky}, {e, ry})},
                           2);
  testing::strokeReference(whole, {PathNode::moveTo({rx, e}),
                                   PathNode::curveTo({rx + kx, e}, {2 * rx - e, ry - ky},
                                                     {2 * rx - e, ry})},
                           2);
  testing::strokeReference(whole, {PathNode::moveTo({e, ry}),
                                   PathNode::curveTo({e, ry + ky}, {rx - kx, 2 * ry - e},
                                                     {rx, 2 * ry - e})},
                           2);
  testing::strokeReference(whole, {PathNode::moveTo({2 * rx - e, ry}),
                                   PathNode::curveTo({2 * rx - e, ry + ky}, {rx + kx, 2 * ry - e},
                                                     {rx, 2 * ry - e})},
                           2);
  // Pixel (x, y) of a quarter must equal the pixel of the large figure shifted by its cell. For
  // U+1CC3A, (0, 0) is compared with (12, 24). The values must agree exactly, which works because
  // the shift is a whole number of pixels.
  for (const Quarter& q : quarters) {
    const Canvas c = draw(q.cp, m);
    for (int y = 0; y < 24; ++y) {
      for (int x = 0; x < 12; ++x) {
        ASSERT_EQ(c.at(x, y), whole.at(q.col * 12 + x, q.row * 24 + y))
            << std::hex << q.cp << std::dec << " " << x << ", " << y;
      }
    }
  }
}

TEST(LegacyCircles, HalfEllipsesSpanTwoCells) {
  const Metrics m = cell(12, 24, 2);
  // rx = 12, ry = 12 on a 12 × 24 cell: the left half, centred on the right edge's middle.
  const double kx = kKappa * 12, ky = kKappa * 12;
  Canvas left = testing::blank(0x1CE0B, m);
  testing::strokeReference(left, {PathNode::moveTo({12, 1}),
                                  PathNode::curveTo({12 - kx, 1}, {1, 12 - ky}, {1, 12})},
                           2);
  testing::strokeReference(left, {PathNode::moveTo({1, 12}),
                                  PathNode::curveTo({1, 12 + ky}, {12 - kx, 23}, {12, 23})},
                           2);
  EXPECT_TRUE(testing::sameCoverage(draw(0x1CE0B, m), left));
  // The right half is the same ellipse seen from its second cell, so x drops by 12: the start (12,
  // 1) becomes (0, 1) and the outermost point (23, 12) becomes (11, 12).
  Canvas right = testing::blank(0x1CE0C, m);
  testing::strokeReference(right, {PathNode::moveTo({0, 1}),
                                   PathNode::curveTo({kx, 1}, {11, 12 - ky}, {11, 12})},
                           2);
  testing::strokeReference(right, {PathNode::moveTo({11, 12}),
                                   PathNode::curveTo({11, 12 + ky}, {kx, 23}, {0, 23})},
                           2);
  EXPECT_TRUE(testing::sameCoverage(draw(0x1CE0C, m), right));
}

}  // namespace
}  // namespace corvath::font::sprite
