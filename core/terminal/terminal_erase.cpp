// Erasing the display, lines and characters; the screen alignment test; the rectangle checksum.

#include <algorithm>
#include <string>

#include "core/support/log.h"
#include "core/terminal/terminal.h"

namespace corvath {
namespace {

// A row holds nothing visible when no cell has a code point, a background colour or a wide kind.
bool rowIsBlank(const Page& page, const Row& row) {
  // The row flag settles the common case without a scan. A row without it may still hold nothing
  // visible, so its cells are checked.
  if (row.blank()) return true;
  // The mask takes bits 1 to 22 and 42 to 43 of the raw cell and must follow any change to the
  // cell layout. Bits outside it, if set alone, leave the row blank.
  constexpr uint64_t visible = (((uint64_t{1} << 22) - 1) << 1) | (uint64_t{3} << 42);
  const Cell* cells = page.cells(row);
  for (size_t x = 0; x < page.cols; ++x) {
    if (cells[x].raw & visible) return false;
  }
  return true;
}

}  // namespace

// Clears the cells from start up to but not including end. With spare set, protected cells survive
// and the stretches between them are cleared one by one: for 0 to 6 with cell 3 protected, that is
// 0 to 2, then 4 to 5. Callers widen the range beforehand so that it doesn't cut a wide character.
void Terminal::blankRun(Page& page, Row& row, Cell* cells, size_t start, size_t end, bool spare) {
  Screen& s = screen();
  if (!spare) {
    s.clearCells(page, row, cells + start, end - start);
    return;
  }
  for (size_t x = start; x < end;) {
    if (cells[x].isProtected()) {
      x++;
      continue;
    }
    // The cell at x is unprotected here, so stop ends up past x and the loop moves forward.
    size_t stop = x;
    while (stop < end && !cells[stop].isProtected()) stop++;
    s.clearCells(page, row, cells + x, stop - x);
    x = stop;
  }
}

// Moves the visible text into the history by adding rows at the end of the page list, whose last
// rows form the screen. It counts blank rows from the bottom and adds only as many as the text
// needs: on 24 rows with 14 blank at the bottom, 10 are added. A screen with nothing visible adds
// none.
PageError Terminal::scrollClear() {
  PageList& pages = screen().pages;
  uint32_t blank_rows = 0;
  bool found = false;
  PageList::Node* node = pages.last();
  int row = node->data.rows - 1;
  while (blank_rows < rows && node != nullptr) {
    // Stepping to the previous page counts no row; the walk goes on from that page's last row.
    if (row < 0) {
      node = node->prev;
      if (node != nullptr) row = node->data.rows - 1;
      continue;
    }
    if (!rowIsBlank(node->data, node->data.row(row))) {
      found = true;
      break;
    }
    blank_rows++;
    row--;
  }
  if (!found) return PageError::none;
  for (uint32_t i = blank_rows; i < rows; i++) {
    PageList::GrowResult g = pages.grow();
    if (g.error != PageError::none) return g.error;
  }
  return PageError::none;
}

// The caller must note the cursor's page before scrollClear, as the scroll can leave the cursor's
// pin in a different page. The old pointer is only compared, never followed, so that page need not
// exist any more.
void Terminal::fixCursorAfterScrollClear(PageList::Node* before) {
  Screen& s = screen();
  if (s.cursor.page_pin->node == before) {
    s.cursorReload();
  } else {
    s.cursor.page_pin->garbage = false;
    s.cursorPageReplaced();
  }
}

void Terminal::eraseDisplay(EraseDisplayMode mode, bool protected_) {
  Screen& s = screen();
  // Protected cells are kept when the caller asks for it or when the screen is in ISO protection
  // mode.
  const bool spare = protected_ || s.protected_mode == ProtectedMode::iso;
  switch (mode) {
    case EraseDisplayMode::below:
      eraseLine(EraseLineMode::right, protected_);
      // On the last row there is nothing below, and the start point would lie outside the screen.
      if (s.cursor.y + 1u < rows) {
        s.eraseRows(Point{Point::active, 0, s.cursor.y + 1u}, std::nullopt, spare);
      }
      return;
    case EraseDisplayMode::above:
      eraseLine(EraseLineMode::left, protected_);
      // On row 0 the unsigned y - 1 would wrap around.
      if (s.cursor.y > 0) {
        s.eraseRows(Point{Point::active, 0, 0}, Point{Point::active, 0, s.cursor.y - 1u}, spare);
      }
      return;
    case EraseDisplayMode::complete: {
      if (active_key_ == ScreenKey::primary && s.semantic_prompts_seen) {
        // A prompt with nothing printed below it is kept: push the screen into the history.
        bool prompt_first = false;
        // Searches upward from the last row, the condition letting the unsigned y reach 0 and
        // stop. Meeting a prompt first means that nothing was printed below it; meeting text first
        // means there was output, and the screen is simply erased. Rows with colours but no text
        // are passed over.
        for (uint32_t y = rows; y-- > 0;) {
          Pin p = *s.activePin(0, y);
          const Row& row = p.rowRef();
          if (row.semanticPrompt() != 0) {
            prompt_first = true;
            break;
          }
          if (!row.blank() && cellsHaveText(p.node->data.cells(row), p.node->data.cols)) break;
        }
        if (prompt_first) {
          PageList::Node* before = s.cursor.node();
          // A failed scroll is not reported: the erase below runs either way, and the old text
          // just isn't kept.
          if (scrollClear() == PageError::none) {
            fixCursorAfterScrollClear(before);
            s.images.change_counter++;
          }
        }
      }
      s.eraseRows(Point{Point::active, 0, 0}, std::nullopt, spare);
      s.cursor.pending_wrap = false;
      s.images.deleteAllVisible(s.pages, imageGrid());
      flags |= dirty_clear;
      return;
    }
    case EraseDisplayMode::scrollback: {
      const uint64_t total = s.pages.totalRows();
      if (total != rows) {
        // With 100 rows in total and 24 on screen, rows 0 to 75 are history. A placement goes if
        // its anchor row is among them, even if the image reaches down into the screen.
        const uint64_t history = total - rows;
        std::vector<PlacementKey> doomed;
        for (const auto& [key, p] : s.images.placements) {
          if (p.location != Placement::Location::pin || p.pin == nullptr) continue;
          uint64_t abs = 0;
          bool found = false;
          for (const PageList::Node* n = s.pages.first(); n != nullptr; n = n->next) {
            if (n == p.pin->node) {
              abs += p.pin->y;
              found = true;
              break;
            }
            abs += n->data.rows;
          }
          if (found && abs + 1 <= history) doomed.push_back(key);
        }
        // Keys are gathered first because deleting inside the loop would change the container
        // being walked. This also comes before the history rows are erased, while the pins still
        // lead to their pages.
        for (const PlacementKey& k : doomed) s.images.deletePlacement(s.pages, k);
        if (!doomed.empty()) {
          s.images.deleteOrphanedRelatives(false);
          s.images.change_counter++;
          s.images.bumpGeneration();
        }
        s.pages.eraseRows(Point{Point::history, 0, 0});
      }
      s.cursorReload();
      s.images.change_counter++;
      return;
    }
    default: {
      // Other modes scroll the screen away. If that fails, the call repeats with the complete
      // mode, which has its own case, so the recursion ends there.
      PageList::Node* before = s.cursor.node();
      if (PageError e = scrollClear(); e != PageError::none) {
        log::warn("terminal", "scroll clear failed, doing a normal clear err=", log::Err{errorName(e)});
        eraseDisplay(EraseDisplayMode::complete, protected_);
        return;
      }
      fixCursorAfterScrollClear(before);
      s.images.change_counter++;
      s.cursor.pending_wrap = false;
      s.images.deleteAllVisible(s.pages, imageGrid());
      return;
    }
  }
}

void Terminal::eraseDisplayBelow(bool protected_) { eraseDisplay(EraseDisplayMode::below, protected_); }
void Terminal::eraseDisplayAbove(bool protected_) { eraseDisplay(EraseDisplayMode::above, protected_); }

// Works on columns from start up to but not including end, widened so that a wide character under
// the cursor goes as a whole. With the cursor on its first half at x 4, a left erase ends at 6
// instead of 5; on the second half, a right erase starts one column earlier.
void Terminal::eraseLine(EraseLineMode mode, bool protected_) {
  Screen& s = screen();
  const uint16_t x = s.cursor.x;
  size_t start = 0, end = cols;
  switch (mode) {
    case EraseLineMode::right:
      start = x;
      if (x > 0 && s.cursor.cell().wide() == Cell::Wide::spacer_tail) start--;
      s.cursorResetWrap();
      break;
    case EraseLineMode::left:
      end = x + 1u;
      if (s.cursor.cell().wide() == Cell::Wide::wide) end++;
      end = std::min<size_t>(end, cols);
      break;
    case EraseLineMode::complete:
      s.cursorResetWrap();
      break;
    // An unknown mode is logged and returns before the pending wrap or any cell is touched.
    default: {
      const auto v = static_cast<uint8_t>(mode);
      if (v == 4) {
        log::err("terminal", "unimplemented erase line mode: ", log::Tag{"right_unless_pending_wrap"});
      } else {
        log::err("terminal", "unimplemented erase line mode: @fromBackingInt(", unsigned{v}, ")");
      }
      return;
    }
  }
  s.cursor.pending_wrap = false;
  s.cursor.row().setDirty(true);
  const bool spare = protected_ || s.protected_mode == ProtectedMode::iso;
  blankRun(s.cursor.page(), s.cursor.row(), s.cursor.rowCells(), start, end, spare);
}

void Terminal::eraseChars(uint64_t count) {
  Screen& s = screen();
  const uint16_t x = s.cursor.x;
  // A count of 0 erases one cell and the range stops at the row's end: at x 78 of 80 columns, a
  // count of 5 becomes 2.
  uint64_t n = std::min<uint64_t>(std::max<uint64_t>(count, 1), cols - x);
  // With a wide character at x 4 and 5, erasing 2 cells from x 3 would end on its first half, so
  // the range grows to 3.
  if (x + n < cols && s.cursor.rowCells()[x + n - 1].wide() == Cell::Wide::wide) n++;
  s.cursorClearWideBoundary(x);
  s.cursorClearWideBoundary(static_cast<uint16_t>(x + n));
  s.cursorResetWrap();
  s.cursor.row().setDirty(true);
  blankRun(s.cursor.page(), s.cursor.row(), s.cursor.rowCells(), x, x + n,
           s.protected_mode == ProtectedMode::iso);
}

// The pen keeps only its colours while the screen is filled. If that style can't be stored, the
// old one is put back and the error returned before margins, modes or cells change.
PageError Terminal::decaln() {
  Screen& s = screen();
  const Style old = s.cursor.style;
  Style pen;
  pen.fg = old.fg;
  pen.bg = old.bg;
  s.cursor.style = pen;
  if (PageError e = s.updateCursorStyle(); e != PageError::none) {
    s.cursor.style = old;
    (void)s.updateCursorStyle();
    return e;
  }
  scrolling_region = {0, static_cast<uint16_t>(rows - 1), 0, static_cast<uint16_t>(cols - 1)};
  modes.set(Mode::origin, false);
  s.cursor.pending_wrap = false;
  setCursorAt(0, 0);
  s.eraseRows(Point{Point::active, 0, 0}, std::nullopt, false);
  for (uint32_t y = 0; y < rows; y++) {
    // The cursor itself walks down, so page, row and style id are read afresh for each line; the
    // screen can span pages, and each has its own style table.
    if (y > 0) s.cursorDown(1);
    Page& page = s.cursor.page();
    Row& row = s.cursor.row();
    // rowIsBlank trusts this flag without looking at the cells, so it must be cleared before the
    // row gets text.
    row.setBlank(false);
    Cell e = Cell::init('E');
    e.setStyleId(s.cursor.style_id);
    Cell* cells = page.cells(row);
    std::fill(cells, cells + page.cols, e);
    if (s.cursor.style_id != 0) {
      // The style table counts uses, one for each cell written to the row.
      page.styles.use(page.memory, s.cursor.style_id, page.cols);
      row.setStyled(true);
    }
    row.setDirty(true);
  }
  s.cursor.pending_wrap = false;
  setCursorAt(0, 0);
  return PageError::none;
}

// Coordinates are one-based and inclusive, with 0 standing for the screen edge. In origin mode
// they are offset by the region: with top margin index 4, row 1 becomes 5. Values past the screen
// are clamped, and an empty rectangle gives 0.
int32_t Terminal::rectangleChecksum(const ChecksumRequest& req) const {
  if (rows == 0 || cols == 0) return 0;
  const Screen& s = screen();
  const bool origin = modes.get(Mode::origin);
  const uint32_t ro = origin ? scrolling_region.top : 0;
  const uint32_t co = origin ? scrolling_region.left : 0;
  const uint32_t top = std::min<uint32_t>(std::max<uint16_t>(req.top, 1) + ro, rows);
  const uint32_t left = std::min<uint32_t>(std::max<uint16_t>(req.left, 1) + co, cols);
  const uint32_t bottom = std::min<uint32_t>(std::min<uint32_t>((req.bottom ? req.bottom : rows) + ro, 65535), rows);
  const uint32_t right = std::min<uint32_t>(std::min<uint32_t>((req.right ? req.right : cols) + co, 65535), cols);
  if (top > bottom || left > right) return 0;
  if (!s.activePin(static_cast<uint16_t>(left - 1), top - 1) ||
      !s.activePin(static_cast<uint16_t>(right - 1), bottom - 1)) {
    return 0;
  }
  // As used below, 1 returns the sum without negation, 2 leaves out attributes, 4 counts plain
  // blanks, 4 or 8 reads textless cells as spaces, and 16 takes code points unchanged.
  const uint8_t ext = checksumExtension();
  uint32_t sum = 0;
  bool first_counted = true;
  for (uint32_t y = top - 1; y < bottom; y++) {
    const Pin p = *s.activePin(0, y);
    const Page& page = p.node->data;
    const Row& row = p.rowRef();
    const Cell* cells = page.cells(row);
    const uint32_t last = std::min<uint32_t>(right, page.cols);
    for (uint32_t x = left - 1; x < last; x++) {
      const Cell& c = cells[x];
      uint32_t value;
      if (c.wide() == Cell::Wide::spacer_tail) {
        if (ext & 16) continue;
        value = 27;
      } else if (c.hasText()) {
        const uint32_t cp = c.codepoint();
        if (ext & 16) {
          value = cp;
        } else if (cp == 0x7F || cp == 0xFF) {
          value = 0;
        } else if ((cp >= 0x20 && cp <= 0x7E) || (cp >= 0x80 && cp <= 0x9F) || (cp >= 0xA1 && cp <= 0xFE)) {
          // 'A' stays 0x41 and 0xE9 becomes 0x69, while a character outside these ranges counts as
          // 27.
          value = cp & 0x7F;
        } else {
          value = 27;
        }
      } else if (ext & (4 | 8)) {
        value = 32;
      } else {
        continue;
      }
      Style style;
      if (c.styleId() != 0) style = page.styles.get(page.memory, c.styleId());
      if (!(ext & 2)) {
        // Attributes add to the character: a bold 'A' gives 0x41 + 0x80 = 0xC1, so alone it
        // returns -193.
        if (style.flags & Style::bold) value += 0x80;
        if (style.flags & Style::blink) value += 0x40;
        if (style.flags & Style::inverse) value += 0x20;
        if (style.underline() != 0) value += 0x10;
        if (style.flags & Style::invisible) value += 8;
        if (c.isProtected()) value += 4;
      }
      const bool first = first_counted && y == top - 1;
      first_counted = false;
      if (!(ext & 4)) {
        // Italic, faint and strikethrough add nothing to the value, but they keep a space from
        // being skipped as a plain blank. The first cell counted on the top row is kept too.
        const bool marked = (style.flags & (Style::italic | Style::faint | Style::strikethrough)) ||
                            style.underline() == 2;
        if (value == 32 && !first && !marked) continue;
        sum += value;
      } else {
        sum += value;
        if (!(ext & 16) && c.tag() == Cell::Tag::codepoint_grapheme) {
          if (auto extra = page.lookupGrapheme(c)) {
            for (uint32_t cp : *extra) sum += cp & 0xFFFF;
          }
        }
      }
    }
  }
  // Unsigned subtraction wraps, giving the two's complement of the sum without signed overflow.
  return static_cast<int32_t>((ext & 1) ? sum : 0u - sum);
}

}  // namespace corvath
