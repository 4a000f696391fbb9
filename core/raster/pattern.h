#pragma once
// What a fill or stroke paints with: a solid premultiplied pixel, a gradient, or a dither of a
// colour or gradient; and the working colour model (three colour spaces) they share.
//
// Gradients are read-only while they are painted; a pattern refers to a gradient without owning
// it.

#include <array>
#include <cstdint>
#include <vector>

#include "core/raster/error.h"
#include "core/raster/pixel.h"
#include "core/raster/surface.h"
#include "core/raster/transformation.h"

namespace corvath::raster {

enum class ColorSpace : uint8_t { linear_rgb = 0, srgb = 1, hsl = 2 };

// c0-c2 are red, green, blue in [0, 1] (linear_rgb, srgb) or hue in degrees, saturation and
// lightness (hsl); alpha is straight.
struct Color {
  float c0 = 0, c1 = 0, c2 = 0, alpha = 0;
  ColorSpace space = ColorSpace::linear_rgb;

  [[nodiscard]] Color toLinearRgb() const;
  [[nodiscard]] Color toSrgb() const;
  [[nodiscard]] Color toHsl() const;
  [[nodiscard]] Color toSpace(ColorSpace s) const;
};

// A colour as a caller states it.
struct ColorValue {
  enum class Kind : uint8_t { rgb, rgba, srgb, srgba, hsl, hsla, color };
  Kind kind = Kind::rgb;
  float v[4] = {0, 0, 0, 1};
  Color color{};

  static ColorValue rgb(float r, float g, float b) { return {Kind::rgb, {r, g, b, 1}, {}}; }
  static ColorValue rgba(float r, float g, float b, float a) {
    return {Kind::rgba, {r, g, b, a}, {}};
  }
  static ColorValue srgb(float r, float g, float b) { return {Kind::srgb, {r, g, b, 1}, {}}; }
  static ColorValue srgba(float r, float g, float b, float a) {
    return {Kind::srgba, {r, g, b, a}, {}};
  }
  static ColorValue hsl(float h, float s, float l) { return {Kind::hsl, {h, s, l, 1}, {}}; }
  static ColorValue hsla(float h, float s, float l, float a) {
    return {Kind::hsla, {h, s, l, a}, {}};
  }
  static ColorValue of(Color c) { return {Kind::color, {0, 0, 0, 0}, c}; }
};

// Components clamped to [0, 1] (NaN becomes 1), hues wrapped into [0, 360].
[[nodiscard]] Color colorFromValue(const ColorValue& v);

// 16 colours, one per lane.
struct ColorLanes {
  std::array<float, kLanes> c0{}, c1{}, c2{}, alpha{};

  void set(size_t i, const Color& c) {
    c0[i] = c.c0;
    c1[i] = c.c1;
    c2[i] = c.c2;
    alpha[i] = c.alpha;
  }
  // Raises the colour channels to 2.2.
  void srgbToLinear();
};

using Colors16 = std::array<Color, kLanes>;
[[nodiscard]] ColorLanes toLinearRgbLanes(const Colors16& in);
[[nodiscard]] ColorLanes toSrgbLanes(const Colors16& in);
[[nodiscard]] ColorLanes toHslLanes(const Colors16& in);

enum class HueMethod : uint8_t { shorter = 0, longer = 1, increasing = 2, decreasing = 3 };

struct InterpolationMethod {
  ColorSpace space = ColorSpace::linear_rgb;
  HueMethod hue = HueMethod::shorter;
};

struct GradientStop {
  Color color;
  float offset = 0;
};

struct StopPair {
  Color c0, c1;
  float t = 0;
};

class Gradient {
 public:
  enum class Kind : uint8_t { linear = 0, radial = 1, conic = 2 };

  static Gradient linear(double x0, double y0, double x1, double y1,
                         InterpolationMethod method = {});
  static Gradient radial(double x0, double y0, double r0, double x1, double y1, double r1,
                         InterpolationMethod method = {});
  static Gradient conic(double cx, double cy, double startAngle, InterpolationMethod method = {});

