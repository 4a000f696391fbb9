/*
 * Computes the sidebar's frames and the tab order while a row is dragged. The layout depends on
 * nothing but its input. A drag starts in begin with its own copy of the order, move rewrites that
 * copy, and committedIndex compares it with the caller's list at the drop.
 */
#include "Kavro/window_rules/sidebar_layout.h"

#include <algorithm>
#include <cmath>

namespace kavro::window {

SidebarLayout layoutSidebar(const SidebarInput& in) {
  SidebarLayout out;
  double x = roundPoint(in.buttons.maxX() + 12);
  for (const LeadingView& view : in.header) {
    if (view.hidden) {
      out.header.push_back(std::nullopt);
      continue;
    }
    // Unlike the strip's accessory views, header sizes are taken as they are.
    double w = view.intrinsicWidth.value_or(view.current.width);
    double h = view.intrinsicHeight.value_or(view.current.height);
    out.header.push_back(Rect{x, roundPoint(in.buttons.midY() - h / 2), w, h});
    x += w + 6;
  }
  out.scroll = Rect{0, kTitleBandHeight, in.bounds.width, std::max(in.bounds.height - kTitleBandHeight, 0.0)};
  int n = std::max(in.rowCount, 0);
  out.listHeight = std::max(out.scroll.height, n * kRowHeight);
  for (int i = 0; i < n; ++i) out.rows.push_back(sidebarRowFrame(i, out.scroll.width));
  return out;
}

std::optional<SidebarReordering> SidebarReordering::begin(const Uuid& id, const std::vector<Uuid>& order,
                                                          double pointerY, double rowTop) {
  // An id missing from the order has to be refused here, because move erases the found position
  // without checking it.
  if (order.size() < 2 || std::find(order.begin(), order.end(), id) == order.end()) return std::nullopt;
  SidebarReordering r;
  r.id_ = id;
  r.order_ = order;
  // Keeps the grabbed point under the pointer: a press at 50 on a row whose top is 36 gives 14, so
  // a pointer at 68 puts the top at 54.
  r.offset_ = pointerY - rowTop;
  r.rowTop_ = rowTop;
  return r;
}

bool SidebarReordering::move(double pointerY) {
  int n = static_cast<int>(order_.size());
  double lowest = n < 2 ? 0 : (n - 1) * kRowHeight;
  rowTop_ = std::min(std::max(pointerY - offset_, 0.0), lowest);
  // Half a row is added so that the row's middle picks the slot: a top of 53 gives 71 / 36, slot
  // 1, and a top of 54 gives 72 / 36, slot 2.
  int slot = std::clamp(static_cast<int>(std::floor((rowTop_ + kRowHeight / 2) / kRowHeight)), 0, n - 1);
  std::vector<Uuid> next = order_;
  next.erase(std::find(next.begin(), next.end(), id_));
  next.insert(next.begin() + slot, id_);
  // The row's top has moved even when the order has not, so false does not mean there is nothing
  // to redraw.
  if (next == order_) return false;
  order_ = std::move(next);
  return true;
}

std::optional<int> SidebarReordering::committedIndex(const std::vector<Uuid>& currentOrder) const {
  auto from = std::find(currentOrder.begin(), currentOrder.end(), id_);
  auto to = std::find(order_.begin(), order_.end(), id_);
  if (from == currentOrder.end() || to == order_.end()) return std::nullopt;
  if (from - currentOrder.begin() == to - order_.begin()) return std::nullopt;
  return static_cast<int>(to - order_.begin());
}

bool SidebarReordering::survives(const std::vector<Uuid>& ids) const {
  if (ids.size() != order_.size()) return false;
  // Sorted copies make the comparison ignore order, so a reshuffled list keeps the drag.
  std::vector<Uuid> a = ids, b = order_;
  std::sort(a.begin(), a.end());
  std::sort(b.begin(), b.end());
  return a == b;
}

}  // namespace kavro::window
