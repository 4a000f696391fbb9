/*
 * Combines source and destination pixels under a compositing operator chosen at run time. The
 * operator is a template argument, so every kernel is instantiated once per operator code, and
 * constexpr tables of function pointers map the code to its instance. The formulas shared by both
 * precisions are written once against a math policy, IntMath or FloatMath; the operators that need
 * division, a square root or all three channels together take a float path of their own. Nothing
 * is kept between calls. Colour is expected premultiplied, with no channel above its alpha.
 */
#include "core/raster/operators.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace corvath::raster {
namespace {

// Integer precision: every product is divided by 255 on its own, truncating. Unsigned lanes, as
// in 16-bit vector lanes: valid premultiplied input never goes below zero.
struct IntMath {
  using T = uint32_t;
  static constexpr T F = 255;
  static T p(T x, T y) { return x * y / 255; }
  // Doubles before dividing, so there is a single truncation: 2 and 100 give 400 / 255 = 1, where
  // doubling p(2, 100) would give 0.
  static T q(T x, T y) { return 2 * x * y / 255; }
  // Takes a factor of up to 510 (F plus an alpha). 255 * 510 = 130050 does not fit in 16 bits, so
  // the product needs the 32-bit T.
  static T r(T x, T y) { return x * y / 255; }
};

struct FloatMath {
  using T = float;
  static constexpr T F = 1.0f;
  static T p(T x, T y) { return x * y; }
  static T q(T x, T y) { return 2 * x * y; }
  static T r(T x, T y) { return x * y; }
};

template <class M>
using Px = std::array<typename M::T, 4>;

// The separable operators that both precisions compute, as one colour channel (s, d) and the
// alpha, each a straight-line formula of the lane's values so that lane loops vectorise.
template <class M, Operator Op>
inline typename M::T colourOf(typename M::T s, typename M::T d, typename M::T sa,
                              typename M::T da) {
  using T = typename M::T;
  constexpr T F = M::F;
  if constexpr (Op == Operator::clear) {
    return T(0);
  } else if constexpr (Op == Operator::src) {
    return s;
  } else if constexpr (Op == Operator::dst) {
    return d;
  } else if constexpr (Op == Operator::src_over) {
    return s + M::p(d, F - sa);
  } else if constexpr (Op == Operator::dst_over) {
    return d + M::p(s, F - da);
  } else if constexpr (Op == Operator::src_in) {
    return M::p(s, da);
  } else if constexpr (Op == Operator::dst_in) {
    return M::p(d, sa);
  } else if constexpr (Op == Operator::src_out) {
    return M::p(s, F - da);
  } else if constexpr (Op == Operator::dst_out) {
    return M::p(d, F - sa);
  } else if constexpr (Op == Operator::src_atop) {
    return M::p(s, da) + M::p(d, F - sa);
  } else if constexpr (Op == Operator::dst_atop) {
    return M::p(d, sa) + M::p(s, F - da);
  } else if constexpr (Op == Operator::xor_) {
    return M::p(s, F - da) + M::p(d, F - sa);
  } else if constexpr (Op == Operator::plus) {
    // Two valid colours can sum to 510, hence the clamp: 200 + 100 becomes 255.
    return std::min<T>(s + d, F);
  } else if constexpr (Op == Operator::multiply) {
    return M::p(s, d) + M::p(s, F - da) + M::p(d, F - sa);
  } else if constexpr (Op == Operator::screen) {
    return s + d - M::p(s, d);
  } else if constexpr (Op == Operator::overlay || Op == Operator::hard_light) {
    // Both candidates are computed and one is picked afterwards. The other may wrap below zero in
    // unsigned arithmetic without harm: for opaque s = 2, d = 100, high is 4 + 200 - 1 - 255, but
    // hard_light takes low = 1.
    const T low = M::q(s, d) + M::p(s, F - da) + M::p(d, F - sa);
    const T high = M::r(s, F + da) + M::r(d, F + sa) - M::q(s, d) - M::p(da, sa);
    // The only difference between the two operators: overlay compares the backdrop with half its
    // alpha, hard_light the source with half its own.
    const bool first = Op == Operator::overlay ? 2 * d <= da : 2 * s <= sa;
    return first ? low : high;
  } else if constexpr (Op == Operator::darken || Op == Operator::lighten) {
    const T a = M::p(s, da), b = M::p(d, sa);
    const T pick = Op == Operator::darken ? std::min(a, b) : std::max(a, b);
    return M::p(s, F - da) + M::p(d, F - sa) + pick;
  } else if constexpr (Op == Operator::difference) {
    // Cannot go below zero: the smaller product is at most s and at most d, so twice it is at most
    // s + d.
    return s + d - 2 * std::min(M::p(s, da), M::p(d, sa));
  } else if constexpr (Op == Operator::exclusion) {
    return M::p(s, da) + M::p(d, sa) - 2 * M::p(s, d) + M::p(s, F - da) + M::p(d, F - sa);
  } else {
    // Stands for the needsFloat operators, which the kernels below divert before they get here.
    return T(0);
  }
}

// Where the exact result is simply one of the alphas, it is returned as it is instead of being
// summed from truncated products. For src_atop with sa = 200, da = 90 the sum would be 70 + 19 =
// 89 and lose a unit.
template <class M, Operator Op>
inline typename M::T alphaOf(typename M::T sa, typename M::T da) {
  using T = typename M::T;
  constexpr T F = M::F;
  if constexpr (Op == Operator::clear) {
    return T(0);
  } else if constexpr (Op == Operator::src || Op == Operator::dst_atop) {
    return sa;
  } else if constexpr (Op == Operator::dst || Op == Operator::src_atop) {
    return da;
  } else if constexpr (Op == Operator::src_in || Op == Operator::dst_in) {
    return M::p(sa, da);
  } else if constexpr (Op == Operator::src_out) {
    return M::p(sa, F - da);
  } else if constexpr (Op == Operator::dst_out) {
    return M::p(da, F - sa);
  } else if constexpr (Op == Operator::xor_) {
    return M::p(sa, F - da) + M::p(da, F - sa);
  } else if constexpr (Op == Operator::plus) {
    return std::min<T>(sa + da, F);
  } else {
    // Subtracting a truncated product rounds the alpha up, while the colour formulas add products
    // rounded down. For src_over this keeps the colour from exceeding the alpha.
    return sa + da - M::p(sa, da);
  }
}

// Kernels take the destination first, but colourOf and alphaOf take the source first; swapping
// them still compiles and exchanges src_over with dst_over.
template <class M, Operator Op>
inline Px<M> separable(const Px<M>& d, const Px<M>& s) {
  return {colourOf<M, Op>(s[0], d[0], s[3], d[3]), colourOf<M, Op>(s[1], d[1], s[3], d[3]),
          colourOf<M, Op>(s[2], d[2], s[3], d[3]), alphaOf<M, Op>(s[3], d[3])};
}

// ---- float-only operators ----

using Pf = std::array<float, 4>;

// A quotient that is not a number counts as 1 in the minimum.
inline float minOne(float q) { return std::isnan(q) ? 1.0f : std::min(1.0f, q); }

inline float lum(float r, float g, float b) { return 0.3f * r + 0.59f * g + 0.11f * b; }

struct Rgb {
  float c[3];
};

inline float maxOf(const Rgb& v) { return std::max({v.c[0], v.c[1], v.c[2]}); }
inline float minOf(const Rgb& v) { return std::min({v.c[0], v.c[1], v.c[2]}); }
inline float lumOf(const Rgb& v) { return lum(v.c[0], v.c[1], v.c[2]); }
inline float satOf(const Rgb& v) { return maxOf(v) - minOf(v); }

// Stretches the channels so that the smallest becomes 0 and the largest s, keeping their order. A
// common factor on v cancels out in the quotient.
inline Rgb setSat(const Rgb& v, float s) {
  const float mx = maxOf(v), mn = minOf(v);
  Rgb o{};
  // Grey has no hue to stretch and would divide by zero, so it gives black; setLum then lifts it
  // to a grey.
  if (mx == mn) return o;
  for (int k = 0; k < 3; ++k) o.c[k] = (v.c[k] - mn) * s / (mx - mn);
  return o;
}

// The luminance weights sum to 1, so adding delta to all channels moves the luminance by exactly
// delta, apart from rounding. Channels may leave the valid range; clipColor follows.
inline Rgb setLum(const Rgb& v, float l) {
  const float delta = l - lumOf(v);
  Rgb o{};
  for (int k = 0; k < 3; ++k) o.c[k] = v.c[k] + delta;
  return o;
}

// Pulls the channels towards their luminance l until they fit 0 .. limit, which leaves l
// unchanged. With limit 1, {1.205, 0.705, 0.205} has l = 0.8 and factor 0.2 / 0.405, giving about
// {1, 0.753, 0.506}. One branch is enough for valid input: the colours passed in spread over at
// most sa * da, which is the limit, so they cannot overrun both ends.
inline Rgb clipColor(const Rgb& v, float limit) {
  const float l = lumOf(v), n = minOf(v), x = maxOf(v);
  Rgb o = v;
  if (x > limit) {
    for (int k = 0; k < 3; ++k) o.c[k] = x == l ? 0.0f : l + (v.c[k] - l) * (limit - l) / (x - l);
  } else if (n < 0) {
    for (int k = 0; k < 3; ++k) o.c[k] = l == n ? 0.0f : l + (v.c[k] - l) * l / (l - n);
  }
  return o;
}

inline Rgb scaled(const Pf& p, float f) { return {{p[0] * f, p[1] * f, p[2] * f}}; }

template <Operator Op>
inline Pf floatOnly(const Pf& d, const Pf& s) {
  const float sa = s[3], da = d[3];
  Pf o{};
  o[3] = sa + da - sa * da;
  if constexpr (Op == Operator::hue || Op == Operator::saturation || Op == Operator::color ||
                Op == Operator::luminosity) {
    const Rgb sc{{s[0], s[1], s[2]}}, dc{{d[0], d[1], d[2]}};
    // t is the blended colour already weighted by sa * da, so saturation and luminance targets are
    // multiplied by the alpha they lack: satOf(dc) carries da and gets sa, satOf(sc) carries sa
    // and gets da.
    Rgb t{};
    if constexpr (Op == Operator::hue) {
      t = setLum(setSat(scaled(s, sa), sa * satOf(dc)), sa * lumOf(dc));
    } else if constexpr (Op == Operator::saturation) {
      t = setLum(setSat(scaled(d, sa), da * satOf(sc)), sa * lumOf(dc));
    } else if constexpr (Op == Operator::color) {
      t = setLum(scaled(s, da), sa * lumOf(dc));
    } else {
      t = setLum(scaled(d, sa), da * lumOf(sc));
    }
    t = clipColor(t, sa * da);
    for (int k = 0; k < 3; ++k) o[k] = s[k] * (1 - da) + d[k] * (1 - sa) + t.c[k];
    return o;
  }
  for (int k = 0; k < 3; ++k) {
    const float sc = s[k], dc = d[k];
    const float base = sc * (1 - da) + dc * (1 - sa);
    if constexpr (Op == Operator::color_dodge) {
      float t;
      // Both tests for sc == sa must come before the quotient, whose divisor sa - sc would be
      // zero.
      if (dc == 0 && sc == sa) {
        t = 0;
      } else if (sc == sa) {
        t = sa * da;
      } else {
        // With da == 0 the quotient dc / da is NaN for a black backdrop; minOne makes it 1 and the
        // factor da makes the term 0.
        t = sa * da * minOne((dc / da) * sa / (sa - sc));
      }
      o[k] = base + t;
    } else if constexpr (Op == Operator::color_burn) {
      float t;
      if (sc == 0) {
        // The quotient would divide by sc, so a zero source is decided here: the full term where
        // the backdrop channel equals its alpha, otherwise none.
        t = dc == da ? sa * da : 0.0f;
      } else {
        t = sa * da * (1 - minOne((1 - dc / da) * sa / sc));
      }
      o[k] = base + t;
    } else if constexpr (Op == Operator::soft_light) {
      // A transparent backdrop has no colour to light: m = 0 makes every form give the source.
      const float m = da == 0 ? 0.0f : dc / da;
      if (2 * sc <= sa) {
        o[k] = dc * (sa + (2 * sc - sa) * (1 - m)) + base;
      } else if (4 * dc <= da) {
        // Polynomial for dark backdrops. It meets the square-root form at m = 1/4, where both give
        // 0.25, so there is no step between the branches.
        const float m4 = 4 * m;
        o[k] = dc * sa + da * (2 * sc - sa) * (m4 * (m4 + 1) * (m - 1) + 7 * m) + base;
      } else {
        // Here dc * sa has cancelled against the dc * (1 - sa) of base, leaving plain dc.
        o[k] = sc + dc - sc * da + da * (2 * sc - sa) * (std::sqrt(m) - m);
      }
    }
  }
  return o;
}

// ---- lane kernels ----

template <Operator Op>
PixelVector intKernel(const PixelVector& d, const PixelVector& s) {
  // Returned untouched for clear and the float-only operators, so a default-constructed
  // PixelVector must be all zero.
  PixelVector out;
  if constexpr (Op == Operator::clear || needsFloat(Op)) {
    return out;
  } else {
    using T = IntMath::T;
    // Runs one channel over all lanes with the shared alphas s.a and d.a. Values are widened to 32
    // bits before multiplying and narrowed after.
    auto channel = [&](const std::array<uint16_t, kLanes>& sc, const std::array<uint16_t, kLanes>& dc,
                       std::array<uint16_t, kLanes>& oc) {
      for (size_t i = 0; i < kLanes; ++i)
        oc[i] = uint16_t(colourOf<IntMath, Op>(T(sc[i]), T(dc[i]), T(s.a[i]), T(d.a[i])));
    };
    channel(s.r, d.r, out.r);
    channel(s.g, d.g, out.g);
    channel(s.b, d.b, out.b);
    for (size_t i = 0; i < kLanes; ++i) out.a[i] = uint16_t(alphaOf<IntMath, Op>(T(s.a[i]), T(d.a[i])));
    return out;
  }
}

template <Operator Op>
FloatVector floatKernel(const FloatVector& d, const FloatVector& s) {
  FloatVector out;
  if constexpr (Op == Operator::clear) {
    return out;
  } else {
    for (size_t i = 0; i < kLanes; ++i) {
      const Pf dp{d.r[i], d.g[i], d.b[i], d.a[i]};
      const Pf sp{s.r[i], s.g[i], s.b[i], s.a[i]};
      Pf o;
      if constexpr (needsFloat(Op)) {
        o = floatOnly<Op>(dp, sp);
      } else {
        o = separable<FloatMath, Op>(dp, sp);
      }
      out.r[i] = o[0];
      out.g[i] = o[1];
      out.b[i] = o[2];
      out.a[i] = o[3];
    }
    return out;
  }
}

template <Operator Op>
Pixel16 pixelKernel(const Pixel16& d, const Pixel16& s) {
  if constexpr (needsFloat(Op)) {
    return {};
  } else {
    const Px<IntMath> o = separable<IntMath, Op>({d[0], d[1], d[2], d[3]}, {s[0], s[1], s[2], s[3]});
    return {uint16_t(o[0]), uint16_t(o[1]), uint16_t(o[2]), uint16_t(o[3])};
  }
}

using IntFn = PixelVector (*)(const PixelVector&, const PixelVector&);
using FloatFn = FloatVector (*)(const FloatVector&, const FloatVector&);
using PixelFn = Pixel16 (*)(const Pixel16&, const Pixel16&);

template <size_t... I>
constexpr std::array<IntFn, sizeof...(I)> intTable(std::index_sequence<I...>) {
  return {&intKernel<Operator(I)>...};
}
template <size_t... I>
constexpr std::array<FloatFn, sizeof...(I)> floatTable(std::index_sequence<I...>) {
  return {&floatKernel<Operator(I)>...};
}
template <size_t... I>
constexpr std::array<PixelFn, sizeof...(I)> pixelTable(std::index_sequence<I...>) {
  return {&pixelKernel<Operator(I)>...};
}

// Codes 28-31 of the 5-bit field are never passed; they compute as clear.
constexpr auto kInt = intTable(std::make_index_sequence<kOperatorCount>{});
constexpr auto kFloat = floatTable(std::make_index_sequence<kOperatorCount>{});
constexpr auto kPixel = pixelTable(std::make_index_sequence<kOperatorCount>{});

// Keeps the table index in bounds for whatever byte op holds: 35 is masked to 3 (src_over), and 30
// falls back to 0.
inline size_t code(Operator op) {
  const size_t c = size_t(op) & 31;
  return c < size_t(kOperatorCount) ? c : 0;
}

}  // namespace

PixelVector applyLanes(const PixelVector& dst, const PixelVector& src, Operator op) noexcept {
  return kInt[code(op)](dst, src);
}

FloatVector applyLanesFloat(const FloatVector& dst, const FloatVector& src, Operator op) noexcept {
  return kFloat[code(op)](dst, src);
}

Pixel16 applyPixel(const Pixel16& dst, const Pixel16& src, Operator op) noexcept {
  return kPixel[code(op)](dst, src);
}

}  // namespace corvath::raster
