#include <algorithm>
#include <cstring>

#include "core/support/log.h"
#include "core/terminal/page/page_list.h"

namespace corvath {

namespace {

// Empties rows [y0, y1) of a page: managed memory released, cells zeroed, marked dirty and blank.
void clearRows(Page& p, size_t y0, size_t y1) {
  for (size_t y = y0; y < y1; ++y) {
    Row& r = p.row(y);
    if (r.blank()) continue;
    Cell* cells = p.cells(r);
    p.clearManagedMemory(r, cells, p.cols, true);
    r.setKittyVirtualPlaceholder(false);
    std::memset(static_cast<void*>(cells), 0, size_t{p.cols} * 8);
    r.setDirty(true);
    r.setBlank(true);
  }
}

}  // namespace

void PageList::eraseRows(const Point& top_left, const std::optional<Point>& bottom_right) {
  bumpGeneration();
  auto tl = pin(top_left);
  if (!tl) return;
  auto br = bottom_right ? pin(*bottom_right) : getBottomRight(top_left.tag);
  if (!br) return;
  const bool history = top_left.tag == Point::history;

  PageIterator it;
  it.row = Pin{tl->node, tl->y, 0, false};
  it.limit_pin = *br;
  uint64_t erased = 0;
  while (auto chunk = it.next()) {
    Node* node = chunk->node;
    Page& page = node->restorePage();
    const uint16_t start = chunk->start, end = chunk->end;
    if (end <= start) continue;
    const uint16_t len = static_cast<uint16_t>(end - start);

    if (start == 0 && end == page.rows) {
      if (first_ == last_) {
        // The last node stays, empty.
        Page::Capacity cap = page.capacity;
        std::memset(page.memory, 0, page.memory_len);
        layoutInNode(node, cap, 0);
        movePins(node, node, 0, 0, history);
        erased += len;
        break;
      }
      Node* to = node->prev != nullptr ? node->prev : node->next;
      movePins(node, to, 0, 0, history);
      unlink(node);
      destroyNode(node, &page_size_, false);
      erased += len;
      continue;
    }

    node->serial = page_serial_++;
    // Rows below the run move up; their words carry their cell offsets, so the cells and every
    // table entry keyed by cell offset come along untouched.
    Row* words = &page.row(0);
    std::rotate(words + start, words + end, words + page.rows);
    for (uint16_t y = start; y < page.rows - len; ++y) words[y].setDirty(true);
    clearRows(page, page.rows - len, page.rows);
    page.rows = static_cast<uint16_t>(page.rows - len);

    // Pins on removed rows go to the row that now follows the range; when none of this page does,
    // to the first row of the next node (or the last remaining row).
    Node* follow_node = node;
    uint16_t follow_y = start;
    if (start >= page.rows) {
      if (node->next != nullptr) {
        follow_node = node->next;
        follow_y = 0;
      } else if (page.rows > 0) {
        follow_y = static_cast<uint16_t>(page.rows - 1);
      } else if (node->prev != nullptr) {
        follow_node = node->prev;
        follow_y = static_cast<uint16_t>(node->prev->data.rows == 0 ? 0 : node->prev->data.rows - 1);
      } else {
        follow_y = 0;
      }
    }
    for (Pin* p : tracked_) {
      if (p->node != node) continue;
      if (p->y >= end) {
        p->y = static_cast<uint16_t>(p->y - len);
      } else if (p->y >= start) {
        p->node = follow_node;
        p->y = follow_y;
        p->x = 0;
        if (history) p->garbage = true;
      }
    }
    erased += len;
  }
  total_rows_ -= erased;

  if (top_left.tag == Point::active && erased > 0) {
    for (uint64_t i = 0; i < erased; ++i) {
      GrowResult g = grow();
      if (g.error != PageError::none) {
        log::err("page_list", "failed to regrow active area after erase err=",
                 log::Err{errorName(g.error)});
        return;
      }
    }
  }

  viewport_pin_->garbage = false;
  if (viewport_ == Viewport::top) {
    auto [n, y] = activeTop();
    if (n == first_ && y == 0) viewport_ = Viewport::active;
  } else if (viewport_ == Viewport::pin) {
    auto [n, y] = activeTop();
    bool in_active = viewport_pin_->node == n && viewport_pin_->y >= y;
    for (Node* m = n->next; m != nullptr && !in_active; m = m->next)
      in_active = m == viewport_pin_->node;
    if (in_active) {
      viewport_ = Viewport::active;
    } else if (viewport_pin_row_offset_) {
      if (*viewport_pin_row_offset_ < erased)
        viewport_ = Viewport::top;
      else
        *viewport_pin_row_offset_ -= erased;
    }
  }
}

}  // namespace corvath
