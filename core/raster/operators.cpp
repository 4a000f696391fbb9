#include "core/raster/operators.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace corvath::raster {
namespace {

// Integer precision: every product is divided by 255 on its own, truncating.
struct IntMath {
  using T = int32_t;
  static constexpr T F = 255;
  static T p(T x, T y) { return x * y / 255; }
  static T q(T x, T y) { return 2 * x * y / 255; }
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

// The separable operators that both precisions compute. Colour channels 0-2, alpha 3.
template <class M, Operator Op>
inline Px<M> separable(const Px<M>& d, const Px<M>& s) {
  using T = typename M::T;
  constexpr T F = M::F;
  const T sa = s[3], da = d[3];
  const T stdAlpha = sa + da - M::p(sa, da);
  Px<M> o{};
  auto each = [&](auto colour, T alpha) {
    for (int k = 0; k < 3; ++k) o[k] = colour(s[k], d[k]);
    o[3] = alpha;
  };
  if constexpr (Op == Operator::clear) {
    return o;
  } else if constexpr (Op == Operator::src) {
    return s;
  } else if constexpr (Op == Operator::dst) {
    return d;
  } else if constexpr (Op == Operator::src_over) {
    each([&](T sc, T dc) { return sc + M::p(dc, F - sa); }, stdAlpha);
  } else if constexpr (Op == Operator::dst_over) {
    each([&](T sc, T dc) { return dc + M::p(sc, F - da); }, stdAlpha);
  } else if constexpr (Op == Operator::src_in) {
    each([&](T sc, T) { return M::p(sc, da); }, M::p(sa, da));
  } else if constexpr (Op == Operator::dst_in) {
    each([&](T, T dc) { return M::p(dc, sa); }, M::p(da, sa));
  } else if constexpr (Op == Operator::src_out) {
    each([&](T sc, T) { return M::p(sc, F - da); }, M::p(sa, F - da));
  } else if constexpr (Op == Operator::dst_out) {
    each([&](T, T dc) { return M::p(dc, F - sa); }, M::p(da, F - sa));
  } else if constexpr (Op == Operator::src_atop) {
    each([&](T sc, T dc) { return M::p(sc, da) + M::p(dc, F - sa); }, da);
  } else if constexpr (Op == Operator::dst_atop) {
    each([&](T sc, T dc) { return M::p(dc, sa) + M::p(sc, F - da); }, sa);
  } else if constexpr (Op == Operator::xor_) {
    each([&](T sc, T dc) { return M::p(sc, F - da) + M::p(dc, F - sa); },
         M::p(sa, F - da) + M::p(da, F - sa));
  } else if constexpr (Op == Operator::plus) {
    each([&](T sc, T dc) { return std::min<T>(sc + dc, F); }, std::min<T>(sa + da, F));
  } else if constexpr (Op == Operator::multiply) {
    each([&](T sc, T dc) { return M::p(sc, dc) + M::p(sc, F - da) + M::p(dc, F - sa); },
         stdAlpha);
  } else if constexpr (Op == Operator::screen) {
    each([&](T sc, T dc) { return sc + dc - M::p(sc, dc); }, stdAlpha);
  } else if constexpr (Op == Operator::overlay || Op == Operator::hard_light) {
    each(
        [&](T sc, T dc) {
          const T low = M::q(sc, dc) + M::p(sc, F - da) + M::p(dc, F - sa);
          const T high = M::r(sc, F + da) + M::r(dc, F + sa) - M::q(sc, dc) - M::p(da, sa);
          const bool first = Op == Operator::overlay ? 2 * dc <= da : 2 * sc <= sa;
          return first ? low : high;
        },
        stdAlpha);
  } else if constexpr (Op == Operator::darken || Op == Operator::lighten) {
    each(
        [&](T sc, T dc) {
          const T a = M::p(sc, da), b = M::p(dc, sa);
          const T pick = Op == Operator::darken ? std::min(a, b) : std::max(a, b);
          return M::p(sc, F - da) + M::p(dc, F - sa) + pick;
        },
        stdAlpha);
  } else if constexpr (Op == Operator::difference) {
    each([&](T sc, T dc) { return sc + dc - 2 * std::min(M::p(sc, da), M::p(dc, sa)); },
         stdAlpha);
  } else if constexpr (Op == Operator::exclusion) {
    each(
        [&](T sc, T dc) {
          return M::p(sc, da) + M::p(dc, sa) - 2 * M::p(sc, dc) + M::p(sc, F - da) +
                 M::p(dc, F - sa);
        },
        stdAlpha);
  }
  return o;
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

inline Rgb setSat(const Rgb& v, float s) {
  const float mx = maxOf(v), mn = minOf(v);
  Rgb o{};
  if (mx == mn) return o;
  for (int k = 0; k < 3; ++k) o.c[k] = (v.c[k] - mn) * s / (mx - mn);
  return o;
}

inline Rgb setLum(const Rgb& v, float l) {
  const float delta = l - lumOf(v);
  Rgb o{};
  for (int k = 0; k < 3; ++k) o.c[k] = v.c[k] + delta;
  return o;
}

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
      if (dc == 0 && sc == sa) {
        t = 0;
      } else if (sc == sa) {
        t = sa * da;
      } else {
        t = sa * da * minOne((dc / da) * sa / (sa - sc));
      }
      o[k] = base + t;
    } else if constexpr (Op == Operator::color_burn) {
      float t;
      if (sc == 0) {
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
        const float m4 = 4 * m;
        o[k] = dc * sa + da * (2 * sc - sa) * (m4 * (m4 + 1) * (m - 1) + 7 * m) + base;
      } else {
        o[k] = sc + dc - sc * da + da * (2 * sc - sa) * (std::sqrt(m) - m);
      }
    }
  }
  return o;
}

// ---- lane kernels ----

template <Operator Op>
PixelVector intKernel(const PixelVector& d, const PixelVector& s) {
  PixelVector out;
  if constexpr (Op == Operator::clear || needsFloat(Op)) {
    return out;
  } else {
    for (size_t i = 0; i < kLanes; ++i) {
      const Px<IntMath> dp{d.r[i], d.g[i], d.b[i], d.a[i]};
      const Px<IntMath> sp{s.r[i], s.g[i], s.b[i], s.a[i]};
      const Px<IntMath> o = separable<IntMath, Op>(dp, sp);
      out.r[i] = uint16_t(o[0]);
      out.g[i] = uint16_t(o[1]);
      out.b[i] = uint16_t(o[2]);
      out.a[i] = uint16_t(o[3]);
    }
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
