#include <gtest/gtest.h>

#include "core/font/sprite/testing/sprite_testing.h"

namespace corvath::font::sprite {
namespace {

using raster::PathNode;
using testing::cell;
using testing::draw;

TEST(LegacySmooth, MosaicsAreTheirOutlinePolygons) {
  const Metrics m = cell(12, 24);
  Canvas lower = testing::blank(0x1FB3C, m);
  testing::fillReference(lower, {PathNode::moveTo({0, 16}), PathNode::lineTo({0, 24}),
                                 PathNode::lineTo({6, 24}), PathNode::close(),
                                 PathNode::moveTo({0, 16})});
  EXPECT_TRUE(testing::sameCoverage(draw(0x1FB3C, m), lower));
  Canvas five = testing::blank(0x1FB41, m);
  testing::fillReference(five, {PathNode::moveTo({0, 8}), PathNode::lineTo({0, 24}),
                                PathNode::lineTo({12, 24}), PathNode::lineTo({12, 0}),
                                PathNode::lineTo({6, 0}), PathNode::close(),
                                PathNode::moveTo({0, 8})});
  EXPECT_TRUE(testing::sameCoverage(draw(0x1FB41, m), five));
  // U+1FB67: A B G I, the upper part cut from a third down on the left to two thirds on the right.
  Canvas last = testing::blank(0x1FB67, m);
  testing::fillReference(last, {PathNode::moveTo({0, 0}), PathNode::lineTo({0, 8}),
                                PathNode::lineTo({12, 16}), PathNode::lineTo({12, 0}),
                                PathNode::close(), PathNode::moveTo({0, 0})});
  EXPECT_TRUE(testing::sameCoverage(draw(0x1FB67, m), last));
}

TEST(LegacySmooth, CentreTrianglesMeetOnAPixelCorner) {
  const Metrics m = cell(13, 27);
  // Centre (7, 14): round(6.5) = 7, round(13.5) = 14.
  Canvas left = testing::blank(0x1FB6C, m);
  testing::fillReference(left, {PathNode::moveTo({7, 14}), PathNode::lineTo({0, 0}),
                                PathNode::lineTo({0, 27}), PathNode::close(),
                                PathNode::moveTo({7, 14})});
  EXPECT_TRUE(testing::sameCoverage(draw(0x1FB6C, m), left));
  // The three-quarter block is that triangle's negative, clipped to the cell.
  const Canvas quarter = draw(0x1FB6C, m), negative = draw(0x1FB68, m);
  EXPECT_EQ(negative.clip_top, negative.padding_y);
  EXPECT_EQ(negative.clip_bottom, negative.padding_y);
  EXPECT_EQ(negative.clip_left, negative.padding_x);
  EXPECT_EQ(negative.clip_right, negative.padding_x);
  for (int y = 0; y < 27; ++y) {
    for (int x = 0; x < 13; ++x) {
      ASSERT_EQ(negative.at(x, y), 255 - quarter.at(x, y)) << x << ", " << y;
    }
  }
  EXPECT_EQ(negative.at(12, 0), 255);
  // Both halves of U+1FB9B together: left and right triangles.
  Canvas both = testing::blank(0x1FB9B, m);
  testing::fillReference(both, {PathNode::moveTo({7, 14}), PathNode::lineTo({0, 0}),
                                PathNode::lineTo({0, 27}), PathNode::close(),
                                PathNode::moveTo({7, 14})});
  testing::fillReference(both, {PathNode::moveTo({7, 14}), PathNode::lineTo({13, 27}),
                                PathNode::lineTo({13, 0}), PathNode::close(),
                                PathNode::moveTo({7, 14})});
  EXPECT_TRUE(testing::sameCoverage(draw(0x1FB9B, m), both));
}

TEST(LegacySmooth, TriangularHalvesAreMediumShade) {
  const Canvas c = draw(0x1FB9C, cell(12, 24));  // upper left half at 128
  EXPECT_EQ(c.at(0, 0), 128);
  EXPECT_EQ(c.at(0, 20), 128);  // the diagonal is at x = 1.5 to 2 here
  EXPECT_EQ(c.at(11, 23), 0);
  for (int y = -6; y < 30; ++y) {
    for (int x = -3; x < 15; ++x) EXPECT_LE(c.at(x, y), 128);
  }
  EXPECT_GT(c.at(6, 11), 0);   // on the diagonal: anti-aliased down from 128
  EXPECT_LT(c.at(6, 11), 128);
}

}  // namespace
}  // namespace corvath::font::sprite
