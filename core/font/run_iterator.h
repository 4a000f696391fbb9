#pragma once
// Splits one row of the renderer's snapshot into runs: stretches of cells that one font shapes
// in one call. Runs break where the font or the visible style changes, around the cursor, at
// the selection's edges and between letter pairs fonts like to join (f-i, f-l, s-t). Each run's
// text goes into the shaper's run state, with a hash of it for the renderer's cache of shaped
// runs.
//
// Thread-safety: an iterator lives for one row of one frame on its renderer's thread. The grid
// calls take the grid's lock each for their own duration.

#include <cstdint>
#include <optional>
#include <span>
#include <utility>

#include "core/font/errors.h"
#include "core/font/grid_memo.h"
#include "core/font/shared_grid.h"
#include "core/font/shaper.h"
#include "core/terminal/render/render_state.h"

namespace corvath::font {

// The cells of one row and the storage their grapheme codepoints point into.
struct RowCells {
  std::span<const RenderState::Cell> cells;
  std::span<const uint32_t> arena;

  static RowCells of(const RenderState::Row& row) { return {row.cells, row.arena}; }
  std::span<const uint32_t> grapheme(const RenderState::Cell& c) const {
    if (c.raw.tag() != Cell::Tag::codepoint_grapheme || c.grapheme_offset > arena.size() ||
        c.grapheme_len > arena.size() - c.grapheme_offset)
      return {};
    return arena.subspan(c.grapheme_offset, c.grapheme_len);
  }
};

class RunIterator {
 public:
  struct Selection {
    uint16_t first = 0, last = 0;
  };

  // With a memo, faces are looked up through it.
  RunIterator(Shaper& shaper, SharedGrid& grid, RowCells row, std::optional<uint16_t> cursor = std::nullopt,
              std::optional<Selection> selection = std::nullopt, GridMemo* memo = nullptr)
      : shaper_(shaper), grid_(grid), row_(row), cursor_(cursor), selection_(selection), memo_(memo) {}

  // The next run, its text left in the shaper's run state; none when the row has no more text.
  // On an error the position stays where it was.
  [[nodiscard]] Error next(std::optional<TextRun>& out);

 private:
  const corvath::Style& styleOf(const RenderState::Cell& c) const;
  [[nodiscard]] Error fontOf(const RenderState::Cell& c, Style font_style, std::optional<Presentation> p,
                             FontIndex& font, std::optional<uint32_t>& substitute);
  [[nodiscard]] Error addCodepoint(uint32_t cp, uint32_t cluster);
  [[nodiscard]] Error getIndex(uint32_t cp, Style style, std::optional<Presentation> p, std::optional<FontIndex>& out) {
    return memo_ ? memo_->getIndex(grid_, cp, style, p, out) : grid_.getIndex(cp, style, p, out);
  }

  Shaper& shaper_;
  SharedGrid& grid_;
  RowCells row_;
  std::optional<uint16_t> cursor_;
  std::optional<Selection> selection_;
  GridMemo* memo_;
  size_t position_ = 0;
};

}  // namespace corvath::font
