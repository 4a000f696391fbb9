/*
 * Refreshes the snapshot in stages that build on one another. update first decides between a full
 * refresh and one of dirty rows, then walks the viewport a page at a time and hands the chosen
 * rows to copyRow. copyRow queues style runs in pending_style_runs instead of writing them into
 * the cells, so applyPendingRanges has to run after update and before cell styles are read.
 * Placements and selection come after the rows, because both work from the pins and cells just
 * refreshed.
 */
#include "core/terminal/render/render_state.h"

#include <algorithm>
#include <new>

namespace corvath {

namespace {

// A flag in this set makes update do a full refresh, and update clears the set when it succeeds.
constexpr uint32_t terminal_dirty_mask = Terminal::dirty_palette | Terminal::dirty_reverse_colors |
                                         Terminal::dirty_clear | Terminal::dirty_preedit |
                                         Terminal::dirty_custom_glyphs;

}  // namespace

// Direction counts: the same cells selected from the opposite end compare as different.
bool Selection::eql(const Selection& a, const Selection& b) {
  return a.startPin() == b.startPin() && a.endPin() == b.endPin() && a.rectangle == b.rectangle;
}

// Gives the inclusive column range a selection covers on one row. With 80 columns and a selection
// from column 10 of row 2 to column 5 of row 4, row 2 yields 10 to 79, row 3 yields 0 to 79 and
// row 4 yields 0 to 5. The three points must share one coordinate system.
std::optional<Selection> Selection::containedRow(bool rectangle, const Pin& top_left,
                                                 const Pin& bottom_right, const Pin& row,
                                                 const Point& tl, const Point& br, const Point& at,
                                                 uint16_t cols) {
  // Zero columns has to leave here, or the last column would wrap round to 65535.
  if (at.y < tl.y || at.y > br.y || cols == 0) return std::nullopt;
  const uint16_t last = static_cast<uint16_t>(cols - 1);
  Selection out;
  out.rectangle = rectangle;
  out.start = Pin{row.node, row.y, 0, false};
  out.end = Pin{row.node, row.y, last, false};
  if (rectangle) {
    // With 80 columns, a rectangle whose right edge is column 100 ends at column 79.
    out.start.x = std::min(top_left.x, last);
    out.end.x = std::min(bottom_right.x, last);
  } else {
    if (at.y == tl.y) out.start.x = top_left.x;
    if (at.y == br.y) out.end.x = bottom_right.x;
  }
  return out;
}

struct RenderState::CopyContext {
  bool changed = false;
};

// Empty cells mean that the row holds no copy; copyRow, the selection stage and the placement
// stage test for that.
void RenderState::resetRow(std::vector<Row>& list, size_t index) {
  Row& r = list[index];
  r.arena.clear();
  r.pin = Pin{};
  r.node_serial = 0;
  r.raw = ::corvath::Row{};
  r.cells.clear();
  r.dirty = true;
  r.selection.reset();
  r.highlights.clear();
  r.virtual_runs.clear();
  r.style_runs.clear();
}

// Failure surfaces as std::bad_alloc, possibly with the row half written; update catches it and
// marks the page's row dirty again.
bool RenderState::copyRow(CopyContext& ctx, const Page& page, const ::corvath::Row& prow,
                          uint16_t index) {
  Row& row = row_list[index];
  if (!row.cells.empty()) {
    row.arena.clear();
    row.selection.reset();
    row.highlights.clear();
    // Relative placements can be anchored to these runs, so positions need recomputing even if the
    // new content has no placeholders.
    if (row.raw.kittyVirtualPlaceholder() && !row.virtual_runs.empty()) virtual_placements_stale = true;
    row.virtual_runs.clear();
  }
  row.dirty = true;
  row.raw = prow;
  row.raw.setDirty(false);
  if (row.cells.size() != cols) {
    // style_runs records which styles the cells already hold. After a width change that record no
    // longer fits, and clearing it makes applyPendingRanges write again.
    row.style_runs.clear();
    // Spare room absorbs small width increases: 80 columns reserve 128 cells.
    if (row.cells.capacity() < cols) row.cells.reserve(size_t{cols} + cols / 2 + 8);
    row.cells.resize(cols);
  }
  const ::corvath::Cell* src = page.cells(prow);
  // The page may be narrower or wider than the snapshot; columns it lacks become blank cells.
  const size_t n = std::min<size_t>(cols, page.cols);
  for (size_t x = 0; x < n; ++x) {
    // The cell's style is left alone on purpose: applyPendingRanges skips writing when a row's
    // runs match style_runs, which relies on earlier styles still being in place.
    row.cells[x].raw = src[x];
    row.cells[x].grapheme_len = 0;
  }
  for (size_t x = n; x < cols; ++x) row.cells[x] = Cell{};
  ctx.changed = true;

  if (!prow.grapheme() && !prow.styled() && !prow.hyperlink() && !prow.kittyVirtualPlaceholder())
    return true;

  // Runs of equal style (and, where graphemes are present, equal content tag): a styled run
  // records one pending style run; grapheme cells get their code points copied into the arena.
  const bool graphemes = prow.grapheme() || prow.kittyVirtualPlaceholder();
  // A row yields at most one run per column, so with this room the push_back below does not
  // reallocate.
  if (pending_style_runs.capacity() < pending_style_runs.size() + n)
    pending_style_runs.reserve(pending_style_runs.size() + n + (pending_style_runs.size() + n) / 2 + 4);
  size_t runs = 0;
  size_t x = 0;
  while (x < n) {
    const uint16_t id = src[x].styleId();
    const auto tag = src[x].tag();
    if (id == 0 && (!graphemes || tag != ::corvath::Cell::Tag::codepoint_grapheme)) {
      ++x;
      continue;
    }
    // The end is exclusive: style ids 5, 5, 7 give the runs 0 to 2 and 2 to 3.
    size_t end = x + 1;
    while (end < n && src[end].styleId() == id && (!graphemes || src[end].tag() == tag)) ++end;
    if (id != 0) {
      // The style is stored by value because the run is applied after the mutex is released, when
      // the page may not be read.
      pending_style_runs.push_back(
          StyleRun{page.styles.get(page.memory, id), index, static_cast<uint16_t>(x), static_cast<uint16_t>(end)});
      ++runs;
    }
    if (graphemes && tag == ::corvath::Cell::Tag::codepoint_grapheme) {
      for (size_t k = x; k < end; ++k) {
        if (auto cps = page.lookupGrapheme(src[k])) {
          // An offset stays valid when later inserts reallocate the arena. Clusters of two and
          // three code points start at 0 and 2.
          row.cells[k].grapheme_offset = static_cast<uint32_t>(row.arena.size());
          row.cells[k].grapheme_len = static_cast<uint32_t>(cps->size());
          row.arena.insert(row.arena.end(), cps->begin(), cps->end());
        }
      }
    }
    x = end;
  }
  // Reserved here, where a failed allocation can be caught, because applyPendingRanges is noexcept
  // and must not allocate.
  if (row.style_runs.capacity() < runs) row.style_runs.reserve(runs + runs / 2 + 4);
  // Decoding reads the diacritics out of the arena, so it has to follow the loop that fills it.
  if (prow.kittyVirtualPlaceholder()) decodePlaceholders(row, page);
  return true;
}

RenderState::Error RenderState::update(Terminal& terminal) {
  Screen& s = terminal.screen();
  PageList& pages = s.pages;
  const Pin top_left = pages.getTopLeft(Point::viewport);
  const uint8_t key = static_cast<uint8_t>(terminal.activeKey());

  // This compares with the previous refresh, so it must come before those fields are overwritten
  // below. Scrolling by a single row already changes the top-left pin and makes the refresh full.
  bool full = key != screen_key || (terminal.flags & terminal_dirty_mask) != 0 || s.dirty != 0 ||
              rows != pages.rows() || cols != pages.cols() || row_list.size() != pages.rows() ||
              (last_viewport_pin && !(*last_viewport_pin == top_left));
  // The first update of an empty snapshot is always full.
  if (row_list.empty()) full = true;

  rows = pages.rows();
  cols = pages.cols();
  last_viewport_pin = top_left;
  const Cursor previous_cursor = cursor;
  cursor.x = s.cursor.x;
  cursor.y = s.cursor.y;
  cursor.cell = s.cursor.cell();
  cursor.style = s.cursor.style;
  cursor.visual_style = static_cast<uint8_t>(s.cursor.shape);
  cursor.password_input = (terminal.flags & Terminal::flag_password_input) != 0;
  cursor.visible = terminal.modes.get(Mode::cursor_visible);
  cursor.blinking = terminal.modes.get(Mode::cursor_blinking);
  // Stays empty unless the walk below meets the cursor's row inside the viewport.
  cursor.viewport.reset();
  const DynamicRGB& fg = terminal.colors[0];
  const DynamicRGB& bg = terminal.colors[1];
  const std::optional<Rgb> fgv = fg.override_value ? fg.override_value : fg.default_value;
  const std::optional<Rgb> bgv = bg.override_value ? bg.override_value : bg.default_value;
  reverse_video = false;
  // If either colour has neither an override nor a default, both keep their values from the
  // previous refresh.
  if (fgv && bgv) {
    reverse_video = terminal.modes.get(Mode::reverse_video);
    foreground = reverse_video ? *bgv : *fgv;
    background = reverse_video ? *fgv : *bgv;
  }
  const DynamicRGB& cc = terminal.colors[2];
  cursor_color = cc.override_value ? cc.override_value : cc.default_value;
  // A palette change raises a flag in terminal_dirty_mask, so a partial refresh can keep the old
  // table.
  if (full) palette = terminal.palette.current;

  CopyContext ctx;
  try {
    if (row_list.size() != rows) {
      if (row_list.capacity() < rows) row_list.reserve(size_t{rows} + rows / 2 + 5);
      const size_t old = row_list.size();
      row_list.resize(rows);
      for (size_t i = old; i < rows; ++i) resetRow(row_list, i);
    }
  } catch (const std::bad_alloc&) {
    cursor = previous_cursor;
    return Error::OutOfMemory;
  }
  // Runs left from an earlier refresh may name rows that no longer exist, and a full refresh
  // queues the viewport's runs anew.
  if (full) pending_style_runs.clear();

  // The viewport's rows, a node at a time.
  std::optional<Pin> at = Pin{top_left.node, top_left.y, 0, false};
  uint32_t i = 0;
  while (at && i < rows) {
    PageList::Node* node = at->node;
    Page& page = node->restorePage();
    const uint16_t start = at->y;
    // Takes what this page can supply, up to what the viewport still needs. A 50-row page entered
    // at row 40 gives 10 rows of a 24-row viewport, and the next page supplies 14. The test keeps
    // the unsigned subtraction from wrapping.
    const uint32_t n = std::min<uint32_t>(page.rows > start ? page.rows - start : 0, rows - i);
    if (n > 0) {
      const Pin& cp = *s.cursor.page_pin;
      if (!cursor.viewport && cp.node == node && cp.y >= start && cp.y < start + n) {
        // With the viewport starting at page row 40, a cursor on page row 45 lands on viewport row
        // 5.
        const uint16_t vy = static_cast<uint16_t>(i + (cp.y - start));
        bool tail = false;
        // A wide cell just left of the cursor means that the cursor stands on its second half;
        // column 0 has no left neighbour.
        if (s.cursor.x > 0)
          tail = page.cell(s.cursor.x - 1, cp.y).wide() == ::corvath::Cell::Wide::wide;
        cursor.viewport = Cursor::Viewport{s.cursor.x, vy, tail};
      }
      // Remembered before clearing, so that the failure path can put it back.
      const bool page_changed = page.dirty;
      page.dirty = false;
      const bool copy_all = full || page_changed;
      // Pins within a stretch are consecutive, so checking the first and last row is enough to
      // tell whether they still hold. A changed serial also renews them, even at the same node
      // address.
      const bool repin = full || !(row_list[i].pin.node == node && row_list[i].pin.y == start) ||
                         !(row_list[i + n - 1].pin.node == node &&
                           row_list[i + n - 1].pin.y == start + n - 1) ||
                         row_list[i].node_serial != node->serial;
      if (repin) {
        for (uint32_t k = 0; k < n; ++k) {
          row_list[i + k].pin = Pin{node, static_cast<uint16_t>(start + k), 0, false};
          row_list[i + k].node_serial = node->serial;
        }
      }
      for (uint32_t k = 0; k < n; ++k) {
        ::corvath::Row& prow = page.row(start + k);
        if (!copy_all && !prow.dirty()) continue;
        bool ok = false;
        try {
          ok = copyRow(ctx, page, prow, static_cast<uint16_t>(i + k));
        } catch (const std::bad_alloc&) {
          ok = false;
        }
        if (!ok) {
          prow.setDirty(true);
          // The remaining rows of this stretch may have had no dirty flag of their own, so they
          // get one to be copied next time.
          if (copy_all) {
            for (uint32_t m = k + 1; m < n; ++m) page.row(start + m).setDirty(true);
            page.dirty = page_changed;
          }
          return Error::OutOfMemory;
        }
        prow.setDirty(false);
      }
      i += n;
    }
    at = node->next != nullptr ? std::optional<Pin>(Pin{node->next, 0, 0, false}) : std::nullopt;
  }
  // Rows the page list could not fill (never expected: the viewport always has `rows` rows).
  for (; i < rows; ++i) {
    if (!row_list[i].cells.empty()) ctx.changed = true;
    resetRow(row_list, i);
  }

  // Kitty placements.
  try {
    if (!gatherPlacements(terminal, full, ctx.changed)) return Error::OutOfMemory;
  } catch (const std::bad_alloc&) {
    return Error::OutOfMemory;
  }

  // Selection as column ranges per row.
  if (s.selection) {
    const Selection& sel = *s.selection;
    bool compute = full || !selection_cache || !Selection::eql(sel, selection_cache->selection);
    if (compute) {
      SelectionCache cache;
      cache.selection.start = sel.startPin();
      cache.selection.end = sel.endPin();
      cache.selection.rectangle = sel.rectangle;
      cache.top_left = sel.topLeft(pages);
      cache.bottom_right = sel.bottomRight(pages);
      selection_cache = cache;
    }
    // copyRow clears the range of a row it copies, so ranges are worked out again after a copy
    // even if the selection is the same.
    if (compute || ctx.changed) {
      const Pin tl = selection_cache->top_left;
      Pin br = selection_cache->bottom_right;
      if (!sel.rectangle && br.cellRef().wide() == ::corvath::Cell::Wide::spacer_head) {
        if (std::optional<Pin> next = br.rightWrap()) br = *next;
      }
      const std::optional<Point> tlp = pages.pointFromPin(Point::screen, tl);
      const std::optional<Point> brp = pages.pointFromPin(Point::screen, br);
      // The snapshot's rows are consecutive: one walk finds the first, the rest follow.
      const std::optional<Point> first =
          rows == 0 ? std::nullopt : pages.pointFromPin(Point::screen, row_list[0].pin);
      for (uint32_t k = 0; k < rows; ++k) {
        Row& row = row_list[k];
        std::optional<std::pair<uint16_t, uint16_t>> range;
        std::optional<Point> at;
        if (first && !row.cells.empty()) at = Point{Point::screen, 0, first->y + k};
        if (tlp && brp && at) {
          if (auto part = Selection::containedRow(sel.rectangle, tl, br, row.pin, *tlp, *brp, *at, cols)) {
            uint16_t a = part->start.x;
            // Starts the range on the first half of a wide character instead of its second.
            if (a != 0 && a < row.cells.size() &&
                row.cells[a].raw.wide() == ::corvath::Cell::Wide::spacer_tail)
              --a;
            range = std::pair{a, part->end.x};
          }
        }
        if (!range) {
          if (row.selection) {
            row.selection.reset();
            row.dirty = true;
            ctx.changed = true;
          }
        } else {
          row.selection = range;
        }
      }
    }
  }

  if (full) {
    dirty = Dirty::full;
    // Recorded on success alone, so after a failed refresh of a newly active screen the next one
    // is full again.
    screen_key = key;
  } else if (ctx.changed && dirty == Dirty::none) {
    dirty = Dirty::partial;
  }
  terminal.flags &= ~terminal_dirty_mask;
  s.dirty = 0;
  return Error::none;
}

// Handles the queue in groups of neighbouring entries for the same row, and leaves a row's cells
// untouched when its applied list already matches the group.
void RenderState::applyPendingRanges() noexcept {
  size_t i = 0;
  while (i < pending_style_runs.size()) {
    const uint16_t r = pending_style_runs[i].row;
    size_t j = i + 1;
    while (j < pending_style_runs.size() && pending_style_runs[j].row == r) ++j;
    const std::span<const StyleRun> group(pending_style_runs.data() + i, j - i);
    if (r < row_list.size()) {
      Row& row = row_list[r];
      // The row field is not compared: a row moved to another index keeps its applied list.
      const bool same = row.style_runs.size() == group.size() &&
                        std::equal(group.begin(), group.end(), row.style_runs.begin(),
                                   [](const StyleRun& a, const StyleRun& b) {
                                     return a.start == b.start && a.end == b.end && a.style == b.style;
                                   });
      if (!same) {
        for (const StyleRun& run : group) {
          // Clamped because a queued run can outlast the width it was recorded for.
          const size_t end = std::min<size_t>(run.end, row.cells.size());
          for (size_t x = run.start; x < end; ++x) row.cells[x].style = run.style;
        }
        // Without enough capacity the record is dropped instead of grown, which costs no more than
        // rewriting the same styles next time.
        if (row.style_runs.capacity() >= group.size())
          row.style_runs.assign(group.begin(), group.end());
        else
          row.style_runs.clear();
      }
    }
    i = j;
  }
  pending_style_runs.clear();
}

// Swapping with a temporary releases the storage, which clear would keep. The empty row list then
// makes the next update full.
void RenderState::deinit() noexcept {
  std::vector<Row>().swap(row_list);
  std::vector<StyleRun>().swap(pending_style_runs);
  std::vector<ResolvedPlacement>().swap(resolved_placements);
  std::vector<NodeIndexEntry>().swap(node_index);
  std::vector<PlacementDraw>().swap(placement_draws);
  std::vector<PlacementDraw>().swap(previous_placement_draws);
}

}  // namespace corvath
