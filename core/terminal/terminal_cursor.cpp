// Cursor movement, margins, tab stops, scrolling, insertion and deletion.

#include <algorithm>

#include "core/terminal/page/page_grapheme.h"
#include "core/terminal/terminal.h"

namespace corvath {
namespace {

// Moves the active screen's cursor and shifts its cells inside the scrolling region, whose four
// bounds are 0-based and inclusive. Absolute positioning goes through setCursorPos, which takes
// 1-based coordinates and applies origin mode. The cell operations act at the cursor: insertBlanks
// and deleteChars change one row, insertLines and deleteLines the rows from the cursor to the
// bottom margin, and they do nothing when the cursor is outside the margins they check. Scrolling,
// column and index operations therefore place the cursor inside the region, call those, and then
// put the cursor back.
uint16_t sat16(uint32_t v) { return static_cast<uint16_t>(std::min<uint32_t>(v, 0xFFFF)); }

}  // namespace

// Coordinates are 1-based and 0 counts as 1. In origin mode they count from the region's top left
// corner and cannot leave the region; otherwise the whole screen is the limit. With top 4 and
// bottom 9 in origin mode, row 3 gives min(10, 3 + 4) - 1 = 6, and row 20 gives min(10, 24) - 1 =
// 9.
void Terminal::setCursorPos(uint16_t row, uint16_t col) {
  const bool origin = modes.get(Mode::origin);
  const uint32_t base_row = origin ? scrolling_region.top : 0;
  const uint32_t base_col = origin ? scrolling_region.left : 0;
  const uint32_t limit_rows = origin ? scrolling_region.bottom + 1u : rows;
  const uint32_t limit_cols = origin ? scrolling_region.right + 1u : cols;
  screen().cursor.pending_wrap = false;
  const uint32_t y = std::min<uint32_t>(limit_rows, sat16(std::max<uint16_t>(row, 1) + base_row)) - 1;
  const uint32_t x = std::min<uint32_t>(limit_cols, sat16(std::max<uint16_t>(col, 1) + base_col)) - 1;
  setCursorAt(static_cast<uint16_t>(x), static_cast<uint16_t>(y));
}

void Terminal::setCursorCol(uint16_t col) {
  const Cursor& c = screen().cursor;
  const bool origin = modes.get(Mode::origin);
  // setCursorPos adds the region's top back in origin mode, so the row is passed relative to it: y
  // 6 with top 4 becomes 2, goes out as 3 and comes back as 3 + 4 - 1 = 6. A cursor above the
  // region counts as being on its first row, which avoids an unsigned wrap.
  const uint16_t row = origin ? (c.y >= scrolling_region.top ? c.y - scrolling_region.top : 0) : c.y;
  setCursorPos(sat16(row + 1u), col);
}

void Terminal::setCursorRow(uint16_t row) {
  const Cursor& c = screen().cursor;
  const bool origin = modes.get(Mode::origin);
  const uint16_t col = origin ? (c.x >= scrolling_region.left ? c.x - scrolling_region.left : 0) : c.x;
  setCursorPos(row, sat16(col + 1u));
}

// An n of 0 leaves the column as it is, unlike in cursorRight, and outside origin mode the side
// margins do not stop the move, only the screen edge does.
void Terminal::setCursorColRelative(uint16_t n) {
  const Cursor& c = screen().cursor;
  const bool origin = modes.get(Mode::origin);
  const uint16_t row = origin ? (c.y >= scrolling_region.top ? c.y - scrolling_region.top : 0) : c.y;
  const uint16_t col = origin ? (c.x >= scrolling_region.left ? c.x - scrolling_region.left : 0) : c.x;
  // The sum is made in 32 bits and saturated, so a huge n ends at the limit setCursorPos applies
  // instead of wrapping round to a small column.
  setCursorPos(sat16(row + 1u), sat16(uint32_t{col} + n + 1u));
}

void Terminal::setCursorRowRelative(uint16_t n) {
  const Cursor& c = screen().cursor;
  const bool origin = modes.get(Mode::origin);
  const uint16_t row = origin ? (c.y >= scrolling_region.top ? c.y - scrolling_region.top : 0) : c.y;
  const uint16_t col = origin ? (c.x >= scrolling_region.left ? c.x - scrolling_region.left : 0) : c.x;
  setCursorPos(sat16(uint32_t{row} + n + 1u), sat16(col + 1u));
}

void Terminal::cursorUp(uint16_t n) {
  Screen& s = screen();
  s.cursor.pending_wrap = false;
  n = std::max<uint16_t>(n, 1);
  const uint16_t y = s.cursor.y;
  // The top margin stops only a cursor that starts on or below it. With top 4 and n 5, a cursor on
  // row 6 stops at 4, while one on row 2 goes to 0.
  const uint16_t t = y >= scrolling_region.top ? scrolling_region.top : 0;
  s.cursorAbsolute(s.cursor.x, static_cast<uint16_t>(y - std::min<uint16_t>(n, y - t)));
}

void Terminal::cursorDown(uint16_t n) {
  Screen& s = screen();
  s.cursor.pending_wrap = false;
  n = std::max<uint16_t>(n, 1);
  const uint16_t y = s.cursor.y;
  // A cursor already below the region is held by the last screen row instead of the bottom margin.
  const uint16_t d = y <= scrolling_region.bottom ? scrolling_region.bottom - y : rows - 1 - y;
  const uint16_t step = std::min(n, d);
  if (step > 0) s.cursorDown(step);
}

void Terminal::cursorRight(uint16_t n) {
  Screen& s = screen();
  s.cursor.pending_wrap = false;
  n = std::max<uint16_t>(n, 1);
  const uint16_t x = s.cursor.x;
  // Beyond the right margin, the last column becomes the limit.
  const uint16_t d = x <= scrolling_region.right ? scrolling_region.right - x : cols - 1 - x;
  moveToColumn(static_cast<uint16_t>(x + std::min(n, d)));
}

void Terminal::carriageReturn() {
  Screen& s = screen();
  s.cursor.pending_wrap = false;
  const uint16_t left = scrolling_region.left;
  // Ends every line of output: the move stays inline.
  s.cursorHorizontal(modes.get(Mode::origin) || s.cursor.x >= left ? left : 0);
}

// Moves left and, when wraparound is on together with a reverse wrap mode, continues on earlier
// rows from the right margin. If both reverse modes are set, the extended one decides.
void Terminal::cursorLeft(uint16_t count) {
  Screen& s = screen();
  uint32_t n = std::max<uint16_t>(count, 1);
  uint16_t x = s.cursor.x;
  uint16_t y = s.cursor.y;
  const uint16_t left_limit = x >= scrolling_region.left ? scrolling_region.left : 0;
  const bool reverse = modes.get(Mode::reverse_wrap);
  const bool extended = modes.get(Mode::reverse_wrap_extended);
  if (!modes.get(Mode::wraparound) || (!reverse && !extended)) {
    s.cursor.pending_wrap = false;
    moveToColumn(static_cast<uint16_t>(x - std::min<uint32_t>(n, x - left_limit)));
    return;
  }
  // A pending wrap means the cursor logically stands one column past the last character, so
  // dropping it uses up one step. A count of 1 then leaves the position unchanged.
  if (s.cursor.pending_wrap) {
    s.cursor.pending_wrap = false;
    if (--n == 0) return;
  }
  const uint16_t top = scrolling_region.top;
  if (!extended && x == left_limit && y <= top) {
    setCursorAt(x, top);
    return;
  }
  // Takes as many of the remaining steps as fit before the left limit. That limit was fixed from
  // the starting column, so it also holds for the rows reached by wrapping.
  auto stepLeft = [&] {
    const uint32_t step = std::min<uint32_t>(n, x - left_limit);
    x = static_cast<uint16_t>(x - step);
    n -= step;
  };
  stepLeft();
  // Going from the left limit to the right margin of the row above costs one step, so each pass
  // lowers n and the loop ends. At 80 columns without margins, x 2, y 5 and n 5: two steps reach
  // column 0, one reaches column 79 of row 4, and two more end at column 77.
  while (n > 0) {
    if (extended) {
      // Extended mode ignores whether rows are soft-wrapped and goes round from the top margin to
      // the bottom one. A cursor that started above the region stops at row 0.
      if (y == top) {
        y = scrolling_region.bottom;
      } else if (y == 0) {
        break;
      } else {
        y--;
      }
    } else {
      if (y == top || y == 0) break;
      std::optional<Pin> above = s.activePin(0, y - 1u);
      // Plain reverse wrap enters the row above only if that row's text ran on into this one; a
      // row ended by a hard line break stops the move at the left limit.
      if (!above || !above->rowRef().wrap()) break;
      y--;
    }
    x = scrolling_region.right;
    n--;
    stepLeft();
  }
  setCursorAt(x, y);
}

void Terminal::horizontalTab(uint16_t n) {
  Screen& s = screen();
  uint16_t x = s.cursor.x;
  for (uint16_t i = 0; i < n; i++) {
    bool moved = false;
    // Without a further stop the cursor ends at the right margin. A cursor on or past that margin
    // does not move, and the `moved` check then ends the outer loop early even for a large n.
    while (x < scrolling_region.right) {
      x++;
      moved = true;
      if (tabstop(x)) break;
    }
    if (!moved) break;
  }
  if (x != s.cursor.x) moveToColumn(x);
}

void Terminal::tabSet() {
  const uint16_t x = screen().cursor.x;
  // Stops are kept as one bit per column, eight to a byte: column 10 is bit 2 of byte 1.
  tabstops_[x / 8] |= static_cast<uint8_t>(1u << (x % 8));
}

void Terminal::tabClearCurrent() {
  const uint16_t x = screen().cursor.x;
  tabstops_[x / 8] &= static_cast<uint8_t>(~(1u << (x % 8)));
}

void Terminal::tabSetAt(uint16_t col) {
  if (col < cols) tabstops_[col / 8] |= static_cast<uint8_t>(1u << (col % 8));
}

void Terminal::tabClearAll() { std::fill(tabstops_.begin(), tabstops_.end(), uint8_t{0}); }

void Terminal::tabReset() { layoutTabstops(); }

void Terminal::reverseIndex() {
  const Cursor& c = screen().cursor;
  // Scrolls only from the top margin and between the side margins. On the top margin but outside
  // the side margins, cursorUp finds no room and the cursor stays.
  if (c.y == scrolling_region.top && c.x >= scrolling_region.left && c.x <= scrolling_region.right) {
    scrollDown(1);
  } else {
    cursorUp(1);
  }
}

// Steps one column right, or, at the right margin, shifts the region's content one column left.
// The last screen column stops the step when it lies beyond the margin.
void Terminal::forwardIndex() {
  Screen& s = screen();
  s.cursor.pending_wrap = false;
  const uint16_t x = s.cursor.x, y = s.cursor.y;
  const ScrollingRegion r = scrolling_region;
  if (x != r.right) {
    if (x + 1 < cols) moveToColumn(static_cast<uint16_t>(x + 1));
    return;
  }
  setCursorAt(r.left, y);
  if (y >= r.top && y <= r.bottom) {
    // Deleting one character at the left margin of every region row drops the leftmost column and
    // leaves a blank one at the right margin. deleteChars works at the cursor, so the cursor
    // visits each row and is put back afterwards.
    for (uint16_t row = r.top; row <= r.bottom; row++) {
      setCursorAt(r.left, row);
      deleteChars(1);
    }
  }
  setCursorAt(r.right, y);
}

// The mirror of forwardIndex: at the left margin, a blank inserted in each region row pushes the
// content right, and the column at the right margin is lost.
void Terminal::backIndex() {
  Screen& s = screen();
  s.cursor.pending_wrap = false;
  const uint16_t x = s.cursor.x, y = s.cursor.y;
  const ScrollingRegion r = scrolling_region;
  if (x != r.left) {
    if (x > 0) moveToColumn(static_cast<uint16_t>(x - 1));
    return;
  }
  if (y < r.top || y > r.bottom) return;
  for (uint16_t row = r.top; row <= r.bottom; row++) {
    setCursorAt(r.left, row);
    insertBlanks(1);
  }
  setCursorAt(r.left, y);
}

void Terminal::setTopAndBottomMargin(uint16_t top, uint16_t bottom) {
  const uint16_t t = std::max<uint16_t>(top, 1);
  // A bottom of 0 or past the screen means the last row. On 24 rows, (5, 0) gives t 5 and b 24,
  // stored as 4 and 23.
  const uint16_t b = bottom >= 1 && bottom <= rows ? bottom : rows;
  // A region needs at least two rows; a smaller or inverted one leaves both the margins and the
  // cursor untouched.
  if (t >= b) return;
  scrolling_region.top = static_cast<uint16_t>(t - 1);
  scrolling_region.bottom = static_cast<uint16_t>(b - 1);
  homeCursor();
}

void Terminal::setLeftAndRightMargin(uint16_t left, uint16_t right) {
  // Side margins can be set only while their mode is on. As with the rows, a right value of 0 or
  // past the screen means the last column, and fewer than two columns are refused.
  if (!modes.get(Mode::left_right_margins)) return;
  const uint16_t l = std::max<uint16_t>(left, 1);
  const uint16_t r = right >= 1 && right <= cols ? right : cols;
  if (l >= r) return;
  scrolling_region.left = static_cast<uint16_t>(l - 1);
  scrolling_region.right = static_cast<uint16_t>(r - 1);
  homeCursor();
}

// One control sequence has two meanings, told apart by the margin mode: with it on, the zeros
// reset the side margins to full width; with it off, the cursor is saved.
void Terminal::setLeftAndRightMarginAmbiguous() {
  if (modes.get(Mode::left_right_margins)) {
    setLeftAndRightMargin(0, 0);
  } else {
    saveCursor();
  }
}

void Terminal::setCursorStyle(uint8_t v) {
  cursor_style_default = v == 0;
  Cursor& c = screen().cursor;
  if (v == 0) {
    c.shape = default_cursor_shape;
    // Without a configured default the cursor blinks.
    modes.set(Mode::cursor_blinking, !default_cursor_blink.has_value() || *default_cursor_blink);
    return;
  }
  if (v > 6) return;
  // Odd values blink and even ones are steady, with two values to a shape: 4 is a steady
  // underline, 5 a blinking bar.
  modes.set(Mode::cursor_blinking, v % 2 == 1);
  c.shape = v <= 2 ? CursorShape::block : v <= 4 ? CursorShape::underline : CursorShape::bar;
}

PageError Terminal::scrollUp(uint16_t n) {
  Screen& s = screen();
  const uint16_t x = s.cursor.x, y = s.cursor.y;
  const bool pending = s.cursor.pending_wrap;
  const ScrollingRegion r = scrolling_region;
  // Scrolling by whole screen rows needs a region that starts at the top and spans every column.
  // On a screen without scrollback it must reach the last row too; otherwise the region's lines
  // are deleted in place.
  const bool full = r.top == 0 && r.left == 0 && r.right == cols - 1 &&
                    (!s.no_scrollback || r.bottom == rows - 1);
  PageError result = PageError::none;
  // Negative because rows move up, and capped at the region's height: n 10 on a region of 5 rows
  // gives -5. Image placements move by this amount.
  const int32_t delta = -static_cast<int32_t>(std::min<uint32_t>(n, r.bottom - r.top + 1u));
  scrollWithPlacements(delta, !full, [&] {
    if (full) {
      s.images.change_counter++;
      setCursorAt(0, r.bottom);
      const uint32_t count = std::min<uint32_t>(n, r.bottom + 1u);
      for (uint32_t i = 0; i < count; i++) {
        // A failure ends the loop, so fewer rows than asked may have scrolled. The cursor is still
        // restored before the error is returned.
        result = s.cursorScrollAbove();
        if (result != PageError::none) break;
      }
    } else {
      // deleteLines works from the cursor down and ignores a cursor outside the region, so it must
      // start in the top left corner.
      setCursorAt(r.left, r.top);
      deleteLines(n);
    }
  });
  setCursorAt(x, y);
  // deleteLines clears the pending wrap, but a scroll must not change where the next character
  // goes, so the saved value is put back.
  s.cursor.pending_wrap = pending;
  return result;
}

void Terminal::scrollDown(uint16_t n) {
  Screen& s = screen();
  const uint16_t x = s.cursor.x, y = s.cursor.y;
  const bool pending = s.cursor.pending_wrap;
  const ScrollingRegion r = scrolling_region;
  // Passes true for region_only even when the region is the whole screen: the rows that appear at
  // the top are blank ones from insertLines.
  scrollWithPlacements(static_cast<int32_t>(std::min<uint32_t>(n, r.bottom - r.top + 1u)), true, [&] {
    setCursorAt(r.left, r.top);
    insertLines(n);
  });
  setCursorAt(x, y);
  s.cursor.pending_wrap = pending;
}

// Prepares a row for a move limited to the margins. A wide character with one half inside the
// region and one outside would be torn apart, so both halves become blank narrow cells first.
void Terminal::clearWideCharsAtMargins(Page& page, Row& row) {
  Cell* cells = page.cells(row);
  const uint16_t left = scrolling_region.left, right = scrolling_region.right;
  auto dropWide = [&](Cell& c) {
    if (c.tag() == Cell::Tag::codepoint_grapheme) {
      page.clearGrapheme(c);
      // The row's grapheme flag may be dropped only once no other cell of the row still has a
      // cluster.
      if (!rowHasGrapheme(page, row)) row.setGrapheme(false);
    }
    c.setCodepoint(0);
    c.setWide(Cell::Wide::narrow);
  };
  // A spacer head in the last column stands for a wide character that wrapped to columns 0 and 1
  // of the next row. It loses its meaning when the region covers the last column or reaches into
  // those two columns.
  if ((right == cols - 1 || left < 2) && cells[cols - 1].wide() == Cell::Wide::spacer_head) {
    cells[cols - 1].setWide(Cell::Wide::narrow);
  }
  if (left > 0 && cells[left].wide() == Cell::Wide::spacer_tail) {
    dropWide(cells[left - 1]);
    cells[left].setWide(Cell::Wide::narrow);
  }
  if (cells[right].wide() == Cell::Wide::wide) {
    dropWide(cells[right]);
    if (right + 1 < cols) cells[right + 1].setWide(Cell::Wide::narrow);
  }
}

namespace {

// New serials for every node holding active rows first..last.
void renewSerials(Screen& s, uint32_t first, uint32_t last) {
  // Serials belong to pages, so a page at either end is renewed as a whole, including its rows
  // outside the range.
  std::optional<Pin> a = s.activePin(0, first);
  std::optional<Pin> b = s.activePin(0, last);
  if (!a || !b) return;
  for (PageList::Node* n = a->node; n != nullptr; n = n->next) {
    s.pages.renewSerial(n);
    if (n == b->node) break;
  }
}

// Moves row `src` onto row `dst` within the side margins [left, right].
void shiftRow(Screen& s, Pin dst, Pin src, uint16_t left, uint16_t right, bool full) {
  if (full) {
    // Both rows get new neighbours, so a wrap mark kept from the old place would join unrelated
    // lines.
    dst.rowRef().setWrap(false);
    dst.rowRef().setWrapContinuation(false);
    src.rowRef().setWrap(false);
    src.rowRef().setWrapContinuation(false);
    if (dst.node == src.node) {
      // Within one page only the row records are exchanged and no cell is copied. The old
      // destination row ends up at the source position, where a later step of shiftRegionLines
      // replaces or blanks it.
      std::swap(dst.rowRef().raw, src.rowRef().raw);
    } else {
      s.cloneRowGrowing(dst.node, dst.y, src.node->data, src.y, 0, src.node->data.cols);
    }
    return;
  }
  if (dst.node == src.node) {
    dst.node->data.moveCells(src.y, left, dst.y, left, right - left + 1u);
  } else {
    // The end column is exclusive here, while `right` is inclusive. With partial margins the rows'
    // wrap marks stay, since cells outside the region remain in place.
    s.cloneRowGrowing(dst.node, dst.y, src.node->data, src.y, left, right + 1u);
  }
}

}  // namespace

void Terminal::replaceRegionRow(uint32_t dst_y, uint32_t src_y, bool full,
                                const std::optional<Pin>& first, uint32_t first_y) {
  Screen& s = screen();
  const ScrollingRegion r = scrolling_region;
  auto rowPin = [&](uint32_t y) {
    if (!first) return *s.activePin(0, y);
    return Pin{first->node, static_cast<uint16_t>(first->y + (y - first_y)), 0, false};
  };
  Pin dst = rowPin(dst_y);
  if (src_y != kNoSourceRow) {
    Pin src = rowPin(src_y);
    clearWideCharsAtMargins(dst.node->data, dst.rowRef());
    clearWideCharsAtMargins(src.node->data, src.rowRef());
    shiftRow(s, dst, src, r.left, r.right, full);
    // Moving across pages may have replaced the destination's page; within one it stays.
    if (!first) dst = rowPin(dst_y);
  } else {
    Page& page = dst.node->data;
    Row& row = dst.rowRef();
    clearWideCharsAtMargins(page, row);
    s.clearCells(page, row, page.cells(row) + r.left, r.right - r.left + 1u);
    // A full-width row loses its flags, but keeps the blank mark clearCells gave it: the text
    // written into it next (a scroll's new lines) then takes the fill for blank rows.
    if (full) {
      row.raw = (row.raw & (0xFFFFFFFFull | uint64_t{1} << Row::blank_bit)) | (uint64_t{1} << Row::dirty_bit);
    }
  }
  // Marking the destination is enough: shiftRegionLines makes each row from the cursor to the
  // bottom margin a destination once, so the source rows are marked in their turn.
  dst.rowRef().setDirty(true);
}

void Terminal::deleteLines(uint16_t n) { shiftRegionLines(n, false); }

void Terminal::insertLines(uint16_t n) { shiftRegionLines(n, true); }

// k is the number of rows from the cursor to the bottom margin and m the shift, at most k. With y
// 2, bottom 6 and n 2, k is 5: an insert fills rows 6, 5, 4 from 4, 3, 2 and blanks 3 and 2; a
// delete fills rows 2, 3, 4 from 4, 5, 6 and blanks 5 and 6.
void Terminal::shiftRegionLines(uint16_t n, bool insert) {
  Screen& s = screen();
  const ScrollingRegion r = scrolling_region;
  const uint16_t x = s.cursor.x, y = s.cursor.y;
  if (n == 0 || y < r.top || y > r.bottom || x < r.left || x > r.right) return;
  s.images.change_counter++;
  const bool full = r.left == 0 && r.right >= cols - 1;
  const uint32_t k = r.bottom - y + 1u;
  const uint32_t m = std::min<uint32_t>(n, k);
  if (full) renewSerials(s, y, r.bottom);
  // Rows within one page keep their page while they move: found once, not walked to per row.
  std::optional<Pin> first = s.activePin(0, y);
  const std::optional<Pin> last = s.activePin(0, r.bottom);
  // The shortcut holds only if the first and last row share a page at the expected distance.
  // Otherwise it is dropped and replaceRegionRow looks up every row itself.
  if (!first || !last || first->node != last->node || last->y - first->y != r.bottom - y)
    first.reset();
  if (insert) {
    // Bottom up, so every source row is read before it is overwritten.
    for (uint32_t i = k; i-- > 0;)
      replaceRegionRow(y + i, i >= m ? y + i - m : kNoSourceRow, full, first, y);
  } else {
    // Top down, because the sources lie below their destinations and must be read before they are
    // replaced.
    for (uint32_t i = 0; i < k; i++)
      replaceRegionRow(y + i, i < k - m ? y + i + m : kNoSourceRow, full, first, y);
  }
  setCursorAt(r.left, y);
  s.cursor.pending_wrap = false;
}

// Shifts the cells from the cursor to the right margin, on the cursor's row only. An n of 0
// inserts one blank, whereas deleteChars treats 0 as nothing to do.
void Terminal::insertBlanks(uint16_t n) {
  Screen& s = screen();
  s.cursor.pending_wrap = false;
  const uint16_t x = s.cursor.x;
  const ScrollingRegion r = scrolling_region;
  if (x < r.left || x > r.right) return;
  Page& page = s.cursor.page();
  Row& row = s.cursor.row();
  Cell* cells = page.cells(row);
  // The cursor stands on the second half of a wide character; the insertion would split it, so
  // both halves are cleared.
  if (x > 0 && cells[x].wide() == Cell::Wide::spacer_tail) s.clearCells(page, row, &cells[x - 1], 2);
  if (cells[r.right].wide() == Cell::Wide::wide) {
    s.clearCells(page, row, &cells[r.right], r.right + 1u < cols ? 2 : 1);
  }
  const uint32_t span = r.right - x + 1u;
  const uint32_t m = std::min<uint32_t>(std::max<uint16_t>(n, 1), span);
  if (m < span) {
    // This is the last cell that survives, ending up on the right margin. If it is the first half
    // of a wide character, its second half would fall outside, so both are cleared. With x 4,
    // right 9 and m 2, cells 4 to 7 move to 6 to 9 and `lands` is 7.
    const uint32_t lands = r.right - m;
    if (cells[lands].wide() == Cell::Wide::wide) s.clearCells(page, row, &cells[lands], 2);
    page.moveCells(s.cursor.page_pin->y, x, s.cursor.page_pin->y, x + m, span - m);
  }
  s.clearCells(page, row, &cells[x], m);
  row.setDirty(true);
}

void Terminal::deleteChars(uint16_t n) {
  Screen& s = screen();
  const uint16_t x = s.cursor.x;
  const ScrollingRegion r = scrolling_region;
  if (n == 0 || x < r.left || x > r.right) return;
  const uint32_t span = r.right - x + 1u;
  const uint32_t m = std::min<uint32_t>(n, span);
  // The three seams of the move: the start of the deleted run, its end, and the edge past the
  // right margin. A wide character lying across one of them would be left with a single half.
  s.cursorClearWideBoundary(x);
  s.cursorClearWideBoundary(static_cast<uint16_t>(x + m));
  s.cursorClearWideBoundary(static_cast<uint16_t>(r.right + 1));
  Page& page = s.cursor.page();
  Row& row = s.cursor.row();
  Cell* cells = page.cells(row);
  // With x 4, right 9 and n 2, cells 6 to 9 move to 4 to 7, and the clear below blanks 8 and 9.
  // When m equals the span nothing is left to move.
  if (m < span) page.moveCells(s.cursor.page_pin->y, x + m, s.cursor.page_pin->y, x, span - m);
  s.clearCells(page, row, &cells[r.right + 1 - m], m);
  s.cursorResetWrap();
  row.setDirty(true);
}

void Terminal::insertColumns(uint16_t n) {
  Screen& s = screen();
  const uint16_t x = s.cursor.x, y = s.cursor.y;
  const ScrollingRegion r = scrolling_region;
  // The cursor must be inside the region, but its row does not matter beyond that: every region
  // row is shifted, including those above the cursor.
  if (x < r.left || x > r.right || y < r.top || y > r.bottom) return;
  for (uint16_t row = r.top; row <= r.bottom; row++) {
    setCursorAt(x, row);
    insertBlanks(n);
  }
  setCursorAt(x, y);
}

void Terminal::deleteColumns(uint16_t n) {
  Screen& s = screen();
  const uint16_t x = s.cursor.x, y = s.cursor.y;
  const ScrollingRegion r = scrolling_region;
  if (x < r.left || x > r.right || y < r.top || y > r.bottom) return;
  for (uint16_t row = r.top; row <= r.bottom; row++) {
    setCursorAt(x, row);
    // Each row closes the gap on its own and gets its blanks at the right margin, so cells beyond
    // that margin keep their columns.
    deleteChars(n);
  }
  setCursorAt(x, y);
}

}  // namespace corvath
