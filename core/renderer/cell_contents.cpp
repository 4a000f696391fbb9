/*
 * Builds a frame's text instances and cell backgrounds from a terminal snapshot, redoing just the
 * dirty rows unless the whole state is dirty or the grid's size changed. rebuildCells stores the
 * grid, configuration and uniforms that rebuildRow, buildCursor and buildPreedit read, so it has
 * to set them up before those run. Rows are shaped through a cache and appended to one list per
 * row, with the cursor in lists of its own. The former contents are kept beside the new ones, and
 * generation_ goes up only when a comparison finds a difference or the grid was replaced or
 * resized.
 */
#include "core/renderer/cell_contents.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>

#include "core/font/run_iterator.h"
#include "core/renderer/constraint_table.h"
#include "core/support/log.h"
#include "core/terminal/unicode.h"

namespace corvath::renderer {

namespace {

constexpr std::string_view kScope = "generic_renderer";
// Sprite numbers lie past 0x10FFFF, the last Unicode code point, so they cannot collide with a
// character.
constexpr uint32_t kOverline = 0x200006;
constexpr uint32_t kStrikethrough = 0x200005;
constexpr uint32_t kLockSymbol = 0xF023;

log::Err errOf(font::Error e) { return log::Err{font::errorName(e)}; }

// The sprites do not follow the order of the kinds: 3 maps to 0x200004, 4 to 0x200002. Kind 0 has
// no sprite, and rebuildRow skips it before calling.
uint32_t underlineSprite(uint8_t kind) {
  switch (kind) {
    case 1: return 0x200000;
    case 2: return 0x200001;
    case 3: return 0x200004;
    case 4: return 0x200002;
    case 5: return 0x200003;
    default: return 0;
  }
}

uint32_t cursorSprite(CursorStyle s) {
  switch (s) {
    case CursorStyle::block: return 0x200007;
    case CursorStyle::block_hollow: return 0x200008;
    case CursorStyle::bar: return 0x200009;
    default: return 0x20000A;
  }
}

bool inBoxOrPowerlineOrLegacy(uint32_t cp) {
  return (cp >= 0x2500 && cp <= 0x259F) || (cp >= 0xE0B0 && cp <= 0xE0D7) || (cp >= 0x1FB00 && cp <= 0x1FBFF) ||
         (cp >= 0x1CC00 && cp <= 0x1CEBF);
}

bool hasSymbolProperty(uint32_t cp) { return unicode::properties(cp).symbol(); }

// Zero for cells that hold only a background colour, whose raw bits carry the colour where others
// carry a code point.
uint32_t textOf(Cell c) { return c.tag() == Cell::Tag::codepoint || c.tag() == Cell::Tag::codepoint_grapheme ? c.codepoint() : 0; }

bool isEmptyCell(Cell c) {
  const uint32_t cp = textOf(c);
  return cp == 0 || cp == 0x20 || cp == 0x2002;
}

bool powerlineForExtend(uint32_t cp) {
  return (cp >= 0xE0B0 && cp <= 0xE0C8) || cp == 0xE0CA || (cp >= 0xE0CC && cp <= 0xE0D2) || cp == 0xE0D4;
}

CellText instance(const font::SharedGrid::RenderedGlyph& g, uint16_t x, uint16_t y, Rgb color, uint8_t alpha,
                  int32_t dx = 0, int32_t dy = 0) {
  CellText t;
  t.glyph_pos[0] = g.glyph.atlas_x, t.glyph_pos[1] = g.glyph.atlas_y;
  t.glyph_size[0] = g.glyph.width, t.glyph_size[1] = g.glyph.height;
  t.bearings[0] = static_cast<int16_t>(g.glyph.offset_x + dx);
  t.bearings[1] = static_cast<int16_t>(g.glyph.offset_y + dy);
  t.grid_pos[0] = x, t.grid_pos[1] = y;
  t.color[0] = color.r, t.color[1] = color.g, t.color[2] = color.b, t.color[3] = alpha;
  t.atlas = g.color ? 1 : 0;
  return t;
}

// Cuts away the rows of a glyph that fall outside its own row of cells, so that a font whose
// metrics leave ink above or below the cell (a tall accent, a descent the font misreports)
// never paints over its neighbours or past the frame. False when nothing of it is left.
bool clipToRow(CellText& t, uint32_t cell_height) {
  // bearings[1] is the height of the glyph's top edge above the bottom of the row. With a cell
  // height of 20, a top of 23 and a glyph height of 25, the bottom is at -2: 3 rows go from the
  // top and 2 from the foot, leaving 20 rows that start 3 further down the atlas, with a bearing
  // of 20.
  const int64_t top = t.bearings[1], bottom = top - int64_t{t.glyph_size[1]};
  const int64_t above = std::max<int64_t>(0, top - int64_t{cell_height});
  const int64_t below = std::max<int64_t>(0, -bottom);
  if (above + below >= int64_t{t.glyph_size[1]}) return false;
  t.glyph_pos[1] += static_cast<uint32_t>(above);
  t.glyph_size[1] -= static_cast<uint32_t>(above + below);
  t.bearings[1] = static_cast<int16_t>(top - above);
  return true;
}

// A decoration that a font's odd metrics put partly outside its row (an underline position
// below the cell, an overline above it) is moved into the row whole rather than cut; one
// taller than the row is then cut like a glyph.
bool clampIntoRow(CellText& t, uint32_t cell_height) {
  const int64_t top = t.bearings[1], height = t.glyph_size[1];
  // For a cell height of 20, a 2-row line with its top at -1 moves to 2, and one at 22 moves to
  // 20. The inner min keeps the lower bound from passing the upper one, which std::clamp requires;
  // a decoration of 25 rows gets its top at 20 and loses 5 rows at its foot.
  const int64_t moved = std::clamp<int64_t>(top, std::min<int64_t>(height, cell_height), cell_height);
  t.bearings[1] = static_cast<int16_t>(moved);
  return clipToRow(t, cell_height);
}

font::RenderOptions spriteOptions(const font::SharedGrid& grid, uint8_t cell_width) {
  font::RenderOptions o;
  o.grid_metrics = grid.metrics();
  o.cell_width = cell_width;
  o.constraint_width = 1;
  return o;
}

}  // namespace

bool isGridGlyph(uint32_t cp) { return inBoxOrPowerlineOrLegacy(cp); }

// Finding no font or no glyph for `cp` is not an error: the result is None with `out` empty, and
// callers have to test both.
font::Error renderCodepoint(font::SharedGrid& grid, uint32_t cp, const font::RenderOptions& options,
                            std::optional<font::SharedGrid::RenderedGlyph>& out) {
  out.reset();
  std::optional<font::FontIndex> index;
  if (font::Error e = grid.getIndex(cp, font::Style::regular, std::nullopt, index); e != font::Error::None) return e;
  if (!index) return font::Error::None;
  if (index->special()) return font::Error::SpecialHasNoFace;
  uint16_t glyph = 0;
  {
    // Loading the face may change the collection: the grid's exclusive side.
    grid.lock().lock();
    font::Collection& c = grid.resolver().collection();
    font::Face* face = nullptr;
    font::Error e = index->position() >= c.count(index->style()) ? font::Error::IndexOutOfBounds
                                                                 : c.getFaceByIndex(*index, face);
    if (e == font::Error::None) {
      // A code point above 0xFFFF takes two UTF-16 units and so two glyph slots; its glyph is read
      // from the first. Zero there counts as no glyph.
      uint16_t units[2], glyphs[2] = {0, 0};
      const size_t n = font::codepointToUtf16(cp, units) ? 2 : 1;
      face->font->glyphsForCharacters({units, n}, {glyphs, n});
      glyph = glyphs[0];
    }
    // The error is looked at only after the unlock, so the early return does not leave the grid
    // locked.
    grid.lock().unlock();
    if (e != font::Error::None) return e;
  }
  if (glyph == 0) return font::Error::None;
  font::SharedGrid::RenderedGlyph g;
  if (font::Error e = grid.renderGlyph(*index, glyph, options, g); e != font::Error::None) return e;
  out = g;
  return font::Error::None;
}

void CellBuilder::resetShapingCache() {
  for (Bucket& b : cache_) b.entries.clear();
}

// The low eight bits of the hash choose the bucket, and the full hash alone identifies the run, so
// whatever affects shaping has to be part of it. On a hit or a stored miss `out` points into the
// cache entry and is good until that entry is evicted or the cache is reset.
font::Error CellBuilder::shapedCells(const font::TextRun& run, std::span<const font::ShapedCell>& out) {
  Bucket& b = cache_[run.hash & 0xFF];
  for (size_t i = 0; i < b.entries.size(); ++i) {
    if (b.entries[i].hash != run.hash) continue;
    // Keeps a bucket ordered from least to most recently used: a hit on A in A B C gives B C A.
    // The eviction below can therefore drop the front.
    std::rotate(b.entries.begin() + static_cast<ptrdiff_t>(i), b.entries.begin() + static_cast<ptrdiff_t>(i) + 1,
                b.entries.end());
    out = b.entries.back().cells;
    return font::Error::None;
  }
  std::span<const font::ShapedCell> shaped;
  if (font::Error e = shaper_.shape(run, shaped); e != font::Error::None) return e;
  try {
    CacheEntry entry{run.hash, {shaped.begin(), shaped.end()}};
    if (b.entries.size() >= kBucketEntries) b.entries.erase(b.entries.begin());
    b.entries.push_back(std::move(entry));
    out = b.entries.back().cells;
  } catch (const std::bad_alloc&) {
    log::warn(kScope, "error caching font shaping results err=", errOf(font::Error::OutOfMemory));
    // Failing to cache does not fail the run: the caller gets the shaper's own result, and the run
    // is shaped afresh next time.
    out = shaped;
  }
  return font::Error::None;
}

// Draws one column's worth of sprite, so buildPreedit calls it twice for a wide entry. The
// instance is set to atlas 0 whatever the glyph's colour flag says, and a sprite with nothing left
// inside the row is dropped without an error.
font::Error CellBuilder::addSprite(uint16_t x, uint16_t y, uint32_t cp, Rgb color, uint8_t alpha) {
  font::SharedGrid::RenderedGlyph g;
  if (font::Error e = renderGlyph(font::FontIndex{font::FontIndex::kSprite}, cp, spriteOptions(*grid_, 1), g);
      e != font::Error::None)
    return e;
  CellText t = instance(g, x, y, color, alpha);
  t.atlas = 0;
  if (clampIntoRow(t, grid_->metrics().cell_height)) contents_.row(y).push_back(t);
  return font::Error::None;
}

font::RenderOptions CellBuilder::glyphOptions(const RenderState::Row& row, uint16_t x) const {
  const Cell c = row.cells[x].raw;
  const uint32_t cp = textOf(c);
  font::RenderOptions o;
  o.grid_metrics = grid_->metrics();
  if (auto k = glyphConstraint(cp))
    o.constraint = *k;
  else
    o.constraint = hasSymbolProperty(cp) ? font::kDefaultFitConstraint : font::kEmptyConstraint;
  const bool wide = c.wide() == Cell::Wide::wide;
  o.cell_width = wide ? 2 : 1;
  o.thicken = config_->thicken;
  o.thicken_strength = config_->thicken_strength;
  // Needs at least one cell, or the subtraction would wrap; rebuildRow calls this only for an x
  // inside the row. The x < last test also keeps the read of cell x + 1 in range.
  const size_t last = std::min<size_t>(row.cells.size(), contents_.columns) - 1;
  if (wide) {
    o.constraint_width = 2;
  } else if (hasSymbolProperty(cp) && x < last &&
             !(x > 0 && hasSymbolProperty(textOf(row.cells[x - 1].raw)) &&
               !inBoxOrPowerlineOrLegacy(textOf(row.cells[x - 1].raw)))) {
    // A symbol may spread over a blank cell to its right, unless another symbol precedes it. With
    // symbols in columns 3 and 4 and a blank in 5, the first gets width 1 because 4 is taken and
    // the second because 3 is a symbol, so both stay the same width. Box, Powerline and legacy
    // glyphs before it do not hold it back.
    o.constraint_width = isEmptyCell(row.cells[x + 1].raw) ? 2 : 1;
  } else {
    o.constraint_width = 1;
  }
  return o;
}

// Walks the columns and the shaped glyphs in step, `used` being the next glyph of the current run.
// An error from the run iterator or the shaper ends the row and goes to rebuildCells, which blanks
// it; an error on a single glyph or decoration is logged and costs only that instance. The row's
// list and backgrounds must be cleared beforehand, since instances are appended and some cells are
// skipped.
font::Error CellBuilder::rebuildRow(RenderState& state, uint16_t y, const std::optional<PreeditRange>& preedit,
                                    const LinkCellSet* links) {
  RenderState::Row& row = state.row_list[y];
  const CellColorConfig& colors = config_->colors;
  const size_t n = std::min<size_t>(row.cells.size(), contents_.columns);

  if (config_->padding_color == config::WindowPaddingColor::extend && (y == 0 || y == contents_.rows - 1)) {
    // The padding takes this edge row's colours only if its semantic prompt value is 0 and each
    // cell has a background other than the default and no Powerline shape. One failing cell clears
    // the bit. Only the up or down bit is touched here; left and right stay as rebuildCells set
    // them.
    bool extend = row.raw.semanticPrompt() == 0;
    for (size_t x = 0; extend && x < n; ++x) {
      const RenderState::Cell& c = row.cells[x];
      // Style id 0 stands for the default style; the stored `style` is read only when there is an
      // id.
      const Style style = c.raw.styleId() ? c.style : Style{};
      const auto bg = bgColor(style, c.raw, *colors.palette);
      if (!bg || *bg == colors.background || powerlineForExtend(textOf(c.raw))) extend = false;
    }
    const uint8_t bit = y == 0 ? 4 : 8;
    uniforms_->padding_extend = static_cast<uint8_t>(extend ? uniforms_->padding_extend | bit
                                                            : uniforms_->padding_extend & ~bit);
  }

  std::optional<uint16_t> cursor_column;
  if (state.cursor.visible && state.cursor.viewport && state.cursor.viewport->y == y && config_->shaping_break_cursor)
    cursor_column = state.cursor.viewport->x;
  std::optional<font::RunIterator::Selection> selection;
  if (row.selection) selection = font::RunIterator::Selection{row.selection->first, row.selection->second};
  font::RunIterator it(shaper_, *grid_, font::RowCells::of(row), cursor_column, selection, &memo_);
  std::optional<font::TextRun> run;
  std::span<const font::ShapedCell> shaped;
  size_t used = 0;
  const auto nextRun = [&]() -> font::Error {
    // Reset before the iterator moves, so that after the last run, or after a failure, no glyph of
    // the former run is still in reach.
    used = 0;
    shaped = {};
    if (font::Error e = it.next(run); e != font::Error::None) return e;
    return run ? shapedCells(*run, shaped) : font::Error::None;
  };
  if (font::Error e = nextRun(); e != font::Error::None) return e;

  const bool preedit_here = preedit && preedit->row == y;
  std::vector<CellText>& list = contents_.row(y);
  for (uint16_t x = 0; x < n; ++x) {
    // Cells under the preedit keep their cleared background and get no glyphs; buildPreedit fills
    // the columns afterwards.
    if (preedit_here && x >= preedit->first && x <= preedit->last) continue;
    // The skipped columns consumed no glyphs, so the run has to catch up. For a run over columns 0
    // to 9 with the preedit on 3 to 5, `used` still names the glyph of column 3 at x = 6; without
    // this step it would never match x again and the rest of the run would go missing. Runs lying
    // wholly under the preedit are dropped first.
    if (preedit_here && x == preedit->last + 1) {
      while (run && run->offset + run->cells <= x)
        if (font::Error e = nextRun(); e != font::Error::None) return e;
      while (run && used < shaped.size() && run->offset + shaped[used].x < x) ++used;
    }
    const RenderState::Cell& cell = row.cells[x];
    const Style style = cell.raw.styleId() ? cell.style : Style{};
    // The right half of a wide character is tested at its left half's column, so both get the same
    // highlight even when a selection ends between them: with the character in 4 and 5 and the
    // selection ending at 4, column 5 counts as selected.
    const uint16_t sel_x = cell.raw.wide() == Cell::Wide::spacer_tail && x > 0 ? x - 1 : x;
    Highlight h = Highlight::none;
    if (row.selection && row.selection->first <= sel_x && sel_x <= row.selection->second) {
      h = Highlight::selected;
    } else {
      // Reached only outside the selection, which thus wins over search matches. Where highlights
      // overlap, the first in the list decides.
      for (const RowHighlight& r : row.highlights)
        if (r.start <= sel_x && sel_x <= r.end) {
          h = r.kind == 0 ? Highlight::search : Highlight::search_selected;
          break;
        }
    }
    const CellColors cc = cellColors(style, cell.raw, h, colors);
    contents_.bg[size_t{y} * contents_.columns + x] = {
        {cc.background.r, cc.background.g, cc.background.b, cc.background_alpha}};
    // Comes after the background is stored, so an invisible cell still shows its background.
    if (style.flags & Style::invisible) continue;

    uint8_t underline = style.underline();
    // A link is marked by a single underline, or by a double one where the cell already has a
    // single, so that it still stands out. Any other kind is replaced by the single one while the
    // cell is in the link set.
    if (links && links->contains(x, y)) underline = underline == 1 ? 2 : 1;
    if (underline != 0) {
      const Rgb color = style.underline_color.tag == 1   ? (*colors.palette)[style.underline_color.a]
                        : style.underline_color.tag == 2 ? Rgb{style.underline_color.a, style.underline_color.b,
                                                               style.underline_color.c}
                                                         : cc.text;
      if (font::Error e = addSprite(x, y, underlineSprite(underline), color, cc.text_alpha); e != font::Error::None)
        log::warn(kScope, "error adding underline to cell, will be invalid x=", x, " y=", y, ", err=", errOf(e));
    }
    if (style.flags & Style::overline)
      if (font::Error e = addSprite(x, y, kOverline, cc.text, cc.text_alpha); e != font::Error::None)
        log::warn(kScope, "error adding overline to cell, will be invalid x=", x, " y=", y, ", err=", errOf(e));

    if (run && used >= shaped.size())
      if (font::Error e = nextRun(); e != font::Error::None) return e;
    if (run && used < shaped.size() && run->offset + shaped[used].x == x) {
      const font::RenderOptions o = glyphOptions(row, x);
      const bool grid_glyph = isGridGlyph(textOf(cell.raw));
      const size_t first = used;
      // Several shaped glyphs can share a column, such as a base letter and its marks; all of them
      // use the options worked out once for the cell.
      for (; used < shaped.size() && run->offset + shaped[used].x == x; ++used) {
        font::SharedGrid::RenderedGlyph g;
        if (font::Error e = renderGlyph(run->font_index, shaped[used].glyph_index, o, g);
            e != font::Error::None) {
          log::warn(kScope, "error adding glyph to cell, will be invalid x=", x, " y=", y, ", err=", errOf(e));
          continue;
        }
        if (g.glyph.width == 0 || g.glyph.height == 0) continue;
        CellText t = instance(g, x, y, cc.text, cc.text_alpha, shaped[used].x_offset, shaped[used].y_offset);
        t.bools = grid_glyph ? kCellTextNoMinContrast : 0;
        // The cell's further glyphs are its marks: a mark stacked on another can stand wholly
        // above the row, where cutting it would lose it. It is moved into the row instead.
        const bool kept = used == first ? clipToRow(t, o.grid_metrics.cell_height)
                                        : clampIntoRow(t, o.grid_metrics.cell_height);
        if (kept) list.push_back(t);
      }
    }

    if (style.flags & Style::strikethrough)
      if (font::Error e = addSprite(x, y, kStrikethrough, cc.text, cc.text_alpha); e != font::Error::None)
        log::warn(kScope, "error adding strikethrough to cell, will be invalid x=", x, " y=", y, ", err=", errOf(e));
  }
  return font::Error::None;
}

namespace {

// The uniform fields the rebuild writes, as one value to compare.
struct RebuiltUniforms {
  uint16_t grid_size[2];
  uint8_t padding_extend;
  uint16_t cursor_pos[2];
  uint8_t cursor_color[4];
  bool cursor_wide;

