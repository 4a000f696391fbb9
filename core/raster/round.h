#pragma once
// Rounding to the nearest integer with halves away from zero, clamped to the target's range so
// that no out-of-range or NaN value reaches an integer conversion.

#include <cmath>
#include <cstdint>

namespace corvath::raster {

inline uint8_t roundByte(float v) {
  if (!(v > 0)) return 0;  // also NaN
  if (v >= 255) return 255;
  return uint8_t(std::round(v));
}

inline int32_t roundI32(double v) {
  if (std::isnan(v)) return 0;
  const double r = std::round(v);
  if (r <= -2147483648.0) return INT32_MIN;
  if (r >= 2147483647.0) return INT32_MAX;
  return int32_t(r);
}

inline int32_t floorI32(double v) { return roundI32(std::floor(v)); }
inline int32_t ceilI32(double v) { return roundI32(std::ceil(v)); }

}  // namespace corvath::raster
