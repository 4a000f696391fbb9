#pragma once
// The glyphs that programs registered for private-use code points on one terminal: each code
// point's outline and the parameters it was registered with, kept in the order of their last
// registration with a hash index over the code points.
//
// A field of `Terminal`, shared by its two screens and used under the terminal mutex. The store
// only answers queries; a change reaches the renderer as the terminal's glyphs-changed flag.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "core/terminal/kitty/glyph_outline.h"

namespace corvath {

enum class GlyphSizeMode : uint8_t { height, advance, contain, cover, stretch };
enum class GlyphAlignH : uint8_t { start, center, end };
enum class GlyphAlignV : uint8_t { start, center, end, baseline };

struct RegisteredGlyph {
  uint32_t codepoint = 0;
  GlyphOutline outline;
  uint32_t upm = 1000;
  uint32_t aw = 1000;
  uint32_t lh = 1000;
  uint8_t width = 1;
  GlyphSizeMode size = GlyphSizeMode::height;
  GlyphAlignH align_h = GlyphAlignH::center;
  GlyphAlignV align_v = GlyphAlignV::center;
  // p1..p4, each 0 to 1, with p1 + p3 < 1 and p2 + p4 < 1, or all 0.
  double pad[4] = {0, 0, 0, 0};

  // What the glyph counts against the store's limit: its record, its index slots and its outline.
  size_t cost() const;
};

class GlyphStore {
 public:
  // 16 MiB of glyphs per terminal. A program may register every private-use code point (about
  // 137,000), each with an outline of up to 64 KiB: gigabytes, unless capped. This leaves room for
  // a few hundred of the largest outlines or about a hundred thousand small ones.
  static constexpr size_t kDefaultByteLimit = size_t{16} << 20;

  GlyphStore() = default;
  explicit GlyphStore(size_t byte_limit) : byte_limit_(byte_limit) {}

  bool contains(uint32_t cp) const { return find(cp) != kNone; }
  const RegisteredGlyph* get(uint32_t cp) const;
  // Stores `glyph` under its code point, after every other glyph; a glyph already registered for
  // it is dropped first. When there is no room (the byte limit or memory), a replacement still
  // succeeds in the place the old glyph frees, and a new code point fails with OutOfMemory,
  // leaving the store and `glyph` as they were.
  [[nodiscard]] GlyphError put(RegisteredGlyph&& glyph);
  // Drops the glyph of `cp`, if any, keeping the order of the others.
  void remove(uint32_t cp);
  // Drops every glyph and frees the memory; the store stays usable.
  void deinit();

  std::span<const RegisteredGlyph> glyphs() const { return entries_; }
  size_t size() const { return entries_.size(); }
  size_t bytes() const { return bytes_; }

 private:
  static constexpr uint32_t kNone = UINT32_MAX;

  uint32_t find(uint32_t cp) const;
  // Makes the index hold every entry's position again.
  void rebuildIndex();
  bool growFor(size_t count);

  std::vector<RegisteredGlyph> entries_;
  // Open addressing over code points: position + 1 of an entry, 0 for an empty slot. Kept at most
  // half full.
  std::vector<uint32_t> index_;
  size_t bytes_ = 0;
  size_t byte_limit_ = kDefaultByteLimit;
};

}  // namespace corvath
