/*
 * Checks the colours that gradients and dithers produce, from single positions up to painted
 * surfaces. For a gradient, a pixel is mapped to an offset, the offset to a pair of stops, and the
 * pair is mixed in the chosen colour space; these stages are tested apart and then together
 * through Compositor::paintSpan. Dither tests compare the noise added to a flat colour with values
 * worked out by hand. A Pattern keeps only a pointer to its gradient, so the gradient has to
 * outlive the painting.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <set>

#include "core/raster/compositor.h"
#include "core/raster/pattern.h"

namespace corvath::raster {
namespace {

// The axis is 10 pixels long, so each pixel advances the offset by 0.1 and pixel 0, sampled at its
// centre, lies at 0.05.
Gradient blackToWhite() {
  Gradient g = Gradient::linear(0, 0, 10, 0);
  EXPECT_EQ(g.addStop(0, ColorValue::rgb(0, 0, 0)), Error::None);
  EXPECT_EQ(g.addStop(1, ColorValue::rgb(1, 1, 1)), Error::None);
  return g;
}

TEST(Gradient, LinearPositionsArePaddedToTheEnds) {
  const Gradient g = blackToWhite();
  EXPECT_FLOAT_EQ(g.offsetAt(0, 0), 0.05f);
  EXPECT_FLOAT_EQ(g.offsetAt(20, 5), 1.0f);
  EXPECT_FLOAT_EQ(g.offsetAt(-5, 0), 0.0f);
  // With both ends at one point the axis has no direction, and -1 reports that no position exists.
  EXPECT_EQ(Gradient::linear(3, 3, 3, 3).offsetAt(0, 0), -1.0f);

  // A transformation moves the gradient: defined under a translation by 10, pixel 10 is at 0.05.
  Gradient moved = blackToWhite();
  ASSERT_EQ(moved.setTransformation(Transformation::translation(10, 0)), Error::None);
  EXPECT_FLOAT_EQ(moved.offsetAt(10, 0), 0.05f);
  // The first column is zero, so the matrix has no inverse to map pixels back with.
  EXPECT_EQ(moved.setTransformation({0, 0, 0, 1, 0, 0}), Error::InvalidMatrix);
}

TEST(Gradient, RadialAndConicPositions) {
  // The centre (0.5, 0.5) is the middle of pixel (0, 0), so distances are whole numbers: pixel 5
  // is 5 away, and 5 / 10 gives 0.5.
  const Gradient r = Gradient::radial(0.5, 0.5, 0, 0.5, 0.5, 10);
  EXPECT_FLOAT_EQ(r.offsetAt(0, 0), 0.0f);
  EXPECT_NEAR(r.offsetAt(5, 0), 0.5f, 1e-6);
  EXPECT_FLOAT_EQ(r.offsetAt(30, 0), 1.0f);
  EXPECT_EQ(Gradient::radial(0, 0, 0, 5, 5, 0).offsetAt(1, 1), -1.0f);

  // Angle 0 points along +x and offsets grow towards +y, so (0, 5) is a quarter turn and (0, -5)
  // three quarters.
  const Gradient c = Gradient::conic(0.5, 0.5, 0);
  EXPECT_FLOAT_EQ(c.offsetAt(5, 0), 0.0f);
  EXPECT_NEAR(c.offsetAt(0, 5), 0.25f, 1e-6);
  EXPECT_NEAR(c.offsetAt(0, -5), 0.75f, 1e-6);
}

TEST(Gradient, StopSearchAndHardEdges) {
  Gradient g = Gradient::linear(0, 0, 1, 0);
  // The later stop is added first, so the test also depends on addStop ordering the list.
  ASSERT_EQ(g.addStop(0.75f, ColorValue::rgb(0, 0, 1)), Error::None);
  ASSERT_EQ(g.addStop(0.25f, ColorValue::rgb(1, 0, 0)), Error::None);
  for (ColorSpace space : {ColorSpace::linear_rgb, ColorSpace::srgb, ColorSpace::hsl}) {
    for (HueMethod hue : {HueMethod::shorter, HueMethod::longer, HueMethod::increasing,
                          HueMethod::decreasing}) {
      std::array<float, kLanes> t{};
      Colors16 a{}, b{};
      for (size_t i = 0; i < kLanes; ++i) {
        // 0.1 lies before the first stop and 0.9 after the last. Lanes 0-7 must come out pure red
        // and lanes 8-15 pure blue whatever the space or hue route, which also shows that one call
        // can mix different pairs.
        const StopPair p = g.searchStops(i < 8 ? 0.1f : 0.9f);
        t[i] = p.t;
        a[i] = p.c0;
        b[i] = p.c1;
      }
      const ColorLanes out = Gradient::interpolate(t, {space, hue}, a, b);
      EXPECT_NEAR(out.c0[0], 1, 1e-5);
      EXPECT_NEAR(out.c2[0], 0, 1e-5);
      EXPECT_NEAR(out.c0[15], 0, 1e-5);
      EXPECT_NEAR(out.c2[15], 1, 1e-5);
    }
  }
  // Two stops at one offset: below it the pair ending there, above it the pair starting there.
  Gradient edge = Gradient::linear(0, 0, 1, 0);
  ASSERT_EQ(edge.addStop(0, ColorValue::rgb(1, 0, 0)), Error::None);
  ASSERT_EQ(edge.addStop(0.5f, ColorValue::rgb(0, 1, 0)), Error::None);
  ASSERT_EQ(edge.addStop(0.5f, ColorValue::rgb(0, 0, 1)), Error::None);
  ASSERT_EQ(edge.addStop(1, ColorValue::rgb(1, 1, 1)), Error::None);
  EXPECT_EQ(edge.searchStops(0.4f).c1.c1, 1.0f);
  EXPECT_EQ(edge.searchStops(0.6f).c0.c2, 1.0f);
  // -1 is the undefined position, not one before the first stop: it gives transparent instead of
  // the opaque red at offset 0.
  EXPECT_EQ(edge.searchStops(-1).c0.alpha, 0.0f);
  // A NaN position still yields a usable pair: t is 1, so mixing takes c1 alone.
  const StopPair nan = edge.searchStops(NAN);
  EXPECT_EQ(nan.c1.c0, 1.0f);
  EXPECT_EQ(nan.t, 1.0f);
  EXPECT_EQ(Gradient::linear(0, 0, 1, 0).searchStops(0.5f).c0.alpha, 0.0f);
}

TEST(Gradient, InterpolationSpaces) {
  // Mixes two colours halfway in every lane, so checking lane 0 is enough.
  auto mix = [](InterpolationMethod m, ColorValue a, ColorValue b) {
    std::array<float, kLanes> t{};
    t.fill(0.5f);
    Colors16 first{}, second{};
    first.fill(colorFromValue(a));
    second.fill(colorFromValue(b));
    return Gradient::interpolate(t, m, first, second);
  };
  // Premultiplied mixing: opaque red with transparent blue stays red at half alpha.
  ColorLanes c = mix({}, ColorValue::rgba(1, 0, 0, 1), ColorValue::rgba(0, 0, 1, 0));
  // Premultiplied, the ends are (1, 0, 0, 1) and (0, 0, 0, 0). Their mean is (0.5, 0, 0, 0.5), and
  // dividing by alpha restores full red, so the hidden blue never shows.
  EXPECT_FLOAT_EQ(c.c0[0], 1);
  EXPECT_FLOAT_EQ(c.c2[0], 0);
  EXPECT_FLOAT_EQ(c.alpha[0], 0.5f);
  c = mix({ColorSpace::srgb, HueMethod::shorter}, ColorValue::srgb(0, 0, 0),
          ColorValue::srgb(1, 1, 1));
  // The halfway grey is 0.5 in srgb and is raised to 2.2 on the way back to linear; mixing in
  // linear_rgb would have given 0.5.
  EXPECT_NEAR(c.c1[0], std::pow(0.5f, 2.2f), 1e-6);
  EXPECT_NEAR(c.c1[0], 0.218f, 1e-3);

  // From 350 to 10 the short way climbs 20 degrees through 360 and has its middle at 0. The long
  // way falls 340 degrees, with its middle at 180. Increasing matches the first route here,
  // decreasing the second.
  struct Hue {
    HueMethod m;
    float want;
  } hues[] = {{HueMethod::shorter, 0},
              {HueMethod::longer, 180},
              {HueMethod::increasing, 0},
              {HueMethod::decreasing, 180}};
  for (const Hue& h : hues) {
    const ColorLanes out = mix({ColorSpace::hsl, h.m}, ColorValue::hsl(350, 1, 0.5f),
                               ColorValue::hsl(10, 1, 0.5f));
    // Hue 0 is red, hue 180 cyan.
    const float wantRed = h.want == 0 ? 1.0f : 0.0f;
    EXPECT_NEAR(out.c0[0], wantRed, 1e-5) << int(h.m);
    EXPECT_NEAR(out.c2[0], 1 - wantRed, 1e-5) << int(h.m);
  }
}

TEST(Color, ConversionsRoundTripAndClampInput) {
  const Color c = colorFromValue(ColorValue::rgb(0.2f, 0.4f, 0.8f));
  const Color back = c.toHsl().toLinearRgb();
  EXPECT_NEAR(back.c0, 0.2f, 1e-5);
  EXPECT_NEAR(back.c1, 0.4f, 1e-5);
  EXPECT_NEAR(back.c2, 0.8f, 1e-5);
  const Color s = c.toSrgb().toLinearRgb();
  EXPECT_NEAR(s.c2, 0.8f, 1e-5);
  const Color clamped = colorFromValue(ColorValue::rgba(2, -1, NAN, 0.5f));
  EXPECT_EQ(clamped.c0, 1);
  EXPECT_EQ(clamped.c1, 0);
  EXPECT_EQ(clamped.c2, 1);
  EXPECT_EQ(colorFromValue(ColorValue::hsl(-30, 1, 1)).c0, 330);
  // 360 is kept as it is rather than folded to 0, while 725 loses two turns and becomes 5.
  EXPECT_EQ(colorFromValue(ColorValue::hsl(360, 1, 1)).c0, 360);
  EXPECT_EQ(colorFromValue(ColorValue::hsl(725, 1, 1)).c0, 5);
}

TEST(Gradient, CompositorPaintsLinearGradientLanes) {
  const Gradient g = blackToWhite();
  RasterSurface s;
  ASSERT_EQ(RasterSurface::init(Pixel::rgba(0, 0, 0, 0), 20, 1, s), Error::None);
  // 20 pixels make one full group of 16 lanes and a remainder of 4, so both cases are painted.
  Compositor::paintSpan(Operator::src, s, Pattern::ofGradient(g), 0, 0, 20, false);
  // The linear value is stored without an srgb curve: 0.05 × 255 = 12.75 rounds to 13.
  EXPECT_EQ(s.rgbaAt(0, 0), (Rgba8{13, 13, 13, 255}));  // t = 0.05
  EXPECT_EQ(s.rgbaAt(4, 0), (Rgba8{115, 115, 115, 255}));  // t = 0.45
  EXPECT_EQ(s.rgbaAt(19, 0), (Rgba8{255, 255, 255, 255}));
  RasterSurface f;
  ASSERT_EQ(RasterSurface::init(Pixel::rgba(0, 0, 0, 0), 20, 1, f), Error::None);
  Compositor::paintSpan(Operator::src, f, Pattern::ofGradient(g), 0, 0, 20, true);
  // The last argument of paintSpan must not change the stored bytes for this gradient.
  for (int32_t x = 0; x < 20; ++x) EXPECT_EQ(f.rgbaAt(x, 0), s.rgbaAt(x, 0)) << x;
}

Dither colorDither(DitherKind kind, float alpha, uint8_t scale) {
  Dither d;
  d.source.kind = Dither::Source::Kind::color;
  d.source.color = ColorValue::rgba(0.5f, 0.5f, 0.5f, alpha);
  d.kind = kind;
  d.scale = scale;
  return d;
}

TEST(Dither, OrderedNoiseFollowsTheBayerIndex) {
  const Dither d = colorDither(DitherKind::ordered, 0.5f, 8);
  const ColorLanes c = d.shade(0, 0);
  // The noise is (m + 0.5) / 64 - 0.5, divided by the 255 steps of an 8-bit channel. Pixel (0, 0)
  // has m = 0, giving -0.4921875, and pixel (1, 0) has m = 48.
  EXPECT_FLOAT_EQ(c.alpha[0], 0.5f - 0.4921875f / 255);
  EXPECT_FLOAT_EQ(c.alpha[1], 0.5f + (48.5f / 64 - 0.5f) / 255);
  // The pattern repeats every 8 pixels both ways.
  EXPECT_EQ(c.alpha[3], c.alpha[11]);
  const ColorLanes below = d.shade(0, 8);
  EXPECT_EQ(c.c0, below.c0);
  EXPECT_NE(d.shade(0, 1).alpha, c.alpha);
}

TEST(Dither, BlueNoiseTableAndPeriod) {
  // The set drops duplicates, so 4096 distinct unsigned values with a maximum of 4095 mean that
  // each of 0..4095 occurs once.
  std::set<uint16_t> values(std::begin(kBlueNoise), std::end(kBlueNoise));
  EXPECT_EQ(values.size(), 4096u);
  EXPECT_EQ(*values.rbegin(), 4095);
  EXPECT_EQ(kBlueNoise[0], 3039);
  EXPECT_EQ(kBlueNoise[15], 1973);
  const Dither d = colorDither(DitherKind::blue_noise, 0.5f, 8);
  EXPECT_EQ(d.shade(3, 5).alpha, d.shade(67, 69).alpha);
  // Negative coordinates continue the period of 64: -61 + 64 = 3 and -59 + 64 = 5. A plain
  // remainder would turn negative here.
  EXPECT_EQ(d.shade(-61, -59).alpha, d.shade(3, 5).alpha);
  EXPECT_FLOAT_EQ(d.shade(0, 0).alpha[0], 0.5f + (3039.5f / 4096 - 0.5f) / 255);
}

TEST(Dither, NoneAndPixelSources) {
  Dither d = colorDither(DitherKind::none, 0.5f, 8);
  // Without dithering, a colour passed through ColorValue::of comes out unchanged, even outside
  // [0, 1].
  d.source.color = ColorValue::of(Color{2.0f, -1.0f, 0.5f, 0.5f, ColorSpace::linear_rgb});
  const ColorLanes c = d.shade(0, 0);
  EXPECT_EQ(c.c0[0], 2.0f);
  EXPECT_EQ(c.c1[0], -1.0f);

  Dither p;
  p.kind = DitherKind::none;
  p.source.pixel = Pixel::rgba(50, 0, 0, 100);
  // The source pixel is premultiplied, so 50 at alpha 100 is divided back: 50 × 255 / 100 = 127.5,
  // cut to 127. At alpha 0 there is nothing to divide by, and the stored 50 is used.
  EXPECT_FLOAT_EQ(p.shade(0, 0).c0[0], 127 / 255.0f);
  p.source.pixel = Pixel::rgba(50, 0, 0, 0);
  EXPECT_FLOAT_EQ(p.shade(0, 0).c0[0], 50 / 255.0f);
}

TEST(Dither, OrderedHalfAlphaOnAlpha1SetsHalfOfEveryTile) {
  RasterSurface s;
  ASSERT_EQ(RasterSurface::init(Pixel::alpha1(0), 16, 16, s), Error::None);
  // At one bit the noise spans a whole step, so alpha becomes (m + 0.5) / 64. That passes one half
  // from m = 32 on, which holds for 32 of the 64 pixels in a tile.
  const Pattern p = Pattern::ofDither(colorDither(DitherKind::ordered, 0.5f, 1));
  for (int32_t y = 0; y < 16; ++y) Compositor::paintSpan(Operator::src, s, p, 0, y, 16, false);
  for (int32_t y = 0; y < 16; ++y) {
    for (int32_t x = 0; x < 16; ++x) {
      const uint32_t x0 = x & 1, x1 = (x >> 1) & 1, x2 = (x >> 2) & 1;
      const uint32_t b = uint32_t(x ^ y);
      // Works out the index separately by interleaving the bits of x ^ y and x, lowest bits
      // weighing most. The terms after the first add up to at most 31, so m reaches 32 exactly
      // when x and y differ in parity, and the expected picture is a checkerboard.
      const uint32_t m = 32 * (b & 1) + 16 * x0 + 8 * ((b >> 1) & 1) + 4 * x1 +
                         2 * ((b >> 2) & 1) + x2;
      EXPECT_EQ(s.at(x, y), m >= 32 ? 1u : 0u) << x << "," << y;
    }
  }
}

}  // namespace
}  // namespace corvath::raster
