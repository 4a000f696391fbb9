/*
 * Turns the strip's size, button frame, accessory views and tab count into frames, and tracks a
 * pill being dragged. layoutStrip works from left to right: the accessory views decide where the
 * bar starts, the bar's width decides which tabs are visible, and those decide the slots.
 * StripReordering then takes such slots with their tab indices and maps a pointer position to a
 * new order of the whole list.
 */
#include "Kavro/window_rules/strip_layout.h"

#include <algorithm>
#include <cmath>

namespace kavro::window {

double roundPoint(double v) { return std::round(v); }

// The right edge is 65 + 14 = 79 and the centre 19 + 7 = 26 points down.
Rect fallbackButtonsFrame(Point topLeft) { return Rect{topLeft.x + 65, topLeft.y + 19, 14, 14}; }

Rect buttonsFrameEndingAt(double maxX) {
  Rect r = fallbackButtonsFrame();
  r.x = maxX - r.width;
  return r;
}

VisibleTabs visibleTabs(int count, std::optional<int> selected, double available) {
  VisibleTabs v;
  if (count <= 0) return v;
  double a = std::max(available, 0.0);
  // The chevron's share comes off before the pills are counted. Seven tabs in 650 points need 700,
  // so 620 remain, which gives six pills of about 103.3.
  if (count > 1 && a < count * kMinimumPillWidth) {
    v.overflow = true;
    a = std::max(a - kOverflowReserve, 0.0);
  }
  int s = selected ? std::clamp(*selected, 0, count - 1) : 0;
  // At least one pill is kept even with no room, which also keeps the division by k below valid.
  int k = std::clamp(static_cast<int>(std::floor(a / kMinimumPillWidth)), 1, count);
  // With k = 4 and tab 5 selected, first is 2, so tabs 2 to 5 show and the selected one is last.
  v.first = s < k ? 0 : s - k + 1;
  v.count = k;
  v.width = a / k;
  return v;
}

std::vector<Rect> stripSlots(double x0, double width, int count, double centerY) {
  std::vector<Rect> slots;
  slots.reserve(count);
  double y = roundPoint(centerY - 16);
  double left = roundPoint(x0);
  for (int j = 0; j < count; ++j) {
    // Each edge is computed from x0 instead of adding up rounded widths. From 0 with width 33.4
    // the edges are 33, 67 and 100, so the slots are 33, 34 and 33 wide.
    double right = roundPoint(x0 + width * (j + 1));
    slots.push_back(Rect{left, y, right - left, 32});
    left = right;
  }
  return slots;
}

StripLayout layoutStrip(const StripInput& in) {
  StripLayout out;
  const Rect& b = in.buttons;
  // The limits cross in a strip lower than 44 points, which std::clamp does not allow; in this
  // nesting the upper limit, height - 22, wins.
  out.centerY = std::min(std::max(b.midY(), 22.0), in.bounds.height - 22);
  double x = roundPoint(b.maxX() + 12);
  for (const LeadingView& view : in.leading) {
    if (view.hidden) {
      out.leading.push_back(std::nullopt);
      continue;
    }
    // Whole widths keep x on whole points for the views and the bar that follow.
    double w = std::ceil(view.intrinsicWidth.value_or(view.current.width));
    double h = std::ceil(view.intrinsicHeight.value_or(view.current.height));
    out.leading.push_back(Rect{x, roundPoint(out.centerY - h / 2), w, h});
    x += w + 6;
  }
  double right = in.bounds.width - 8;
  out.bar = Rect{x, roundPoint(out.centerY - 18), std::max(right - x, 0.0), 36};
  out.barHidden = in.tabCount <= 0;
  // The 4 points are a 2-point inset at each end of the bar, matching x0 below.
  out.visible = visibleTabs(in.tabCount, in.selected, out.bar.width - 4);
  double x0 = out.bar.minX() + 2;
  out.slots = stripSlots(x0, out.visible.width, out.visible.count, out.centerY);
  if (out.visible.overflow)
    out.overflowButton = Rect{out.slots.empty() ? x0 : out.slots.back().maxX() + 6, roundPoint(out.centerY - 12), 24, 24};
  return out;
}

Rect separatorFrame(const Rect& left, const Rect& right, double scale) {
  // Centres the 1-point line on the gap and rounds in device pixels. For edges meeting at 101,
  // scale 2 gives 201 / 2 = 100.5, while scale 1 rounds 100.5 up to 101.
  double x = roundPoint(scale * ((left.maxX() + right.minX()) * 0.5 - 0.5)) / scale;
  return Rect{x, left.midY() - 7, 1, 14};
}

std::optional<StripReordering> StripReordering::begin(const Uuid& id, const std::vector<Uuid>& order,
                                                      const std::vector<int>& visibleIndices,
                                                      const std::vector<Rect>& slots, std::optional<Uuid> selectedID,
                                                      double pointerX) {
  if (slots.empty() || slots.size() != visibleIndices.size()) return std::nullopt;
  std::optional<size_t> slot;
  for (size_t i = 0; i < visibleIndices.size(); ++i) {
    int index = visibleIndices[i];
    // Checking every index here lets visibleIDs and originalVisibleIDs index without checks, since
    // a move never changes the list's length.
    if (index < 0 || static_cast<size_t>(index) >= order.size()) return std::nullopt;
    if (order[index] == id) slot = i;
  }
  // Written as a negated comparison, this refuses a NaN width as well as zero and negative ones.
  if (!slot || !(slots[*slot].width > 0)) return std::nullopt;
  StripReordering r;
  r.id_ = id;
  r.originalOrder_ = r.order_ = order;
  r.selectedID_ = selectedID;
  r.visibleIndices_ = visibleIndices;
  r.slots_ = slots;
  r.preview_ = slots[*slot];
  r.pointerOffset_ = pointerX - slots[*slot].minX();
  return r;
}

bool StripReordering::move(double pointerX) {
  double lo = slots_.front().minX();
  double hi = slots_.back().maxX() - preview_.width;
  // The lower bound wins should the span be narrower than the preview.
  preview_.x = std::max(std::min(pointerX - pointerOffset_, hi), lo);
  size_t nearest = 0;
  double best = std::abs(slots_[0].midX() - preview_.midX());
  for (size_t i = 1; i < slots_.size(); ++i) {
    double d = std::abs(slots_[i].midX() - preview_.midX());
    // The strict comparison leaves a tie with the slot further left.
    if (d < best) best = d, nearest = i;
  }
  // Starting from the original order makes the result depend on the pointer's present place alone,
  // not on the slots it crossed.
  std::vector<Uuid> candidate = originalOrder_;
  candidate.erase(std::find(candidate.begin(), candidate.end(), id_));
  // With the dragged id taken out, the last index equals the list's size, so the insertion lands
  // at the end.
  size_t target = std::min(static_cast<size_t>(visibleIndices_[nearest]), candidate.size());
  candidate.insert(candidate.begin() + static_cast<std::ptrdiff_t>(target), id_);
  if (candidate == order_) return false;
  order_ = std::move(candidate);
  return true;
}

std::vector<Uuid> StripReordering::visibleIDs() const {
  std::vector<Uuid> ids;
  for (int i : visibleIndices_) ids.push_back(order_[i]);
  return ids;
}

std::vector<Uuid> StripReordering::originalVisibleIDs() const {
  std::vector<Uuid> ids;
  for (int i : visibleIndices_) ids.push_back(originalOrder_[i]);
  return ids;
}

std::optional<int> StripReordering::committedIndex(const std::vector<Uuid>& currentOrder) const {
  // Any change to the list since the drag began voids the drop, because the target index was
  // worked out against the original order.
  if (currentOrder != originalOrder_) return std::nullopt;
  auto from = std::find(originalOrder_.begin(), originalOrder_.end(), id_);
  auto to = std::find(order_.begin(), order_.end(), id_);
  if (from == originalOrder_.end() || to == order_.end()) return std::nullopt;
  int a = static_cast<int>(from - originalOrder_.begin()), b = static_cast<int>(to - order_.begin());
  if (a == b) return std::nullopt;
  return b;
}

bool StripReordering::survives(const std::vector<Uuid>& order, std::optional<Uuid> selectedID) const {
  return order == originalOrder_ && selectedID == selectedID_;
}

}  // namespace kavro::window