  // A uniform the rebuild writes has to be copied here as well; if left out, its change alone
  // would not raise generation_.
  static RebuiltUniforms of(const Uniforms& u) {
    RebuiltUniforms r{};
    std::copy(std::begin(u.grid_size), std::end(u.grid_size), r.grid_size);
    r.padding_extend = u.padding_extend;
    std::copy(std::begin(u.cursor_pos), std::end(u.cursor_pos), r.cursor_pos);
    std::copy(std::begin(u.cursor_color), std::end(u.cursor_color), r.cursor_color);
    r.cursor_wide = u.cursor_wide;
    return r;
  }
  bool operator==(const RebuiltUniforms&) const = default;
};

// The records have no padding the compiler adds (their layouts are fixed field by field), so
// equal bytes are equal instances.
template <typename T>
bool sameRecords(std::span<const T> a, std::span<const T> b) {
  // data() of an empty span may be null, which memcmp must not be given even for zero bytes.
  return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size_bytes()) == 0);
}

}  // namespace

// Swapping hands the two allocations back and forth between frames: nothing is copied, and clear()
// keeps the capacity for the new instances.
void CellBuilder::keepPrevious(size_t list) {
  previous_lists_[list].swap(contents_.lists[list]);
  contents_.lists[list].clear();
}

