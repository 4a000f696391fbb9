#include "core/font/grid_memo.h"

#include <new>

namespace corvath::font {

bool GridMemo::follow(const SharedGrid& grid) {
  if (grid_id_ == grid.id() && !glyphs_.empty()) return true;
  try {
    indexes_.assign(size_t{1} << kSlotBits, IndexSlot{});
    glyphs_.assign(size_t{1} << kSlotBits, GlyphSlot{});
  } catch (const std::bad_alloc&) {
    indexes_.clear();
    glyphs_.clear();
    grid_id_ = 0;
    return false;
  }
  grid_id_ = grid.id();
  return true;
}

Error GridMemo::getIndex(SharedGrid& grid, uint32_t cp, Style style, std::optional<Presentation> p,
                         std::optional<FontIndex>& out) {
  if (!follow(grid)) return grid.getIndex(cp, style, p, out);
  const uint64_t key = codepointKey(cp, style, p);
  IndexSlot& slot = indexes_[slotOf(key)];
  if (slot.key == key) {
    out = slot.index;
    return Error::None;
  }
  if (Error e = grid.getIndex(cp, style, p, out); e != Error::None) return e;
  slot.key = key;
  slot.index = out;
  return Error::None;
}

Error GridMemo::renderGlyph(SharedGrid& grid, FontIndex index, uint32_t glyph, const RenderOptions& options,
                            SharedGrid::RenderedGlyph& out) {
  if (!follow(grid)) return grid.renderGlyph(index, glyph, options, out);
  const uint64_t key = glyphKey(index, glyph, options);
  GlyphSlot& slot = glyphs_[slotOf(key)];
  if (slot.key == key) {
    out = slot.glyph;
    return Error::None;
  }
  if (Error e = grid.renderGlyph(index, glyph, options, out); e != Error::None) return e;
  slot.key = key;
  slot.glyph = out;
  return Error::None;
}

}  // namespace corvath::font
