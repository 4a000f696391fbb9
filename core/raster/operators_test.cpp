/*
 * GoogleTest cases for the operator kernels, called through applyPixel, applyLanes and
 * applyLanesFloat. Integer results are pinned to exact values, then the one-pixel kernel serves as
 * the reference for the lane kernel on pseudo-random pixels and for the float kernel within a
 * tolerance. The remaining cases cover operators that exist only in float and the inputs where
 * their formulas would divide by zero or leave the valid range. Helpers spread one pixel over all
 * lanes and read a single lane back.
 */
#include "core/raster/operators.h"

#include <gtest/gtest.h>

#include <cmath>

namespace corvath::raster {
namespace {

PixelVector splat(Pixel16 p) {
  PixelVector v;
  v.r.fill(p[0]);
  v.g.fill(p[1]);
  v.b.fill(p[2]);
  v.a.fill(p[3]);
  return v;
}

FloatVector splatF(std::array<float, 4> p) {
  FloatVector v;
  v.r.fill(p[0]);
  v.g.fill(p[1]);
  v.b.fill(p[2]);
  v.a.fill(p[3]);
  return v;
}

Pixel16 lane(const PixelVector& v, size_t i) { return {v.r[i], v.g[i], v.b[i], v.a[i]}; }

TEST(Operator, IntegerKernelsRoundAsSpecified) {
  // Expected values follow from truncating each product separately. The dst_atop row gives red 50
  // * 200 / 255 = 39 plus 20 * 165 / 255 = 12, so 51; rounding the exact sum 52.2 would give 52.
  // Its alpha is the source's 200, unchanged.
  struct Case {
    Operator op;
    Pixel16 dst, src, want;
  } cases[] = {
      {Operator::src_over, {0, 0, 255, 255}, {128, 0, 0, 128}, {128, 0, 127, 255}},
      {Operator::src_in, {0, 0, 0, 100}, {100, 100, 100, 100}, {39, 39, 39, 39}},
      {Operator::src_in, {0, 0, 0, 128}, {255, 255, 255, 255}, {128, 128, 128, 128}},
      {Operator::plus, {200, 200, 200, 200}, {100, 100, 100, 100}, {255, 255, 255, 255}},
      // floor(2·s·d / 255), not twice floor(s·d / 255)
      {Operator::overlay, {100, 100, 100, 255}, {2, 2, 2, 255}, {1, 1, 1, 255}},
      {Operator::xor_, {10, 20, 30, 255}, {40, 50, 60, 255}, {0, 0, 0, 0}},
      {Operator::src_atop, {50, 60, 70, 90}, {20, 30, 40, 200}, {17, 22, 29, 90}},
      {Operator::dst_atop, {50, 60, 70, 90}, {20, 30, 40, 200}, {51, 66, 79, 200}},
      {Operator::clear, {1, 2, 3, 4}, {5, 6, 7, 8}, {0, 0, 0, 0}},
      {Operator::src, {1, 2, 3, 4}, {5, 6, 7, 8}, {5, 6, 7, 8}},
      {Operator::dst, {1, 2, 3, 4}, {5, 6, 7, 8}, {1, 2, 3, 4}},
      {Operator::dst_over, {100, 0, 0, 128}, {0, 0, 255, 255}, {100, 0, 127, 255}},
      {Operator::dst_in, {100, 100, 100, 200}, {0, 0, 0, 128}, {50, 50, 50, 100}},
      {Operator::src_out, {0, 0, 0, 55}, {200, 200, 200, 200}, {156, 156, 156, 156}},
      {Operator::dst_out, {200, 200, 200, 200}, {0, 0, 0, 55}, {156, 156, 156, 156}},
      {Operator::multiply, {128, 128, 128, 255}, {128, 128, 128, 255}, {64, 64, 64, 255}},
      {Operator::screen, {128, 128, 128, 255}, {128, 128, 128, 255}, {192, 192, 192, 255}},
      {Operator::darken, {100, 200, 50, 255}, {150, 150, 150, 255}, {100, 150, 50, 255}},
      {Operator::lighten, {100, 200, 50, 255}, {150, 150, 150, 255}, {150, 200, 150, 255}},
      {Operator::hard_light, {100, 100, 100, 255}, {2, 2, 2, 255}, {1, 1, 1, 255}},
      {Operator::difference, {100, 200, 50, 255}, {150, 150, 150, 255}, {50, 50, 100, 255}},
      {Operator::exclusion, {255, 0, 128, 255}, {255, 255, 128, 255}, {0, 255, 128, 255}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(applyPixel(c.dst, c.src, c.op), c.want) << int(c.op);
    const PixelVector v = applyLanes(splat(c.dst), splat(c.src), c.op);
    // Lanes 0 and 15 are the two ends of the 16-lane vector, so a kernel that stops short shows up
    // here.
    EXPECT_EQ(lane(v, 0), c.want) << int(c.op);
    EXPECT_EQ(lane(v, 15), c.want) << int(c.op);
  }
}

TEST(Operator, LaneKernelEqualsOnePixelKernelOnEveryLane) {
  // Pseudo-random valid premultiplied pixels (channels never above alpha).
  uint32_t seed = 12345;
  // A linear congruential generator with a fixed seed, so a failure repeats on the next run.
  // Unsigned overflow is the intended modulus, and the upper bits are used because the low ones
  // have short periods. The result lies in 0 .. limit inclusive; limit 0 gives 0.
  auto next = [&](uint32_t limit) {
    seed = seed * 1103515245u + 12345u;
    return uint16_t((seed >> 16) % (limit + 1));
  };
  for (int round = 0; round < 20; ++round) {
    PixelVector d, s;
    for (size_t i = 0; i < kLanes; ++i) {
      // Alpha is drawn first because it is the limit for the three colours that follow.
      d.a[i] = next(255);
      d.r[i] = next(d.a[i]);
      d.g[i] = next(d.a[i]);
      d.b[i] = next(d.a[i]);
      s.a[i] = next(255);
      s.r[i] = next(s.a[i]);
      s.g[i] = next(s.a[i]);
      s.b[i] = next(s.a[i]);
    }
    // Starts at 1, leaving out clear, which the fixed cases cover. The float-only operators stay
    // in: both integer kernels must agree on zero for them.
    for (int op = 1; op < kOperatorCount; ++op) {
      const PixelVector v = applyLanes(d, s, Operator(op));
      for (size_t i = 0; i < kLanes; ++i) {
        const Pixel16 want = applyPixel(lane(d, i), lane(s, i), Operator(op));
        ASSERT_EQ(lane(v, i), want) << "operator " << op << " lane " << i;
        // Also catches unsigned wrap-around: a result of -1 would be stored as 65535.
        for (int k = 0; k < 4; ++k) ASSERT_LE(want[k], 255) << "operator " << op;
        if (!needsFloat(Operator(op))) {
          // A result must itself be valid premultiplied colour, since it can become the
          // destination of a later call.
          for (int k = 0; k < 3; ++k) ASSERT_LE(want[k], want[3]) << "operator " << op;
        }
      }
    }
  }
}

TEST(Operator, IntegerKernelsLeaveFloatOnlyOperatorsTransparent) {
  for (int op = 0; op < kOperatorCount; ++op) {
    const Operator o = Operator(op);
    if (!needsFloat(o)) continue;
    // The inputs are non-zero in all channels, so a zero result cannot simply be passed through
    // from them.
    EXPECT_EQ(applyPixel({10, 20, 30, 200}, {40, 50, 60, 100}, o), (Pixel16{0, 0, 0, 0}));
    EXPECT_EQ(applyLanes(splat({10, 20, 30, 200}), splat({40, 50, 60, 100}), o), PixelVector{});
  }
  // The float kernel does compute them.
  const FloatVector f =
      applyLanesFloat(splatF({0.2f, 0.3f, 0.4f, 1}), splatF({0.5f, 0.5f, 0.5f, 1}),
                      Operator::luminosity);
  // Two opaque pixels give alpha 1 + 1 - 1 = 1, which tells a computed result from zero lanes.
  EXPECT_GT(f.a[0], 0.99f);
}

TEST(Operator, FloatKernelMatchesIntegerKernelOnSeparableOperators) {
  // The integer kernel truncates every product, so float results differ by at most a few units.
  const Pixel16 d{90, 40, 200, 210}, s{30, 120, 60, 130};
  for (int op = 0; op < kOperatorCount; ++op) {
    const Operator o = Operator(op);
    if (needsFloat(o)) continue;
    const Pixel16 i = applyPixel(d, s, o);
    const FloatVector f = applyLanesFloat(
        splatF({d[0] / 255.f, d[1] / 255.f, d[2] / 255.f, d[3] / 255.f}),
        splatF({s[0] / 255.f, s[1] / 255.f, s[2] / 255.f, s[3] / 255.f}), o);
    const float got[4] = {f.r[3], f.g[3], f.b[3], f.a[3]};
    // Each truncation loses less than one unit, and multiply adds three truncated products, so it
    // falls short by less than 3. For src_over, red is 30 + 90 * 125 / 255: 74 in integers against
    // 74.1 in float.
    for (int k = 0; k < 4; ++k) EXPECT_NEAR(got[k] * 255, i[k], 3.0) << op << " channel " << k;
  }
}

TEST(Operator, FloatOnlyOperatorsFollowTheirSpecialCases) {
  // All lanes hold the same pixel, so lane 7 stands for the whole vector.
  auto one = [](Operator op, std::array<float, 4> d, std::array<float, 4> s) {
    const FloatVector v = applyLanesFloat(splatF(d), splatF(s), op);
    return std::array<float, 4>{v.r[7], v.g[7], v.b[7], v.a[7]};
  };
  // color_dodge with s = sa and d = 0 gives s·(1 − da); with d > 0 the term is sa·da.
  auto r = one(Operator::color_dodge, {0, 0, 0, 0.5f}, {0.6f, 0.6f, 0.6f, 0.6f});
  EXPECT_FLOAT_EQ(r[0], 0.6f * 0.5f);
  r = one(Operator::color_dodge, {0.2f, 0.2f, 0.2f, 0.5f}, {0.6f, 0.6f, 0.6f, 0.6f});
  // 0.3 + 0.08 + 0.3 = 0.68, which stays below the resulting alpha of 0.8.
  EXPECT_FLOAT_EQ(r[0], 0.6f * 0.5f + 0.2f * 0.4f + 0.6f * 0.5f);
  // color_burn with s = 0 and d = da gives d·(1 − sa) + sa·da.
  r = one(Operator::color_burn, {0.4f, 0.4f, 0.4f, 0.4f}, {0, 0, 0, 0.5f});
  EXPECT_FLOAT_EQ(r[0], 0.4f * 0.5f + 0.5f * 0.4f);
  // luminosity of an opaque pixel over itself is that pixel.
  r = one(Operator::luminosity, {0.2f, 0.5f, 0.9f, 1}, {0.2f, 0.5f, 0.9f, 1});
  // The luminance already matches, so setLum shifts by nothing and clipColor has nothing to clip;
  // the tolerance covers float rounding.
  EXPECT_NEAR(r[0], 0.2f, 1e-6);
  EXPECT_NEAR(r[1], 0.5f, 1e-6);
  EXPECT_NEAR(r[2], 0.9f, 1e-6);
  // color of an opaque source over opaque grey: shifted by L − Lum(s), then clipped so that the
  // largest channel is 1.
  const float L = 0.8f;
  r = one(Operator::color, {L, L, L, 1}, {1, 0.5f, 0, 1});
  // The blue channel is 0 and drops out, leaving 0.595. The shifted colour is then {1.205, 0.705,
  // 0.205}, whose largest channel exceeds 1 and forces the clip.
  const float lumS = 0.3f + 0.59f * 0.5f;
  const float shifted[3] = {1 + L - lumS, 0.5f + L - lumS, L - lumS};
  const float scale = (1 - L) / (shifted[0] - L);
  for (int k = 0; k < 3; ++k) EXPECT_NEAR(r[k], L + (shifted[k] - L) * scale, 1e-5) << k;
  EXPECT_NEAR(r[0], 1.0f, 1e-5);
  // soft_light over a transparent backdrop gives the source, not NaN.
  r = one(Operator::soft_light, {0, 0, 0, 0}, {0.3f, 0.6f, 0.1f, 0.7f});
  // The two channels take different forms: 2 * 0.3 is below the alpha 0.7 and uses the first, 2 *
  // 0.6 is above it and uses the polynomial. Both must reduce to the source.
  EXPECT_FLOAT_EQ(r[0], 0.3f);
  EXPECT_FLOAT_EQ(r[1], 0.6f);
  // The float kernel gives clear as zero.
  r = one(Operator::clear, {1, 1, 1, 1}, {1, 1, 1, 1});
  EXPECT_EQ(r, (std::array<float, 4>{0, 0, 0, 0}));
}

}  // namespace
}  // namespace corvath::raster
