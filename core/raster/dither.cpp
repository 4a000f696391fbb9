/*
 * Shades up to kLanes pixels of one row from a pixel, colour or gradient source, then adds noise
 * scaled to the target's channel depth. The noise depends only on the pixel's position, so
 * splitting a row into different runs does not change it.
 */
#include <algorithm>

#include "core/raster/pattern.h"

namespace corvath::raster {

const uint16_t kBlueNoise[4096] = {
#include "core/raster/blue_noise_table.inc"
};

namespace {

// The 8 × 8 Bayer index from the bits of the column and of the column xor the row.
inline uint32_t bayer(int32_t X, int32_t y) {
  // The lowest bits weigh most, which sets neighbours far apart: (0, 0) gives 0, (1, 0) 48, (0, 1)
  // 32 and (1, 1) 16.
  const uint32_t x = uint32_t(X), b = uint32_t(X ^ y);
  return ((b & 1) << 5) | ((x & 1) << 4) | ((b & 2) << 2) | ((x & 2) << 1) | ((b & 4) >> 1) |
         ((x & 4) >> 2);
}

}  // namespace

ColorLanes Dither::shadePartial(int32_t x, int32_t y, size_t count) const {
  const size_t n = std::min(count, kLanes);
  ColorLanes c;
  switch (source.kind) {
    case Source::Kind::pixel: {
      Rgba8 p = source.pixel.channels();
      // Undoes premultiplication: 64 at alpha 128 becomes 127. Alpha 0 is skipped because it would
      // divide by zero.
      if (p.a != 0) {
        p.r = uint8_t(p.r * 255u / p.a);
        p.g = uint8_t(p.g * 255u / p.a);
        p.b = uint8_t(p.b * 255u / p.a);
      }
      const Color col{p.r / 255.0f, p.g / 255.0f, p.b / 255.0f, p.a / 255.0f,
                      ColorSpace::linear_rgb};
      for (size_t i = 0; i < n; ++i) c.set(i, col);
      break;
    }
    case Source::Kind::color: {
      const Color col = colorFromValue(source.color).toLinearRgb();
      for (size_t i = 0; i < n; ++i) c.set(i, col);
      break;
    }
    case Source::Kind::gradient:
      if (source.gradient) c = source.gradient->shade(x, y, n);
      break;
  }
  if (kind == DitherKind::none) return c;

  // The noise spans about one step of the target, 1/3 at 2 bits and 1/255 at 8.
  const unsigned bits = scale & 15;
  // A depth of 0 bits has no steps to spread noise over; it is treated like one bit.
  const float unit = bits <= 1 ? 1.0f : 1.0f / float((1u << bits) - 1);
  for (size_t i = 0; i < n; ++i) {
    // Unsigned addition wraps where signed addition could overflow.
    const int32_t X = int32_t(uint32_t(x) + uint32_t(i));
    float noise;
    if (kind == DitherKind::ordered) {
      noise = float(bayer(X, y)) / 64.0f - 0.4921875f;
    } else {
      // The masks repeat the 64 × 64 table in both directions, also for negative positions: x = −1
      // reads column 63.
      const uint16_t v = kBlueNoise[64 * (uint32_t(X) & 63) + (uint32_t(y) & 63)];
      noise = float(v) / 4096.0f - 0.4998779296875f;
    }
    noise *= unit;
    c.c0[i] = std::clamp(c.c0[i] + noise, 0.0f, 1.0f);
    c.c1[i] = std::clamp(c.c1[i] + noise, 0.0f, 1.0f);
    c.c2[i] = std::clamp(c.c2[i] + noise, 0.0f, 1.0f);
    c.alpha[i] = std::clamp(c.alpha[i] + noise, 0.0f, 1.0f);
  }
  return c;
}

}  // namespace corvath::raster
