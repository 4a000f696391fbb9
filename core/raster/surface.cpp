/*
 * Allocates the pixel buffer, fills and reads it, and converts runs of elements to and from
 * 16-lane channel vectors. Positions are computed as one element index, y * width + x, and only
 * then turned into a byte address, plus a bit position for the packed formats. A caller takes a
 * checked run from the surface and passes it to the vector loads and stores, which do no range
 * checks of their own.
 */
#include "core/raster/surface.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace corvath::raster {
namespace {

// The largest surface made: 2^28 pixels (1 GiB of rgba, a 16384 × 16384 image). Glyph canvases
// and overlays are far smaller; a request beyond it fails as memory that cannot be had instead of
// committing gigabytes.
constexpr size_t kMaxSurfacePixels = size_t(1) << 28;

// Packed formats also get 1 here, which is not their real size, so callers branch on isPacked
// before relying on the result.
size_t elementBytes(Format f) { return isWord(f) ? 4 : f == Format::rgb565 ? 2 : 1; }

// Building the word from single bytes makes the value independent of the machine's byte order and
// of alignment: bytes 01 02 03 04 always load as 0x04030201.
uint32_t loadWord(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
void storeWord(uint8_t* p, uint32_t v) {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
  p[2] = uint8_t(v >> 16);
  p[3] = uint8_t(v >> 24);
}

// Value of a packed element repeated across a whole byte.
uint8_t repeatedByte(Format f, uint32_t v) {
  // The multipliers copy the element into each slot of the byte: alpha4 value 0xA gives 0xAA, and
  // alpha2 value 2 gives 2 * 0x55 = 0xAA.
  switch (f) {
    case Format::alpha4: return uint8_t((v & 15) * 0x11);
    case Format::alpha2: return uint8_t((v & 3) * 0x55);
    default: return (v & 1) ? 0xFF : 0x00;
  }
}

// Elements fill a byte from its low bits upwards. Element 6 in alpha2 lies in byte 1 at shift 4,
// so only bits 4 and 5 change and its neighbours in the byte are written back as they were.
void writePacked(uint8_t* base, Format f, size_t element, uint32_t v) {
  const unsigned per = elementsPerByte(f);
  const unsigned bits = bitsPerElement(f);
  const unsigned mask = (1u << bits) - 1;
  uint8_t& byte = base[element / per];
  const unsigned shift = unsigned(element % per) * bits;
  byte = uint8_t((byte & ~(mask << shift)) | ((v & mask) << shift));
}

uint32_t readPacked(const uint8_t* base, Format f, size_t element) {
  const unsigned per = elementsPerByte(f);
  const unsigned bits = bitsPerElement(f);
  return (base[element / per] >> (unsigned(element % per) * bits)) & ((1u << bits) - 1);
}

}  // namespace

// The index is not checked and must be below len. Only the packed formats use offset, since ptr
// cannot point inside a byte.
uint32_t Stride::get(size_t i) const noexcept {
  switch (format) {
    case Format::bgra:
    case Format::bgr:
    case Format::rgb:
    case Format::rgba: return loadWord(ptr + 4 * i);
    case Format::rgb565: return uint32_t(ptr[2 * i]) | uint32_t(ptr[2 * i + 1]) << 8;
    case Format::alpha8: return ptr[i];
    default: return readPacked(ptr, format, offset + i);
  }
}

void Stride::set(size_t i, uint32_t value) const noexcept {
  switch (format) {
    case Format::bgra:
    case Format::bgr:
    case Format::rgb:
    case Format::rgba: storeWord(ptr + 4 * i, value); break;
    case Format::rgb565:
      ptr[2 * i] = uint8_t(value);
      ptr[2 * i + 1] = uint8_t(value >> 8);
      break;
    case Format::alpha8: ptr[i] = uint8_t(value); break;
    default: writePacked(ptr, format, offset + i, value); break;
  }
}

// All checks and the allocation come before the first write to out, so a failed call leaves the
// previous surface intact. A successful one frees the old buffer, and strides taken from it become
// invalid.
Error RasterSurface::init(Pixel initial, int32_t width, int32_t height, RasterSurface& out) {
  if (width < 1) return Error::InvalidWidth;
  if (height < 1) return Error::InvalidHeight;
  const Format f = initial.format;
  const size_t n = size_t(width) * size_t(height);
  if (n > kMaxSurfacePixels) return Error::OutOfMemory;
  size_t len = n;
  size_t bytes = n * elementBytes(f);
  if (isPacked(f)) {
    // Rounds the total bit count up to whole bytes, not each row: a 5 by 5 alpha1 surface has 25
    // bits and takes 4 bytes.
    len = bytes = (n * bitsPerElement(f) + 7) / 8;
  }
  // The bytes start out uninitialised; the fill below sets them all, including spare bits after
  // the last packed element.
  std::unique_ptr<uint8_t[]> buf(new (std::nothrow) uint8_t[bytes]);
  if (!buf) return Error::OutOfMemory;
  out.buf_ = std::move(buf);
  out.len_ = len;
  out.bytes_ = bytes;
  out.width_ = width;
  out.height_ = height;
  out.format_ = f;
  const uint32_t v = initial.value;
  if (isPacked(f)) {
    std::memset(out.buf_.get(), repeatedByte(f, v), bytes);
  } else if (f == Format::alpha8) {
    std::memset(out.buf_.get(), int(v & 255), bytes);
  } else {
    Stride all{out.buf_.get(), n, bytes, 0, f};
    for (size_t i = 0; i < n; ++i) all.set(i, v);
  }
  return Error::None;
}

// With width and height at 0, locate and at reject every position, so later calls never reach the
// missing buffer.
void RasterSurface::deinit() noexcept {
  buf_.reset();
  len_ = bytes_ = 0;
  width_ = height_ = 0;
}

bool RasterSurface::locate(int32_t x, int32_t y, size_t& len, size_t& index) const noexcept {
  if (x < 0 || y < 0 || x >= width_ || y >= height_) return false;
  index = size_t(y) * size_t(width_) + size_t(x);
  // Callers keep runs inside their row; cutting at the buffer's end only guards the memory.
  const size_t total = size_t(width_) * size_t(height_);
  // On an 8 by 4 surface, a run of 5 from (6, 3) starts at index 30 and is cut to 2. In earlier
  // rows a run that is too long would carry on into the next row.
  if (len > total - index) len = total - index;
  return true;
}

Stride RasterSurface::getStride(int32_t x, int32_t y, size_t len) noexcept {
  size_t i = 0;
  if (!locate(x, y, len, i) || len == 0) return {};
  Stride s;
  s.format = format_;
  s.len = len;
  if (isPacked(format_)) {
    const unsigned per = elementsPerByte(format_);
    s.ptr = buf_.get() + i / per;
    s.offset = uint8_t(i % per);
    // The bits in front of the first element count too: in alpha2, offset 3 and length 6 reach 18
    // bits, so the run spans 3 bytes.
    s.bytes = ((s.offset + len) * bitsPerElement(format_) + 7) / 8;
  } else {
    const size_t eb = elementBytes(format_);
    s.ptr = buf_.get() + i * eb;
    s.bytes = len * eb;
  }
  return s;
}

// Overwrites elements without blending; the pixel is first converted to the surface's own format.
void RasterSurface::paintStride(int32_t x, int32_t y, size_t len, Pixel pixel) noexcept {
  size_t i = 0;
  if (!locate(x, y, len, i) || len == 0) return;
  const uint32_t v = pixel.elementFor(format_);
  uint8_t* base = buf_.get();
  if (format_ == Format::alpha8) {
    std::memset(base + i, int(v & 255), len);
    return;
  }
  if (!isPacked(format_)) {
    Stride s{base + i * elementBytes(format_), len, len * elementBytes(format_), 0, format_};
    for (size_t k = 0; k < len; ++k) s.set(k, v);
    return;
  }
  const unsigned per = elementsPerByte(format_);
  const size_t start = i / per;
  // This is the byte in which the run stops, so it is not completely covered. In alpha1, a run of
  // 14 from element 5 has start 0 and end 2: elements 5 to 7 are written singly, byte 1 as a
  // block, and 16 to 18 singly.
  const size_t end = (i + len) / per;
  if (end < start) fatal("invalid range for paint (start > end). this is a bug, please report it");
  if (start == end) {
    for (size_t k = 0; k < len; ++k) writePacked(base, format_, i + k, v);
    return;
  }
  // Partial bytes at both ends bit by bit, the whole bytes between with one block fill.
  size_t k = i;
  for (; k % per != 0; ++k) writePacked(base, format_, k, v);
  const size_t firstWhole = k / per;
  // The block can be empty: 5 elements from element 5 in alpha1 give end 1 and firstWhole 1,
  // leaving just the two partial bytes.
  if (end > firstWhole) std::memset(base + firstWhole, repeatedByte(format_, v), end - firstWhole);
  for (k = end * per; k < i + len; ++k) writePacked(base, format_, k, v);
}

uint32_t RasterSurface::at(int32_t x, int32_t y) const noexcept {
  if (x < 0 || y < 0 || x >= width_ || y >= height_) return 0;
  const size_t i = size_t(y) * size_t(width_) + size_t(x);
  if (isPacked(format_)) return readPacked(buf_.get(), format_, i);
  // Stride holds a mutable pointer, hence the const_cast, but only get is called on it.
  Stride s{const_cast<uint8_t*>(buf_.get()), 1, 0, 0, format_};
  s.ptr += i * elementBytes(format_);
  return s.get(0);
}

Rgba8 RasterSurface::rgbaAt(int32_t x, int32_t y) const noexcept {
  return Pixel{at(x, y), format_}.channels();
}

namespace {

void loadLane(PixelVector& v, size_t lane, Format f, uint32_t e) {
  Rgba8 c = Pixel{e, f}.channels();
  v.r[lane] = c.r;
  v.g[lane] = c.g;
  v.b[lane] = c.b;
  v.a[lane] = c.a;
}

// Narrow formats drop the low bits instead of rounding, so alpha1 is set from 128 upwards. Lanes
// must already be within 0 to 255, because the mask would turn 256 into 0.
uint32_t laneElement(const PixelVector& v, size_t lane, Format f) {
  const uint32_t r = v.r[lane] & 255, g = v.g[lane] & 255, b = v.b[lane] & 255,
                 a = v.a[lane] & 255;
  switch (f) {
    case Format::bgra: return b | g << 8 | r << 16 | a << 24;
    case Format::rgba: return r | g << 8 | b << 16 | a << 24;
    case Format::bgr: return b | g << 8 | r << 16;
    case Format::rgb: return r | g << 8 | b << 16;
    case Format::rgb565: return (r >> 3) | (g >> 2) << 5 | (b >> 3) << 11;
    case Format::alpha8: return a;
    case Format::alpha4: return a >> 4;
    case Format::alpha2: return a >> 6;
    case Format::alpha1: return a >> 7;
  }
  return 0;
}

}  // namespace

namespace {

// Lanes 0..n-1 from elements pos.., with the format chosen once for the block.
PixelVector loadLanes(const Stride& s, size_t pos, size_t n) {
  // The lanes start at zero, so those from n upwards stay zero, as do the colour channels of an
  // alpha8 run.
  PixelVector v;
  n = std::min(n, kLanes);
  switch (s.format) {
    case Format::rgba:
    case Format::rgb:
    case Format::bgra:
    case Format::bgr: {
      const bool rgbOrder = s.format == Format::rgba || s.format == Format::rgb;
      const bool hasAlpha = s.format == Format::rgba || s.format == Format::bgra;
      const uint8_t* p = s.ptr + 4 * pos;
      for (size_t i = 0; i < n; ++i, p += 4) {
        v.r[i] = rgbOrder ? p[0] : p[2];
        v.g[i] = p[1];
        v.b[i] = rgbOrder ? p[2] : p[0];
        // Formats without alpha load as opaque, whatever their fourth byte holds.
        v.a[i] = hasAlpha ? p[3] : 255;
      }
      return v;
    }
    case Format::alpha8: {
      const uint8_t* p = s.ptr + pos;
      for (size_t i = 0; i < n; ++i) v.a[i] = p[i];
      return v;
    }
    default:
      for (size_t i = 0; i < n; ++i) loadLane(v, i, s.format, s.get(pos + i));
      return v;
  }
}

}  // namespace

PixelVector PixelVector::load(const Stride& s, size_t pos) noexcept {
  return loadLanes(s, pos, kLanes);
}

PixelVector PixelVector::loadPartial(const Stride& s, size_t pos, size_t n) noexcept {
  return loadLanes(s, pos, n);
}

// Writes all 16 lanes, so the run needs 16 elements from pos; a shorter tail goes through
// storePartial.
void PixelVector::store(const Stride& s, size_t pos) const noexcept {
  for (size_t i = 0; i < kLanes; ++i) s.set(pos + i, laneElement(*this, i, s.format));
}

void PixelVector::storePartial(const Stride& s, size_t offset, size_t count) const noexcept {
  for (size_t i = 0; i < count && i < kLanes; ++i)
    s.set(offset + i, laneElement(*this, i, s.format));
}

}  // namespace corvath::raster
