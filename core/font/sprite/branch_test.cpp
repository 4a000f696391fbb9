#include <gtest/gtest.h>

#include <numbers>

#include "core/font/sprite/testing/sprite_testing.h"

namespace corvath::font::sprite {
namespace {

using raster::PathNode;
using testing::coveredExactly;
using testing::draw;

// 10 × 20 cell, t = 2: light lines at columns 4-5 and rows 9-10; node centre (5, 10), radius 5.
const Metrics kCell = testing::cell(10, 20, 2);

TEST(BranchDrawing, LinesAndFades) {
  EXPECT_TRUE(coveredExactly(draw(0xF5D0, kCell), {{0, 9, 9, 10}}));
  EXPECT_TRUE(coveredExactly(draw(0xF5D1, kCell), {{4, 5, 0, 19}}));
  const Canvas down = draw(0xF5D4, kCell);  // vertical, falling downward
  EXPECT_EQ(down.at(4, 0), 255);
  EXPECT_EQ(down.at(5, 1), 242);
  EXPECT_EQ(down.at(4, 19), 13);
  EXPECT_EQ(down.at(3, 0), 0);
  EXPECT_EQ(down.at(6, 0), 0);
  const uint8_t falling[] = {255, 230, 204, 179, 153, 128, 102, 77, 51, 26};
  const Canvas f = draw(0xF5D2, kCell), r = draw(0xF5D3, kCell);
  for (int x = 0; x < 10; ++x) {
    for (int y : {9, 10}) {
      EXPECT_EQ(f.at(x, y), falling[x]) << x;
      EXPECT_EQ(r.at(x, y), x == 0 ? 0 : falling[10 - x]) << x;
    }
    EXPECT_EQ(f.at(x, 8), 0);
    EXPECT_EQ(f.at(x, 11), 0);
  }
}

Canvas nodeReference(uint32_t cp, bool filled, std::vector<testing::Box> arms) {
  Canvas c = testing::blank(cp, kCell);
  for (const auto& b : arms) c.fillRect(b.x0, b.y0, b.x1 + 1, b.y1 + 1, 255);
  raster::Context ctx(c.surface);
  ctx.pattern = raster::Pattern::solid(raster::Pixel::alpha8(255));
  ctx.path.transformation = raster::Transformation::translation(c.padding_x, c.padding_y);
  ctx.transformation = ctx.path.transformation;
  ctx.line_width = 2;
  EXPECT_EQ(ctx.path.arc(5, 10, filled ? 5 : 4, 0, 2 * std::numbers::pi), Error::None);
  EXPECT_EQ(ctx.path.close(), Error::None);
  EXPECT_EQ(filled ? ctx.fill() : ctx.stroke(), Error::None);
  ctx.deinit();
  return c;
}

TEST(BranchDrawing, NodesAreCirclesWithArmsReachingIntoThem) {
  EXPECT_TRUE(testing::sameCoverage(draw(0xF5EE, kCell), nodeReference(0xF5EE, true, {})));
  EXPECT_TRUE(testing::sameCoverage(draw(0xF5EF, kCell), nodeReference(0xF5EF, false, {})));
  // All four arms: up rows 0-5, down rows 14-19, left column 0, right column 9.
  EXPECT_TRUE(testing::sameCoverage(
      draw(0xF60C, kCell),
      nodeReference(0xF60C, true, {{4, 5, 0, 5}, {9, 9, 9, 10}, {4, 5, 14, 19}, {0, 0, 9, 10}})));
  // U+F5F0: filled with a right arm only.
  EXPECT_TRUE(
      testing::sameCoverage(draw(0xF5F0, kCell), nodeReference(0xF5F0, true, {{9, 9, 9, 10}})));
  // U+F60D: ring with all four arms.
  EXPECT_TRUE(testing::sameCoverage(
      draw(0xF60D, kCell),
      nodeReference(0xF60D, false, {{4, 5, 0, 5}, {9, 9, 9, 10}, {4, 5, 14, 19}, {0, 0, 9, 10}})));
}

TEST(BranchDrawing, CornersAreTheBoxDrawingArcs) {
  // U+F5DC: up and right, then down and right, exactly the two box-drawing corners.
  Canvas both = testing::blank(0xF5DC, kCell);
  testing::strokeReference(both, {PathNode::moveTo({5, 0}), PathNode::lineTo({5, 5}),
                                  PathNode::curveTo({5, 8.75}, {6.25, 10}, {10, 10}),
                                  PathNode::lineTo({10, 10})},
                           2);
  testing::strokeReference(both, {PathNode::moveTo({5, 20}), PathNode::lineTo({5, 15}),
                                  PathNode::curveTo({5, 11.25}, {6.25, 10}, {10, 10}),
                                  PathNode::lineTo({10, 10})},
                           2);
  EXPECT_TRUE(testing::sameCoverage(draw(0xF5DC, kCell), both));
  // U+F5E6: the vertical line under the two upper corners.
  Canvas over = draw(0xF5E6, kCell);
  for (int y = 0; y < 20; ++y) {
    EXPECT_EQ(over.at(4, y), 255) << y;
    EXPECT_EQ(over.at(5, y), 255) << y;
  }
}

}  // namespace
}  // namespace corvath::font::sprite
