#include <gtest/gtest.h>

#include "core/font/sprite/sprite_face.h"
#include "core/font/sprite/testing/sprite_testing.h"

namespace corvath::font::sprite {
namespace {

using raster::PathNode;
using testing::draw;

const Metrics kPowerlineCell = testing::cell(10, 20, 2);

// Every pixel of a equals its mirror image in b (the padding is the same on both sides).
::testing::AssertionResult mirrorOf(const Canvas& a, const Canvas& b) {
  const int32_t w = a.surface.width();
  for (int32_t y = 0; y < a.surface.height(); ++y) {
    for (int32_t x = 0; x < w; ++x) {
      if (a.surface.at(x, y) != b.surface.at(w - 1 - x, y)) {
        return ::testing::AssertionFailure() << "surface (" << x << ", " << y << ")";
      }
    }
  }
  return ::testing::AssertionSuccess();
}

TEST(Powerline, ShapesFollowTheirOutlines) {
  Canvas tri = testing::blank(0xE0B0, kPowerlineCell);
  testing::fillReference(tri, {PathNode::moveTo({0, 0}), PathNode::lineTo({10, 10}),
                               PathNode::lineTo({0, 20}), PathNode::close(),
                               PathNode::moveTo({0, 0})});
  EXPECT_TRUE(testing::sameCoverage(draw(0xE0B0, kPowerlineCell), tri));
  // r = 10, c = κ·10; the straight part between the curves has no length.
  const double c = 5.522847498307935;
  Canvas half = testing::blank(0xE0B4, kPowerlineCell);
  testing::fillReference(half, {PathNode::moveTo({0, 0}), PathNode::curveTo({c, 0}, {10, 10 - c}, {10, 10}),
                                PathNode::lineTo({10, 10}),
                                PathNode::curveTo({10, 10 + c}, {c, 20}, {0, 20}), PathNode::close(),
                                PathNode::moveTo({0, 0})});
  EXPECT_TRUE(testing::sameCoverage(draw(0xE0B4, kPowerlineCell), half));
  // Over two cells of 8 the half disc keeps its radius of 10.
  const Metrics narrow = testing::cell(8, 20, 2);
  Canvas wide = testing::blank(0xE0B4, narrow, 2);
  testing::fillReference(wide, {PathNode::moveTo({0, 0}), PathNode::curveTo({c, 0}, {10, 10 - c}, {10, 10}),
                                PathNode::lineTo({10, 10}),
                                PathNode::curveTo({10, 10 + c}, {c, 20}, {0, 20}), PathNode::close(),
                                PathNode::moveTo({0, 0})});
  EXPECT_TRUE(testing::sameCoverage(draw(0xE0B4, narrow, 2), wide));
  Canvas chevron = testing::blank(0xE0B1, kPowerlineCell);
  testing::strokeReference(chevron, {PathNode::moveTo({0, 0}), PathNode::lineTo({10, 10}),
                                     PathNode::lineTo({0, 20})},
                           2);
  EXPECT_TRUE(testing::sameCoverage(draw(0xE0B1, kPowerlineCell), chevron));
}

TEST(Powerline, SplitBarLeavesTheMiddleRowsEmpty) {
  const Canvas bar = draw(0xE0D2, kPowerlineCell);
  for (int x = -2; x < 12; ++x) {
    EXPECT_EQ(bar.at(x, 9), 0) << x;
    EXPECT_EQ(bar.at(x, 10), 0) << x;
  }
  EXPECT_EQ(bar.at(0, 0), 255);
  EXPECT_EQ(bar.at(0, 19), 255);
  EXPECT_EQ(bar.at(9, 8), 0);  // notched on the right
}

TEST(Powerline, LeftGlyphsAreTheirTwinsMirrored) {
  const std::pair<uint32_t, uint32_t> twins[] = {
      {0xE0B1, 0xE0B3}, {0xE0B4, 0xE0B6}, {0xE0B5, 0xE0B7}, {0xE0D2, 0xE0D4}};
  for (const auto& [right, left] : twins) {
    for (const Metrics& m : {kPowerlineCell, testing::cell(9, 17, 1), testing::cell(13, 27, 3)}) {
      EXPECT_TRUE(mirrorOf(draw(right, m), draw(left, m))) << std::hex << left;
    }
  }
}

TEST(Powerline, OutlinedHalfCircleStaysInsideTheFilledOne) {
  // The stroke and the fill flatten the curves separately, so their anti-aliased edges may
  // differ by a sliver; anything more is a stroke on the wrong side of the outline.
  const Canvas outline = draw(0xE0B5, kPowerlineCell), filled = draw(0xE0B4, kPowerlineCell);
  size_t inside = 0;
  for (int y = -5; y < 25; ++y) {
    for (int x = -2; x < 12; ++x) {
      if (outline.at(x, y) == 0) continue;
      ++inside;
      if (filled.at(x, y) == 0) {
        EXPECT_LT(outline.at(x, y), 32) << x << ", " << y;
      }
    }
  }
  EXPECT_GT(inside, 20u);
  EXPECT_EQ(outline.at(3, 10), 0);  // hollow
}

TEST(Powerline, SeparatorsAreTheCellDiagonals) {
  EXPECT_TRUE(testing::sameCoverage(draw(0xE0B9, kPowerlineCell), draw(0x2572, kPowerlineCell)));
  EXPECT_TRUE(testing::sameCoverage(draw(0xE0BB, kPowerlineCell), draw(0x2571, kPowerlineCell)));
}

TEST(GeometricShapes, CornerTriangles) {
  const Canvas lr = draw(0x25E2, kPowerlineCell);
  EXPECT_GT(lr.at(9, 1), 0);
  EXPECT_EQ(lr.at(0, 1), 0);
  EXPECT_EQ(lr.at(9, 19), 255);
  EXPECT_EQ(lr.at(5, 10), 255);
  // The diagonal x = 10 - y/2 crosses pixel (4, 10) between x = 4.5 and 5.
  EXPECT_GT(lr.at(4, 10), 0);
  EXPECT_LT(lr.at(4, 10), 255);
  Canvas ref = testing::blank(0x25E2, kPowerlineCell);
  testing::fillReference(ref, {PathNode::moveTo({0, 20}), PathNode::lineTo({10, 20}),
                               PathNode::lineTo({10, 0}), PathNode::close(),
                               PathNode::moveTo({0, 20})});
  EXPECT_TRUE(testing::sameCoverage(lr, ref));
  // The outline lies inside its filled twin and leaves the middle empty.
  const Canvas outline = draw(0x25F8, kPowerlineCell), filled = draw(0x25E4, kPowerlineCell);
  for (int y = -5; y < 25; ++y) {
    for (int x = -2; x < 12; ++x) {
      if (outline.at(x, y) != 0) {
        EXPECT_GT(filled.at(x, y), 0) << x << ", " << y;
      }
    }
  }
  EXPECT_EQ(outline.at(3, 5), 0);
  EXPECT_EQ(outline.at(0, 10), 255);
  EXPECT_EQ(outline.at(5, 0), 255);
}

}  // namespace
}  // namespace corvath::font::sprite
