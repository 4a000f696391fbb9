/*
 * Converts one tagged pixel into the element value of another format. Conversions between colour
 * formats go through channels(), which widens the source to 8-bit red, green, blue and alpha, and
 * then pack the bytes in the target's order. Reductions among the narrow alpha formats work on the
 * stored bits directly. elementFor picks the conversion for a target surface; nothing here changes
 * the pixel.
 */
#include "core/raster/pixel.h"

namespace corvath::raster {
namespace {

// b0 lands in the lowest byte whatever the machine's byte order. Widening before the shift keeps a
// high b3 from overflowing a signed int.
uint32_t pack(uint8_t b0, uint8_t b1, uint8_t b2, uint8_t b3) {
  return uint32_t(b0) | uint32_t(b1) << 8 | uint32_t(b2) << 16 | uint32_t(b3) << 24;
}

// k must be 0 to 3, as a shift by 32 would be undefined; the cast drops the bytes above.
uint8_t byteOf(uint32_t v, int k) { return uint8_t(v >> (8 * k)); }

}  // namespace

Rgba8 Pixel::channels() const noexcept {
  switch (format) {
    case Format::bgra:
      return {byteOf(value, 2), byteOf(value, 1), byteOf(value, 0), byteOf(value, 3)};
    case Format::rgba:
      return {byteOf(value, 0), byteOf(value, 1), byteOf(value, 2), byteOf(value, 3)};
    case Format::bgr: return {byteOf(value, 2), byteOf(value, 1), byteOf(value, 0), 255};
    case Format::rgb: return {byteOf(value, 0), byteOf(value, 1), byteOf(value, 2), 255};
    case Format::rgb565:
      // Red sits in the low five bits and blue in the top five. The expansion repeats the high
      // bits, so 31 becomes 255 and 16 becomes 132.
      return {expand5(value & 31), expand6((value >> 5) & 63), expand5((value >> 11) & 31), 255};
    case Format::alpha8:
    case Format::alpha4:
    case Format::alpha2:
    case Format::alpha1: return {0, 0, 0, expandAlpha(format, value)};
  }
  // Reached only when format holds no listed value; the result is transparent black.
  return {};
}

uint32_t Pixel::toRgba() const noexcept {
  Rgba8 c = channels();
  return pack(c.r, c.g, c.b, c.a);
}

uint32_t Pixel::toBgra() const noexcept {
  Rgba8 c = channels();
  return pack(c.b, c.g, c.r, c.a);
}

uint32_t Pixel::toRgb() const noexcept {
  if (format == Format::rgb) return value;
  // Relies on the alpha-only formats coming last in the enum. They have no colour, so the result
  // is black.
  if (format >= Format::alpha8) return 0;
  Rgba8 c = channels();
  // Alpha is dropped without dividing it out: a premultiplied red of 50 at alpha 100 stays 50.
  return pack(c.r, c.g, c.b, 0);
}

uint32_t Pixel::toBgr() const noexcept {
  if (format == Format::bgr) return value;
  if (format >= Format::alpha8) return 0;
  Rgba8 c = channels();
  return pack(c.b, c.g, c.r, 0);
}

uint16_t Pixel::toRgb565() const noexcept {
  if (format == Format::rgb565) return uint16_t(value);
  if (format >= Format::alpha8) return 0;
  Rgba8 c = channels();
  // The low bits are cut, not rounded: (255, 128, 0) gives 31 | 32 << 5 = 1055.
  return uint16_t((c.r >> 3) | (c.g >> 2) << 5 | (c.b >> 3) << 11);
}

uint8_t Pixel::alpha8() const noexcept { return channels().a; }

uint8_t Pixel::alpha4() const noexcept {
  switch (format) {
    case Format::alpha4: return uint8_t(value & 15);
    // Multiplying by 5 repeats the two bits, so 3 becomes 15 and 2 becomes 10; full alpha stays
    // full.
    case Format::alpha2: return uint8_t((value & 3) * 5);
    case Format::alpha1: return (value & 1) ? 15 : 0;
    default: return uint8_t(alpha8() >> 4);
  }
}

uint8_t Pixel::alpha2() const noexcept {
  switch (format) {
    case Format::alpha4: return uint8_t((value & 15) >> 2);
    case Format::alpha2: return uint8_t(value & 3);
    case Format::alpha1: return (value & 1) ? 3 : 0;
    default: return uint8_t(alpha8() >> 6);
  }
}

uint8_t Pixel::alpha1() const noexcept {
  switch (format) {
    case Format::alpha4: return uint8_t((value & 15) >> 3);
    case Format::alpha2: return uint8_t((value & 3) >> 1);
    case Format::alpha1: return uint8_t(value & 1);
    // The top bit decides, so 128 gives 1 and 127 gives 0. Colour formats without alpha count as
    // 255 and give 1.
    default: return uint8_t(alpha8() >> 7);
  }
}

bool Pixel::isOpaque() const noexcept {
  switch (format) {
    case Format::bgra:
    case Format::rgba: return byteOf(value, 3) == 255;
    case Format::bgr:
    case Format::rgb:
    case Format::rgb565: return true;
    // The masks ignore bits above the element's width, so only the alpha itself is compared with
    // its maximum.
    case Format::alpha8: return (value & 255) == 255;
    case Format::alpha4: return (value & 15) == 15;
    case Format::alpha2: return (value & 3) == 3;
    case Format::alpha1: return (value & 1) == 1;
  }
  return false;
}

// Narrow results are widened with zero upper bits, and an unlisted target gives 0.
uint32_t Pixel::elementFor(Format target) const noexcept {
  switch (target) {
    case Format::bgra: return toBgra();
    case Format::bgr: return toBgr();
    case Format::rgb: return toRgb();
    case Format::rgba: return toRgba();
    case Format::rgb565: return toRgb565();
    case Format::alpha8: return alpha8();
    case Format::alpha4: return alpha4();
    case Format::alpha2: return alpha2();
    case Format::alpha1: return alpha1();
  }
  return 0;
}

}  // namespace corvath::raster
