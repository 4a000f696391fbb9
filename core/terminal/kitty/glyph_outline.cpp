#include "core/terminal/kitty/glyph_outline.h"

#include <array>
#include <limits>
#include <memory>
#include <new>

namespace corvath {
namespace {

// Big-endian fields read in order; a field past the end is a failed read and moves nothing.
class Reader {
 public:
  explicit Reader(std::span<const uint8_t> data) : data_(data) {}

  size_t left() const { return data_.size() - pos_; }
  bool u8(uint8_t& v) {
    if (left() < 1) return false;
    v = data_[pos_++];
    return true;
  }
  bool u16(uint16_t& v) {
    if (left() < 2) return false;
    v = static_cast<uint16_t>(data_[pos_] << 8 | data_[pos_ + 1]);
    pos_ += 2;
    return true;
  }
  void skip(size_t n) { pos_ += n; }

 private:
  std::span<const uint8_t> data_;
  size_t pos_ = 0;
};

constexpr uint8_t kOnCurve = 0x01;
constexpr uint8_t kXShort = 0x02;
constexpr uint8_t kYShort = 0x04;
constexpr uint8_t kRepeat = 0x08;
constexpr uint8_t kXSame = 0x10;
constexpr uint8_t kYSame = 0x20;

// One axis of deltas: `short_bit` says one byte, `same_bit` gives the byte's sign (set: positive)
// or, without `short_bit`, that the coordinate repeats. The running sum is kept in 64 bits and
// must stay a 32-bit value.
bool readAxis(Reader& r, std::span<const uint8_t> flags, uint8_t short_bit, uint8_t same_bit,
              std::vector<OutlinePoint>& points, bool is_x) {
  int64_t at = 0;
  for (size_t i = 0; i < flags.size(); ++i) {
    const uint8_t f = flags[i];
    int64_t delta = 0;
    if (f & short_bit) {
      uint8_t b = 0;
      if (!r.u8(b)) return false;
      delta = (f & same_bit) ? b : -int64_t{b};
    } else if (!(f & same_bit)) {
      uint16_t w = 0;
      if (!r.u16(w)) return false;
      delta = static_cast<int16_t>(w);
    }
    at += delta;
    if (at < std::numeric_limits<int32_t>::min() || at > std::numeric_limits<int32_t>::max())
      return false;
    (is_x ? points[i].x : points[i].y) = static_cast<int32_t>(at);
  }
  return true;
}

GlyphError decodeContours(Reader& r, uint16_t contours, GlyphOutline& out) {
  try {
    out.contour_ends.resize(contours);
  } catch (const std::bad_alloc&) {
    return GlyphError::OutOfMemory;
  }
  for (uint16_t i = 0; i < contours; ++i) {
    uint16_t end = 0;
    if (!r.u16(end)) return GlyphError::MalformedPayload;
    if (i > 0 && end <= out.contour_ends[i - 1]) return GlyphError::MalformedPayload;
    out.contour_ends[i] = end;
  }
  const size_t count = size_t{out.contour_ends.back()} + 1;

  uint16_t instructions = 0;
  if (!r.u16(instructions)) return GlyphError::MalformedPayload;
  if (instructions != 0) return GlyphError::HintingUnsupported;
  if (count > kMaxOutlinePoints) return GlyphError::PayloadTooLarge;

  std::array<uint8_t, kOutlineFlagScratch> stack_flags;
  std::unique_ptr<uint8_t[]> heap_flags;
  uint8_t* flags = stack_flags.data();
  try {
    out.points.resize(count);
    if (count > stack_flags.size()) {
      heap_flags.reset(new uint8_t[count]);
      flags = heap_flags.get();
    }
  } catch (const std::bad_alloc&) {
    return GlyphError::OutOfMemory;
  }

  for (size_t i = 0; i < count;) {
    uint8_t f = 0;
    if (!r.u8(f)) return GlyphError::MalformedPayload;
    flags[i++] = f;
    if (f & kRepeat) {
      uint8_t n = 0;
      if (!r.u8(n)) return GlyphError::MalformedPayload;
      if (n > count - i) return GlyphError::MalformedPayload;
      for (; n > 0; --n) flags[i++] = f;
    }
  }
  const std::span<const uint8_t> all(flags, count);
  if (!readAxis(r, all, kXShort, kXSame, out.points, true)) return GlyphError::MalformedPayload;
  if (!readAxis(r, all, kYShort, kYSame, out.points, false)) return GlyphError::MalformedPayload;
  for (size_t i = 0; i < count; ++i) out.points[i].on_curve = (flags[i] & kOnCurve) != 0;
  return GlyphError::none;
}

}  // namespace

std::string_view errorName(GlyphError e) {
  switch (e) {
    case GlyphError::none: return "none";
    case GlyphError::MalformedPayload: return "MalformedPayload";
    case GlyphError::CompositeUnsupported: return "CompositeUnsupported";
    case GlyphError::HintingUnsupported: return "HintingUnsupported";
    case GlyphError::PayloadTooLarge: return "PayloadTooLarge";
    case GlyphError::OutOfMemory: return "OutOfMemory";
    case GlyphError::InvalidOptions: return "InvalidOptions";
    case GlyphError::UnsupportedFormat: return "UnsupportedFormat";
    case GlyphError::OutOfNamespace: return "OutOfNamespace";
    case GlyphError::InvalidFormat: return "InvalidFormat";
  }
  return "unknown";
}

GlyphError decodeGlyfOutline(std::span<const uint8_t> data, GlyphOutline& out) {
  out = GlyphOutline{};
  Reader r(data);
  uint16_t contours = 0;
  if (r.left() < 10 || !r.u16(contours)) return GlyphError::MalformedPayload;
  if (static_cast<int16_t>(contours) < 0) return GlyphError::CompositeUnsupported;
  r.skip(8);  // the bounding box, which the points give again
  if (contours == 0) {
    uint16_t instructions = 0;
    if (r.u16(instructions) && instructions != 0) return GlyphError::HintingUnsupported;
    return GlyphError::none;
  }
  const GlyphError e = decodeContours(r, contours, out);
  if (e != GlyphError::none) out = GlyphOutline{};
  return e;
}

}  // namespace corvath
