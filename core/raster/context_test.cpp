/*
 * Checks how a context hands its settings to the painter, and how strokeInset places its band. The
 * context tests build a path on a small surface, paint it and read pixels back; one of them
 * inspects the effective pattern directly. The inset tests call strokeInset with a bare path and
 * options, without a context. Path calls are asserted, so a failed step ends the test before any
 * pixel is compared.
 */
#include "core/raster/context.h"
#include "core/raster/testing/image.h"

#include <gtest/gtest.h>

#include <string>

namespace corvath::raster {
namespace {

using corvath::raster::testing::make;

TEST(Context, FreshContextFillsInOpaqueBlackWithAntiAliasing) {
  // White makes partial coverage visible: the shape starts at x 0.5, so column 0 is half covered
  // and column 2 wholly.
  RasterSurface s = make(Pixel::rgba(255, 255, 255, 255), 4, 4);
  Context ctx(s);
  ASSERT_EQ(ctx.path.moveTo(0.5, 0), Error::None);
  ASSERT_EQ(ctx.path.lineTo(4, 0), Error::None);
  ASSERT_EQ(ctx.path.lineTo(4, 4), Error::None);
  ASSERT_EQ(ctx.path.lineTo(0.5, 4), Error::None);
  ASSERT_EQ(ctx.path.close(), Error::None);
  ASSERT_EQ(ctx.fill(), Error::None);
  EXPECT_EQ(s.rgbaAt(2, 2), (Rgba8{0, 0, 0, 255}));
  // Eight of the sixteen samples give a coverage of 127, and black at that coverage leaves 255 −
  // 127 = 128 of the white.
  EXPECT_EQ(s.rgbaAt(0, 2), (Rgba8{128, 128, 128, 255}));  // half covered, src_over on white
  // The path survives fill: stroking it still works, and deinit frees it.
  EXPECT_FALSE(ctx.path.nodes().empty());
  ASSERT_EQ(ctx.stroke(), Error::None);
  ctx.deinit();
  EXPECT_TRUE(ctx.path.nodes().empty());
  // After deinit the node list is empty, and stroking nothing succeeds rather than reporting an
  // error.
  EXPECT_EQ(ctx.stroke(), Error::None);
}

TEST(Context, DitherWrapsThePatternForTheTargetDepth) {
  Gradient g = Gradient::linear(0, 0, 8, 0);
  ASSERT_EQ(g.addStop(0, ColorValue::rgb(0, 0, 0)), Error::None);
  ASSERT_EQ(g.addStop(1, ColorValue::rgb(1, 1, 1)), Error::None);
  struct Case {
    Format f;
    uint8_t scale;
  } cases[] = {{Format::rgba, 8}, {Format::rgb565, 8}, {Format::alpha4, 4},
               {Format::alpha2, 2}, {Format::alpha1, 1}};
  for (const Case& c : cases) {
    RasterSurface s = make(Pixel{0, c.f}, 8, 8);
    Context ctx(s);
    ctx.pattern = Pattern::ofGradient(g);
    // Dithering is still off here, so the gradient must come back unwrapped.
    EXPECT_EQ(ctx.effectivePattern().kind, Pattern::Kind::gradient);
    ctx.dither = DitherKind::ordered;
    const Pattern p = ctx.effectivePattern();
    ASSERT_EQ(p.kind, Pattern::Kind::dither);
    EXPECT_EQ(p.dither.scale, c.scale) << int(c.f);
    // Comparing addresses proves that the dither refers to the caller's gradient and not to a
    // copy.
    EXPECT_EQ(p.dither.source.gradient, &g);
    EXPECT_EQ(p.dither.kind, DitherKind::ordered);
  }
  // Painted through the dither: a half-grey pixel source on alpha1 comes out as a Bayer pattern.
  RasterSurface a1 = make(Pixel::alpha1(0), 8, 8);
  Context ctx(a1);
  // Alpha 128 of 255 is about 0.502. Ordered noise at one bit is index/64 − 0.492, so the sum is
  // about 0.010 + index/64. It reaches one half for indices 32 to 63, which is 32 of the 64
  // pixels.
  ctx.pattern = Pattern::solid(Pixel::rgba(64, 64, 64, 128));
  ctx.dither = DitherKind::ordered;
  ctx.op = Operator::src;
  ASSERT_EQ(ctx.path.moveTo(0, 0), Error::None);
  ASSERT_EQ(ctx.path.lineTo(8, 0), Error::None);
  ASSERT_EQ(ctx.path.lineTo(8, 8), Error::None);
  ASSERT_EQ(ctx.path.lineTo(0, 8), Error::None);
  ASSERT_EQ(ctx.path.close(), Error::None);
  ASSERT_EQ(ctx.fill(), Error::None);
  int set = 0;
  for (int32_t y = 0; y < 8; ++y)
    for (int32_t x = 0; x < 8; ++x) set += int(a1.at(x, y));
  EXPECT_EQ(set, 32);
  ctx.deinit();
}

TEST(Context, SingularTransformationFailsOnlyTheStroke) {
  RasterSurface s = make(Pixel::alpha8(0), 8, 8);
  Context ctx(s);
  // The determinant is 0, so the matrix has no inverse. FillOptions gets no transformation from
  // the context, so the fill still works.
  ctx.transformation = {0, 0, 0, 1, 0, 0};
  ASSERT_EQ(ctx.path.moveTo(1, 1), Error::None);
  ASSERT_EQ(ctx.path.lineTo(6, 1), Error::None);
  ASSERT_EQ(ctx.path.lineTo(6, 6), Error::None);
  ASSERT_EQ(ctx.path.close(), Error::None);
  EXPECT_EQ(ctx.stroke(), Error::InvalidMatrix);
  EXPECT_EQ(ctx.fill(), Error::None);
  EXPECT_EQ(s.at(5, 2), 255u);
  ctx.deinit();
}

TEST(Context, OverlayHairlinesAreAliased) {
  RasterSurface s = make(Pixel::rgba(0, 0, 0, 0), 6, 3);
  Context ctx(s);
  ctx.anti_aliasing = AntiAliasMode::none;
  ctx.hairline = true;
  ctx.pattern = Pattern::solid(Pixel::rgba(255, 0, 0, 255));
  // Both end points are painted: a line from x 0 to x 5 sets six pixels.
  ASSERT_EQ(ctx.path.moveTo(0, 1), Error::None);
  ASSERT_EQ(ctx.path.lineTo(5, 1), Error::None);
  ASSERT_EQ(ctx.stroke(), Error::None);
  EXPECT_PICTURE(s,
            "000000\n"
            "ffffff\n"
            "000000\n");
  EXPECT_EQ(s.rgbaAt(3, 1), (Rgba8{255, 0, 0, 255}));
  ctx.deinit();
}

TEST(StrokeInset, TriangleBandLiesInsideTheOutline) {
  RasterSurface s = make(Pixel::alpha8(0), 12, 12);
  Path p;
  ASSERT_EQ(p.moveTo(0, 0), Error::None);
  ASSERT_EQ(p.lineTo(10, 0), Error::None);
  ASSERT_EQ(p.lineTo(0, 10), Error::None);
  ASSERT_EQ(p.close(), Error::None);
  StrokeOptions o;
  o.line_width = 2;
  ASSERT_EQ(strokeInset(s, p, o), Error::None);
  // The band touches the top and left sides from inside.
  EXPECT_EQ(s.at(3, 0), 255u);
  EXPECT_EQ(s.at(3, 1), 255u);
  EXPECT_EQ(s.at(0, 3), 255u);
  // Pixel (2, 2) begins 2 away from the top and left sides, and its corner (3, 3) is 4/√2 ≈ 2.83
  // from the slanted side, so a band of width 2 misses it.
  EXPECT_EQ(s.at(2, 2), 0u);
  // Nothing lies outside the triangle.
  for (int32_t y = 0; y < 12; ++y) {
    for (int32_t x = 0; x < 12; ++x) {
      // The slanted side is x + y = 10. Pixels whose sum is 10 only touch it with a corner and are
      // left unchecked.
      if (x + y >= 11) {
        EXPECT_EQ(s.at(x, y), 0u) << x << "," << y;
      }
    }
  }

  // Three collinear points along an edge give the same result as its two ends.
  RasterSurface t = make(Pixel::alpha8(0), 12, 12);
  Path q;
  ASSERT_EQ(q.moveTo(0, 0), Error::None);
  ASSERT_EQ(q.lineTo(4, 0), Error::None);
  ASSERT_EQ(q.lineTo(10, 0), Error::None);
  ASSERT_EQ(q.lineTo(0, 10), Error::None);
  ASSERT_EQ(q.close(), Error::None);
  ASSERT_EQ(strokeInset(t, q, o), Error::None);
  EXPECT_PICTURE(t, s);
}

TEST(StrokeInset, ZeroWidthStrokesTheOutlineAndOpenOutlinesFollowTheirTurn) {
  RasterSurface s = make(Pixel::alpha8(0), 12, 12);
  Path p;
  ASSERT_EQ(p.moveTo(2, 2), Error::None);
  ASSERT_EQ(p.lineTo(9, 2), Error::None);
  ASSERT_EQ(p.lineTo(9, 9), Error::None);
  ASSERT_EQ(p.lineTo(2, 9), Error::None);
  ASSERT_EQ(p.close(), Error::None);
  StrokeOptions o;
  o.line_width = 0;
  ASSERT_EQ(strokeInset(s, p, o), Error::None);
  RasterSurface ref = make(Pixel::alpha8(0), 12, 12);
  // With no width there is nothing to inset, so a plain stroke with the same options is the
  // reference.
  ASSERT_EQ(Painter::stroke(ref, Pattern::solid(Pixel::alpha8(255)), p.nodes(), o), Error::None);
  EXPECT_PICTURE(s, ref);

  // An open outline moves to the side its first turn points to.
  RasterSurface open = make(Pixel::alpha8(0), 12, 12);
  Path l;
  ASSERT_EQ(l.moveTo(1, 1), Error::None);
  ASSERT_EQ(l.lineTo(10, 1), Error::None);
  // The path runs right and then turns down, so the band lies below the first line and left of the
  // second: rows 1 and 2, then columns 8 and 9.
  ASSERT_EQ(l.lineTo(10, 10), Error::None);
  o.line_width = 2;
  o.anti_aliasing = AntiAliasMode::none;
  ASSERT_EQ(strokeInset(open, l, o), Error::None);
  EXPECT_EQ(open.at(5, 0), 0u);
  EXPECT_EQ(open.at(5, 1), 255u);
  EXPECT_EQ(open.at(5, 2), 255u);
  EXPECT_EQ(open.at(10, 5), 0u);
  EXPECT_EQ(open.at(8, 5), 255u);

  // An empty path is accepted and paints nothing new to report.
  EXPECT_EQ(strokeInset(s, Path{}, o), Error::None);
}

}  // namespace
}  // namespace corvath::raster