// Meaningful only for a list that went through keepPrevious during this rebuild; for another, the
// previous list is left from some earlier frame.
bool CellBuilder::listChanged(size_t list) const {
  return !sameRecords<CellText>(previous_lists_[list], contents_.lists[list]);
}

bool CellBuilder::rowBackgroundChanged(uint16_t y) const {
  const size_t from = size_t{y} * contents_.columns;
  return !sameRecords<CellBg>(std::span(previous_bg_).subspan(from, contents_.columns),
                              std::span(contents_.bg).subspan(from, contents_.columns));
}

// Lists 0 and last belong to the cursor and row y uses list y + 1, hence rows + 2 lists. `changed`
// starts true for a new grid or size, and then no previous contents are kept or compared.
CellBuilder::Error CellBuilder::rebuildCells(RenderState& state, font::SharedGrid& grid, const CellConfig& config,
                                             std::span<const PreeditEntry> preedit, bool preedit_present,
                                             const FrameCursor& cursor, const LinkCellSet* links, Uniforms& uniforms) {
  // Another grid's atlas may hold other pixels at the places the glyphs name.
  bool changed = grid_ != &grid;
  if (changed) resetShapingCache();
  grid_ = &grid, config_ = &config, uniforms_ = &uniforms;
  const uint16_t cols = state.cols, rows = state.rows;
  bool all = state.dirty == RenderState::Dirty::full;
  if (contents_.columns != cols || contents_.rows != rows || contents_.lists.empty()) {
    // Everything is allocated aside and moved in only once all of it has succeeded. On OutOfMemory
    // the old contents and the dirty flags stand, and the next call sees the size mismatch and
    // tries again.
    CellContents fresh;
    std::vector<std::vector<CellText>> previous_lists;
    std::vector<CellBg> previous_bg;
    try {
      fresh.lists.resize(size_t{rows} + 2);
      for (size_t i = 0; i < fresh.lists.size(); ++i)
        fresh.lists[i].reserve(i == 0 || i == fresh.lists.size() - 1 ? 1 : size_t{cols} * 3);
      fresh.bg.resize(size_t{cols} * rows);
      previous_lists.resize(fresh.lists.size());
      previous_bg.resize(fresh.bg.size());
      rebuilt_rows_.reserve(rows);
    } catch (const std::bad_alloc&) {
      return Error::OutOfMemory;
    }
    fresh.columns = cols, fresh.rows = rows;
    contents_ = std::move(fresh);
    previous_lists_ = std::move(previous_lists);
    previous_bg_ = std::move(previous_bg);
    uniforms.grid_size[0] = cols, uniforms.grid_size[1] = rows;
    all = true;
    changed = true;
  }
  const RebuiltUniforms uniforms_before = RebuiltUniforms::of(uniforms);
  const size_t last_list = contents_.lists.size() - 1;
  // Once something is known to have changed, nothing more needs comparing.
  const auto reuse = [&](size_t list) {
    if (changed) contents_.lists[list].clear();
    else keepPrevious(list);
  };
  if (all) {
    if (!changed) previous_bg_ = contents_.bg;
    std::fill(contents_.bg.begin(), contents_.bg.end(), CellBg{});
    for (size_t i = 1; i < last_list; ++i) reuse(i);
    // Starts with all four sides extended; under the extend setting, rebuildRow then clears the up
    // or down bit for an edge row that does not qualify.
    if (config.padding_color != config::WindowPaddingColor::background) uniforms.padding_extend = 0xF;
  }

  const auto& vp = state.cursor.viewport;
  std::optional<PreeditRange> range;
  // The range exists only when the cursor's row is rebuilt now. A row left alone still holds its
  // earlier instances, the preedit's among them, and building it again would append them twice.
  if (preedit_present && state.cursor.visible && vp && vp->y < rows && vp->y < state.row_list.size() &&
      (all || state.row_list[vp->y].dirty) && cols > 0) {
    const uint16_t x0 = vp->x;
    const size_t room = cols > x0 ? cols - x0 : 0;
    size_t total = 0, shown_from = 0;
    // Counts widths from the end, so the latest entries are the ones kept. With 10 columns, the
    // cursor at 7 and five narrow entries, room is 3; entry 1 brings the total to 4 and becomes
    // shown_from, so four entries are shown. The last column would be 10, one too many, so the
    // range shifts left to 6 through 9.
    for (size_t i = preedit.size(); i-- > 0;) {
      total += preedit[i].wide ? 2 : 1;
      if (total > room) {
        shown_from = i;
        break;
      }
    }
    // An empty preedit still covers the cursor's own column, though nothing is drawn there.
    const size_t width = total ? total - 1 : 0;
    size_t first = x0, last = x0 + width;
    if (last > size_t{cols} - 1) {
      const size_t excess = last - (size_t{cols} - 1);
      // A wide entry on a one-column grid has an excess of 1 with the cursor at 0; stopping at 0
      // keeps the unsigned subtraction from wrapping.
      first = excess > x0 ? 0 : x0 - excess;
      last = x0 + width - excess;
    }
    range = PreeditRange{vp->y, static_cast<uint16_t>(first), static_cast<uint16_t>(last), shown_from};
  }

  rebuilt_rows_.clear();
  const uint16_t row_count = static_cast<uint16_t>(std::min<size_t>(state.row_list.size(), contents_.rows));
  for (uint16_t y = 0; y < row_count; ++y) {
    RenderState::Row& row = state.row_list[y];
    if (!all && !row.dirty) continue;
    row.dirty = false;
    const auto bgOfRow = [&] { return contents_.bg.begin() + static_cast<ptrdiff_t>(size_t{y} * cols); };
    const auto clearRow = [&] {
      std::fill_n(bgOfRow(), cols, CellBg{});
      contents_.row(y).clear();
    };
    if (!all) {
      if (!changed) {
        // The row's backgrounds must be saved before the fill below wipes them, as
        // rowBackgroundChanged compares against this copy. In a full rebuild the whole array was
        // saved above.
        std::copy_n(bgOfRow(), cols, previous_bg_.begin() + static_cast<ptrdiff_t>(size_t{y} * cols));
        rebuilt_rows_.push_back(y);
      }
      reuse(size_t{y} + 1);
      std::fill_n(bgOfRow(), cols, CellBg{});
    }
    if (font::Error e = rebuildRow(state, y, range, links); e != font::Error::None) {
      log::warn(kScope, "error building row y=", y, " err=", errOf(e));
      // Throws away what the row had gathered before the error, so it shows blank rather than half
      // built, and the other rows go on.
      clearRow();
    }
  }

  // The cursor's lists are redone on every call, even with no dirty row, since its style, focus
  // and visibility come in separately from the rows.
  reuse(0);
  reuse(last_list);
  uniforms.cursor_pos[0] = uniforms.cursor_pos[1] = 0xFFFF;
  uniforms.cursor_wide = false;
  if (!preedit_present) buildCursor(state, cursor, uniforms);
  if (range && range->shown_from < preedit.size()) buildPreedit(*range, preedit.subspan(range->shown_from));
  state.dirty = RenderState::Dirty::none;

  // The small comparisons go first, and rows are compared only while nothing has differed. In a
  // partial rebuild just the rows in rebuilt_rows_ are looked at, as the others were not touched.
  if (!changed) changed = !(RebuiltUniforms::of(uniforms) == uniforms_before) || listChanged(0) || listChanged(last_list);
  if (!changed && all) {
    changed = !sameRecords<CellBg>(previous_bg_, contents_.bg);
    for (size_t i = 1; !changed && i < last_list; ++i) changed = listChanged(i);
  }
  for (size_t i = 0; !changed && i < rebuilt_rows_.size(); ++i)
    changed = rowBackgroundChanged(rebuilt_rows_[i]) || listChanged(size_t{rebuilt_rows_[i]} + 1);
  if (changed) ++generation_;
  return Error::None;
}

