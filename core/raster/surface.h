#pragma once
// Raster surfaces: one buffer of pixels in one of the nine formats, rows without gaps (also in the
// packed alpha formats, where a row may start in the middle of a byte), and the views the
// compositor works through: a `Stride` (a run of pixels of one row) and 16-lane pixel vectors.
//
// A surface is used by one thread at a time. Strides are valid while their surface's buffer lives.

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "core/raster/error.h"
#include "core/raster/pixel.h"

namespace corvath::raster {

inline constexpr size_t kLanes = 16;

// The float form of a pixel vector: premultiplied values in [0, 1].
struct FloatVector {
  std::array<float, kLanes> r{}, g{}, b{}, a{};
};

// A run of consecutive pixels of one surface row. For the packed formats `ptr` is the byte that
// holds the first element and `offset` the element's position inside it.
struct Stride {
  uint8_t* ptr = nullptr;
  size_t len = 0;    // elements
  size_t bytes = 0;  // bytes spanned by the elements
  uint8_t offset = 0;
  Format format = Format::rgba;

  [[nodiscard]] bool empty() const noexcept { return len == 0; }
  // Element i of the run as its stored value.
  [[nodiscard]] uint32_t get(size_t i) const noexcept;
  void set(size_t i, uint32_t value) const noexcept;
};

// 16 premultiplied pixels, one channel array each, 0-255 in 16-bit lanes. Lane i is element
// pos + i of the stride it was loaded from.
struct PixelVector {
  std::array<uint16_t, kLanes> r{}, g{}, b{}, a{};
  bool operator==(const PixelVector&) const = default;

  [[nodiscard]] static PixelVector load(const Stride& s, size_t pos) noexcept;
  // The first n lanes (1..15); the others are zero and never stored back.
  [[nodiscard]] static PixelVector loadPartial(const Stride& s, size_t pos, size_t n) noexcept;
  void store(const Stride& s, size_t pos) const noexcept;
  // Lanes 0..count-1 to elements offset..offset+count-1; neighbours in shared bytes keep their bits.
  void storePartial(const Stride& s, size_t offset, size_t count) const noexcept;
};

class RasterSurface {
 public:
  RasterSurface() = default;
  RasterSurface(RasterSurface&&) noexcept = default;
  RasterSurface& operator=(RasterSurface&&) noexcept = default;
  RasterSurface(const RasterSurface&) = delete;
  RasterSurface& operator=(const RasterSurface&) = delete;
  ~RasterSurface() = default;

  // A surface of the initial pixel's format with every element set to that pixel.
  [[nodiscard]] static Error init(Pixel initial, int32_t width, int32_t height,
                                  RasterSurface& out);
  // Frees the buffer; the surface is then empty (width and height 0).
  void deinit() noexcept;

  [[nodiscard]] int32_t width() const noexcept { return width_; }
  [[nodiscard]] int32_t height() const noexcept { return height_; }
  [[nodiscard]] Format format() const noexcept { return format_; }
  // Length of the buffer in elements (words for the 32- and 16-bit formats, bytes otherwise).
  [[nodiscard]] size_t bufLen() const noexcept { return len_; }
  [[nodiscard]] size_t byteSize() const noexcept { return bytes_; }
  [[nodiscard]] uint8_t* bytes() noexcept { return buf_.get(); }
  [[nodiscard]] const uint8_t* bytes() const noexcept { return buf_.get(); }

  [[nodiscard]] Stride getStride(int32_t x, int32_t y, size_t len) noexcept;
  void paintStride(int32_t x, int32_t y, size_t len, Pixel pixel) noexcept;

  // The element at (x, y) as stored (tests and whole-surface readers); 0 outside the surface.
  [[nodiscard]] uint32_t at(int32_t x, int32_t y) const noexcept;
  // The element at (x, y) as an rgba pixel (byte order R, G, B, A).
  [[nodiscard]] Rgba8 rgbaAt(int32_t x, int32_t y) const noexcept;

 private:
  // Element index of (x, y), or false when the start lies outside the surface. `len` is cut so
  // that the run never leaves the buffer.
  bool locate(int32_t x, int32_t y, size_t& len, size_t& index) const noexcept;

  std::unique_ptr<uint8_t[]> buf_;
  size_t len_ = 0;
  size_t bytes_ = 0;
  int32_t width_ = 0;
  int32_t height_ = 0;
  Format format_ = Format::rgba;
};

}  // namespace corvath::raster
