// Text reads for the application: a range in terminal coordinates, or the selection, with the
// position and cell offsets of the range's visible part. The terminal mutex is held for the
// whole read.

#include <cstdlib>
#include <cstring>

#include "core/app/surface/surface.h"
#include "core/app/surface/surface_text.h"
#include "core/support/log.h"

namespace corvath::app {

namespace {

// Exact coordinates past the end are pulled back to the last row or column instead of being
// refused. The other two kinds ignore x and y and take a corner of the tagged area. A tag beyond
// history is turned away before it is cast to Point::Tag.
std::optional<Pin> pointToPin(const corvath_point_s& p, Screen& screen) {
  const PageList& pages = screen.pages;
  const uint8_t tag = static_cast<uint8_t>(p.tag);
  if (tag > Point::history) return std::nullopt;
  if (p.coord == CORVATH_POINT_COORD_EXACT) {
    // The history ends where the active area begins.
    if (tag == Point::history) {
      // The active area's first row, counted from the top of the whole list, equals the number of
      // history rows. With 100 of them, y 99 is the last one accepted; with none, every y is
      // refused.
      const std::optional<Point> active_top = pages.pointFromPin(Point::screen, pages.getTopLeft(Point::active));
      if (!active_top || p.y >= active_top->y) return std::nullopt;
    }
    Point pt;
    pt.tag = static_cast<Point::Tag>(tag);
    const uint32_t rows = pages.rows();
    // The zero test keeps the unsigned rows - 1 from wrapping. In an 80-column list, x 500 becomes
    // 79 by the same rule below.
    pt.y = rows == 0 ? 0 : std::min<uint32_t>(p.y, rows - 1);
    const uint32_t cols = pages.cols();
    pt.x = static_cast<uint16_t>(cols == 0 ? 0 : std::min<uint32_t>(p.x, cols - 1));
    return pages.pin(pt);
  }
  if (p.coord == CORVATH_POINT_COORD_TOP_LEFT) return pages.getTopLeft(tag);
  return pages.getBottomRight(tag);
}

// The selection a range of the embedding interface names; none when a corner names no cell.
std::optional<Selection> rangeSelection(const corvath_selection_s& range, Screen& screen) {
  const std::optional<Pin> a = pointToPin(range.top_left, screen), b = pointToPin(range.bottom_right, screen);
  if (!a || !b) return std::nullopt;
  Selection sel;
  // The corners are kept as given, even if reversed; readText puts them in order.
  sel.start = *a;
  sel.end = *b;
  sel.rectangle = range.rectangle;
  return sel;
}

// Row then column in the whole page list.
std::optional<std::pair<uint32_t, uint16_t>> order(const PageList& pages, const Pin& pin) {
  // Pairs compare by row first, so (3, 70) comes before (4, 0) and readText can use plain < and >.
  std::optional<Point> p = pages.pointFromPin(Point::screen, pin);
  if (!p) return std::nullopt;
  return std::pair<uint32_t, uint16_t>{p->y, p->x};
}

}  // namespace

// Terminal mutex held.
bool readText(EmbeddedSurface& es, const Selection& sel, corvath_text_s* out) {
  Surface& s = es.surface;
  Terminal& t = s.termio->terminal;
  Screen& screen = t.screen();
  const std::optional<std::string> read = screenSelectionString(screen, sel, false, nullptr);
  // The buffer leaves through out->text and must outlive this call, hence malloc. On failure out
  // is left untouched.
  char* buf = read ? static_cast<char*>(std::malloc(read->size() + 1)) : nullptr;
  if (buf == nullptr) {
    log::warn("embedded_window", "error reading text err=", log::Err{"OutOfMemory"});
    return false;
  }
  const std::string& text = *read;
  std::memcpy(buf, text.data(), text.size());
  buf[text.size()] = '\0';
  out->text = buf;
  out->text_len = text.size();
  // These values stand for a range with no visible part; the early returns below still report
  // success because the text is valid.
  out->tl_px_x = out->tl_px_y = -1;
  out->offset_start = out->offset_len = 0;

  const PageList& pages = screen.pages;
  const auto tl = order(pages, sel.topLeft(pages)), br = order(pages, sel.bottomRight(pages));
  const std::optional<Pin> vtl_pin = pages.getTopLeft(Point::viewport);
  const std::optional<Pin> vbr_pin = pages.getBottomRight(Point::viewport);
  if (!tl || !br || !vbr_pin) return true;
  const auto vtl = order(pages, *vtl_pin), vbr = order(pages, *vbr_pin);
  if (!vtl || !vbr || *br < *vtl || *tl > *vbr) return true;
  // Clips the range to the viewport. If the viewport starts at row 100, a range from row 95 begins
  // at (100, 0), giving first_row 0.
  const auto first_screen = *tl < *vtl ? *vtl : *tl;
  const auto last_screen = *br > *vbr ? *vbr : *br;
  const uint32_t first_row = first_screen.first - vtl->first, last_row = last_screen.first - vtl->first;
  const uint16_t first_col = first_screen.second, last_col = last_screen.second;
  const Size& z = s.size;
  const uint32_t baseline = s.grid ? static_cast<uint32_t>(s.grid->metrics().cell_baseline) : 0;
  out->tl_px_x = static_cast<double>(uint64_t{z.cell_width} * first_col + z.padding_left) / es.scale_x;
  // Measures up from the cell's lower edge: row 2, cell height 20, baseline 4 and no padding give
  // 40 + 20 - 4 = 56, or 28 at scale 2.
  out->tl_px_y = static_cast<double>(uint64_t{z.cell_height} * first_row + z.cell_height - baseline + z.padding_top) /
                 es.scale_y;
  const uint32_t cols = t.cols;
  // Offsets number the viewport's cells row by row. With 80 columns, (1, 10) to (2, 5) gives start
  // 90 and length 165 - 90 = 75.
  out->offset_start = first_row * cols + first_col;
  out->offset_len = (last_row * cols + last_col) - out->offset_start;
  return true;
}

bool readRange(EmbeddedSurface& es, const corvath_selection_s& range, corvath_text_s* out) {
  Surface& s = es.surface;
  // Taken before the corners become pins, and held until readText has copied the text, since
  // readText takes no lock itself.
  termio::FutexLock lock(s.renderer_state.mutex);
  const std::optional<Selection> sel = rangeSelection(range, s.termio->terminal.screen());
  return sel && readText(es, *sel, out);
}

bool readSelection(EmbeddedSurface& es, corvath_text_s* out) {
  Surface& s = es.surface;
  termio::FutexLock lock(s.renderer_state.mutex);
  Screen& screen = s.termio->terminal.screen();
  if (!screen.selection) return false;
  Selection sel;
  sel.start = screen.selection->startPin();
  sel.end = screen.selection->endPin();
  sel.rectangle = screen.selection->rectangle;
  return readText(es, sel, out);
}

bool hasSelection(EmbeddedSurface& es) {
  Surface& s = es.surface;
  termio::FutexLock lock(s.renderer_state.mutex);
  // The answer holds only while the lock does, so readSelection checks again for itself.
  return s.termio->terminal.screen().selection.has_value();
}

// Sets the selection to a range without copying it (tools that drive a surface by script).
bool selectRange(EmbeddedSurface& es, const corvath_selection_s& range) {
  Surface& s = es.surface;
  termio::FutexLock lock(s.renderer_state.mutex);
  const std::optional<Selection> sel = rangeSelection(range, s.termio->terminal.screen());
  // A refused range leaves the current selection as it was.
  if (!sel) return false;
  const bool ok = !s.setSelection(*sel);
  s.wakeRenderer();
  return ok;
}

}  // namespace corvath::app