void CellBuilder::buildCursor(const RenderState& state, const FrameCursor& cursor, Uniforms& u) {
  const auto& vp = state.cursor.viewport;
  if (!state.cursor.visible || !vp || !cursor.draw || vp->y >= contents_.rows) return;
  const CellColorConfig& colors = config_->colors;
  const Style& style = state.cursor.style;
  const bool inverse = style.flags & Style::inverse;
  const Rgb fg = fgColor(style, colors);
  const Rgb bg = bgColor(style, state.cursor.cell, *colors.palette).value_or(colors.background);
  // A colour held in the state beats the configured one, which beats the default foreground. Only
  // the configured one can refer to the cell's colours.
  Rgb color = colors.foreground;
  if (state.cursor_color)
    color = *state.cursor_color;
  else if (config_->cursor_color)
    color = resolveColor(*config_->cursor_color, fg, bg, inverse);

  uint16_t x = vp->x;
  bool wide = false;
  // On the right half of a wide character the cursor moves back to the left half: at column 5 it
  // is drawn from 4, two cells wide.
  if (vp->wide_tail) {
    x = x > 0 ? x - 1 : 0;
    wide = true;
  } else if (state.cursor.cell.wide() == Cell::Wide::wide) {
    wide = true;
  }
  // Rounds up, unlike the cell opacity: 0.5 gives 127.5 and so 128. The clamp keeps an opacity
  // outside 0 to 1 within a byte, and an unfocused cursor is fully opaque.
  const uint8_t alpha =
      cursor.focused ? static_cast<uint8_t>(std::clamp(std::ceil(config_->cursor_opacity * 255), 0.0, 255.0)) : 255;

  font::RenderOptions o = spriteOptions(*grid_, wide ? 2 : 1);
  font::SharedGrid::RenderedGlyph g;
  if (cursor.style == CursorStyle::lock) {
    std::optional<font::SharedGrid::RenderedGlyph> lock;
    if (font::Error e = renderCodepoint(*grid_, kLockSymbol, o, lock); e != font::Error::None) {
      log::warn(kScope, "error rendering cursor glyph err=", errOf(e));
      return;
    }
    if (!lock) {
      log::warn(kScope, "failed to find lock symbol for cursor codepoint=0xF023");
      return;
    }
    g = *lock;
  } else if (font::Error e = renderGlyph(font::FontIndex{font::FontIndex::kSprite}, cursorSprite(cursor.style), o, g);
             e != font::Error::None) {
    log::warn(kScope, "error rendering cursor glyph err=", errOf(e));
    return;
  }
  CellText t = instance(g, x, vp->y, color, alpha);
  t.bools = kCellTextIsCursor;
  // Only a block fills the cursor uniforms and goes into the list below; the other styles leave
  // the position at 0xFFFF, as rebuildCells reset it.
  if (cursor.style == CursorStyle::block) {
    contents_.cursorBelow().push_back(t);
    u.cursor_pos[0] = x, u.cursor_pos[1] = vp->y;
    u.cursor_wide = wide;
    const Rgb text = config_->cursor_text ? resolveColor(*config_->cursor_text, fg, bg, inverse) : colors.background;
    u.cursor_color[0] = text.r, u.cursor_color[1] = text.g, u.cursor_color[2] = text.b, u.cursor_color[3] = 255;
  } else {
    contents_.cursorAbove().push_back(t);
  }
}

