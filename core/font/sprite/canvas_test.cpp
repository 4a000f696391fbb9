#include "core/font/sprite/canvas.h"

#include <gtest/gtest.h>

#include "core/font/sprite/testing/sprite_testing.h"

namespace corvath::font::sprite {
namespace {

using testing::Box;
using testing::coveredExactly;

// A 10 × 20 cell canvas as the renderer makes it: 14 × 30 with padding (2, 5).
Canvas blank(uint32_t w = 10, uint32_t h = 20) {
  Canvas c;
  EXPECT_EQ(raster::RasterSurface::init(raster::Pixel::alpha8(0), int32_t(w + 2 * (w / 4)),
                                        int32_t(h + 2 * (h / 4)), c.surface),
            Error::None);
  c.padding_x = w / 4;
  c.padding_y = h / 4;
  return c;
}

TEST(SpriteCanvas, PutPixelAddsPaddingAndDropsOutsideTheSurface) {
  Canvas c = blank();
  c.putPixel(-2, -5, 255);   // surface (0, 0)
  c.putPixel(-3, 0, 255);    // left of the surface
  c.putPixel(11, 24, 200);   // last column and row
  c.putPixel(12, 0, 255);    // right of it
  c.putPixel(0, 25, 255);    // below it
  c.putPixel(-1LL << 40, 0, 255);
  EXPECT_EQ(c.surface.at(0, 0), 255u);
  EXPECT_EQ(c.surface.at(13, 29), 200u);
  EXPECT_EQ(testing::coveredCount(c), 2u);
}

TEST(SpriteCanvas, RectanglesAreHalfOpenInEitherCornerOrder) {
  Canvas a = blank(), b = blank();
  a.fillRect(1, 2, 4, 6, 255);
  b.fillRect(4, 6, 1, 2, 255);
  EXPECT_TRUE(coveredExactly(a, {{1, 3, 2, 5}}));
  EXPECT_TRUE(coveredExactly(b, {{1, 3, 2, 5}}));
  Canvas e = blank();
  e.fillRect(3, 0, 3, 10, 255);
  EXPECT_EQ(testing::coveredCount(e), 0u);
  // Enormous rectangles only touch the surface.
  Canvas big = blank();
  big.fillRect(INT64_MIN / 2, INT64_MIN / 2, INT64_MAX / 2, INT64_MAX / 2, 7);
  EXPECT_TRUE(coveredExactly(big, {{-2, 11, -5, 24, 7}}));
}

TEST(SpriteCanvas, MiddleLinesSitInTheMiddleAndSaturate) {
  Metrics m = testing::cell(10, 20, 2);
  Canvas v = blank(), h = blank();
  drawVerticalMiddleLine(m, v);
  drawHorizontalMiddleLine(m, h);
  EXPECT_TRUE(coveredExactly(v, {{4, 5, 0, 19}}));
  EXPECT_TRUE(coveredExactly(h, {{0, 9, 9, 10}}));
  // A thickness beyond the cell starts the line at the edge.
  m.box_thickness = 25;
  Canvas thick = blank();
  drawHorizontalMiddleLine(m, thick);
  EXPECT_TRUE(coveredExactly(thick, {{0, 9, 0, 24}}));
}

TEST(SpriteCanvas, PointsAreClampedThenMovedByThePadding) {
  Canvas c = blank();
  EXPECT_EQ(c.point(-0.25, -0.5), (raster::RasterPoint{1.75, 4.5}));
  EXPECT_EQ(c.point(1e30, -1e30), (raster::RasterPoint{8388607.0 + 2, -8388608.0 + 5}));
}

TEST(SpriteCanvas, InvertCoversPaddingAndClipsToTheCell) {
  Canvas c = blank();
  c.putPixel(0, 0, 55);
  c.invert();
  EXPECT_TRUE(coveredExactly(c, {{-2, 11, -5, 24}, {0, 0, 0, 0, 200}}));
  EXPECT_EQ(c.clip_top, 5u);
  EXPECT_EQ(c.clip_bottom, 5u);
  EXPECT_EQ(c.clip_left, 2u);
  EXPECT_EQ(c.clip_right, 2u);
}

TEST(SpriteCanvas, FlipMirrorsAboutTheCellAndSwapsClips) {
  Canvas c = blank();
  c.fillRect(0, 0, 3, 1, 255);
  c.putPixel(-2, 7, 9);
  c.clip_right = 2;
  ASSERT_EQ(c.flipHorizontal(), Error::None);
  EXPECT_TRUE(coveredExactly(c, {{7, 9, 0, 0}, {11, 11, 7, 7, 9}}));
  EXPECT_EQ(c.clip_left, 2u);
  EXPECT_EQ(c.clip_right, 0u);
  ASSERT_EQ(c.flipHorizontal(), Error::None);
  EXPECT_TRUE(coveredExactly(c, {{0, 2, 0, 0}, {-2, -2, 7, 7, 9}}));
  EXPECT_EQ(c.clip_right, 2u);
}

TEST(SpriteCanvas, FractionEdges) {
  struct Case {
    uint32_t size;
    double f;
    int64_t start, end;
  } cases[] = {
      {13, 0.5, 6, 7}, {12, 0.5, 6, 6}, {13, 0, 0, 0}, {13, 1, 13, 13},
      {27, 1.0 / 3, 9, 9}, {27, 2.0 / 3, 18, 18}, {12, 0.125, 1, 2},
  };
  for (const Case& k : cases) {
    EXPECT_EQ(startEdge(k.size, k.f), k.start) << k.size << " " << k.f;
    EXPECT_EQ(endEdge(k.size, k.f), k.end) << k.size << " " << k.f;
  }
  // Both edges at one half: one column on an odd width, nothing on an even one.
  Canvas odd = blank(13, 20), even = blank(12, 20);
  fillFraction(13, 20, odd, 0.5, 0.5, 0, 1);
  fillFraction(12, 20, even, 0.5, 0.5, 0, 1);
  EXPECT_TRUE(coveredExactly(odd, {{6, 6, 0, 19}}));
  EXPECT_EQ(testing::coveredCount(even), 0u);
}

}  // namespace
}  // namespace corvath::font::sprite
