/*
 * Works out click repeats, drag selections, scroll steps and the caret rectangle from plain
 * numbers and cell pins. Only scrolling writes to the mouse state, where amounts short of one cell
 * wait for the next event; the click check just reads the earlier press kept there. A drag turns
 * pixel positions into offsets inside their cells, then into a direction, and last into the two
 * end cells.
 */
#include "core/app/surface/mouse_rules.h"

#include <algorithm>
#include <cmath>
#include <ctime>

#include "core/terminal/selection_units.h"

namespace corvath::app {

namespace {

int64_t monotonicNs() {
  timespec ts{};
  if (clock_gettime(CLOCK_MONOTONIC, &ts) != 0) return 0;
  return int64_t{ts.tv_sec} * 1'000'000'000 + ts.tv_nsec;
}

// The previous cell in reading order, across rows and nodes.
std::optional<Pin> previousCell(const Pin& p) {
  if (p.x > 0) return Pin{p.node, p.y, static_cast<uint16_t>(p.x - 1), false};
  std::optional<Pin> above = rowAbove(p);
  if (!above) return std::nullopt;
  // The row above can belong to another node, so the width is taken from that node.
  const uint16_t cols = above->node->data.cols;
  above->x = cols == 0 ? 0 : static_cast<uint16_t>(cols - 1);
  return above;
}

// One cell toward the other end: in reading order, or along the row for a rectangle.
Pin step(const Pin& p, bool forward, bool alt) {
  // A rectangle's end stops at the row's edge instead of wrapping, as a wrap would change its row.
  if (alt) {
    const uint16_t last = p.node->data.cols == 0 ? 0 : static_cast<uint16_t>(p.node->data.cols - 1);
    Pin q = p;
    if (forward && q.x < last) ++q.x;
    if (!forward && q.x > 0) --q.x;
    return q;
  }
  const std::optional<Pin> q = forward ? p.rightWrap() : previousCell(p);
  // With no further cell in that direction the pin stays where it is.
  return q ? *q : p;
}

// The same cell, or for a rectangle the same column.
bool sameCell(const Pin& a, const Pin& b, bool alt) { return alt ? a.x == b.x : a == b; }

// The offset of a pixel position inside its cell.
uint32_t cellOffset(double x, uint32_t columns, uint32_t cell_width, uint32_t left_padding) {
  // Bounded before the cast, because converting NaN or an out-of-range double to an integer is
  // undefined.
  uint64_t v = x <= 0 || std::isnan(x) ? 0 : static_cast<uint64_t>(std::min(x, 4294967295.0));
  v = v > left_padding ? v - left_padding : 0;
  // Needs nonzero columns and cell width, which the caller checks. With 10 columns of 10 pixels, a
  // far-right x is cut to 99 and gives offset 9.
  v = std::min<uint64_t>(v, uint64_t{columns} * cell_width - 1);
  return static_cast<uint32_t>(v % cell_width);
}

// Whole steps of a pending amount; the amount is cleared by the untruncated quotient.
int32_t takeSteps(double& pending, double cell) {
  if (cell <= 0 || std::fabs(pending) < cell) return 0;
  const double q = pending / cell;
  pending = pending - q * cell;
  // Clamped as a double first, so that the cast to 32 bits cannot overflow.
  return static_cast<int32_t>(std::clamp(std::trunc(q), double{-kMaxScrollSteps}, double{kMaxScrollSteps}));
}

// Adds a delta to a pending amount unless either is or becomes non-finite.
bool addPending(double& pending, double amount) {
  const double sum = pending + amount;
  if (!std::isfinite(amount) || !std::isfinite(sum)) return false;
  pending = sum;
  return true;
}

}  // namespace

int64_t mouseClockNs(const MouseState& m) { return m.clock ? m.clock() : monotonicNs(); }

bool continuesClickSequence(const MouseState& m, const ClickPress& p) {
  // Checked first so that the difference below is not negative when cast to unsigned.
  if (!m.left_click_time || p.now < *m.left_click_time) return false;
  if (static_cast<uint64_t>(p.now - *m.left_click_time) > p.interval_ns) return false;
  // Straight-line distance, limit included: 6 across and 8 down is exactly 10 and still repeats
  // with 10 pixel cells.
  if (std::hypot(m.left_click_xpos - p.x, m.left_click_ypos - p.y) > p.cell_width) return false;
  return p.pin_valid;
}

ClickUnit unitAfterClicks(uint8_t before, bool super) {
  if (before <= 1) return ClickUnit::word;
  return super ? ClickUnit::output : ClickUnit::line;
}

std::optional<Selection> characterSelection(const CharacterDrag& d) {
  if (d.columns == 0 || d.cell_width == 0) return std::nullopt;
  // A 10 pixel cell gives 6: offsets 0 to 5 lie before the line, 6 to 9 past it.
  const uint32_t threshold = static_cast<uint32_t>(std::lround(d.cell_width * 0.6));
  const uint32_t po = cellOffset(d.press_x, d.columns, d.cell_width, d.left_padding);
  const uint32_t co = cellOffset(d.pointer_x, d.columns, d.cell_width, d.left_padding);
  const Pin& P = d.press;
  const Pin& C = d.pointer;
  bool forward;
  // Rectangles compare columns alone. Within one cell or column the pixel offsets decide the
  // direction.
  if (d.alt ? C.x != P.x : !(C == P))
    forward = d.alt ? C.x > P.x : comparePins(C, P) > 0;
  else
    forward = co >= po;
  const bool press_in = forward ? po < threshold : po >= threshold;
  const bool pointer_in = forward ? co >= threshold : co < threshold;
  // An end that does not count moves one cell toward the other. Pressing at offset 8 of column 3
  // and dragging to offset 7 of column 4 selects column 4 alone.
  const Pin start = press_in ? P : step(P, forward, d.alt);
  const Pin end = pointer_in ? C : step(C, !forward, d.alt);
  auto sameRowAndColumn = [&](const Pin& a, const Pin& b) { return sameCell(a, b, d.alt); };
  if (sameCell(C, P, d.alt) && !press_in) return std::nullopt;
  // Both ends are out in neighbouring cells: from offset 8 of column 3 to offset 5 of column 4,
  // the end steps back onto the press cell.
  if (!press_in && sameRowAndColumn(end, P)) return std::nullopt;
  if (!pointer_in && sameRowAndColumn(C, start)) return std::nullopt;
  Selection s;
  s.start = start;
  s.end = end;
  s.rectangle = d.alt;
  return s;
}

ScrollSteps scrollSteps(MouseState& m, double dx, double dy, bool precise, const config::MouseScrollMultiplier& f,
                        uint32_t cell_width, uint32_t cell_height) {
  ScrollSteps out;
  if (dy != 0 && std::isfinite(dy)) {
    // Less than one notch counts as a whole one: 0.3 becomes 1, and with 20 pixel cells and a
    // factor of 3 that is 60 pixels, three rows.
    const double notches = dy > 0 ? std::max(dy, 1.0) : std::min(dy, -1.0);
    const double amount = precise ? dy * f.precision : notches * cell_height * f.discrete;
    if (addPending(m.pending_scroll_y, amount)) out.rows = takeSteps(m.pending_scroll_y, cell_height);
  }
  if (dx != 0 && std::isfinite(dx)) {
    if (precise) {
      if (addPending(m.pending_scroll_x, dx)) out.columns = takeSteps(m.pending_scroll_x, cell_width);
    } else {
      out.columns = static_cast<int32_t>(std::round(std::clamp(dx, double{-kMaxScrollSteps}, double{kMaxScrollSteps})));
    }
  }
  return out;
}

CaretOutput caretRect(const CaretInput& in) {
  const termio::SizeRecord& s = in.size;
  const double cw = s.cell_width, ch = s.cell_height;
  // Summed as doubles, so large paddings cannot wrap around.
  const double pads = static_cast<double>(s.padding_left) + s.padding_right;
  const double avail = s.screen_width > pads ? s.screen_width - pads : 0;
  CaretOutput out;
  out.x = (cw / 2 + s.padding_left + in.column * cw) / in.scale_x;
  out.y = (ch + s.padding_top + in.row * ch) / in.scale_y;
  // With 90 pixels available, 10 pixel cells and column 7, a three-cell preedit is cut from 30 to
  // 90 - 80 = 10.
  out.width = std::min(in.preedit_cells * cw, avail - cw * (in.column + 1.0));
  out.height = ch / in.scale_y;
  return out;
}

}  // namespace corvath::app
