#pragma once
// The 28 compositing operators: Porter-Duff and the W3C blend modes on premultiplied colour, in
// three kernels (integer 16 lanes, float 16 lanes, integer one pixel). All are pure.
//
// The seven operators color_dodge, color_burn, soft_light, hue, saturation, color and luminosity
// exist only in float precision: the integer kernels give all-zero lanes for them, so callers
// switch to float precision for them (`needsFloat`).

#include <array>
#include <cstdint>

#include "core/raster/surface.h"

namespace corvath::raster {

enum class Operator : uint8_t {
  clear = 0,
  src = 1,
  dst = 2,
  src_over = 3,
  dst_over = 4,
  src_in = 5,
  dst_in = 6,
  src_out = 7,
  dst_out = 8,
  src_atop = 9,
  dst_atop = 10,
  xor_ = 11,
  plus = 12,
  multiply = 13,
  screen = 14,
  overlay = 15,
  darken = 16,
  lighten = 17,
  color_dodge = 18,
  color_burn = 19,
  hard_light = 20,
  soft_light = 21,
  difference = 22,
  exclusion = 23,
  hue = 24,
  saturation = 25,
  color = 26,
  luminosity = 27,
};

inline constexpr int kOperatorCount = 28;

// True for the operators the integer kernels do not compute.
inline constexpr bool needsFloat(Operator op) {
  switch (op) {
    case Operator::color_dodge:
    case Operator::color_burn:
    case Operator::soft_light:
    case Operator::hue:
    case Operator::saturation:
    case Operator::color:
    case Operator::luminosity: return true;
    default: return false;
  }
}

// True for the operators whose result outside a shape is transparent (src_in, dst_in, src_out,
// dst_atop): painting them must also clear what the shape does not cover.
inline constexpr bool isUnbounded(Operator op) {
  return op == Operator::src_in || op == Operator::dst_in || op == Operator::src_out ||
         op == Operator::dst_atop;
}

// One pixel of four 16-bit channels, red, green, blue, alpha.
using Pixel16 = std::array<uint16_t, 4>;

[[nodiscard]] PixelVector applyLanes(const PixelVector& dst, const PixelVector& src,
                                     Operator op) noexcept;
[[nodiscard]] FloatVector applyLanesFloat(const FloatVector& dst, const FloatVector& src,
                                          Operator op) noexcept;
[[nodiscard]] Pixel16 applyPixel(const Pixel16& dst, const Pixel16& src, Operator op) noexcept;

}  // namespace corvath::raster
