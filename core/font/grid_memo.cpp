/*
 * Puts the memo in front of a shared grid: both lookups first make sure the slots belong to that
 * grid, then try the slot for the key, and go to the grid on a miss.
 */
#include "core/font/grid_memo.h"

#include <new>

namespace corvath::font {

bool GridMemo::follow(const SharedGrid& grid) {
  // glyphs_ is filled last, so when it is not empty both tables exist.
  if (grid_id_ == grid.id() && !glyphs_.empty()) return true;
  try {
    indexes_.assign(size_t{1} << kSlotBits, {});
    glyphs_.assign(size_t{1} << kSlotBits, {});
  } catch (const std::bad_alloc&) {
    // The first table may already be allocated; emptying both makes the next call try again.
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
  const auto ask = [&] { return grid.getIndex(cp, style, p, out); };
  return follow(grid) ? recall(indexes_, codepointKey(cp, style, p), out, ask) : ask();
}

Error GridMemo::renderGlyph(SharedGrid& grid, FontIndex index, uint32_t glyph, const RenderOptions& options,
                            SharedGrid::RenderedGlyph& out) {
  const auto ask = [&] { return grid.renderGlyph(index, glyph, options, out); };
  return follow(grid) ? recall(glyphs_, glyphKey(index, glyph, options), out, ask) : ask();
}

}  // namespace corvath::font
