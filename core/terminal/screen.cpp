/*
 * Keeps a screen's cursor in step with the paged storage under it, and scrolls, erases and
 * attaches styles, links and graphemes to cells. Style and link ids are counted references inside
 * one page, so when the cursor changes page, or its page is replaced, they have to be taken again
 * there. When a page's store runs out, the page is grown or split and the operation tried again;
 * pointers into the old page are then stale and must be fetched anew. `init` has to succeed before
 * other calls. The end of the file sorts out which end of a selection comes first.
 */
#include "core/terminal/screen.h"

#include <algorithm>
#include <cassert>
#include <utility>

#include "core/support/log.h"
#include "core/terminal/page/page_error_log.h"
#include "core/terminal/page/page_grapheme.h"

namespace corvath {
namespace {

// The low 32 bits tell a row where its cells are. `zeroRow` and `eraseRows` use this to drop a
// row's flags without losing its cells.
uint64_t rowOffsetOnly(const Row& r) { return r.raw & 0xFFFFFFFFull; }

// The capacity to grow for a store that ran out while copying a row; none rebuilds at the same
// capacity.
std::optional<PageList::Adjustment> adjustmentFor(PageError e) {
  using A = PageList::Adjustment;
  switch (e) {
    case PageError::StyleSetOutOfMemory: return A::styles;
    case PageError::HyperlinkMapOutOfMemory: return A::hyperlink_cells;
    case PageError::StringAllocOutOfMemory:
    case PageError::StringsOutOfMemory: return A::string_bytes;
    case PageError::HyperlinkSetOutOfMemory:
    case PageError::SetOutOfMemory: return A::hyperlink_bytes;
    case PageError::GraphemeMapOutOfMemory:
    case PageError::GraphemeAllocOutOfMemory: return A::grapheme_bytes;
    // `StyleSetNeedsRehash` is among the errors that end here.
    default: return std::nullopt;
  }
}

}  // namespace

PageError Screen::init(const Options& o) {
  PageList::Options po;
  po.cols = o.cols;
  po.rows = o.rows;
  po.max_size = o.max_scrollback_bytes;
  po.max_lines = o.max_scrollback_lines;
  po.preheat = 4;
  po.pages = o.page_allocator;
  if (PageError e = pages.init(po); e != PageError::none) return e;
  // The pin is tracked so that the page list moves it along when it moves or replaces rows.
  cursor.page_pin = pages.trackPin(Pin{pages.first(), 0, 0, false});
  if (cursor.page_pin == nullptr) {
    // `initialized_` is still false here, so a later `deinit` would return at once; the pages have
    // to be freed now.
    pages.deinit();
    return PageError::OutOfMemory;
  }
  // True only for a limit that is given and is zero. A limit left unset does not count as zero.
  no_scrollback = o.max_scrollback_bytes && *o.max_scrollback_bytes == 0;
  images.setLimit(pages, o.image_limit);
  images.load_limits = o.image_load_limits;
  initialized_ = true;
  return PageError::none;
}

void Screen::deinit() {
  if (!initialized_) return;
  initialized_ = false;
  // The images are released while the pages they are passed still exist. The cursor's ids are
  // simply forgotten below, because the page memory that counts them goes away with
  // `pages.deinit`, as does the tracked pin.
  images.deinit(pages);
  cursor.hyperlink.reset();
  cursor.hyperlink_id = 0;
  cursor.style_id = 0;
  selection.reset();
  pages.deinit();
  cursor.page_pin = nullptr;
}

// Moves the cursor to another page. The order is fixed: give back the references while the pin
// still names the old page, move the pin, then take new references on the page it names now.
void Screen::cursorChangePage(Pin p) {
  Pin& cur = *cursor.page_pin;
  // Both rows need drawing again: one loses the cursor, the other gains it.
  cur.rowRef().setDirty(true);
  p.rowRef().setDirty(true);
  std::optional<Style> pen;
  if (cursor.style_id != 0) {
    pen = cursor.style;
    Page& old = cur.node->data;
    old.styles.release(old.memory, cursor.style_id);
    cursor.style = Style{};
    // With the id at zero, `updateCursorStyle` will not release it a second time, from a page that
    // never handed it out.
    cursor.style_id = 0;
  }
  if (cursor.hyperlink) {
    if (cursor.hyperlink_id != 0) {
      Page& old = cur.node->data;
      old.hyperlink_set.release(old.memory, cursor.hyperlink_id);
    }
    cursor.hyperlink_id = 0;
  }
  cur.node = p.node;
  cur.y = p.y;
  cur.x = p.x;
  cur.garbage = false;
  if (pen) {
    cursor.style = *pen;
    if (PageError e = updateCursorStyle(); e != PageError::none) {
      log::err("screen", "failed to update style on cursor change err=", errOf(e));
      cursor.style = Style{};
      cursor.style_id = 0;
    }
  }
  if (cursor.hyperlink) {
    // Moved out of the cursor because setting a link destroys the one the cursor holds, and the
    // strings passed below are this object's. If the link cannot be set, it ends here and the
    // cursor has none.
    std::unique_ptr<Hyperlink> link = std::move(cursor.hyperlink);
    std::optional<std::string> id;
    // An implicit link passes no id and so gets a new implicit number on the new page.
    if (!link->implicit) id = link->explicit_id;
    if (PageError e = startHyperlink(link->uri, id); e != PageError::none) {
      log::err("screen", "failed to update hyperlink on cursor change err=", errOf(e));
    }
  }
}

void Screen::cursorAbsolute(uint16_t x, uint16_t y) {
  // The target is put together from scalars: copying a pin whole right after its fields were
  // written one by one stalls store forwarding, and this runs for every cursor position.
  const Pin& from = *cursor.page_pin;
  Pin p;
  p.node = from.node;
  p.y = from.y;
  // Staying on the same row needs no walk over the pages; only the column changes.
  if (y != cursor.y) {
    const Pin::Move m = y < cursor.y ? from.upOverflow(cursor.y - y) : from.downOverflow(y - cursor.y);
    p.node = m.pin.node;
    p.y = m.pin.y;
  }
  p.x = x;
  cursor.x = x;
  cursor.y = y;
  cursorChangePin(p);
}

// `cursor.y` is not clamped here, so the caller must make sure that y + n is still inside the
// active area.
void Screen::cursorDown(uint16_t n) {
  cursor.y = static_cast<uint16_t>(cursor.y + n);
  Pin p = cursor.page_pin->downOverflow(n).pin;
  cursor.x = p.x;
  cursorChangePin(p);
}

// Works out the cursor's x and y from its pin, the reverse of the other moves. If the pin's row is
// outside the active area, the cursor goes to the top left corner and the position is read once
// more.
void Screen::cursorReload() {
  auto place = [&]() -> bool {
    std::optional<int64_t> r = activeRowOf(pages, *cursor.page_pin);
    if (!r || *r < 0 || *r >= pages.rows()) return false;
    cursor.y = static_cast<uint16_t>(*r);
    cursor.x = cursor.page_pin->x;
    return true;
  };
  if (place()) return;
  cursor.x = 0;
  cursor.y = 0;
  if (std::optional<Pin> top = activePin(0, 0)) cursorChangePin(*top);
  if (!place()) {
    cursor.x = 0;
    cursor.y = 0;
  }
}

// Makes the cursor's style id match `cursor.style`. The old reference is released first; the
// default style is id 0 and is not stored. If the set cannot take the style, the page is grown, or
// split when it cannot grow, and the style is added once more.
PageError Screen::updateCursorStyle() {
  Page* page = &cursor.node()->restorePage();
  if (cursor.style_id != 0) {
    page->styles.release(page->memory, cursor.style_id);
    cursor.style_id = 0;
  }
  if (cursor.style.isDefault()) return PageError::none;
  auto r = page->styles.add(page->memory, cursor.style, page->ctx());
  if (!r.error) {
    cursor.style_id = r.id;
    return PageError::none;
  }
  std::optional<PageList::Adjustment> adj;
  // Any other set error leaves the adjustment empty, which rebuilds the page at its present
  // capacity.
  if (*r.error == SetError::OutOfMemory) adj = PageList::Adjustment::styles;
  PageList::NodeResult grown = pages.increaseCapacity(cursor.node(), adj);
  if (grown.error == PageError::OutOfSpace) {
    if (PageError e = splitForCapacity(*cursor.page_pin); e != PageError::none) return e;
  } else if (grown.error != PageError::none) {
    return PageError::OutOfMemory;
  } else {
    // `style_id` is zero at this point, so this call restores just the link and the position; the
    // style is added below.
    cursorPageReplaced();
  }
  // Growing or splitting may have put the cursor on another page, so the pointer from above must
  // not be used any more.
  page = &cursor.page();
  r = page->styles.add(page->memory, cursor.style, page->ctx());
  if (!r.error) {
    cursor.style_id = r.id;
    return PageError::none;
  }
  if (*r.error == SetError::NeedsRehash) {
    log::err("screen", "style rehash resulted in needs rehash");
    return PageError::none;
  }
  log::err("screen", "style addition failed after capacity increase");
  return PageError::OutOfMemory;
}

// To be called after the cursor's page was rebuilt. The old ids belonged to the page that is gone,
// so they are not released but taken anew. A style or link that cannot be added again is dropped
// with a warning.
void Screen::cursorPageReplaced() {
  Page& page = cursor.page();
  if (cursor.style_id != 0) {
    auto r = page.styles.add(page.memory, cursor.style, page.ctx());
    if (r.error) {
      log::warn("screen", "(Screen.cursorPageReplaced) Failed to add cursor style back to page, err=",
                errOf(*r.error == SetError::OutOfMemory ? PageError::StyleSetOutOfMemory
                                                        : PageError::StyleSetNeedsRehash));
      cursor.style = Style{};
      cursor.style_id = 0;
    } else {
      cursor.style_id = r.id;
    }
  }
  if (cursor.hyperlink) {
    // Zeroed so that `cursorSetHyperlink` does not release the old page's id from the new page.
    cursor.hyperlink_id = 0;
    std::unique_ptr<Hyperlink> link = std::move(cursor.hyperlink);
    if (PageError e = cursorSetHyperlink(std::move(link)); e != PageError::none) {
      log::warn("screen", "(Screen.cursorPageReplaced) Failed to add cursor hyperlink back to page, err=",
                errOf(e));
    }
  }
  cursorReload();
}

PageList::NodeResult Screen::increaseCapacity(PageList::Node* node,
                                              std::optional<PageList::Adjustment> adjustment) {
  // Compared before growing, because afterwards the cursor may be on the replacement and the old
  // node would no longer match.
  const bool was_cursor = node == cursor.node();
  PageList::NodeResult r = pages.increaseCapacity(node, adjustment);
  if (r.error == PageError::none && was_cursor) cursorPageReplaced();
  return r;
}

// Needs the link as an object of its own. On failure that object is destroyed and the cursor is
// left without a link, which is why `startHyperlink` builds a new one for each attempt.
PageError Screen::cursorSetHyperlink(std::unique_ptr<Hyperlink> link) {
  Page& page = cursor.page();
  if (cursor.hyperlink_id != 0) {
    page.hyperlink_set.release(page.memory, cursor.hyperlink_id);
    cursor.hyperlink_id = 0;
  }
  cursor.hyperlink.reset();
  Page::InsertResult r = page.insertHyperlink(*link);
  if (r.error != PageError::none) return r.error;
  cursor.hyperlink_id = r.id;
  cursor.hyperlink = std::move(link);
  return PageError::none;
}

// The views must not point into `cursor.hyperlink`: the first attempt destroys that object, and a
// retry would read its strings again.
PageError Screen::startHyperlink(std::string_view uri, std::optional<std::string_view> id) {
  // Built straight into the object the cursor keeps: a link per printed word is common, and each
  // copy of its strings would be an allocation.
  const uint32_t implicit_id = cursor.next_implicit_id;
  auto make = [&] {
    std::unique_ptr<Hyperlink> link =
        spare_hyperlink_ ? std::move(spare_hyperlink_) : std::make_unique<Hyperlink>();
    link->uri.assign(uri);
    link->implicit = !id;
    link->implicit_id = id ? 0 : implicit_id;
    if (id)
      link->explicit_id.assign(*id);
    else
      link->explicit_id.clear();
    return link;
  };
  // The number is taken up front and given back below if the link cannot be set. `make` uses the
  // copy read before this, so repeated attempts carry the same number.
  if (!id) cursor.next_implicit_id++;
  PageError result = PageError::none;
  for (;;) {
    PageError e = cursorSetHyperlink(make());
    if (e == PageError::none) return PageError::none;
    std::optional<PageList::Adjustment> adj;
    if (e == PageError::StringsOutOfMemory) {
      adj = PageList::Adjustment::string_bytes;
    } else if (e == PageError::SetOutOfMemory) {
      adj = PageList::Adjustment::hyperlink_bytes;
    } else if (e != PageError::SetNeedsRehash) {
      result = PageError::OutOfMemory;
      break;
    }
    // The loop ends when the link fits or when the page can grow no more. A rehash request comes
    // here without an adjustment and gets a rebuild.
    PageList::NodeResult grown = increaseCapacity(cursor.node(), adj);
    if (grown.error != PageError::none) {
      result = grown.error;
      break;
    }
  }
  if (!id) cursor.next_implicit_id--;
  return result;
}

void Screen::endHyperlink() {
  if (cursor.hyperlink_id == 0) return;
  Page& page = cursor.page();
  page.hyperlink_set.release(page.memory, cursor.hyperlink_id);
  // Kept for the next link: programs that link every word end and start links constantly.
  spare_hyperlink_ = std::move(cursor.hyperlink);
  cursor.hyperlink_id = 0;
}

// Returns the node that holds the row in the end, which is another one than `dst` if the page had
// to grow; callers must go on with the result. `src` must not be the page of `dst`, since growing
// replaces that page during the copy.
PageList::Node* Screen::cloneRowGrowing(PageList::Node* dst, size_t dst_y, const Page& src,
                                        size_t src_y, size_t x0, size_t x1) {
  for (;;) {
    PageError e = dst->data.cloneRowFrom(src, dst_y, src_y, x0, x1);
    if (e == PageError::none) return dst;
    const bool was_cursor = dst == cursor.node();
    PageList::NodeResult grown = pages.increaseCapacity(dst, adjustmentFor(e));
    if (grown.error != PageError::none) {
      // Program output must never end the terminal: keep what fits and reduce the rest.
      size_t reduced = 0;
      (void)dst->data.cloneRowFrom(src, dst_y, src_y, x0, x1, &reduced);
      log::warn("screen", "row copy kept cells reduced, page cannot grow reduced=", reduced,
                " err=", errOf(grown.error));
      return dst;
    }
    dst = grown.node;
    if (was_cursor) cursorPageReplaced();
  }
}

PageError Screen::splitForCapacity(const Pin& p) {
  Page& page = p.node->restorePage();
  const uint16_t total = page.rows;
  // The cursor's row is counted on both sides, since it may stay with either. In a page of 40 rows
  // with the cursor on row 10, these cover rows 0 to 10 and 10 to 39.
  const Page::Capacity above = page.exactRowCapacity(0, p.y + 1u);
  const Page::Capacity below = page.exactRowCapacity(p.y, total);
  // Keep the cursor row with the lighter part: when the rows above are lighter the rows under the
  // cursor move out, otherwise the cursor row and everything under it move to a fresh page.
  Pin at = p;
  if (Page::blockSize(above) < Page::blockSize(below)) {
    if (p.y + 1u < total) {
      at = Pin{p.node, static_cast<uint16_t>(p.y + 1), 0, false};
    } else {
      for (PageList::Node* n = p.node->next; n != nullptr; n = n->next) {
        if (n->data.rows > 0) {
          at = Pin{n, 0, 0, false};
          break;
        }
      }
    }
  }
  const Pin before = *cursor.page_pin;
  if (PageError e = pages.split(at); e != PageError::none) return e;
  if (cursor.page_pin->node != before.node) {
    // The split has already moved the tracked pin, but the style and link references are still in
    // the old page. The pin is put back for a moment so that `cursorChangePin` starts from the old
    // page.
    const Pin now = *cursor.page_pin;
    *cursor.page_pin = before;
    cursorChangePin(now);
  }
  return PageError::none;
}

// The cell that erasing leaves behind: no text, just the pen's background. Without a background
// its raw value is 0, which callers test to decide whether a row may count as blank.
Cell Screen::blankCell() const {
  Cell c;
  if (cursor.style_id == 0) return c;
  const Style::Color& bg = cursor.style.bg;
  if (bg.tag == 1) {
    c.setTag(Cell::Tag::bg_color_palette);
    c.raw |= uint64_t{bg.a} << 2;
  } else if (bg.tag == 2) {
    c.setTag(Cell::Tag::bg_color_rgb);
    // The colour starts at bit 2 with eight bits for each part, so the three lie at bits 2, 10 and
    // 18.
    c.raw |= (uint64_t{bg.a} << 2) | (uint64_t{bg.b} << 10) | (uint64_t{bg.c} << 18);
  }
  return c;
}

// `first` and `count` must lie within `row`. A row marked blank holds nothing but zero cells, so
// clearing it with a zero blank is skipped.
void Screen::clearCells(Page& page, Row& row, Cell* first, size_t count) {
  if (count == 0) return;
  const Cell blank = blankCell();
  if (row.blank() && blank.raw == 0) return;
  const bool whole = count == page.cols;
  // Must run before the fill, while the cells still show which graphemes, styles and links they
  // refer to.
  if (row.managedMemory()) page.clearManagedMemory(row, first, count, whole);
  if (whole) row.setKittyVirtualPlaceholder(false);
  std::fill(first, first + count, blank);
  if (whole) {
    // The blank mark can be set only when the whole row was cleared. After a partial clear the
    // other cells may hold text, so the mark is at most taken away.
    row.setBlank(blank.raw == 0);
  } else if (blank.raw != 0) {
    row.setBlank(false);
  }
}

void Screen::zeroRow(Page& page, Row& row) {
  if (!row.blank()) {
    Cell* cells = page.cells(row);
    if (row.managedMemory()) page.clearManagedMemory(row, cells, page.cols, true);
    std::fill(cells, cells + page.cols, Cell{});
  }
  // Keeps the cell offset and sets two flags; wrap marks and the rest are gone.
  row.raw = rowOffsetOnly(row) | (uint64_t{1} << Row::dirty_bit) | (uint64_t{1} << Row::blank_bit);
}

// Ends a soft wrap on both of its sides: this row's mark and the continuation mark of the row
// below. A spacer head in the last column stood for a wide character that moved to the next row,
// and means nothing once the rows are separate.
void Screen::cursorResetWrap() {
  cursor.pending_wrap = false;
  Row& row = cursor.row();
  if (!row.wrap()) return;
  row.setWrap(false);
  if (std::optional<Pin> next = cursor.page_pin->down(1)) next->rowRef().setWrapContinuation(false);
  Page& page = cursor.page();
  Cell* cells = page.cells(row);
  if (page.cols > 0 && cells[page.cols - 1].wide() == Cell::Wide::spacer_head) {
    clearCells(page, row, &cells[page.cols - 1], 1);
  }
}

// Prepares a write or erase whose edge lies just left of column `x`, from 0 up to the column
// count. With a wide character in columns 4 and 5 and x = 5, the edge would cut it in two, so both
// cells are cleared.
void Screen::cursorClearWideBoundary(uint16_t x) {
  Page& page = cursor.page();
  Row& row = cursor.row();
  Cell* cells = page.cells(row);
  const uint16_t cols = page.cols;
  if (x >= cols) {
    if (row.wrap() && cols > 0 && cells[cols - 1].wide() == Cell::Wide::spacer_head) {
      clearCells(page, row, &cells[cols - 1], 1);
    }
    return;
  }
  // A wide character at column 0 of a continued row may have left a spacer head at the end of the
  // row above. An edge at 0 or 1 touches that character, so the spacer goes too.
  if (x < 2) {
    if (row.wrapContinuation() && cells[0].wide() == Cell::Wide::wide) {
      if (std::optional<Pin> up = cursor.page_pin->up(1)) {
        Page& up_page = up->node->data;
        Row& up_row = up->rowRef();
        Cell* up_cells = up_page.cells(up_row);
        if (up_cells[up_page.cols - 1].wide() == Cell::Wide::spacer_head) {
          clearCells(up_page, up_row, &up_cells[up_page.cols - 1], 1);
          up_row.setDirty(true);
        }
      }
    }
    // Column 0 has no cell to its left, and x - 1 below would wrap around.
    if (x == 0) return;
  }
  if (cells[x - 1].wide() == Cell::Wide::wide) clearCells(page, row, &cells[x - 1], 2);
}

PageError Screen::setAttributes(const SgrParams& params) {
  const Style before = cursor.style;
  applySgr(cursor.style, params);
  if (cursor.style == before) return PageError::none;
  PageError e = updateCursorStyle();
  if (e == PageError::none) return e;
  // The pen must not name a style that the page does not hold. The previous style is put back, and
  // if that fails too the default is used; the caller gets the first error either way.
  cursor.style = before;
  if (PageError again = updateCursorStyle(); again != PageError::none) {
    log::warn("screen", "commitStyle error restoring old style after failure err=", errOf(again));
    cursor.style = Style{};
    (void)updateCursorStyle();
  }
  return e;
}

PageError Screen::appendGrapheme(Cell& cell, uint32_t cp) { return appendGraphemes(cell, {&cp, 1}); }

PageError Screen::appendGraphemes(Cell& cell, std::span<const uint32_t> cps) {
  // Growing replaces the page and leaves `cell` dangling, so its column is kept to find it again.
  // The cell must be in the cursor's row.
  const size_t col = static_cast<size_t>(&cell - cursor.rowCells());
  size_t done = cursor.page().appendGraphemes(cursor.row(), cell, cps);
  while (done < cps.size()) {
    // The page has no room for the next code point: grow it and retry that one.
    PageList::NodeResult grown = increaseCapacity(cursor.node(), PageList::Adjustment::grapheme_bytes);
    if (grown.error != PageError::none) return grown.error;
    Cell& again = cursor.rowCells()[col];
    if (cursor.page().appendGraphemes(cursor.row(), again, cps.subspan(done, 1)) != 1) {
      log::err("screen", "grapheme append failed after capacity increase");
      return PageError::OutOfMemory;
    }
    done++;
    // If 3 of 5 code points fit, the page grows, the fourth is added alone as a check that growing
    // helped, and this call continues with the fifth.
    done += cursor.page().appendGraphemes(cursor.row(), again, cps.subspan(done));
  }
  return PageError::none;
}

PageError Screen::setGraphemes(Cell& cell, std::span<const uint32_t> cps) {
  const size_t col = static_cast<size_t>(&cell - cursor.rowCells());
  if (cursor.page().setGraphemes(cursor.row(), cell, cps) == PageError::none) return PageError::none;
  PageList::NodeResult grown = increaseCapacity(cursor.node(), PageList::Adjustment::grapheme_bytes);
  PageError e = grown.error;
  if (e == PageError::none) e = cursor.page().setGraphemes(cursor.row(), cursor.rowCells()[col], cps);
  if (e != PageError::none) {
    log::err("screen", "grapheme set failed after capacity increase err=", errOf(e));
    return PageError::OutOfMemory;
  }
  return PageError::none;
}

PageError Screen::cursorSetCellHyperlink() {
  for (;;) {
    Page& page = cursor.page();
    // The cell needs a reference of its own besides the cursor's. It is taken before the cell is
    // set and given back on failure, so the count is right for the next attempt.
    page.hyperlink_set.use(page.memory, cursor.hyperlink_id);
    PageError e = page.setHyperlink(cursor.row(), cursor.cell(), cursor.hyperlink_id);
    if (e == PageError::none) return e;
    page.hyperlink_set.release(page.memory, cursor.hyperlink_id);
    PageList::NodeResult grown =
        increaseCapacity(cursor.node(), PageList::Adjustment::hyperlink_cells);
    if (grown.error != PageError::none) return grown.error;
    // Growing puts the cursor's link back on the new page, and that can fail; then there is no
    // link left to set.
    if (cursor.hyperlink_id == 0) return PageError::OutOfMemory;
  }
}

// Moves one row's content over another and leaves the source blank. Tracked pins on the source row
// follow, except the cursor's, which callers place themselves afterwards.
void Screen::moveRow(const Pin& dst, const Pin& src) {
  PageList::Node* dst_node = dst.node;
  Page& sp = src.node->data;
  if (dst.node == src.node) {
    Row& a = sp.row(dst.y);
    Row& b = sp.row(src.y);
    // Within a page the rows just trade their words, so no cell is copied. The overwritten content
    // ends up in the source row, where `zeroRow` frees what it held.
    std::swap(a.raw, b.raw);
    zeroRow(sp, b);
  } else {
    dst_node = cloneRowGrowing(dst.node, dst.y, sp, src.y, 0, sp.cols);
    zeroRow(sp, sp.row(src.y));
  }
  dst_node->data.row(dst.y).setDirty(true);
  pages.renewSerial(dst_node);
  if (src.node != dst_node) pages.renewSerial(src.node);
  for (Pin* p : pages.trackedPins()) {
    if (p == cursor.page_pin || p->node != src.node || p->y != src.y) continue;
    p->node = dst_node;
    p->y = dst.y;
    const uint16_t cols = dst_node->data.cols;
    // The target page can have fewer columns than the source.
    p->x = cols == 0 ? 0 : std::min<uint16_t>(p->x, static_cast<uint16_t>(cols - 1));
  }
}

// Moves the `count` rows below `top` up by one. The caller must have zeroed row `top`, which comes
// out at the bottom: with top 0 and count 2, rows 1 and 2 become 0 and 1, and the old row 0
// becomes row 2.
void Screen::moveRowsUp(uint16_t top, uint16_t count) {
  if (count == 0) return;
  const std::optional<Pin> first = activePin(0, top);
  const std::optional<Pin> last = activePin(0, static_cast<uint16_t>(top + count));
  if (!first || !last || first->node != last->node || last->y - first->y != count) {
    for (uint16_t r = top; r < top + count; ++r) moveRow(*activePin(0, r), *activePin(0, r + 1u));
    return;
  }
  // All in one page: the rows' words rotate up by one, each moved row dirty, and the zeroed top
  // row (blank, so moving it zeroes nothing) ends at the bottom; what moveRow does row by row,
  // with one walk over the tracked pins.
  PageList::Node* node = first->node;
  Page& page = node->data;
  const uint16_t y0 = first->y;
  Row* rows = &page.row(y0);
  // Read before the loop overwrites the top row's word, or its cells would be lost to the page.
  const uint64_t zeroed = rowOffsetOnly(rows[0]) | (uint64_t{1} << Row::dirty_bit) |
                          (uint64_t{1} << Row::blank_bit);
  for (uint16_t k = 0; k < count; ++k) {
    rows[k].raw = rows[k + 1].raw;
    rows[k].setDirty(true);
    pages.renewSerial(node);
  }
  rows[count].raw = zeroed;
  const uint16_t cols = page.cols;
  for (Pin* p : pages.trackedPins()) {
    if (p == cursor.page_pin || p->node != node || p->y <= y0 || p->y > y0 + count) continue;
    p->y = static_cast<uint16_t>(p->y - 1);
    p->x = cols == 0 ? 0 : std::min<uint16_t>(p->x, static_cast<uint16_t>(cols - 1));
  }
}

void Screen::growUnderCursorRow(uint16_t rows) {
  // The active area moved down one row; put the rows below the cursor back where they were and
  // the grown blank row under the cursor's row.
  for (uint16_t r = static_cast<uint16_t>(rows - 1); r > cursor.y; --r) {
    // Runs from the bottom up so that a row is moved away before its place is filled. With 5 rows
    // and the cursor on 2, row 3 goes to 4 and row 2 to 3, which leaves row 2 blank.
    moveRow(*activePin(0, r), *activePin(0, r - 1u));
  }
  std::optional<Pin> at = activePin(cursor.x, cursor.y);
  // The cursor keeps its row number, but another row is now at that number, so its pin has to be
  // set again.
  cursorChangePin(*at);
  cursor.row().setDirty(true);
}

void Screen::recycleTopRow(uint16_t rows) {
  std::optional<Pin> top = activePin(0, 0);
  zeroRow(top->node->data, top->rowRef());
  moveRowsUp(0, static_cast<uint16_t>(rows - 1));
  pages.bumpGeneration();
  std::optional<Pin> at = activePin(cursor.x, cursor.y);
  cursorChangePin(*at);
  cursor.row().setDirty(true);
}

// Scrolls the cursor's row and those above it up by one and leaves a new row under the cursor.
// Rows below the cursor stay where they are on the screen.
PageError Screen::cursorScrollAbove() {
  const uint16_t rows = pages.rows();
  if (cursor.y + 1 < rows) {
    PageList::GrowResult g = pages.grow();
    if (g.error != PageError::none) return g.error;
    growUnderCursorRow(rows);
  } else {
    // The whole screen moves here, so image positions need to be worked out again.
    images.change_counter++;
    if (!no_scrollback) {
      PageList::GrowResult g = pages.grow();
      if (g.error != PageError::none) return g.error;
      // The cursor is on the active area's last row, which is now the last row of the last page:
      // taken from there directly instead of walking from the active area's top.
      const PageList::Node* last = pages.last();
      assert(last->data.rows > 0 && cursor.x < last->data.cols && cursor.y + 1 == rows);
      cursorChangePin(Pin{pages.last(), static_cast<uint16_t>(last->data.rows - 1), cursor.x, false});
      cursor.row().setDirty(true);
      cursor.row().setBlank(true);
    } else if (rows > 1) {
      // No history: recycle the top row as the new bottom row.
      recycleTopRow(rows);
    } else {
      // With a single row and no history there is nothing to move, so the row is just emptied.
      clearCells(cursor.page(), cursor.row(), cursor.rowCells(), cursor.page().cols);
      cursor.row().setDirty(true);
    }
  }
  fillCursorRowBackground();
  return PageError::none;
}

// Scrolls the region whose last row is the cursor's and which has `n` rows above it, so `n` must
// not exceed `cursor.y`. With the cursor on row 4 and n = 3, row 1 is lost, rows 2 to 4 move to 1
// to 3, and row 4 is blank.
void Screen::scrollRegionUpOne(uint16_t n) {
  const uint16_t bottom = cursor.y;
  const uint16_t top = static_cast<uint16_t>(bottom - n);
  std::optional<Pin> first = activePin(0, top);
  zeroRow(first->node->data, first->rowRef());
  moveRowsUp(top, n);
  pages.bumpGeneration();
  std::optional<Pin> at = activePin(cursor.x, cursor.y);
  cursorChangePin(*at);
  cursor.page().dirty = true;
  fillCursorRowBackground();
}

void Screen::fillCursorRowBackground() {
  if (cursor.style_id == 0 || cursor.style.bg.tag == 0) return;
  Page& page = cursor.page();
  Row& row = cursor.row();
  Cell* cells = page.cells(row);
  if (row.managedMemory()) page.clearManagedMemory(row, cells, page.cols, true);
  std::fill(cells, cells + page.cols, blankCell());
  row.setKittyVirtualPlaceholder(false);
  // The cells now hold a colour. If the row still counted as blank, `zeroRow` would skip it and
  // leave that colour behind.
  row.setBlank(false);
}

// Works on whole rows, whatever columns the points name. Without `br` it goes to the bottom right
// of the area that `tl` is in.
void Screen::eraseRows(const Point& tl, const std::optional<Point>& br, bool spare_protected) {
  std::optional<Pin> a = pages.pin(tl);
  std::optional<Pin> b = br ? pages.pin(*br) : pages.getBottomRight(tl.tag);
  if (!a || !b) return;
  const bool default_blank = cursor.style_id == 0 || cursor.style.bg.tag == 0;
  PageIterator it;
  it.row = Pin{a->node, a->y, 0, false};
  it.limit_pin = *b;
  while (std::optional<PageIterator::Chunk> chunk = it.next()) {
    Page& page = chunk->node->data;
    for (uint16_t y = chunk->start; y < chunk->end; ++y) {
      Row& row = page.row(y);
      Cell* cells = page.cells(row);
      if (!spare_protected) {
        if (!(default_blank && row.blank())) clearCells(page, row, cells, page.cols);
        // The blank mark is read after the clear, which may have changed it. Apart from it and the
        // dirty mark, the row's flags are dropped, so wraps end too.
        row.raw = rowOffsetOnly(row) | (row.blank() ? uint64_t{1} << Row::blank_bit : 0) |
                  (uint64_t{1} << Row::dirty_bit);
        continue;
      }
      if (default_blank && row.blank()) continue;
      for (size_t x = 0; x < page.cols;) {
        if (cells[x].isProtected()) {
          x++;
          continue;
        }
        // Clears the stretches between protected cells: with 6 columns and column 2 protected,
        // that is 0 to 1 and then 3 to 5.
        size_t end = x;
        while (end < page.cols && !cells[end].isProtected()) end++;
        clearCells(page, row, cells + x, end - x);
        x = end;
      }
      row.setDirty(true);
    }
  }
}

void Screen::clearSelection() {
  if (!selection) return;
  // The pins are untracked before the selection that names them is dropped; after that nothing
  // here could find them.
  if (selection->tracked_start) pages.untrackPin(selection->tracked_start);
  if (selection->tracked_end) pages.untrackPin(selection->tracked_end);
  selection.reset();
  dirty |= 1;
}

namespace {

struct RowCol {
  uint64_t row;
  uint16_t col;
};

// Counts rows from the first page, so a pin on row 4 of the second page, after a page of 50 rows,
// is row 54. A pin whose page is not in the list, or a row past 32 bits, gives the top left
// corner.
RowCol screenRowCol(const PageList& pages, const Pin& p) {
  uint64_t rows = 0;
  for (const PageList::Node* n = pages.first(); n != nullptr; n = n->next) {
    if (n == p.node) {
      rows += p.y;
      if (rows > UINT32_MAX) return {0, 0};
      return {rows, p.x};
    }
    rows += n->data.rows;
  }
  return {0, 0};
}

Pin withColumn(Pin p, uint16_t x) {
  const uint16_t cols = p.node->data.cols;
  // The other corner's column may come from a wider page.
  p.x = cols == 0 ? 0 : std::min<uint16_t>(x, static_cast<uint16_t>(cols - 1));
  return p;
}

}  // namespace

// A rectangle can also be dragged from its top right or bottom left corner, which the mirrored
// orders stand for. From row 2, column 8 to row 5, column 3 is `mirrored_forward`. Equal ends
// count as forward.
Selection::Order Selection::order(const PageList& pages) const {
  RowCol s = screenRowCol(pages, startPin());
  RowCol e = screenRowCol(pages, endPin());
  if (!rectangle) {
    if (s.row != e.row) return s.row > e.row ? Order::reverse : Order::forward;
    return e.col < s.col ? Order::reverse : Order::forward;
  }
  if (e.row < s.row && e.col <= s.col) return Order::reverse;
  if (e.row <= s.row && e.col < s.col) return Order::reverse;
  if (e.row < s.row && s.col < e.col) return Order::mirrored_reverse;
  if (s.row < e.row && e.col < s.col) return Order::mirrored_forward;
  return Order::forward;
}

// For a mirrored rectangle neither end is the corner, so the row comes from one end and the column
// from the other. Row 2, column 8 to row 5, column 3 gives row 2, column 3 here and row 5, column
// 8 from `bottomRight`.
Pin Selection::topLeft(const PageList& pages) const {
  const Pin s = startPin(), e = endPin();
  switch (order(pages)) {
    case Order::forward: return s;
    case Order::reverse: return e;
    case Order::mirrored_forward: return withColumn(s, e.x);
    case Order::mirrored_reverse: return withColumn(e, s.x);
  }
  return s;
}

Pin Selection::bottomRight(const PageList& pages) const {
  const Pin s = startPin(), e = endPin();
  switch (order(pages)) {
    case Order::forward: return e;
    case Order::reverse: return s;
    case Order::mirrored_forward: return withColumn(e, s.x);
    case Order::mirrored_reverse: return withColumn(s, e.x);
  }
  return e;
}

}  // namespace corvath
