// Sprite glyphs for any codepoint and any cell metrics: nothing may write outside the canvas,
// stop the process or run without bound. Cells are kept small so each input runs quickly; every
// position and thickness ranges over all of u32.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "core/font/sprite/sprite_glyph.h"

namespace {

uint32_t take32(const uint8_t*& p, const uint8_t* end) {
  uint32_t v = 0;
  for (int i = 0; i < 4 && p < end; ++i) v = v << 8 | *p++;
  return v;
}

// Mostly small values, sometimes an extreme one.
uint32_t metric(const uint8_t*& p, const uint8_t* end) {
  const uint32_t raw = take32(p, end);
  switch (raw >> 30) {
    case 0: return raw & 0x3F;
    case 1: return UINT32_MAX - (raw & 0x3F);
    default: return raw;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const uint8_t* p = data;
  const uint8_t* end = data + size;
  const uint32_t sel = take32(p, end);
  // Half the inputs aim at the sprite ranges, the rest at any u32.
  uint32_t cp = take32(p, end);
  if (sel & 1) {
    static constexpr uint32_t kBases[] = {0x2500, 0x25E0, 0x2800, 0xE0B0, 0xF5D0,
                                          0x1CC00, 0x1CD00, 0x1CE00, 0x1FB00, 0x200000};
    cp = kBases[(sel >> 1) % 10] + (cp & 0xFF);
  }
  corvath::font::Metrics m;
  m.cell_width = 1 + (take32(p, end) & 0x3F);
  m.cell_height = 1 + (take32(p, end) & 0x3F);
  m.underline_position = metric(p, end);
  m.underline_thickness = metric(p, end);
  m.strikethrough_position = metric(p, end);
  m.strikethrough_thickness = metric(p, end);
  m.overline_position = int32_t(metric(p, end));
  m.overline_thickness = metric(p, end);
  m.box_thickness = metric(p, end);
  m.cursor_thickness = metric(p, end);
  m.cursor_height = metric(p, end) & 0x7F;
  const uint32_t cells = (sel >> 8) & 3;
  corvath::font::sprite::SpriteGlyph glyph;
  (void)corvath::font::sprite::renderSprite(cp, m, cells, glyph);
  if (glyph.pixels.size() != size_t(glyph.width) * glyph.height) __builtin_trap();
  return 0;
}