  // Inserts a stop after any stops of the same or a smaller offset, keeping the list ordered.
  [[nodiscard]] Error addStop(float offset, const ColorValue& color);
  // The gradient was defined under `userToDevice`: pixels are mapped back through its inverse.
  // Fails with InvalidMatrix for a singular matrix.
  [[nodiscard]] Error setTransformation(const Transformation& userToDevice);

  [[nodiscard]] Kind kind() const { return kind_; }
  [[nodiscard]] const std::vector<GradientStop>& stops() const { return stops_; }
  [[nodiscard]] InterpolationMethod method() const { return method_; }

  // Position of the pixel's centre in the gradient, or -1 where the gradient is not defined.
  [[nodiscard]] float offsetAt(int32_t x, int32_t y) const;
  [[nodiscard]] StopPair searchStops(float t) const;

  // Straight linear_rgb colours of up to 16 pixels from (x, y).
  [[nodiscard]] ColorLanes shade(int32_t x, int32_t y, size_t n) const;
  // Premultiplied 0-255 lanes of up to 16 pixels from (x, y).
  [[nodiscard]] PixelVector shadeInteger(int32_t x, int32_t y, size_t n) const;

  static ColorLanes interpolate(const std::array<float, kLanes>& t, InterpolationMethod method,
                                const Colors16& first, const Colors16& second);
  static PixelVector interpolateInteger(const std::array<float, kLanes>& t,
                                        InterpolationMethod method, const Colors16& first,
                                        const Colors16& second);

 private:
  void pairs(int32_t x, int32_t y, size_t n, std::array<float, kLanes>& t, Colors16& first,
             Colors16& second) const;

  Kind kind_ = Kind::linear;
  // linear: x0 y0 x1 y1; radial: x0 y0 r0 x1 y1 r1; conic: cx cy angle.
  double g_[6] = {0, 0, 0, 0, 0, 0};
  // radial only
  double cdx_ = 0, cdy_ = 0, dr_ = 0, minDr_ = 0, a_ = 0, invA_ = 0;
  Transformation deviceToGradient_{};
  std::vector<GradientStop> stops_;
  InterpolationMethod method_{};
};

enum class DitherKind : uint8_t { none = 0, ordered = 1, blue_noise = 2 };

struct Dither {
  struct Source {
    enum class Kind : uint8_t { pixel = 0, color = 1, gradient = 2 };
    Kind kind = Kind::pixel;
    Pixel pixel{};
    ColorValue color{};
    const Gradient* gradient = nullptr;
  };
  Source source{};
  DitherKind kind = DitherKind::none;
  // Channel depth in bits of the target (low four bits used): 1, 2, 4 or 8.
  uint8_t scale = 8;

  // Straight linear_rgb colours of the 16 pixels (x, y), (x + 1, y), ...
  [[nodiscard]] ColorLanes shade(int32_t x, int32_t y) const { return shadePartial(x, y, kLanes); }
  // Only the first `count` lanes are meaningful.
  [[nodiscard]] ColorLanes shadePartial(int32_t x, int32_t y, size_t count) const;
};

// The 64 × 64 blue-noise table, row-major, every value 0..4095 once.
extern const uint16_t kBlueNoise[4096];

struct Pattern {
  enum class Kind : uint8_t { pixel = 0, gradient = 1, dither = 2 };
  Kind kind = Kind::pixel;
  Pixel pixel = Pixel::rgba(0, 0, 0, 255);
  const Gradient* gradient = nullptr;
  Dither dither{};

  static Pattern solid(Pixel p) { return {Kind::pixel, p, nullptr, {}}; }
  static Pattern ofGradient(const Gradient& g) { return {Kind::gradient, {}, &g, {}}; }
  static Pattern ofDither(const Dither& d) { return {Kind::dither, {}, nullptr, d}; }
};

// Straight colour lanes to premultiplied compositor lanes.
[[nodiscard]] PixelVector premultiplyInteger(const ColorLanes& c, size_t n);
[[nodiscard]] FloatVector premultiplyFloat(const ColorLanes& c, size_t n);

}  // namespace corvath::raster
