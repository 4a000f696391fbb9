/*
 * Moves a position, held as a page node, a row and a column, through a doubly linked list of pages
 * that may differ in width and height. Pin does the single moves and the range test, and rowBelow
 * and rowAbove step one row across page borders. Both iterators keep their place in row: each
 * next() call reads it, stores where the following call resumes, and clears it at a limit or the
 * end of the list. Once row is empty, next() returns nothing.
 */
#include <algorithm>

#include "core/terminal/page/page_list.h"

namespace corvath {

namespace {

// A page with no columns gives 0; otherwise cols - 1 would become 65535 in the cast and leave x
// unclamped.
uint16_t clampX(uint16_t x, const PageList::Node* n) {
  uint16_t cols = n->data.cols;
  return cols == 0 ? 0 : std::min<uint16_t>(x, static_cast<uint16_t>(cols - 1));
}

}  // namespace

// Moves n rows up. With y = 2 and n = 5, two steps reach row 0 and 3 remain, so a previous page of
// 10 rows gives row 7. Past the top, the result is row 0 of the first page, the overflow flag and
// the steps left over.
Pin::Move Pin::upOverflow(uint64_t n) const {
  if (n <= y) return {Pin{node, static_cast<uint16_t>(y - n), x, false}, false, 0};
  uint64_t remaining = n - y;
  PageList::Node* cur = node;
  uint16_t cx = x;
  while (cur->prev != nullptr) {
    cur = cur->prev;
    // Clamps the original x, not the last clamped one, so crossing a narrow page does not shrink
    // the column on a wider page beyond it.
    cx = clampX(x, cur);
    if (cur->data.rows >= remaining)
      return {Pin{cur, static_cast<uint16_t>(cur->data.rows - remaining), cx, false}, false, 0};
    remaining -= cur->data.rows;
  }
  return {Pin{cur, 0, cx, false}, true, remaining};
}

// Mirror of upOverflow. With 10 rows, y = 7 and n = 5, two rows lie below and 3 steps remain,
// which is row 2 of the next page.
Pin::Move Pin::downOverflow(uint64_t n) const {
  uint64_t rows = node->data.rows;
  // The subtraction is unsigned, so y must be a valid row of this page.
  if (rows > 0 && n <= rows - 1 - y)
    return {Pin{node, static_cast<uint16_t>(y + n), x, false}, false, 0};
  uint64_t remaining = n - (rows - 1 - y);
  PageList::Node* cur = node;
  uint16_t cx = x;
  while (cur->next != nullptr) {
    cur = cur->next;
    cx = clampX(x, cur);
    if (cur->data.rows >= remaining)
      return {Pin{cur, static_cast<uint16_t>(remaining - 1), cx, false}, false, 0};
    remaining -= cur->data.rows;
  }
  uint16_t last = cur->data.rows == 0 ? 0 : static_cast<uint16_t>(cur->data.rows - 1);
  return {Pin{cur, last, cx, false}, true, remaining};
}

std::optional<Pin> Pin::up(uint64_t n) const {
  Move m = upOverflow(n);
  if (m.overflow) return std::nullopt;
  return m.pin;
}

std::optional<Pin> Pin::rightWrap() const {
  if (x + 1 < node->data.cols) return Pin{node, y, static_cast<uint16_t>(x + 1), false};
  if (std::optional<Pin> below = rowBelow(*this)) return Pin{below->node, below->y, 0, false};
  return std::nullopt;
}

std::optional<Pin> Pin::leftWrap() const {
  if (x > 0) return Pin{node, y, static_cast<uint16_t>(x - 1), false};
  std::optional<Pin> above = rowAbove(*this);
  if (!above) return std::nullopt;
  // Uses the width of the page that holds the row above, which may differ from this one's.
  const uint16_t cols = above->node->data.cols;
  return Pin{above->node, above->y, static_cast<uint16_t>(cols == 0 ? 0 : cols - 1), false};
}

std::optional<Pin> Pin::down(uint64_t n) const {
  Move m = downOverflow(n);
  if (m.overflow) return std::nullopt;
  return m.pin;
}

// Both ends are included, and top must not come after bottom. Columns matter only on the first and
// last row; rows in between match whole.
bool Pin::isBetween(const Pin& top, const Pin& bottom) const {
  if (node == top.node) {
    if (y < top.y) return false;
    if (y == top.y && x < top.x) return false;
  }
  if (node == bottom.node) {
    if (y < bottom.y) return true;
    if (y == bottom.y) return x <= bottom.x;
    return false;
  }
  if (top.node == bottom.node) return false;
  if (node == top.node) return true;
  // Neither end's page can match here, so only the pages strictly between them are searched.
  for (PageList::Node* n = top.node->next; n != nullptr && n != bottom.node; n = n->next)
    if (n == node) return true;
  return false;
}

std::optional<PageIterator::Chunk> PageIterator::next() {
  if (!row) return std::nullopt;
  Pin r = *row;
  PageList::Node* node = r.node;
  const uint16_t rows = node->data.rows;
  if (direction == Direction::down) {
    // A count takes precedence over limit_pin. With 24 rows, r.y = 20 and a count of 10, this
    // yields rows 20 to 23 and carries a count of 6 to the next page.
    if (limit_count) {
      uint64_t take = std::min<uint64_t>(*limit_count, rows > r.y ? rows - r.y : 0);
      bool more = *limit_count > take;
      *limit_count -= take;
      if (more && node->next != nullptr)
        row = Pin{node->next, 0, clampX(r.x, node->next), false};
      else
        row.reset();
      return Chunk{node, r.y, static_cast<uint16_t>(r.y + take)};
    }
    if (limit_pin) {
      if (limit_pin->node == node) {
        row.reset();
        // Chunk ends are exclusive, so the + 1 keeps the limit's own row in.
        if (r.y <= limit_pin->y) return Chunk{node, r.y, static_cast<uint16_t>(limit_pin->y + 1)};
        return std::nullopt;
      }
    }
    if (node->next != nullptr)
      row = Pin{node->next, 0, 0, false};
    else
      row.reset();
    return Chunk{node, r.y, rows};
  }
  // Up.
  auto prevLast = [](PageList::Node* n, uint16_t x) -> std::optional<Pin> {
    if (n->prev == nullptr) return std::nullopt;
    PageList::Node* p = n->prev;
    return Pin{p, static_cast<uint16_t>(p->data.rows == 0 ? 0 : p->data.rows - 1), x, false};
  };
  if (limit_count) {
    // Going up, r.y itself counts: r.y = 3 with a count of 2 gives the chunk from 2 up to, not
    // including, 4.
    uint64_t take = std::min<uint64_t>(*limit_count, uint64_t{r.y} + 1);
    bool more = *limit_count > take;
    *limit_count -= take;
    if (more) {
      row = prevLast(node, 0);
      if (row) row->x = clampX(r.x, row->node);
    } else {
      row.reset();
    }
    return Chunk{node, static_cast<uint16_t>(r.y + 1 - take), static_cast<uint16_t>(r.y + 1)};
  }
  if (limit_pin && limit_pin->node == node) {
    row.reset();
    if (r.y >= limit_pin->y) return Chunk{node, limit_pin->y, static_cast<uint16_t>(r.y + 1)};
    return std::nullopt;
  }
  row = prevLast(node, 0);
  return Chunk{node, 0, static_cast<uint16_t>(r.y + 1)};
}

std::optional<Pin> rowBelow(const Pin& p) {
  if (p.y + 1 < p.node->data.rows) return Pin{p.node, static_cast<uint16_t>(p.y + 1), p.x, false};
  // Pages without rows are passed over, so the result is always an existing row.
  for (PageList::Node* n = p.node->next; n != nullptr; n = n->next)
    if (n->data.rows > 0) return Pin{n, 0, clampX(p.x, n), false};
  return std::nullopt;
}
std::optional<Pin> rowAbove(const Pin& p) {
  if (p.y > 0) return Pin{p.node, static_cast<uint16_t>(p.y - 1), p.x, false};
  for (PageList::Node* n = p.node->prev; n != nullptr; n = n->prev)
    if (n->data.rows > 0) return Pin{n, static_cast<uint16_t>(n->data.rows - 1), clampX(p.x, n), false};
  return std::nullopt;
}
namespace {
uint8_t promptKind(const Pin& p) { return p.node->restorePage().row(p.y).semanticPrompt(); }
}  // namespace

std::optional<Pin> PromptIterator::next() {
  // The limit is tested by equality only; a walk that never lands on it runs to the end of the
  // list.
  auto atLimit = [&](const Pin& p) { return limit && *limit == p; };
  while (row) {
    Pin cur = *row;
    // Kind 0 is skipped as no prompt, and 2 is treated as continuing the prompt above it.
    uint8_t kind = promptKind(cur);
    if (direction == PageIterator::Direction::down) {
      if (kind == 0) {
        if (atLimit(cur)) {
          row.reset();
          return std::nullopt;
        }
        row = rowBelow(cur);
        continue;
      }
      Pin result{cur.node, cur.y, 0, false};
      if (atLimit(cur)) {
        row.reset();
        return result;
      }
      std::optional<Pin> p = rowBelow(cur);
      // Skips the rest of this prompt so that it is reported once. Meeting the limit inside it
      // ends the iteration after this result.
      while (p && promptKind(*p) == 2) {
        if (atLimit(*p)) {
          p.reset();
          break;
        }
        p = rowBelow(*p);
      }
      row = p;
      return result;
    }
    // Up.
    if (kind == 0) {
      if (atLimit(cur)) {
        row.reset();
        return std::nullopt;
      }
      row = rowAbove(cur);
      continue;
    }
    if (kind == 1) {
      row = atLimit(cur) ? std::nullopt : rowAbove(cur);
      return Pin{cur.node, cur.y, 0, false};
    }
    if (atLimit(cur)) {
      row.reset();
      return Pin{cur.node, cur.y, 0, false};
    }
    // Starting on a continuation row, climb to find where the prompt begins.
    Pin walked = cur;
    while (true) {
      std::optional<Pin> above = rowAbove(walked);
      if (!above) {
        row.reset();
        return Pin{cur.node, cur.y, 0, false};
      }
      uint8_t k = promptKind(*above);
      if (k == 2) {
        if (atLimit(*above)) {
          row.reset();
          return Pin{cur.node, cur.y, 0, false};
        }
        walked = *above;
        continue;
      }
      if (k == 0) {
        // This row is left for the next call, which also checks it against the limit.
        row = *above;
        return Pin{walked.node, walked.y, 0, false};
      }
      row = atLimit(*above) ? std::nullopt : rowAbove(*above);
      return Pin{above->node, above->y, 0, false};
    }
  }
  return std::nullopt;
}

}  // namespace corvath
