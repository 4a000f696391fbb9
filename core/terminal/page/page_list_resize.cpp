// Size changes of a page list: the entry that chooses between reflow and cutting or widening rows,
// the column changes without reflow, and the row-count change both ways share.

#include <algorithm>
#include <cstring>
#include <vector>

#include "core/support/log.h"
#include "core/terminal/page/page_list.h"

namespace corvath {

namespace {

uint64_t divideRoundingUp(uint64_t a, uint64_t b) { return (a + b - 1) / b; }

// The four history limits, put back when a resize fails.
struct SavedLimits {
  uint64_t max_size, min_max_size, max_lines, min_max_lines;
};

// Empties one row in place: managed memory released, cells zeroed, marked dirty and blank.
void clearRow(Page& p, size_t y) {
  Row& r = p.row(y);
  Cell* cells = p.cells(r);
  if (r.managedMemory()) p.clearManagedMemory(r, cells, p.cols, true);
  r.setKittyVirtualPlaceholder(false);
  std::memset(static_cast<void*>(cells), 0, size_t{p.cols} * 8);
  r.setDirty(true);
  r.setBlank(true);
}

}  // namespace

void PageList::setMinLimitsFor(uint16_t cols, uint16_t rows) {
  auto adjusted = Page::Capacity::adjust(Page::Capacity::standard(), cols);
  uint64_t per_page = adjusted ? adjusted->rows : 215;
  min_max_size_ = (divideRoundingUp(rows, per_page) + 1) * standard_page_size;
  if (rows <= per_page) min_max_size_ = 2 * standard_page_size;
  min_max_lines_ = per_page;
}

bool PageList::pinInActive(const Pin& p) const {
  auto [node, y] = activeTop();
  if (p.node == node) return p.y >= y;
  for (Node* m = node->next; m != nullptr; m = m->next)
    if (m == p.node) return true;
  return false;
}

void PageList::followActiveIfViewportInside() {
  if (viewport_ == Viewport::pin && pinInActive(*viewport_pin_)) viewport_ = Viewport::active;
}

PageError PageList::resize(const ResizeOptions& o) {
  const uint16_t C = o.cols.value_or(cols_);
  const uint16_t R = o.rows.value_or(rows_);
  if (C == 0 || R == 0 || uint64_t{C} * R > max_resize_cells) return PageError::OutOfMemory;

  bumpGeneration();
  resetCompressionScan();
  viewport_pin_row_offset_.reset();

  if (!o.reflow) {
    if (PageError e = resizeWithoutReflow(o); e != PageError::none) return e;
  } else {
    const SavedLimits saved{max_size_, min_max_size_, max_lines_, min_max_lines_};
    setMinLimitsFor(C, R);
    PageError e = PageError::none;
    if (!o.cols || *o.cols == cols_) {
      e = resizeWithoutReflow(o);
    } else if (*o.cols > cols_) {
      e = resizeWithReflow(C, o);
      if (e == PageError::none) e = resizeWithoutReflow(o);
    } else {
      ResizeOptions rows_only = o;
      rows_only.cols = cols_;
      const uint64_t total_before = total_rows_, rows_before = rows_;
      e = resizeWithoutReflow(rows_only);
      if (e == PageError::none) {
        ResizeOptions with_cursor = o;
        if (with_cursor.cursor) {
          const uint64_t abs = total_before - rows_before + with_cursor.cursor->y;
          const uint64_t history = total_rows_ - rows_;
          if (history <= abs) with_cursor.cursor->y = static_cast<uint16_t>(abs - history);
        }
        e = resizeWithReflow(C, with_cursor);
      }
    }
    if (e != PageError::none) {
      max_size_ = saved.max_size;
      min_max_size_ = saved.min_max_size;
      max_lines_ = saved.max_lines;
      min_max_lines_ = saved.min_max_lines;
      return e;
    }
  }

  followActiveIfViewportInside();
  prune(PruneKind::lines, false);
  return PageError::none;
}

PageError PageList::resizeWithoutReflow(const ResizeOptions& o) {
  const SavedLimits saved{max_size_, min_max_size_, max_lines_, min_max_lines_};
  auto restore = [&](PageError e) {
    max_size_ = saved.max_size;
    min_max_size_ = saved.min_max_size;
    max_lines_ = saved.max_lines;
    min_max_lines_ = saved.min_max_lines;
    return e;
  };
  if (!o.reflow) setMinLimitsFor(o.cols.value_or(cols_), o.rows.value_or(rows_));

  if (o.cols && *o.cols != cols_) {
    if (*o.cols < cols_) {
      resizeShrinkCols(*o.cols);
    } else if (PageError e = resizeWithoutReflowGrowCols(*o.cols); e != PageError::none) {
      return restore(e);
    }
  }
  if (o.rows && *o.rows != rows_) {
    if (PageError e = resizeRows(o); e != PageError::none) return restore(e);
  }
  return PageError::none;
}

void PageList::resizeShrinkCols(uint16_t W) {
  for (Node* n = first_; n != nullptr; n = n->next) {
    Page& p = n->restorePage();
    const uint16_t old = p.cols;
    if (old > W) {
      for (size_t y = 0; y < p.rows; ++y) {
        Row& r = p.row(y);
        if (r.blank()) continue;
        Cell* cells = p.cells(r);
        // A wide character in the new last column would lose its tail: it goes whole.
        const size_t cut = cells[W - 1].wide() == Cell::Wide::wide ? size_t{W} - 1 : size_t{W};
        if (r.managedMemory()) p.clearManagedMemory(r, cells + cut, old - cut, cut == 0);
        std::memset(static_cast<void*>(cells + cut), 0, (old - cut) * 8);
        if (cut == 0) {
          r.setKittyVirtualPlaceholder(false);
          r.setBlank(true);
        }
      }
    }
    p.cols = W;
  }
  for (Pin* pin : tracked_)
    if (pin->x >= W) pin->x = static_cast<uint16_t>(W - 1);
  cols_ = W;
}

PageError PageList::resizeWithoutReflowGrowCols(uint16_t W) {
  const uint16_t old_cols = cols_;
  // Pages are processed in order; on a failure every page is set back to the old width, which
  // both in-place widened and rebuilt pages allow (their cells past the old width are empty).
  auto rollBack = [&] {
    for (Node* n = first_; n != nullptr; n = n->next) n->data.cols = old_cols;
    cols_ = old_cols;
    return PageError::OutOfMemory;
  };

  Node* n = first_;
  while (n != nullptr) {
    Node* const next = n->next;
    Page& p = n->restorePage();
    bool head_at_edge = false;
    if (p.cols > 0)
      for (size_t y = 0; y < p.rows && !head_at_edge; ++y)
        head_at_edge = p.cell(p.cols - 1, y).wide() == Cell::Wide::spacer_head;
    if (W <= p.capacity.cols && !head_at_edge) {
      p.cols = W;
      n = next;
      continue;
    }

    Page::Capacity cap;
    if (auto c = Page::Capacity::adjust(p.capacity, W)) {
      cap = *c;
    } else {
      cap = p.capacity;
      cap.cols = W;
      cap.rows = std::min(p.rows, p.capacity.rows);
    }
    struct Made {
      Node* node;
      uint16_t start;
      uint16_t count;
    };
    std::vector<Made> made;
    bool failed = false;
    // Rows from the top of this page first fill what the previous page (already at the new
    // width) has room for; a row that does not fit there stops that.
    Node* const prev = n->prev;
    uint16_t moved = 0, prev_base = 0;
    if (prev != nullptr) {
      Page& pp = prev->restorePage();
      prev_base = pp.rows;
      while (moved < p.rows && pp.rows < pp.capacity.rows) {
        const uint16_t dy = pp.rows++;
        if (pp.cloneRowFrom(p, dy, moved) != PageError::none) {
          clearRow(pp, dy);
          --pp.rows;
          break;
        }
        ++moved;
      }
    }
    // The only page of the list always gets a replacement, even without rows.
    const bool only = first_ == n && last_ == n;
    for (uint16_t start = moved; start < p.rows || (only && made.empty());) {
      const uint16_t count = static_cast<uint16_t>(std::min<size_t>(cap.rows, p.rows - start));
      Node* fresh = makeNode(cap, count);
      if (fresh == nullptr) {
        failed = true;
        break;
      }
      // Linked in front of the page being rebuilt, so that capacity increases can replace it.
      fresh->prev = n->prev;
      fresh->next = n;
      if (n->prev != nullptr) n->prev->next = fresh;
      else first_ = fresh;
      n->prev = fresh;
      for (uint16_t i = 0; i < count; ++i) fresh = cloneRowWithCapacity(fresh, i, n->data, start + i);
      made.push_back({fresh, start, count});
      start = static_cast<uint16_t>(start + count);
    }
    if (failed) {
      for (const Made& m : made) {
        unlink(m.node);
        destroyNode(m.node, &page_size_, false);
      }
      if (moved > 0) {
        Page& pp = prev->data;
        for (uint16_t y = prev_base; y < prev_base + moved; ++y) clearRow(pp, y);
        pp.rows = prev_base;
      }
      return rollBack();
    }
    for (Pin* pin : tracked_) {
      if (pin->node != n) continue;
      if (pin->y < moved) {
        pin->node = prev;
        pin->y = static_cast<uint16_t>(prev_base + pin->y);
        continue;
      }
      for (const Made& m : made) {
        if (pin->y >= m.start && pin->y < m.start + m.count) {
          pin->node = m.node;
          pin->y = static_cast<uint16_t>(pin->y - m.start);
          break;
        }
      }
      if (pin->node == n) {
        // A pin below the rows in use: keep it on the last row made.
        pin->node = !made.empty() ? made.back().node : prev != nullptr ? prev : next;
        pin->y = pin->node != nullptr && pin->node->data.rows > 0
                     ? static_cast<uint16_t>(pin->node->data.rows - 1)
                     : 0;
      }
    }
    unlink(n);
    destroyNode(n, &page_size_, false);
    n = next;
  }
  cols_ = W;
  return PageError::none;
}

PageError PageList::resizeRows(const ResizeOptions& o) {
  const uint16_t O = rows_, N = *o.rows;
  if (N > O) {
    const bool keep_content_in_place =
        !o.reclaimHistory || (o.cursor && o.cursor->y < O - 1);
    rows_ = N;
    if (keep_content_in_place) {
      for (uint16_t i = O; i < N; ++i)
        if (GrowResult g = grow(); g.error != PageError::none) return g.error;
    } else {
      while (total_rows_ < N)
        if (GrowResult g = grow(); g.error != PageError::none) return g.error;
      followActiveIfViewportInside();
    }
    return PageError::none;
  }

  // Fewer rows: empty rows at the bottom go; the rest pass into the history.
  uint64_t removed = 0;
  const uint64_t wanted = O - N;
  bool reserialed = false;
  Node* node = last_;
  while (removed < wanted && node != nullptr) {
    Page& p = node->restorePage();
    if (p.rows == 0) break;
    const uint16_t y = static_cast<uint16_t>(p.rows - 1);
    const Row& r = p.row(y);
    if (!r.blank() && cellsHaveText(p.cells(r), p.cols)) break;
    bool pinned = false;
    for (const Pin* pin : tracked_)
      if (pin->node == node && pin->y == y) pinned = true;
    if (pinned) break;
    if (!reserialed && p.rows > 1) {
      node->serial = page_serial_++;
      reserialed = true;
    }
    clearRow(p, y);
    --p.rows;
    ++removed;
    if (p.rows == 0) {
      Node* prev = node->prev;
      Node* to = prev != nullptr ? prev : node->next;
      movePins(node, to, 0, 0, false);
      unlink(node);
      destroyNode(node, &page_size_, false);
      node = prev;
      reserialed = false;
    }
  }
  total_rows_ -= removed;
  rows_ = N;
  return PageError::none;
}

}  // namespace corvath
