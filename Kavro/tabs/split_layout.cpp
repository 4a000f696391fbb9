#include "Kavro/tabs/split_layout.h"

#include <algorithm>
#include <cassert>
#include <cmath>

namespace kavro::tabs {

struct Layout::Node {
  bool isPane = true;
  Pane pane;
  Direction direction = Direction::right;
  double ratio = 0.5;
  std::optional<Layout> first, second;
};

Layout::Layout() : Layout(leaf(Pane{})) {}

Layout Layout::leaf(Pane pane) {
  auto node = std::make_shared<Node>();
  node->pane = pane;
  return Layout(std::move(node));
}

Layout Layout::split(Direction direction, double ratio, Layout first, Layout second) {
  auto node = std::make_shared<Node>();
  node->isPane = false;
  node->direction = direction;
  node->ratio = ratio;
  node->first = std::move(first);
  node->second = std::move(second);
  return Layout(std::move(node));
}

bool Layout::isPane() const { return node_->isPane; }
const Pane& Layout::pane() const {
  assert(isPane());
  return node_->pane;
}
Direction Layout::direction() const { return node_->direction; }
double Layout::ratio() const { return node_->ratio; }
const Layout& Layout::first() const { return *node_->first; }
const Layout& Layout::second() const { return *node_->second; }

namespace {

void collectPanes(const Layout& tree, std::vector<Pane>& out) {
  if (tree.isPane()) {
    out.push_back(tree.pane());
    return;
  }
  collectPanes(tree.first(), out);
  collectPanes(tree.second(), out);
}

const Pane& firstPane(const Layout& tree) {
  return tree.isPane() ? tree.pane() : firstPane(tree.first());
}

const Pane& lastPane(const Layout& tree) {
  return tree.isPane() ? tree.pane() : lastPane(tree.second());
}

bool isLeafWithID(const Layout& tree, const Uuid& id) { return tree.isPane() && tree.pane().id == id; }

// Along the split's axis: widths for `right`, heights for `down`.
double along(Direction d, Size s) { return d == Direction::right ? s.width : s.height; }

void layOut(const Layout& tree, Rect r, double s, Size minimum, bool rounding,
            std::vector<int>& path, LayoutFrames& out) {
  if (tree.isPane()) {
    out.frames[tree.pane().id] = r;
    return;
  }
  Direction d = tree.direction();
  double extent = d == Direction::right ? r.width : r.height;
  double room = extent - s;
  double mA = along(d, tree.first().minimumSize(s, minimum));
  double mB = along(d, tree.second().minimumSize(s, minimum));
  RatioRange range;
  if (room > 0 && mA + mB <= room) {
    range.lower = mA / room;
    range.upper = std::max(range.lower, 1 - mB / room);
  } else {
    // The minimums do not fit: share what there is in proportion to them.
    double share = mA + mB == 0 ? 0.5 : mA / (mA + mB);
    range = {share, share};
  }
  double e = room > 0 ? room * range.clamp(tree.ratio()) : 0;
  if (rounding) e = std::round(e);

  Rect a, strip, b;
  if (d == Direction::right) {
    a = {r.x, r.y, e, r.height};
    strip = {r.x + e, r.y, s, r.height};
    b = {r.x + e + s, r.y, std::max(0.0, r.maxX() - (r.x + e + s)), r.height};
  } else {
    a = {r.x, r.y, r.width, e};
    strip = {r.x, r.y + e, r.width, s};
    b = {r.x, r.y + e + s, r.width, std::max(0.0, r.maxY() - (r.y + e + s))};
  }
  out.dividers.push_back(Divider{path, d, strip, r, range});
  path.push_back(0);
  layOut(tree.first(), a, s, minimum, rounding, path, out);
  path.back() = 1;
  layOut(tree.second(), b, s, minimum, rounding, path, out);
  path.pop_back();
}

}  // namespace

std::vector<Pane> Layout::panes() const {
  std::vector<Pane> out;
  collectPanes(*this, out);
  return out;
}

std::optional<Pane> Layout::paneWithID(const Uuid& id) const {
  if (isPane()) return pane().id == id ? std::optional<Pane>(pane()) : std::nullopt;
  if (auto p = first().paneWithID(id)) return p;
  return second().paneWithID(id);
}

int Layout::depth() const {
  if (isPane()) return 0;
  return 1 + std::max(first().depth(), second().depth());
}

Layout Layout::splitting(const Uuid& id, Direction direction, Pane newPane) const {
  if (isPane()) {
    if (pane().id != id) return *this;
    return split(direction, 0.5, *this, leaf(newPane));
  }
  return split(this->direction(), ratio(), first().splitting(id, direction, newPane),
               second().splitting(id, direction, newPane));
}

Layout Layout::insertingPane(Pane inserted, const Uuid& target, Direction4 side) const {
  if (isPane()) {
    if (pane().id != target) return *this;
    Layout given = leaf(inserted);
    switch (side) {
      case Direction4::up: return split(Direction::down, 0.5, given, *this);
      case Direction4::down: return split(Direction::down, 0.5, *this, given);
      case Direction4::left: return split(Direction::right, 0.5, given, *this);
      case Direction4::right: return split(Direction::right, 0.5, *this, given);
    }
    return *this;
  }
  return split(direction(), ratio(), first().insertingPane(inserted, target, side),
               second().insertingPane(inserted, target, side));
}

LayoutRemoval Layout::removingPane(const Uuid& id) const {
  if (isPane()) {
    if (pane().id == id) return {};
    return {*this, std::nullopt};
  }
  if (isLeafWithID(first(), id)) return {second(), firstPane(second())};
  if (isLeafWithID(second(), id)) return {first(), lastPane(first())};
  if (first().containsPane(id)) {
    LayoutRemoval inner = first().removingPane(id);
    return {split(direction(), ratio(), *inner.tree, second()), inner.successor};
  }
  if (second().containsPane(id)) {
    LayoutRemoval inner = second().removingPane(id);
    return {split(direction(), ratio(), first(), *inner.tree), inner.successor};
  }
  return {*this, std::nullopt};
}

std::optional<Layout> Layout::movePane(const Uuid& source, const Uuid& target, Direction4 side,
                                       const Layout& tree) {
  if (source == target) return std::nullopt;
  std::optional<Pane> moved = tree.paneWithID(source);
  if (!moved || !tree.containsPane(target)) return std::nullopt;
  LayoutRemoval removal = tree.removingPane(source);
  if (!removal.tree) return std::nullopt;
  Layout result = removal.tree->insertingPane(*moved, target, side);
  if (result.depth() > kMaxSplitDepth) return std::nullopt;
  return result;
}

Layout Layout::settingRatio(const std::vector<int>& path, double newRatio) const {
  // Walk down, then rebuild the splits on the way back up.
  std::vector<const Layout*> chain{this};
  for (int step : path) {
    if (chain.back()->isPane()) return *this;
    chain.push_back(step == 0 ? &chain.back()->first() : &chain.back()->second());
  }
  if (chain.back()->isPane()) return *this;
  const Layout& target = *chain.back();
  Layout rebuilt = split(target.direction(), newRatio, target.first(), target.second());
  for (size_t i = path.size(); i-- > 0;) {
    const Layout& parent = *chain[i];
    rebuilt = path[i] == 0 ? split(parent.direction(), parent.ratio(), rebuilt, parent.second())
                           : split(parent.direction(), parent.ratio(), parent.first(), rebuilt);
  }
  return rebuilt;
}

Size Layout::minimumSize(double s, Size paneMinimum) const {
  if (isPane()) return paneMinimum;
  Size a = first().minimumSize(s, paneMinimum);
  Size b = second().minimumSize(s, paneMinimum);
  if (direction() == Direction::right) return {s + a.width + b.width, std::max(a.height, b.height)};
  return {std::max(a.width, b.width), s + a.height + b.height};
}

LayoutFrames Layout::computeFrames(Rect rect, double spacing, Size paneMinimum, bool rounding) const {
  LayoutFrames out;
  size_t panes = this->panes().size();
  out.frames.reserve(panes);
  out.dividers.reserve(panes - 1);
  std::vector<int> path;
  path.reserve(kMaxSplitDepth + 1);
  layOut(*this, rect, spacing, paneMinimum, rounding, path, out);
  return out;
}

double Layout::ratioAt(const Divider& divider, Point pointer, double s) {
  bool across = divider.direction == Direction::right;
  double room = (across ? divider.splitRect.width : divider.splitRect.height) - s;
  if (room <= 0) return divider.ratios.lower;
  double r = across ? (pointer.x - divider.splitRect.minX() - s / 2) / room
                    : (pointer.y - divider.splitRect.minY() - s / 2) / room;
  return divider.ratios.clamp(r);
}

bool Layout::equals(const Layout& other) const {
  if (isPane() != other.isPane()) return false;
  if (isPane()) return pane() == other.pane();
  return direction() == other.direction() && ratio() == other.ratio() &&
         first().equals(other.first()) && second().equals(other.second());
}

}  // namespace kavro::tabs
