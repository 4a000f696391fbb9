/*
 * Translates between area-relative points and pins, and moves the viewport over the list. Both
 * translations start at an area's first row and walk the linked nodes, counting rows. The viewport
 * is in one of three states, active, top or pin, and the viewport pin and its cached row offset
 * are read only in the pin state. scroll() turns each kind of target into one of these states,
 * while PinRestoreList reuses pin() to put pins back at active coordinates.
 */
#include "core/terminal/page/page_list.h"

namespace corvath {

namespace {

// The first row of an area.
std::pair<PageList::Node*, size_t> areaStart(const PageList& list, uint8_t tag) {
  // Screen and history points both take the default: they start at the list's first row and differ
  // only in where they end.
  switch (tag) {
    case Point::active:
      return list.activeTop();
    case Point::viewport:
      switch (list.viewport()) {
        case PageList::Viewport::active: return list.activeTop();
        case PageList::Viewport::top: return {list.first(), 0};
        case PageList::Viewport::pin: return {list.viewportPin().node, list.viewportPin().y};
      }
      break;
    default:
      break;
  }
  return {list.first(), 0};
}

}  // namespace

std::optional<Pin> PageList::pin(const Point& point) const {
  if (point.x >= cols_) return std::nullopt;
  auto [node, r] = areaStart(*this, point.tag);
  uint64_t y = point.y;
  Node* at = node;
  uint64_t row = 0;
  // The area may begin partway into its node. With nodes of 9, 9 and 6 rows and the active area at
  // row 2 of the third, y = 3 gives 5 < 6 and stays there; y = 4 leaves 4 - (6 - 2) = 0 and finds
  // no further node. Only the end of the list bounds y, so a viewport or history point can resolve
  // below its area.
  if (y + r < node->data.rows) {
    row = r + y;
  } else {
    y -= node->data.rows - r;
    at = nullptr;
    for (Node* m = node->next; m != nullptr; m = m->next) {
      if (y < m->data.rows) {
        at = m;
        row = y;
        break;
      }
      y -= m->data.rows;
    }
    if (at == nullptr) return std::nullopt;
  }
  // The page found has its own column count, so x is tested against it as well as against the
  // list's.
  if (point.x >= at->data.cols) return std::nullopt;
  return Pin{at, static_cast<uint16_t>(row), point.x, false};
}

std::optional<Point> PageList::pointFromPin(uint8_t tag, const Pin& p) const {
  const Pin tl = getTopLeft(tag);
  uint64_t row = 0;
  for (const Node* n = tl.node; n != nullptr; n = n->next) {
    const uint16_t first = n == tl.node ? tl.y : 0;
    // A pin above the area gives nullopt in two ways: it lies above the first row of the starting
    // node, or the forward walk does not meet its node.
    if (n == p.node) {
      if (p.y < first) return std::nullopt;
      row += p.y - first;
      if (row > UINT32_MAX) return std::nullopt;
      return Point{static_cast<Point::Tag>(tag), p.x, static_cast<uint32_t>(row)};
    }
    row += n->data.rows - first;
  }
  return std::nullopt;
}

Pin PageList::getTopLeft(uint8_t tag) const {
  // The pin is returned whole, including its column; the other cases start at column 0.
  if (tag == Point::viewport && viewport_ == Viewport::pin) return *viewport_pin_;
  auto [node, r] = areaStart(*this, tag);
  return Pin{node, static_cast<uint16_t>(r), 0, false};
}

std::optional<Pin> PageList::getBottomRight(uint8_t tag) const {
  auto lastCol = [](const Node* n) {
    return static_cast<uint16_t>(n->data.cols == 0 ? 0 : n->data.cols - 1);
  };
  switch (tag) {
    case Point::active:
    case Point::screen:
      return Pin{last_, static_cast<uint16_t>(last_->data.rows == 0 ? 0 : last_->data.rows - 1),
                 lastCol(last_), false};
    case Point::viewport: {
      Pin tl = getTopLeft(Point::viewport);
      Pin br = tl.downOverflow(rows_ - 1).pin;
      br.x = lastCol(br.node);
      return br;
    }
    case Point::history: {
      // History ends on the row before the active area: the row above in the same node, or else
      // the last row of the nearest earlier node that has rows.
      auto [node, r] = activeTop();
      if (r > 0) return Pin{node, static_cast<uint16_t>(r - 1), lastCol(node), false};
      for (Node* m = node->prev; m != nullptr; m = m->prev)
        if (m->data.rows > 0) return Pin{m, static_cast<uint16_t>(m->data.rows - 1), lastCol(m), false};
      return std::nullopt;
    }
  }
  return std::nullopt;
}

void PageList::resetCompressionScan() {
  resume_serial_ = 0;
  resuming_ = false;
  serial_limit_ = 0;
  pass_state_ = 0;
}

void PageList::scroll(const ScrollTarget& b) {
  if (max_size_ == 0) {
    viewport_ = Viewport::active;
    return;
  }
  const auto atop = activeTop();
  Node* const atop_node = atop.first;
  const size_t atop_y = atop.second;
  // Whether a pin lies above the active area's first row.
  auto aboveActive = [&](const Pin& p) {
    // Within one node the rows decide. Otherwise the walk runs forward from the active top, and a
    // node it does not meet must lie above.
    if (p.node == atop_node) return p.y < atop_y;
    for (Node* n = atop_node; n != nullptr; n = n->next)
      if (n == p.node) return false;
    return true;
  };
  // Chooses the state for a target row: at or below the active top means active, the list's very
  // first row means top, and anything else is pinned.
  auto settle = [&](const Pin& target) {
    if (aboveActive(target)) {
      if (target.node == first_ && target.y == 0) {
        viewport_ = Viewport::top;
      } else {
        *viewport_pin_ = target;
        viewport_pin_->garbage = false;
        viewport_ = Viewport::pin;
        // The target's absolute row number is not known here, so the cached offset would be stale.
        viewport_pin_row_offset_.reset();
      }
    } else {
      viewport_ = Viewport::active;
    }
  };
  auto deltaRow = [&](int64_t d) {
    switch (viewport_) {
      case Viewport::active: {
        if (d >= 0) break;
        Pin start{atop_node, static_cast<uint16_t>(atop_y), 0, false};
        Pin::Move m = start.upOverflow(static_cast<uint64_t>(-d));
        // On overflow the first row is the target. settle() makes that top, or active when there
        // is no history, because the first row is then the active top.
        settle(m.overflow ? Pin{first_, 0, 0, false} : m.pin);
        break;
      }
      case Viewport::top: {
        if (d < 1) break;
        Pin start{first_, 0, 0, false};
        settle(start.downOverflow(static_cast<uint64_t>(d)).pin);
        break;
      }
      case Viewport::pin: {
        if (d == 0) break;
        if (d < 0) {
          uint64_t n = static_cast<uint64_t>(-d);
          Pin::Move m = viewport_pin_->upOverflow(n);
          if (m.overflow) {
            viewport_ = Viewport::top;
          } else {
            *viewport_pin_ = m.pin;
            // The offset moves in step with the pin, so a later jump to an absolute row can still
            // use it.
            if (viewport_pin_row_offset_) *viewport_pin_row_offset_ -= n;
          }
        } else {
          Pin::Move m = viewport_pin_->downOverflow(static_cast<uint64_t>(d));
          if (!m.overflow && aboveActive(m.pin)) {
            *viewport_pin_ = m.pin;
            if (viewport_pin_row_offset_) *viewport_pin_row_offset_ += static_cast<uint64_t>(d);
          } else {
            viewport_ = Viewport::active;
          }
        }
        break;
      }
    }
  };

  switch (b.kind) {
    case ScrollTarget::active:
      viewport_ = Viewport::active;
      break;
    case ScrollTarget::top:
      viewport_ = Viewport::top;
      break;
    case ScrollTarget::row: {
      uint64_t v = b.row_value;
      if (v == 0) {
        viewport_ = Viewport::top;
      } else if (v >= total_rows_ - rows_) {
        // total_rows_ - rows_ is the index of the active area's first row: with 40 rows, 4 of them
        // active, row 36 and beyond select the active state.
        viewport_ = Viewport::active;
      } else if (viewport_ == Viewport::pin && viewport_pin_row_offset_) {
        // A known offset turns the absolute row into a move from the current pin: from 25 to row
        // 10 is a delta of -15.
        deltaRow(static_cast<int64_t>(v) - static_cast<int64_t>(*viewport_pin_row_offset_));
      } else {
        Pin p;
        // Walks from the nearer end. With 40 rows, row 25 is reached by going 39 - 25 = 14 rows up
        // from the last.
        if (v < total_rows_ / 2) {
          p = Pin{first_, 0, 0, false}.downOverflow(v).pin;
        } else {
          Pin end{last_, static_cast<uint16_t>(last_->data.rows - 1), 0, false};
          p = end.upOverflow(total_rows_ - 1 - v).pin;
        }
        p.x = 0;
        p.garbage = false;
        *viewport_pin_ = p;
        viewport_pin_row_offset_ = v;
        viewport_ = Viewport::pin;
      }
      break;
    }
    case ScrollTarget::delta_row:
      deltaRow(b.delta);
      break;
    case ScrollTarget::delta_prompt: {
      int64_t d = b.delta;
      if (d == 0) break;
      Pin t = getTopLeft(Point::viewport);
      if (viewport_ == Viewport::active) t.x = 0;
      std::optional<Pin> s;
      if (d > 0) {
        s = rowBelow(t);
        // When the viewport stands on a marked row, the kind 2 rows after it continue the same
        // prompt and are passed over, so the search does not stop inside the prompt it is leaving.
        if (s && t.node->restorePage().row(t.y).semanticPrompt() != 0) {
          while (s && s->node->restorePage().row(s->y).semanticPrompt() == 2) s = rowBelow(*s);
        }
      } else {
        s = rowAbove(t);
      }
      if (!s) break;
      PromptIterator it;
      it.row = s;
      it.direction = d > 0 ? PageIterator::Direction::down : PageIterator::Direction::up;
      std::optional<Pin> target;
      uint64_t want = d > 0 ? static_cast<uint64_t>(d) : static_cast<uint64_t>(-d);
      // Running out of prompts keeps the last one found; finding none leaves the viewport where it
      // is.
      for (uint64_t i = 0; i < want; ++i) {
        auto r = it.next();
        if (!r) break;
        target = r;
      }
      if (target) settle(*target);
      break;
    }
    case ScrollTarget::pin:
      if (b.pin_value != nullptr) settle(*b.pin_value);
      break;
  }
  // Reached even when the viewport did not move; only the early return for a zero maximum size
  // skips it.
  bumpGeneration();
  resetCompressionScan();
}

void PinRestoreList::apply() {
  // Coordinates are resolved against the list as it is now. A point that no longer resolves leaves
  // its pin untouched, and clearing the entries makes a second call do nothing.
  for (const Entry& e : entries) {
    auto p = list->pin(Point{Point::active, e.x, e.y});
    if (p) *e.pin = *p;
  }
  entries.clear();
  entries.shrink_to_fit();
}

}  // namespace corvath
