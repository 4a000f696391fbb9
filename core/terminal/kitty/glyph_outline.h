#pragma once
// Outlines of glyphs that programs register for private-use code points: one TrueType simple
// glyph record (the body of a "glyf" table entry) read into contour ends and absolute points.
//
// The record comes from the program in the pane, so every field is read against the end of the
// payload, the point count is capped, and only simple glyphs without instructions are accepted.
// Pure functions; no shared state.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace corvath {

// Every way a glyph-protocol command can fail; the outline decoder gives the first six.
enum class GlyphError : uint8_t {
  none,
  MalformedPayload,
  CompositeUnsupported,
  HintingUnsupported,
  PayloadTooLarge,
  OutOfMemory,
  InvalidOptions,
  UnsupportedFormat,
  OutOfNamespace,
  InvalidFormat,
};

std::string_view errorName(GlyphError e);

struct OutlinePoint {
  int32_t x = 0;
  int32_t y = 0;
  bool on_curve = false;
  bool operator==(const OutlinePoint&) const = default;
};

struct GlyphOutline {
  std::vector<uint16_t> contour_ends;  // strictly increasing; empty for an empty glyph
  std::vector<OutlinePoint> points;    // last contour end + 1 of them

  // Bytes the two arrays hold.
  size_t byteSize() const {
    return contour_ends.size() * sizeof(uint16_t) + points.size() * sizeof(OutlinePoint);
  }
};

// At most 5461 points: at 12 bytes a point the point array of one outline stays under 64 KiB,
// the size of the largest payload it can come from.
inline constexpr size_t kMaxOutlinePoints = 5461;
// Flags of up to this many points are kept on the stack while decoding.
inline constexpr size_t kOutlineFlagScratch = 4096;

// Reads one simple glyph record. On failure `out` is left empty.
[[nodiscard]] GlyphError decodeGlyfOutline(std::span<const uint8_t> data, GlyphOutline& out);

}  // namespace corvath
