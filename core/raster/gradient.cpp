/*
 * Converts colours between linear RGB, sRGB and HSL, and evaluates linear, radial and conic
 * gradients for up to kLanes pixels at a time. For a run of pixels, each centre is mapped back
 * into gradient space and reduced to an offset, the offset is looked up among the stops, and the
 * two colours found are mixed. An offset of -1 means the gradient has no value at that pixel. The
 * lookup is a binary search, so it depends on addStop keeping the stops sorted. Mixed lanes come
 * out as linear RGB with straight alpha, and the premultiply functions turn those into integer or
 * float pixels.
 */
#include "core/raster/pattern.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "core/raster/round.h"

namespace corvath::raster {
namespace {

// The sRGB transfer is a plain 2.2 power here, not the piecewise curve. The two exponents must
// stay reciprocal, or a round trip between the spaces would shift colours.
constexpr float kGamma = 2.2f;
constexpr float kInvGamma = 1.0f / 2.2f;
constexpr double kFullTurn = 6.283185307179586;

float clampUnit(float v) {
  // std::clamp would hand a NaN straight back, since its comparisons are false, so NaN is turned
  // into 1 first.
  if (std::isnan(v)) return 1.0f;
  return std::clamp(v, 0.0f, 1.0f);
}

// Exactly 360 is kept rather than folded to 0, so a gradient from hue 0 to 360 can still make a
// full turn. Other values wrap: -30 becomes 330 and 750 becomes 30.
float wrapHue(float h) {
  if (h >= 0 && h <= 360) return h;
  float r = std::fmod(h, 360.0f);
  if (r < 0) r = std::fmod(r + 360.0f, 360.0f);
  return r;
}

// Closed form without a branch per hue sector: each channel reads the same trapezoid curve at its
// own shift (0, 8, 4 twelfths of a turn). For h = 120, s = 1, l = 0.5, k is 4, 0 and 8, which
// gives 0, 1, 0.
void hslToRgb(float h, float s, float l, float out[3]) {
  float hm = std::fmod(h, 360.0f);
  if (hm < 0) hm += 360.0f;
  const float hp = hm / 30.0f;
  const float m = s * std::min(l, 1 - l);
  const float ns[3] = {0, 8, 4};
  for (int i = 0; i < 3; ++i) {
    const float k = std::fmod(ns[i] + hp, 12.0f);
    out[i] = l - m * std::max(-1.0f, std::min({k - 3, 9 - k, 1.0f}));
  }
}

void rgbToHsl(float r, float g, float b, float out[3]) {
  const float mx = std::max({r, g, b}), mn = std::min({r, g, b});
  const float chroma = mx - mn;
  const float l = (mx + mn) / 2;
  // Black and white would divide by zero here, so their saturation is set to 0.
  float s = (l == 0 || l == 1) ? 0.0f : (mx - l) / std::min(l, 1 - l);
  float hue = 0;
  if (chroma != 0) {
    float x;
    if (mx == r) {
      x = std::fmod((g - b) / chroma, 6.0f);
      if (x < 0) x = std::fmod(x + 6.0f, 6.0f);
    } else if (mx == g) {
      x = (b - r) / chroma + 2;
    } else {
      x = (r - g) / chroma + 4;
    }
    hue = x * 60;
  }
  // Channels outside 0 to 1 can make the divisor, and so the saturation, negative. Turning the hue
  // by half a circle and flipping the sign describes the same colour, because the curve in
  // hslToRgb changes sign after half a turn.
  if (s < 0) {
    hue += 180;
    if (hue >= 360) hue -= 360;
    s = -s;
  }
  out[0] = hue;
  out[1] = s;
  out[2] = l;
}

Color withChannels(const float c[3], float alpha, ColorSpace space) {
  return {c[0], c[1], c[2], alpha, space};
}

}  // namespace

// rgb and rgba values are taken as linear light, srgb and srgba as gamma encoded. Numeric channels
// are clamped, hues are wrapped, and kinds without alpha become opaque.
Color colorFromValue(const ColorValue& v) {
  using K = ColorValue::Kind;
  switch (v.kind) {
    case K::rgb:
    case K::rgba:
    case K::srgb:
    case K::srgba: {
      const bool hasAlpha = v.kind == K::rgba || v.kind == K::srgba;
      const ColorSpace sp =
          (v.kind == K::rgb || v.kind == K::rgba) ? ColorSpace::linear_rgb : ColorSpace::srgb;
      return {clampUnit(v.v[0]), clampUnit(v.v[1]), clampUnit(v.v[2]),
              hasAlpha ? clampUnit(v.v[3]) : 1.0f, sp};
    }
    case K::hsl:
    case K::hsla:
      return {wrapHue(v.v[0]), clampUnit(v.v[1]), clampUnit(v.v[2]),
              v.kind == K::hsla ? clampUnit(v.v[3]) : 1.0f, ColorSpace::hsl};
    // A ready-made Color passes through as it is, with no clamping or wrapping.
    case K::color: return v.color;
  }
  return {};
}

Color Color::toLinearRgb() const {
  switch (space) {
    case ColorSpace::linear_rgb: return *this;
    case ColorSpace::srgb:
      return {std::pow(c0, kGamma), std::pow(c1, kGamma), std::pow(c2, kGamma), alpha,
              ColorSpace::linear_rgb};
    // HSL is defined over linear RGB in this code, so no gamma is applied here; toSrgb adds it
    // afterwards and toHsl removes it from sRGB input beforehand.
    case ColorSpace::hsl: {
      float c[3];
      hslToRgb(c0, c1, c2, c);
      return withChannels(c, alpha, ColorSpace::linear_rgb);
    }
  }
  return *this;
}

Color Color::toSrgb() const {
  switch (space) {
    case ColorSpace::srgb: return *this;
    case ColorSpace::linear_rgb:
      return {std::pow(c0, kInvGamma), std::pow(c1, kInvGamma), std::pow(c2, kInvGamma), alpha,
              ColorSpace::srgb};
    case ColorSpace::hsl: {
      float c[3];
      hslToRgb(c0, c1, c2, c);
      for (float& x : c) x = std::pow(x, kInvGamma);
      return withChannels(c, alpha, ColorSpace::srgb);
    }
  }
  return *this;
}

Color Color::toHsl() const {
  switch (space) {
    case ColorSpace::hsl: return *this;
    case ColorSpace::linear_rgb: {
      float c[3];
      rgbToHsl(c0, c1, c2, c);
      return withChannels(c, alpha, ColorSpace::hsl);
    }
    case ColorSpace::srgb: {
      float c[3];
      rgbToHsl(std::pow(c0, kGamma), std::pow(c1, kGamma), std::pow(c2, kGamma), c);
      return withChannels(c, alpha, ColorSpace::hsl);
    }
  }
  return *this;
}

Color Color::toSpace(ColorSpace s) const {
  switch (s) {
    case ColorSpace::linear_rgb: return toLinearRgb();
    case ColorSpace::srgb: return toSrgb();
    case ColorSpace::hsl: return toHsl();
  }
  return *this;
}

// Alpha is left alone, because it is coverage and carries no gamma.
void ColorLanes::srgbToLinear() {
  for (size_t i = 0; i < kLanes; ++i) {
    c0[i] = std::pow(c0[i], kGamma);
    c1[i] = std::pow(c1[i], kGamma);
    c2[i] = std::pow(c2[i], kGamma);
  }
}

namespace {
ColorLanes lanesIn(const Colors16& in, ColorSpace s) {
  ColorLanes out;
  for (size_t i = 0; i < kLanes; ++i) out.set(i, in[i].toSpace(s));
  return out;
}
}  // namespace

ColorLanes toLinearRgbLanes(const Colors16& in) { return lanesIn(in, ColorSpace::linear_rgb); }
ColorLanes toSrgbLanes(const Colors16& in) { return lanesIn(in, ColorSpace::srgb); }
ColorLanes toHslLanes(const Colors16& in) { return lanesIn(in, ColorSpace::hsl); }

// ---- gradients ----

Gradient Gradient::linear(double x0, double y0, double x1, double y1, InterpolationMethod m) {
  Gradient g;
  g.kind_ = Kind::linear;
  g.g_[0] = x0;
  g.g_[1] = y0;
  g.g_[2] = x1;
  g.g_[3] = y1;
  g.method_ = m;
  return g;
}

Gradient Gradient::radial(double x0, double y0, double r0, double x1, double y1, double r1,
                          InterpolationMethod m) {
  Gradient g;
  g.kind_ = Kind::radial;
  g.g_[0] = x0;
  g.g_[1] = y0;
  g.g_[2] = r0;
  g.g_[3] = x1;
  g.g_[4] = y1;
  g.g_[5] = r1;
  g.cdx_ = x1 - x0;
  g.cdy_ = y1 - y0;
  g.dr_ = r1 - r0;
  // The circle at t has radius r0 + dr * t, so the test dr * t < -r0 finds a negative radius
  // without another addition per pixel.
  g.minDr_ = -r0;
  g.a_ = g.cdx_ * g.cdx_ + g.cdy_ * g.cdy_ - g.dr_ * g.dr_;
  // When a_ is 0 this is not finite; offsetAt takes its a_ == 0 branch then and does not read it.
  g.invA_ = 1.0 / g.a_;
  g.method_ = m;
  return g;
}

Gradient Gradient::conic(double cx, double cy, double startAngle, InterpolationMethod m) {
  Gradient g;
  g.kind_ = Kind::conic;
  g.g_[0] = cx;
  g.g_[1] = cy;
  g.g_[2] = startAngle;
  g.method_ = m;
  return g;
}

// upper_bound places a stop after those with an equal offset, so insertion order survives and two
// stops at one offset make a hard edge.
Error Gradient::addStop(float offset, const ColorValue& color) {
  auto pos = std::upper_bound(stops_.begin(), stops_.end(), offset,
                              [](float o, const GradientStop& s) { return o < s.offset; });
  try {
    stops_.insert(pos, GradientStop{colorFromValue(color), offset});
  } catch (const std::bad_alloc&) {
    return Error::OutOfMemory;
  }
  return Error::None;
}

// The inverse is stored because shading starts from device pixels. A matrix that cannot be
// inverted leaves the previous mapping in place.
Error Gradient::setTransformation(const Transformation& userToDevice) {
  auto inv = userToDevice.inverse();
  if (!inv) return Error::InvalidMatrix;
  deviceToGradient_ = *inv;
  return Error::None;
}

float Gradient::offsetAt(int32_t x, int32_t y) const {
  // Sampling happens at the pixel centre, hence the half.
  RasterPoint p{double(x) + 0.5, double(y) + 0.5};
  if (!deviceToGradient_.isIdentity()) p = deviceToGradient_.apply(p);
  switch (kind_) {
    case Kind::linear: {
      const double dx = g_[2] - g_[0], dy = g_[3] - g_[1];
      const double dd = dx * dx + dy * dy;
      // Coinciding end points define no direction, and dividing by dd would fail.
      if (dd == 0) return -1;
      // Projection onto the axis: from (0,0) to (10,0), pixel x = 2 has its centre at 2.5, so t =
      // 2.5 * 10 / 100 = 0.25. The clamp extends the end colours beyond both ends.
      const double t = ((p.x - g_[0]) * dx + (p.y - g_[1]) * dy) / dd;
      return float(std::clamp(t, 0.0, 1.0));
    }
    case Kind::radial: {
      const double r0 = g_[2], r1 = g_[5];
      if (r0 == 0 && r1 == 0) return -1;
      const double pdx = p.x - g_[0], pdy = p.y - g_[1];
      // A circle of the family passes through the point where a*t*t - 2*b*t + c = 0. With both
      // centres at the origin, radii 0 and 10 and a point 5 away, a = -100, b = 0, c = 25 and s =
      // 50. The first root, -0.5, has radius -5 and is rejected; the second, 0.5, is used.
      const double b = pdx * cdx_ + pdy * cdy_ + r0 * dr_;
      const double c = pdx * pdx + pdy * pdy - r0 * r0;
      double t;
      // With a_ at 0 the quadratic term vanishes and a single root, c / 2b, remains.
      if (a_ == 0) {
        if (b == 0) return -1;
        t = c / (2 * b);
        if (dr_ * t < minDr_) return -1;
      } else {
        const double disc = b * b - a_ * c;
        // No real root means that no circle of the family reaches this point.
        if (disc < 0) return -1;
        const double s = std::sqrt(disc);
        t = (b + s) * invA_;
        if (dr_ * t < minDr_) {
          t = (b - s) * invA_;
          if (dr_ * t < minDr_) return -1;
        }
      }
      return float(std::clamp(t, 0.0, 1.0));
    }
    case Kind::conic: {
      const double theta = std::atan2(p.y - g_[1], p.x - g_[0]) - g_[2];
      double m = std::fmod(theta, kFullTurn);
      // Negative angles move up by one turn: a start angle of a quarter turn and a pixel at angle
      // 0 give -1/4, then 3/4. The second fmod matters for tiny negative values, where the sum can
      // round to a full turn and must become 0.
      if (theta < 0) m = std::fmod(m + kFullTurn, kFullTurn);
      return float(m / kFullTurn);
    }
  }
  return -1;
}

// Bisects for a neighbouring pair of stops that encloses t and returns both colours with the
// weight between them. With stops at 0, 0.5 and 1, t = 0.75 hits the middle stop first and gives
// weight 0.5. At or past the last stop, both colours are the last one.
StopPair Gradient::searchStops(float t) const {
  const size_t n = stops_.size();
  if (t < 0 || n == 0) return {};
  if (!(t <= 1)) t = 1;  // also NaN
  size_t lo = 0, hi = n;
  while (lo < hi) {
    const size_t mid = lo + (hi - lo) / 2;
    if (stops_[mid].offset <= t) {
      if (mid == n - 1) return {stops_[mid].color, stops_[mid].color, 0};
      if (t <= stops_[mid + 1].offset) {
        const float o0 = stops_[mid].offset, o1 = stops_[mid + 1].offset;
        // Stops sharing one offset would give 0/0, so the weight is 0 there.
        const float u = o0 == o1 ? 0.0f : (t - o0) / (o1 - o0);
        return {stops_[mid].color, stops_[mid + 1].color, u};
      }
    }
    if (t < stops_[mid].offset) {
      hi = mid;
    } else {
      lo = mid + 1;
    }
  }
  // The search only ends unfound below the first stop.
  return {stops_[0].color, stops_[0].color, 0};
}

namespace {

// Shifts one hue by a full turn so that plain interpolation travels the requested way round. For
// shorter, 350 to 10 becomes 350 to 370, with its middle at 360; for longer, equal hues make a
// whole turn. Results may exceed 360, so the caller wraps after mixing.
void adjustHues(HueMethod m, float& h0, float& h1) {
  const float d = h1 - h0;
  switch (m) {
    case HueMethod::shorter:
      if (d > 180) h0 += 360;
      else if (d < -180) h1 += 360;
      break;
    case HueMethod::longer:
      if (d > 0 && d < 180) h0 += 360;
      else if (d > -180 && d <= 0) h1 += 360;
      break;
    case HueMethod::increasing:
      if (h0 > h1) h1 += 360;
      break;
    case HueMethod::decreasing:
      if (h1 > h0) h0 += 360;
      break;
  }
}

// Premultiplied mix of one channel.
inline float mixPremul(float c0, float a0, float c1, float a1, float t) {
  return c0 * a0 + t * (c1 * a1 - c0 * a0);
}

}  // namespace

ColorLanes Gradient::interpolate(const std::array<float, kLanes>& t, InterpolationMethod method,
                                 const Colors16& first, const Colors16& second) {
  ColorLanes out;
  for (size_t i = 0; i < kLanes; ++i) {
    const Color a = first[i].toSpace(method.space), b = second[i].toSpace(method.space);
    const float ti = t[i];
    const float alpha = a.alpha + ti * (b.alpha - a.alpha);
    auto mix = [&](float x0, float x1) {
      // Colours are weighted by alpha and then divided by the mixed alpha. Halfway from opaque red
      // to transparent black, red is 0.5 / 0.5 = 1, so the fade does not darken. A mixed alpha of
      // 0 would divide by zero.
      return alpha == 0 ? 0.0f : mixPremul(x0, a.alpha, x1, b.alpha, ti) / alpha;
    };
    Color r{};
    r.alpha = alpha;
    switch (method.space) {
      case ColorSpace::linear_rgb:
      case ColorSpace::srgb:
        r.c0 = mix(a.c0, b.c0);
        r.c1 = mix(a.c1, b.c1);
        r.c2 = mix(a.c2, b.c2);
        // Mixing took place on encoded values; this brings the result to linear RGB like the other
        // branches.
        if (method.space == ColorSpace::srgb) {
          r.c0 = std::pow(r.c0, kGamma);
          r.c1 = std::pow(r.c1, kGamma);
          r.c2 = std::pow(r.c2, kGamma);
        }
        break;
      case ColorSpace::hsl: {
        // Hue is an angle, so it is mixed without alpha weights, unlike saturation and lightness
        // below.
        float h0 = a.c0, h1 = b.c0;
        adjustHues(method.hue, h0, h1);
        float h = h0 + ti * (h1 - h0);
        h = std::fmod(h, 360.0f);
        if (h < 0) h = std::fmod(h + 360.0f, 360.0f);
        float c[3];
        hslToRgb(h, mix(a.c1, b.c1), mix(a.c2, b.c2), c);
        r.c0 = c[0];
        r.c1 = c[1];
        r.c2 = c[2];
        break;
      }
    }
    out.set(i, r);
  }
  return out;
}

PixelVector Gradient::interpolateInteger(const std::array<float, kLanes>& t,
                                         InterpolationMethod method, const Colors16& first,
                                         const Colors16& second) {
  PixelVector out;
  // In linear RGB the mix is already premultiplied, so it is scaled and rounded once. The other
  // spaces go through straight colour and premultiplyInteger, so results can differ slightly in
  // rounding.
  if (method.space == ColorSpace::linear_rgb) {
    for (size_t i = 0; i < kLanes; ++i) {
      const Color a = first[i].toLinearRgb(), b = second[i].toLinearRgb();
      const float ti = t[i];
      out.r[i] = roundByte(255.0f * mixPremul(a.c0, a.alpha, b.c0, b.alpha, ti));
      out.g[i] = roundByte(255.0f * mixPremul(a.c1, a.alpha, b.c1, b.alpha, ti));
      out.b[i] = roundByte(255.0f * mixPremul(a.c2, a.alpha, b.c2, b.alpha, ti));
      out.a[i] = roundByte(255.0f * (a.alpha + ti * (b.alpha - a.alpha)));
    }
    return out;
  }
  return premultiplyInteger(interpolate(t, method, first, second), kLanes);
}

// Lanes from n upward are not written, so callers must pass initialised arrays. The column is
// summed in 64 bits because x + i could overflow 32-bit signed arithmetic.
void Gradient::pairs(int32_t x, int32_t y, size_t n, std::array<float, kLanes>& t,
                     Colors16& first, Colors16& second) const {
  for (size_t i = 0; i < n && i < kLanes; ++i) {
    const StopPair p = searchStops(offsetAt(int32_t(int64_t(x) + int64_t(i)), y));
    t[i] = p.t;
    first[i] = p.c0;
    second[i] = p.c1;
  }
}

ColorLanes Gradient::shade(int32_t x, int32_t y, size_t n) const {
  std::array<float, kLanes> t{};
  Colors16 first{}, second{};
  pairs(x, y, n, t, first, second);
  return interpolate(t, method_, first, second);
}

PixelVector Gradient::shadeInteger(int32_t x, int32_t y, size_t n) const {
  std::array<float, kLanes> t{};
  Colors16 first{}, second{};
  pairs(x, y, n, t, first, second);
  return interpolateInteger(t, method_, first, second);
}

// Alpha is rounded first and the colour bytes are scaled by that rounded value, with truncation:
// 200 at alpha 100 gives 20000 / 255 = 78. A colour byte of at most 255 therefore cannot end up
// above its alpha.
PixelVector premultiplyInteger(const ColorLanes& c, size_t n) {
  PixelVector out;
  for (size_t i = 0; i < n && i < kLanes; ++i) {
    const uint32_t A = roundByte(255.0f * c.alpha[i]);
    out.r[i] = uint16_t(roundByte(255.0f * c.c0[i]) * A / 255);
    out.g[i] = uint16_t(roundByte(255.0f * c.c1[i]) * A / 255);
    out.b[i] = uint16_t(roundByte(255.0f * c.c2[i]) * A / 255);
    out.a[i] = uint16_t(A);
  }
  return out;
}

// Expects straight alpha; nothing is clamped or rounded.
FloatVector premultiplyFloat(const ColorLanes& c, size_t n) {
  FloatVector out;
  for (size_t i = 0; i < n && i < kLanes; ++i) {
    out.r[i] = c.c0[i] * c.alpha[i];
    out.g[i] = c.c1[i] * c.alpha[i];
    out.b[i] = c.c2[i] * c.alpha[i];
    out.a[i] = c.alpha[i];
  }
  return out;
}

}  // namespace corvath::raster
