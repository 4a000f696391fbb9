// A terminal's size change: the primary screen reflows its soft-wrapped lines (when wraparound is
// on), the alternate screen is cut or widened, the cursor and the saved cursor stay on their
// content, the prompt the shell will draw again is cleared, and tab stops and margins are rebuilt.

#include <algorithm>
#include <new>

#include "core/support/log.h"
#include "core/terminal/page/page_error_log.h"
#include "core/terminal/terminal.h"

namespace corvath {

namespace {

// The product is formed in 64 bits, where two 32-bit factors cannot overflow, and then capped: 80
// times 10 gives 800, 80 times UINT32_MAX gives UINT32_MAX.
uint32_t saturatingProduct(uint32_t a, uint32_t b) {
  const uint64_t p = uint64_t{a} * b;
  return p > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(p);
}

}  // namespace

// Finds the row where clearing starts, as a pin that the resize can carry along; there is none
// when semantic_content is 0. For whole, the search goes upwards from the cursor's row to the
// first prompt the iterator finds; for last, it is the cursor's row itself.
std::optional<Pin> Screen::resizePromptPin(uint8_t redraw) const {
  if (cursor.semantic_content == 0) return std::nullopt;
  const Pin row{cursor.page_pin->node, cursor.page_pin->y, 0, false};
  switch (static_cast<Terminal::PromptRedraw>(redraw)) {
    case Terminal::PromptRedraw::whole: {
      PromptIterator it;
      it.row = row;
      it.direction = PageIterator::Direction::up;
      std::optional<Pin> start = it.next();
      if (!start) log::warn("screen", "cursor on prompt line but promptIterator found no prompt");
      return start;
    }
    case Terminal::PromptRedraw::last:
      return row;
    case Terminal::PromptRedraw::none:
      break;
  }
  return std::nullopt;
}

// Runs on the resized list, so the pin has to be one that was tracked through the resize. For
// whole it goes on downwards until there is no row below; otherwise it stops after the pin's row.
void Screen::clearPromptRows(const Pin& pin, uint8_t redraw) {
  std::optional<Pin> row = Pin{pin.node, pin.y, 0, false};
  const bool to_end = static_cast<Terminal::PromptRedraw>(redraw) == Terminal::PromptRedraw::whole;
  while (row) {
    Page& page = row->node->restorePage();
    Row& r = row->rowRef();
    clearCells(page, r, page.cells(r), page.cols);
    r.setDirty(true);
    if (!to_end) break;
    row = rowBelow(*row);
  }
}

// The order is fixed: track the pins, take pen and link out of the page, resize the list, reload
// the cursor from its moved pin, then clear the prompt and put back pen, saved cursor and link. If
// the list can't be resized, pen and link are put back as far as possible and the error is
// returned; later failures are logged and the resize still counts as done.
PageError Terminal::resizeScreen(Screen& s, const ResizeRequest& request, bool primary) {
  PageList& pages = s.pages;
  Pin* saved_pin = nullptr;
  if (s.saved_cursor) {
    // The list still has its old width here, and a saved column past it is pulled in: 12 on a
    // 10-column screen is looked up as 9.
    const uint16_t x = std::min<uint16_t>(s.saved_cursor->x, static_cast<uint16_t>(pages.cols() - 1));
    if (std::optional<Pin> p = pages.pin(Point{Point::active, x, s.saved_cursor->y})) {
      saved_pin = pages.trackPin(*p);
      if (saved_pin == nullptr) return PageError::OutOfMemory;
    }
  }
  const uint8_t redraw = static_cast<uint8_t>(promptRedraw());
  Pin* prompt_pin = nullptr;
  if (primary) {
    if (std::optional<Pin> p = s.resizePromptPin(redraw)) {
      prompt_pin = pages.trackPin(*p);
      if (prompt_pin == nullptr) {
        if (saved_pin != nullptr) pages.untrackPin(saved_pin);
        return PageError::OutOfMemory;
      }
    }
  }
  auto untrack = [&] {
    if (prompt_pin != nullptr) pages.untrackPin(prompt_pin);
    if (saved_pin != nullptr) pages.untrackPin(saved_pin);
  };

  // The pen and the link live in the cursor's page, which the resize may replace: they are taken
  // out for the duration and put back into whatever page holds the cursor afterwards.
  const Style style = s.cursor.style;
  std::unique_ptr<Hyperlink> link = std::move(s.cursor.hyperlink);
  // The reference is counted in the old page's set, so it must be released before the resize can
  // replace that page.
  if (s.cursor.hyperlink_id != 0) {
    Page& page = s.cursor.node()->restorePage();
    page.hyperlink_set.release(page.memory, s.cursor.hyperlink_id);
    s.cursor.hyperlink_id = 0;
  }
  s.cursor.style = Style{};
  (void)s.updateCursorStyle();  // only releases

  PageList::ResizeOptions o;
  o.cursor = PageList::ResizeOptions::Cursor{s.cursor.page_pin, s.cursor.x, s.cursor.y};
  o.cols = request.cols;
  o.rows = request.rows;
  o.reflow = primary && modes.get(Mode::wraparound);
  o.reclaimHistory = (flags & flag_reclaim_history) != 0;
  if (prompt_pin != nullptr)
    o.prompt = PageList::ResizeOptions::Prompt{prompt_pin, redraw == static_cast<uint8_t>(PromptRedraw::whole)};

  if (PageError e = pages.resize(o); e != PageError::none) {
    s.cursorReload();
    s.cursor.page_pin->garbage = false;
    s.cursor.style = style;
    if (s.updateCursorStyle() != PageError::none) s.cursor.style = Style{};
    if (link) (void)s.cursorSetHyperlink(std::move(link));
    untrack();
    return e;
  }

  ++s.images.change_counter;
  // Shrinking can leave rows above the active area. Going from five full rows to two would keep
  // three as history; they go before the cursor is reloaded.
  if (s.no_scrollback && pages.totalRows() > pages.rows()) pages.eraseRows(Point{Point::history, 0, 0});
  s.cursorReload();
  s.cursor.page_pin->garbage = false;
  // A pending wrap belongs to the last column. If 80 columns become 100, column 79 is no longer
  // the last, so the cursor moves to 80, where the next character goes.
  if (s.cursor.pending_wrap && s.cursor.x != request.cols - 1) {
    s.cursor.pending_wrap = false;
    s.cursorHorizontal(static_cast<uint16_t>(s.cursor.x + 1));
  }
  if (prompt_pin != nullptr) s.clearPromptRows(*prompt_pin, redraw);

  s.cursor.style = style;
  if (PageError e = s.updateCursorStyle(); e != PageError::none) {
    log::err("screen", "failed to update style on cursor reload err=", errOf(e));
    s.cursor.style = Style{};
    s.cursor.style_id = 0;
  }

  if (saved_pin != nullptr) {
    SavedCursor& sc = *s.saved_cursor;
    std::optional<int64_t> row = activeRowOf(pages, *saved_pin);
    // A row outside the active area, such as one pushed into the history, can't be expressed in
    // the saved cursor's coordinates, so it goes home instead.
    if (row && *row >= 0 && *row < pages.rows()) {
      sc.x = saved_pin->x;
      sc.y = static_cast<uint16_t>(*row);
      if (sc.pending_wrap && sc.x != request.cols - 1) {
        sc.pending_wrap = false;
        ++sc.x;
      }
    } else {
      sc.x = 0;
      sc.y = 0;
      sc.pending_wrap = false;
    }
  }

  if (link) {
    std::optional<std::string> id;
    if (!link->implicit) id = link->explicit_id;
    if (PageError e = s.startHyperlink(link->uri, id); e != PageError::none)
      log::err("screen", "failed to update hyperlink on resize err=", errOf(e));
  }
  untrack();
  return PageError::none;
}

// Pixel sizes and synchronized output change first and are put back by restore when the tab stops
// or the primary screen fail. Once the primary has its new size the call succeeds, whatever
// happens to the alternate, and the terminal's own size is updated last.
Terminal::ResizeError Terminal::resize(const ResizeRequest& request) {
  if (request.cols == 0 || request.rows == 0 ||
      uint64_t{request.cols} * request.rows > max_resize_cells)
    return ResizeError::InvalidValue;

  const uint32_t old_width = width_px, old_height = height_px;
  const bool old_sync = modes.get(Mode::synchronized_output);
  if (request.cell_size) {
    width_px = saturatingProduct(request.cols, request.cell_size->width);
    height_px = saturatingProduct(request.rows, request.cell_size->height);
  }
  modes.set(Mode::synchronized_output, false);
  if (request.cols == cols && request.rows == rows) return ResizeError::none;

  auto restore = [&] {
    width_px = old_width;
    height_px = old_height;
    modes.set(Mode::synchronized_output, old_sync);
    return ResizeError::OutOfMemory;
  };
  std::vector<uint8_t> stops;
  if (request.cols != cols) {
    try {
      // One bit per column, rounded up to bytes: 80 columns take 10. Allocating before a screen is
      // touched lets a failure still be undone.
      stops.assign((request.cols + 7u) / 8u, 0);
    } catch (const std::bad_alloc&) {
      return restore();
    }
    // The last column gets no stop, so 9 columns have none, 10 have one at 8, and 80 columns end
    // with 72.
    for (uint32_t c = 8; c + 1 < request.cols; c += 8) stops[c / 8] |= static_cast<uint8_t>(1u << (c % 8));
  }

  if (resizeScreen(*primary_, request, true) != PageError::none) return restore();
  // A retired alternate screen has the old size: a new one is made when it is next needed.
  retired_alternate_.reset();

  if (alternate_) {
    if (PageError e = resizeScreen(*alternate_, request, false); e != PageError::none) {
      log::warn("terminal", "alternate screen resize failed, replacing it err=", errOf(e));
      // Whoever holds a pin of the old screen learns that it is gone.
      generations_[1]++;
      if (active_key_ != ScreenKey::alternate) {
        alternate_.reset();
      } else {
        const CharsetState charset = alternate_->charset;
        // The active pointer moves to the primary before the alternate is destroyed, so it does
        // not dangle, and the primary stays active if no replacement can be made.
        active_ = primary_.get();
        active_key_ = ScreenKey::primary;
        alternate_.reset();
        Screen::Options so = screenOptions(true);
        so.cols = request.cols;
        so.rows = request.rows;
        std::unique_ptr<Screen> fresh(new (std::nothrow) Screen());
        PageError made = fresh ? fresh->init(so) : PageError::OutOfMemory;
        if (made == PageError::none) {
          fresh->charset = charset;
          alternate_ = std::move(fresh);
          active_ = alternate_.get();
          active_key_ = ScreenKey::alternate;
        } else {
          log::warn("terminal", "alternate screen replacement failed, falling back to primary err=",
                    errOf(made));
        }
      }
    }
  }

  // A change of height alone keeps the stops, custom ones included.
  if (request.cols != cols) tabstops_ = std::move(stops);
  flags |= dirty_clear;
  cols = request.cols;
  rows = request.rows;
  scrolling_region = {0, static_cast<uint16_t>(rows - 1), 0, static_cast<uint16_t>(cols - 1)};
  return ResizeError::none;
}

}  // namespace corvath
