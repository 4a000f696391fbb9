/*
 * Turns a cell position into a word, a command's output or a count of arrow presses by walking
 * pins cell by cell through the page list. Word search classifies cells by code point and follows
 * soft wraps, while output and prompt clicks go by the semantic content stored in the cells and
 * the prompt marks on the rows. Pin order, decided by the chain of pages, gives the walks their
 * direction and limits. Where nothing suitable is found, the selection functions return none and
 * the click function returns zero moves.
 */
#include "core/terminal/selection_units.h"

#include <algorithm>
#include <cstdio>

#include "core/terminal/osc/semantic_prompt.h"

namespace corvath {

namespace {

// Pins carry a mutable node; reading a compressed page restores it first.
Page& pageOf(const Pin& p) { return p.node->restorePage(); }
const Cell& cellOf(const Pin& p) { return pageOf(p).cell(p.x, p.y); }
const Row& rowOf(const Pin& p) { return pageOf(p).row(p.y); }
uint16_t colsOf(const Pin& p) { return pageOf(p).cols; }

uint8_t contentOf(const Pin& p) { return cellOf(p).semanticContent(); }
constexpr uint8_t kOutput = static_cast<uint8_t>(SemanticContent::output);
constexpr uint8_t kInput = static_cast<uint8_t>(SemanticContent::input);

// The next cell of a word: along the row, and onto the next row only across a soft wrap.
std::optional<Pin> wordRight(const Pin& p) {
  if (p.x + 1 < colsOf(p)) return Pin{p.node, p.y, static_cast<uint16_t>(p.x + 1), false};
  if (!rowOf(p).wrap()) return std::nullopt;
  std::optional<Pin> below = rowBelow(p);
  if (below) below->x = 0;
  return below;
}

std::optional<Pin> wordLeft(const Pin& p) {
  if (p.x > 0) return Pin{p.node, p.y, static_cast<uint16_t>(p.x - 1), false};
  std::optional<Pin> above = rowAbove(p);
  // The upper row carries the wrap flag, so it decides whether the two rows belong to the same
  // line.
  if (!above || !rowOf(*above).wrap()) return std::nullopt;
  const uint16_t cols = colsOf(*above);
  above->x = cols == 0 ? 0 : static_cast<uint16_t>(cols - 1);
  return above;
}

bool isBoundary(uint32_t cp, std::span<const uint32_t> boundary) {
  return std::find(boundary.begin(), boundary.end(), cp) != boundary.end();
}

bool hasText(const Pin& p) { return cellOf(p).hasText(); }

// The nearest prompt start at or above `p` (its row, column 0).
std::optional<Pin> promptAbove(const Pin& p) {
  // Starting at column 0 of the pin's own row lets a prompt on that row be found too.
  PromptIterator it{Pin{p.node, p.y, 0, false}, std::nullopt, PageIterator::Direction::up};
  return it.next();
}

// The nearest prompt start on a row below `p`.
std::optional<Pin> promptBelow(const Pin& p) {
  // Starting one row lower keeps a prompt on the pin's own row from being returned.
  std::optional<Pin> below = rowBelow(p);
  if (!below) return std::nullopt;
  below->x = 0;
  PromptIterator it{below, std::nullopt, PageIterator::Direction::down};
  return it.next();
}

uint32_t rowIndex(const PageList::Node* first, const Pin& p) {
  uint32_t sum = 0;
  for (const PageList::Node* n = first; n != nullptr; n = n->next) {
    if (n == p.node) {
      uint32_t out = 0;
      // The result 0 for an overflow or an unknown node looks the same as the first row, so
      // callers cannot tell them apart.
      return __builtin_add_overflow(sum, uint32_t{p.y}, &out) ? 0 : out;
    }
    if (__builtin_add_overflow(sum, uint32_t{n->data.rows}, &sum)) return 0;
  }
  return 0;
}

}  // namespace

int comparePins(const Pin& a, const Pin& b) {
  if (a.node == b.node) {
    if (a.y != b.y) return a.y < b.y ? -1 : 1;
    if (a.x != b.x) return a.x < b.x ? -1 : 1;
    return 0;
  }
  // The search runs forward from a's page. If b's page is not met, b is taken to come first, which
  // holds only when both pins belong to the same list.
  for (const PageList::Node* n = a.node->next; n != nullptr; n = n->next)
    if (n == b.node) return -1;
  return 1;
}

std::optional<uint32_t> cellCodepointAt(const Pin& pin) {
  const Page& page = pageOf(pin);
  const Cell* cell = &page.cell(pin.x, pin.y);
  // After this step the cell may be the left neighbour, so the spacer head test below looks at the
  // replaced cell and not always at the pin's own.
  if (cell->wide() == Cell::Wide::spacer_tail && pin.x > 0) cell = &page.cell(pin.x - 1, pin.y);
  if (cell->wide() == Cell::Wide::spacer_head) {
    std::optional<Pin> below = rowBelow(pin);
    if (!below) return std::nullopt;
    below->x = 0;
    const Cell& next = cellOf(*below);
    // A spacer head stands for the wide character that starts the next row. If that character has
    // since been overwritten, the spacer shows nothing.
    if (next.wide() != Cell::Wide::wide) return std::nullopt;
    cell = &next;
  }
  if (!cell->hasText()) return std::nullopt;
  return cell->codepoint();
}

std::optional<Selection> wordSelectionAt(const Pin& pin, std::span<const uint32_t> boundary) {
  const std::optional<uint32_t> cp = cellCodepointAt(pin);
  if (!cp) return std::nullopt;
  // The clicked cell sets the class for the whole run. With a space as boundary in "foo  bar", a
  // click on an o selects foo, and a click on either space selects both spaces. A cell without
  // text belongs to neither class and ends the run.
  const bool cls = isBoundary(*cp, boundary);
  auto same = [&](const Pin& p) {
    const std::optional<uint32_t> c = cellCodepointAt(p);
    return c && isBoundary(*c, boundary) == cls;
  };
  Pin end = pin;
  for (std::optional<Pin> n = wordRight(end); n && same(*n); n = wordRight(end)) end = *n;
  Pin start = pin;
  for (std::optional<Pin> n = wordLeft(start); n && same(*n); n = wordLeft(start)) start = *n;
  Selection s;
  s.start = start;
  s.end = end;
  return s;
}

std::optional<Selection> nearestWordToward(const Pin& from, const Pin& to, std::span<const uint32_t> boundary) {
  // Equal pins count as forward; the loop then tests that one cell and stops.
  const bool forward = comparePins(from, to) <= 0;
  std::optional<Pin> p = from;
  while (p) {
    if (std::optional<Selection> w = wordSelectionAt(*p, boundary)) return w;
    // Compared only after the cell was tried, so the target cell is included in the search.
    if (*p == to) break;
    p = forward ? p->rightWrap() : p->leftWrap();
  }
  return std::nullopt;
}

std::optional<Selection> outputSelectionAt(const Screen& screen, const Pin& pin) {
  if (contentOf(pin) != kOutput) return std::nullopt;
  const std::optional<Pin> below = promptBelow(pin);
  Selection s;
  if (const std::optional<Pin> prompt = promptAbove(pin)) {
    // The search ends at the next prompt start, or at the screen's last cell.
    std::optional<Pin> limit = below;
    if (!limit) limit = screen.pages.getBottomRight(Point::screen);
    if (!limit) return std::nullopt;
    // The limit is exclusive when it is a prompt start and inclusive when it is the screen's last
    // cell, since that cell may itself hold output.
    auto pastLimit = [&](const Pin& p) { return below ? comparePins(p, *limit) >= 0 : comparePins(p, *limit) > 0; };
    std::optional<Pin> start;
    for (std::optional<Pin> p = *prompt; p && !pastLimit(*p); p = p->rightWrap()) {
      if (contentOf(*p) == kOutput && hasText(*p)) {
        start = p;
        break;
      }
    }
    if (!start) return std::nullopt;
    Pin end = *start;
    for (std::optional<Pin> p = start->rightWrap(); p && !pastLimit(*p); p = p->rightWrap()) {
      if (contentOf(*p) != kOutput) break;
      // The end advances only on cells with text, so textless cells after the last character are
      // left out, while gaps between words are kept.
      if (hasText(*p)) end = *p;
    }
    s.start = *start;
    s.end = end;
    return s;
  }
  // This is output from before the first prompt. Without a prompt below either, there is no mark
  // to bound it, so nothing is selected.
  if (!below) return std::nullopt;
  const Pin top{screen.pages.first(), 0, 0, false};
  std::optional<Pin> row_above = rowAbove(*below);
  if (!row_above) return std::nullopt;
  const uint16_t cols = colsOf(*row_above);
  row_above->x = cols == 0 ? 0 : static_cast<uint16_t>(cols - 1);
  // Walks back from the last cell before the next prompt to find the last text; the selection then
  // reaches from the very top of the list to there.
  for (std::optional<Pin> p = row_above; p; p = p->leftWrap()) {
    if (hasText(*p)) {
      s.start = top;
      s.end = *p;
      return s;
    }
    if (*p == top) break;
  }
  return std::nullopt;
}

PromptClickMoves promptClickMoves(const Screen& screen, const Pin& clicked) {
  const Cursor& cursor = screen.cursor;
  const Pin cur = *cursor.page_pin;
  // Either sign is enough: the cursor may stand on typed input, or on an empty cell after it while
  // new text would still be input.
  const bool cursor_cell_input = contentOf(cur) == kInput;
  if (cursor.semantic_content != kInput && !cursor_cell_input) return {};
  if (SemanticClick::fromBits(screen.semantic_options).kind != SemanticClick::Kind::cl) return {};
  const int order = comparePins(clicked, cur);
  if (order == 0) return {};
  const bool clicked_input = contentOf(clicked) == kInput;
  PromptClickMoves out;
  if (order < 0) {
    // Backward from the cursor, up over wrap continuations, never above the clicked row.
    Pin row{cur.node, cur.y, 0, false};
    // Signed, so that the loop can step below column 0 and end.
    int32_t x = static_cast<int32_t>(cur.x) - 1;
    for (;;) {
      const bool clicked_row = row.node == clicked.node && row.y == clicked.y;
      for (; x >= 0; --x) {
        const Pin p{row.node, row.y, static_cast<uint16_t>(x), false};
        // Counted before the comparison, so the clicked cell is included: with the cursor at
        // column 8 and a click at 5, columns 7, 6 and 5 give three presses.
        if (contentOf(p) == kInput) ++out.left;
        if (clicked_input && p == clicked) return out;
      }
      // A click on a cell that is not input never matches above, so its row is counted to the left
      // edge before the walk ends here.
      if (clicked_row || !rowOf(row).wrapContinuation()) return out;
      std::optional<Pin> above = rowAbove(row);
      if (!above) return out;
      row = Pin{above->node, above->y, 0, false};
      x = static_cast<int32_t>(colsOf(row)) - 1;
    }
  }
  // Forward from the cursor, down over soft wraps onto prompt-continuation rows, never below the
  // clicked row.
  Pin row{cur.node, cur.y, 0, false};
  uint32_t x = uint32_t{cur.x} + 1;
  for (;;) {
    const bool clicked_row = row.node == clicked.node && row.y == clicked.y;
    const uint16_t cols = colsOf(row);
    for (; x < cols; ++x) {
      const Pin p{row.node, row.y, static_cast<uint16_t>(x), false};
      if (contentOf(p) == kInput) ++out.right;
      if (clicked_input && p == clicked) return out;
    }
    if (!rowOf(row).wrap()) {
      // One more press takes the cursor past the last input cell. With the cursor at 5, input up
      // to 8 and a click on the empty column 20, columns 6 to 8 give three presses and this makes
      // four, landing on column 9.
      if (cursor_cell_input) ++out.right;
      return out;
    }
    if (clicked_row) return out;
    std::optional<Pin> below = rowBelow(row);
    if (!below) return out;
    row = Pin{below->node, below->y, 0, false};
    if (rowOf(row).semanticPrompt() != static_cast<uint8_t>(RowSemanticPrompt::prompt_continuation)) return out;
    // The row counts from its first input cell.
    const uint16_t n = colsOf(row);
    // Skips the continuation prompt at the front of the row. If the row has no input, x ends at
    // its width and the counting loop does nothing.
    x = 0;
    while (x < n && contentOf(Pin{row.node, row.y, static_cast<uint16_t>(x), false}) != kInput) ++x;
  }
}

std::optional<size_t> formatClickEvent(std::array<uint8_t, kClickEventMax>& out, uint64_t column, uint64_t row) {
  // One byte longer than the output because snprintf also writes a terminating zero, which is not
  // copied.
  char buf[kClickEventMax + 1];
  const int n = std::snprintf(buf, sizeof buf, "\x1b[<0;%llu;%lluM", static_cast<unsigned long long>(column),
                              static_cast<unsigned long long>(row));
  // snprintf returns the length it needed, even when it cut the text, so a large value means the
  // event did not fit. Column 20 and row 10 need 11 bytes.
  if (n < 0 || static_cast<size_t>(n) > out.size()) return std::nullopt;
  std::copy_n(buf, n, out.begin());
  return static_cast<size_t>(n);
}

uint32_t rowSpan(const PageList::Node* first, const Pin& a, const Pin& b) {
  // Rows 3 to 5 give 3. The arithmetic is unsigned, so the first pin must not be on a later row
  // than the second.
  return rowIndex(first, b) - rowIndex(first, a) + 1;
}

}  // namespace corvath
