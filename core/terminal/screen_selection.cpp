// Operations on selections that read only the screen: keyboard moves of a selection's end,
// select all, select a line, whether a pin lies inside a selection, and a cell's hyperlink URI.
// Pages kept compressed are restored before they are read. The caller holds the terminal mutex.

#include <algorithm>

#include "core/terminal/screen.h"

namespace corvath {

namespace {

// Restoring goes through the node, so a const Pin is enough to read a page that was compressed.
Page& pageAt(const Pin& p) { return p.node->restorePage(); }
const Cell& cellAt(const Pin& p) { return pageAt(p).cell(p.x, p.y); }
uint16_t lastColumn(const Pin& p) {
  const uint16_t cols = pageAt(p).cols;
  return cols == 0 ? 0 : static_cast<uint16_t>(cols - 1);
}
bool rowHasText(const Pin& p) {
  Page& page = pageAt(p);
  return cellsHaveText(page.cells(page.row(p.y)), page.cols);
}

// The minimum makes any oversized column mean the row's end: on a page of 80 columns, UINT16_MAX
// gives 79 and 12 stays 12. A page can have a different width from the one the column came from,
// so moves between rows pass through here.
Pin clampedToColumn(Pin p, uint16_t x) {
  p.x = std::min(x, lastColumn(p));
  return p;
}

// The row of a pin counted from the first row of the list.
uint64_t absoluteRow(const PageList& pages, const Pin& p) {
  // Row counts come straight from the nodes, without restoring a page. With pages of 100 and 50
  // rows, row 7 of the second page is 107. A node that is not in the list yields the total, 150,
  // one past the last row.
  uint64_t rows = 0;
  for (const PageList::Node* n = pages.first(); n != nullptr; n = n->next) {
    if (n == p.node) return rows + p.y;
    rows += n->data.rows;
  }
  return rows;
}

bool isBlank(const Cell& c) { return !c.hasText() || c.codepoint() == ' ' || c.codepoint() == '\t'; }

// A cell without text matches whatever the list holds, even an empty one.
bool inList(const Cell& c, std::span<const uint32_t> list) {
  return !c.hasText() || std::find(list.begin(), list.end(), c.codepoint()) != list.end();
}

}  // namespace

// Moves the selection's end and leaves its start alone. Cases that find no target keep the current
// position, because the new pin begins as a copy of the end.
void Selection::adjust(const Screen& screen, Adjustment adjustment) {
  const PageList& pages = screen.pages;
  Pin end = endPin();
  Pin moved = end;
  using Adj = Adjustment;
  switch (adjustment) {
    case Adj::left:
    case Adj::right: {
      std::optional<Pin> p = adjustment == Adj::left ? end.leftWrap() : end.rightWrap();
      while (p && !cellAt(*p).hasText()) p = adjustment == Adj::left ? p->leftWrap() : p->rightWrap();
      if (p) moved = *p;
      break;
    }
    case Adj::up: {
      std::optional<Pin> above = rowAbove(end);
      if (!above) {
        // There is no row to go to, so the end slides to the start of its own row.
        moved.x = 0;
        break;
      }
      moved = clampedToColumn(*above, end.x);
      break;
    }
    case Adj::down: {
      std::optional<Pin> p = rowBelow(end);
      while (p && !rowHasText(*p)) p = rowBelow(*p);
      // With no text further down, the end goes to the last column of its own row instead of onto
      // an empty row.
      moved = p ? clampedToColumn(*p, end.x) : clampedToColumn(end, UINT16_MAX);
      break;
    }
    case Adj::home:
      moved = pages.getTopLeft(Point::screen);
      break;
    case Adj::end: {
      std::optional<Pin> p = pages.getBottomRight(Point::screen);
      while (p && !rowHasText(*p)) p = rowAbove(*p);
      if (p) moved = clampedToColumn(*p, UINT16_MAX);
      break;
    }
    case Adj::page_up: {
      if (std::optional<Pin> p = end.up(pages.rows())) {
        moved = clampedToColumn(*p, end.x);
        break;
      }
      // The nested call has already stored the end. Leaving the switch with break would overwrite
      // it with the old position still held in the local copy.
      adjust(screen, Adj::home);
      return;
    }
    case Adj::page_down: {
      if (std::optional<Pin> p = end.down(pages.rows())) {
        moved = clampedToColumn(*p, end.x);
        break;
      }
      adjust(screen, Adj::end);
      return;
    }
    case Adj::beginning_of_line:
      moved.x = 0;
      break;
    case Adj::end_of_line:
      moved.x = lastColumn(end);
      break;
  }
  // The copy taken from the old end may carry the garbage mark, which must not stick to a position
  // that was just chosen.
  moved.garbage = false;
  if (tracked_end)
    *tracked_end = moved;
  else
    this->end = moved;
}

bool Selection::contains(const PageList& pages, const Pin& pin) const {
  // The corners are put in order first, so a selection dragged backwards gives the same answer as
  // one dragged forwards.
  const Pin tl = topLeft(pages), br = bottomRight(pages);
  const uint64_t top = absoluteRow(pages, tl), bottom = absoluteRow(pages, br), row = absoluteRow(pages, pin);
  if (rectangle) return row >= top && row <= bottom && pin.x >= tl.x && pin.x <= br.x;
  if (row < top || row > bottom) return false;
  if (top == bottom) return pin.x >= tl.x && pin.x <= br.x;
  if (row == top) return pin.x >= tl.x;
  if (row == bottom) return pin.x <= br.x;
  return true;
}

std::optional<std::string_view> hyperlinkUri(const Pin& pin) {
  Page& page = pageAt(pin);
  const Cell& cell = page.cell(pin.x, pin.y);
  if (!cell.hyperlink()) return std::nullopt;
  const std::optional<uint16_t> id = page.lookupHyperlink(cell);
  if (!id) return std::nullopt;
  const HyperlinkEntry& e = page.hyperlink_set.get(page.memory, *id);
  // The view points into the page's memory and is not a copy, so it must not be used once that
  // memory is changed or released.
  return std::string_view(reinterpret_cast<const char*>(page.memory + e.uri_offset), static_cast<size_t>(e.uri_len));
}

std::optional<Selection> Screen::selectAll() const {
  std::optional<Pin> first = pages.getTopLeft(Point::screen);
  std::optional<Pin> last = pages.getBottomRight(Point::screen);
  if (!last) return std::nullopt;
  while (first && isBlank(cellAt(*first))) {
    // Reaching the last cell while still on blanks means there is nothing to select. When this
    // loop ends normally, the first pin rests on a non-blank cell, which also stops the backward
    // loop below.
    if (*first == *last) return std::nullopt;
    first = first->rightWrap();
  }
  if (!first) return std::nullopt;
  while (last && isBlank(cellAt(*last))) last = last->leftWrap();
  if (!last) return std::nullopt;
  Selection s;
  s.start = *first;
  s.end = *last;
  return s;
}

std::optional<Selection> Screen::selectLine(const Pin& pin, std::optional<std::span<const uint32_t>> whitespace,
                                            bool semantic_boundary) const {
  Pin start{pin.node, pin.y, 0, false};
  while (std::optional<Pin> above = rowAbove(start)) {
    // The wrap flag sits on the upper row of a pair, so going up tests the row above, while going
    // down tests the current row.
    if (!pageAt(*above).row(above->y).wrap()) break;
    start = Pin{above->node, above->y, 0, false};
  }
  Pin end = pin;
  for (;;) {
    if (!pageAt(end).row(end.y).wrap()) break;
    std::optional<Pin> below = rowBelow(end);
    if (!below) break;
    end = *below;
  }
  end.x = lastColumn(end);

  if (semantic_boundary) {
    const uint8_t content = cellAt(pin).semanticContent();
    // The walk stops at the line's start found above, so a change of content can shorten the line
    // but never extend it. The pin's own cell sets the content to match and stays inside.
    for (Pin p = pin; !(p == start);) {
      std::optional<Pin> prev = p.leftWrap();
      if (!prev) break;
      if (cellAt(*prev).semanticContent() != content) {
        start = p;
        break;
      }
      p = *prev;
    }
    for (Pin p = pin; !(p == end);) {
      std::optional<Pin> next = p.rightWrap();
      if (!next) break;
      if (cellAt(*next).semanticContent() != content) {
        end = p;
        break;
      }
      p = *next;
    }
  }

  if (whitespace) {
    while (inList(cellAt(start), *whitespace)) {
      // A line made up of listed or textless cells ends here with no selection. The end trim below
      // can then stop at the start, which is known to be kept.
      if (start == end) return std::nullopt;
      std::optional<Pin> next = start.rightWrap();
      if (!next) return std::nullopt;
      start = *next;
    }
    while (!(end == start) && inList(cellAt(end), *whitespace)) {
      std::optional<Pin> prev = end.leftWrap();
      if (!prev) break;
      end = *prev;
    }
  }
  Selection s;
  s.start = start;
  s.end = end;
  return s;
}

}  // namespace corvath