// Appends to the cursor row's list, so it has to follow the row loop, which empties that list
// before building the row.
void CellBuilder::buildPreedit(const PreeditRange& range, std::span<const PreeditEntry> entries) {
  const Rgb fg = config_->colors.foreground;
  font::RenderOptions o;
  o.grid_metrics = grid_->metrics();
  o.constraint_width = 1;
  o.thicken = config_->thicken;
  o.thicken_strength = config_->thicken_strength;
  size_t x = range.first;
  for (const PreeditEntry& e : entries) {
    // Clipped at the last column.
    if (x >= contents_.columns) break;
    const uint16_t col = static_cast<uint16_t>(x);
    std::optional<font::SharedGrid::RenderedGlyph> g;
    if (font::Error err = renderCodepoint(*grid_, e.codepoint, o, g); err != font::Error::None) {
      log::warn(kScope, "error rendering preedit glyph err=", errOf(err));
    } else if (!g) {
      char hex[16];
      std::snprintf(hex, sizeof hex, "%X", e.codepoint);
      log::warn(kScope, "failed to find font for preedit codepoint=", std::string_view(hex));
    } else {
      if (CellText t = instance(*g, col, range.row, fg, 255); clipToRow(t, o.grid_metrics.cell_height))
        contents_.row(range.row).push_back(t);
      if (font::Error u = addSprite(col, range.row, underlineSprite(1), fg, 255); u != font::Error::None)
        log::warn(kScope, "error building preedit cell, will be invalid x=", col, " y=", range.row, ", err=", errOf(u));
      // A wide entry starting in the last column gets an underline under its first half only.
      if (e.wide && x + 1 < contents_.columns)
        if (font::Error u = addSprite(static_cast<uint16_t>(col + 1), range.row, underlineSprite(1), fg, 255);
            u != font::Error::None)
          log::warn(kScope, "error building preedit cell, will be invalid x=", col + 1, " y=", range.row,
                    ", err=", errOf(u));
    }
    // Moves on even when no glyph was found, so the entries after it keep their columns.
    x += e.wide ? 2 : 1;
  }
}

}  // namespace corvath::renderer
