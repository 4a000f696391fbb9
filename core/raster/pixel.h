#pragma once
// Pixel formats of the rasteriser and the tagged single-pixel value with its conversions.
//
// Colour is premultiplied everywhere. A 32-bit format's name lists its channels from the lowest
// byte up: `rgba` is the bytes R, G, B, A in memory. Formats without alpha count as opaque; the
// alpha-only formats have no colour.

#include <cstdint>

namespace corvath::raster {

enum class Format : uint8_t {
  bgra = 0,
  bgr = 1,
  rgb = 2,
  rgba = 3,
  rgb565 = 4,
  alpha8 = 5,
  alpha4 = 6,
  alpha2 = 7,
  alpha1 = 8,
};

inline constexpr bool isPacked(Format f) { return f >= Format::alpha4; }
inline constexpr bool isWord(Format f) { return f <= Format::rgba; }
// Elements per byte of a packed format (1 for the others).
inline constexpr unsigned elementsPerByte(Format f) {
  return f == Format::alpha4 ? 2 : f == Format::alpha2 ? 4 : f == Format::alpha1 ? 8 : 1;
}
inline constexpr unsigned bitsPerElement(Format f) { return 8 / elementsPerByte(f); }

// Four premultiplied bytes in the channel order red, green, blue, alpha.
struct Rgba8 {
  uint8_t r = 0, g = 0, b = 0, a = 0;
  bool operator==(const Rgba8&) const = default;
};

// One pixel value tagged with its format. The payload holds the element value: the 32-bit word,
// the 16-bit word in the low half, or an alpha value in the low bits.
struct Pixel {
  uint32_t value = 0;
  Format format = Format::rgba;

  bool operator==(const Pixel&) const = default;

  static constexpr Pixel rgba(uint8_t r, uint8_t g, uint8_t b, uint8_t a) {
    return {uint32_t(r) | uint32_t(g) << 8 | uint32_t(b) << 16 | uint32_t(a) << 24, Format::rgba};
  }
  static constexpr Pixel bgra(uint8_t r, uint8_t g, uint8_t b, uint8_t a) {
    return {uint32_t(b) | uint32_t(g) << 8 | uint32_t(r) << 16 | uint32_t(a) << 24, Format::bgra};
  }
  static constexpr Pixel rgb(uint8_t r, uint8_t g, uint8_t b) {
    return {uint32_t(r) | uint32_t(g) << 8 | uint32_t(b) << 16, Format::rgb};
  }
  static constexpr Pixel bgr(uint8_t r, uint8_t g, uint8_t b) {
    return {uint32_t(b) | uint32_t(g) << 8 | uint32_t(r) << 16, Format::bgr};
  }
  static constexpr Pixel rgb565(uint16_t v) { return {v, Format::rgb565}; }
  static constexpr Pixel alpha8(uint8_t v) { return {v, Format::alpha8}; }
  static constexpr Pixel alpha4(uint8_t v) { return {uint32_t(v & 15), Format::alpha4}; }
  static constexpr Pixel alpha2(uint8_t v) { return {uint32_t(v & 3), Format::alpha2}; }
  static constexpr Pixel alpha1(uint8_t v) { return {uint32_t(v & 1), Format::alpha1}; }

  [[nodiscard]] uint32_t toBgra() const noexcept;
  [[nodiscard]] uint32_t toBgr() const noexcept;
  [[nodiscard]] uint32_t toRgb() const noexcept;
  [[nodiscard]] uint32_t toRgba() const noexcept;
  [[nodiscard]] uint16_t toRgb565() const noexcept;
  [[nodiscard]] uint8_t alpha8() const noexcept;
  // The alpha reduced to 4, 2 or 1 bits: the value a packed surface stores for this pixel.
  [[nodiscard]] uint8_t alpha4() const noexcept;
  [[nodiscard]] uint8_t alpha2() const noexcept;
  [[nodiscard]] uint8_t alpha1() const noexcept;

  // The rgba form split into its four bytes.
  [[nodiscard]] Rgba8 channels() const noexcept;
  // Opaque in the sense of the solid fast paths: full alpha in the pixel's own width.
  [[nodiscard]] bool isOpaque() const noexcept;
  // The element value this pixel is written as into a surface of the given format.
  [[nodiscard]] uint32_t elementFor(Format target) const noexcept;
};

// Expansion of narrow channels to 8 bits.
inline constexpr uint8_t expand5(uint32_t v) { return uint8_t((v << 3) | (v >> 2)); }
inline constexpr uint8_t expand6(uint32_t v) { return uint8_t((v << 2) | (v >> 4)); }
inline constexpr uint8_t expandAlpha(Format f, uint32_t v) {
  switch (f) {
    case Format::alpha4: return uint8_t((v & 15) * 17);
    case Format::alpha2: return uint8_t((v & 3) * 85);
    case Format::alpha1: return (v & 1) ? 255 : 0;
    default: return uint8_t(v);
  }
}

}  // namespace corvath::raster
