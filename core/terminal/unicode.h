#pragma once
// Unicode properties the print path needs: the width of a code point and whether it continues the
// grapheme cluster before it.
//
// The property data comes from the generated tables in unicode_tables.cpp (see
// scripts/gen-unicode-tables.js); the grapheme break state machine is a small table built at
// compile time. Both are read-only and safe from any thread.

#include <array>
#include <cstdint>

namespace corvath::unicode {

enum GraphemeClass : uint8_t {
  gc_other = 0,
  gc_prepend = 1,
  gc_regional_indicator = 2,
  gc_spacing_mark = 3,
  gc_l = 4,
  gc_v = 5,
  gc_t = 6,
  gc_lv = 7,
  gc_lvt = 8,
  gc_zwj = 9,
  gc_zwnj = 10,
  gc_extended_pictographic = 11,
  gc_extended_pictographic_base = 12,  // also an emoji modifier base
  gc_emoji_modifier = 13,
  gc_extend = 14,
  gc_indic_conjunct_linker = 15,
  gc_indic_conjunct_special = 16,  // U+1CF5, U+1CF6, U+11A3A
  gc_indic_conjunct_consonant = 17,
};
inline constexpr unsigned grapheme_class_count = 18;

// One 16-bit word per code point: width in bits 0-1, zero width inside a cluster in bit 2, the
// grapheme class in bits 3-7, the emoji presentation base flag in bit 8, Emoji_Presentation=Yes
// (emoji by default, without a variation selector) in bit 9, the symbol flag (private use, and
// the symbols of the arrow, technical, dingbat and pictograph blocks: glyphs the renderer fits
// to their cell) in bit 10.
struct Properties {
  uint16_t raw = 0;

  uint8_t width() const { return raw & 3; }
  bool zeroWidthInCluster() const { return (raw >> 2) & 1; }
  GraphemeClass graphemeClass() const { return static_cast<GraphemeClass>((raw >> 3) & 31); }
  bool emojiPresentationBase() const { return (raw >> 8) & 1; }
  bool emojiPresentation() const { return (raw >> 9) & 1; }
  bool symbol() const { return (raw >> 10) & 1; }
};

namespace tables {
extern const uint16_t stage1[0x1100];
extern const uint16_t stage2[];
extern const char ucd_version[];
}  // namespace tables

// Values beyond U+10FFFF get the properties of an unassigned code point (width 1, class other).
inline Properties properties(uint32_t cp) {
  if (cp >= 0x110000) return Properties{1};
  uint16_t block = tables::stage1[cp >> 8];
  return Properties{tables::stage2[block + (cp & 0xFF)]};
}

// Grapheme break states: 0 none, 1 after a conjunct linker, 2 inside an emoji sequence, 3 inside
// an emoji sequence after a conjunct linker, 4 after a completed regional-indicator pair.
struct BreakStep {
  bool breaks = false;
  uint8_t state = 0;
};

// The break table: byte at prev * 8 + state + next * 256; bit 0 breaks, bits 1-3 the next state.
extern const std::array<uint8_t, grapheme_class_count * 256> break_table;

inline BreakStep graphemeBreak(GraphemeClass prev, uint8_t state, GraphemeClass next) {
  uint8_t b = break_table[unsigned{prev} * 8 + state + unsigned{next} * 256];
  return {static_cast<bool>(b & 1), static_cast<uint8_t>((b >> 1) & 7)};
}

// Whether `next` continues the cluster made of `cps` (a cell's base and its extra code points):
// the machine runs from state 0 over the cluster, then takes one step to `next`.
bool continuesCluster(const uint32_t* cps, unsigned count, uint32_t next);

}  // namespace corvath::unicode
