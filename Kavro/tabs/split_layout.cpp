/*
 * Builds and edits an immutable tree of panes held through shared nodes, and turns such a tree
 * into rectangles. An edit walks down to the leaf or split concerned and builds new splits above
 * it, so the input tree keeps its value. Geometry takes two passes: measure lists the nodes'
 * minimum sizes in pre-order, then layOut descends the same tree with an index into that list, so
 * both must visit nodes in the same order. layOut reports to a sink, which lets computeFrames and
 * paneFrames share one set of arithmetic.
 */
#include "Kavro/tabs/split_layout.h"

#include <algorithm>
#include <cassert>
#include <cmath>

namespace kavro::tabs {

// One struct serves leaves and splits. The children are optional because a default-made Layout
// itself makes a Node: plain Layout members would construct each other without end. Only split()
// fills them.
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

// The ratio is stored as given, even outside 0 to 1. layOut clamps it for each rectangle without
// changing the tree, so a ratio squeezed by a small rectangle takes effect again in a larger one.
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
// For splits only: a leaf's optional is empty, so callers test isPane() first. The reference is
// good while some Layout still holds this node.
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

// A split's minimum size from its children's.
Size combined(Direction d, double s, Size a, Size b) {
  // Sizes add up along the split, with the strip between them, and the larger child decides across
  // it: two 160 by 80 panes at spacing 8 need 328 by 80 side by side.
  if (d == Direction::right) return {s + a.width + b.width, std::max(a.height, b.height)};
  return {std::max(a.width, b.width), s + a.height + b.height};
}

// How one layout walk goes: the minimum sizes it reads, measured once per walk rather than once
// per split above each node, and where its panes and splits are reported.
struct Walk {
  double s;
  bool rounding;
  // Borrowed from the vector that measure filled, which must not grow or be cleared during the
  // walk.
  const LayoutScratch::Node* nodes;  // pre-order
};

// Lays out the node at pre-order index `at`. The sink hears `pane(pane, frame)` per leaf and, per
// split, `split(direction, strip, rect, range)` before `child(0)`, the first subtree, `child(1)`,
// the second subtree and `leave()`.
template <class Sink>
void layOut(const Layout& tree, size_t at, Rect r, const Walk& w, Sink& sink) {
  if (tree.isPane()) {
    sink.pane(tree.pane(), r);
    return;
  }
  double s = w.s;
  Direction d = tree.direction();
  // In pre-order the first child directly follows its split, and the second follows the whole
  // first subtree. For a split at 0 whose first child is a pair of panes (3 nodes), the children
  // are at 1 and 4.
  size_t firstAt = at + 1, secondAt = firstAt + w.nodes[firstAt].nodes;
  double extent = d == Direction::right ? r.width : r.height;
  double room = extent - s;
  double mA = along(d, w.nodes[firstAt].minimum);
  double mB = along(d, w.nodes[secondAt].minimum);
  RatioRange range;
  // With an extent of 1000, spacing 8 and minimums of 160, room is 992 and the ratio may run from
  // 160/992 to 832/992.
  if (room > 0 && mA + mB <= room) {
    range.lower = mA / room;
    // When the minimums fill the room exactly, floating-point error could put the upper bound just
    // under the lower one; max keeps the range in order.
    range.upper = std::max(range.lower, 1 - mB / room);
  } else {
    // The minimums do not fit: share what there is in proportion to them.
    double share = mA + mB == 0 ? 0.5 : mA / (mA + mB);
    // Equal bounds make clamp ignore the stored ratio. The 0.5 case avoids dividing zero by zero
    // when neither child has a minimum and there is no room.
    range = {share, share};
  }
  double e = room > 0 ? room * range.clamp(tree.ratio()) : 0;
  // Only the first child's extent is rounded. The second gets what is left up to the far edge, so
  // rounding opens no gap there.
  if (w.rounding) e = std::round(e);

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
  // The split is reported before its subtrees, which is what puts the dividers in pre-order.
  sink.split(d, strip, r, range);
  sink.child(0);
  layOut(tree.first(), firstAt, a, w, sink);
  sink.child(1);
  layOut(tree.second(), secondAt, b, w, sink);
  sink.leave();
}

// Fills the scratch with every node's minimum size; returns the node's subtree size.
uint32_t measure(const Layout& tree, double s, Size paneMinimum, std::vector<LayoutScratch::Node>& out) {
  // An index rather than a reference, since the recursive calls push to the same vector and may
  // move its storage. The entry pushed here is final for a leaf and a placeholder for a split.
  size_t at = out.size();
  out.push_back({paneMinimum, 1});
  if (tree.isPane()) return 1;
  uint32_t a = measure(tree.first(), s, paneMinimum, out);
  uint32_t b = measure(tree.second(), s, paneMinimum, out);
  out[at] = {combined(tree.direction(), s, out[at + 1].minimum, out[at + 1 + a].minimum), 1 + a + b};
  return 1 + a + b;
}

// Keeps the path of the current node: child(0) adds a step, child(1) turns that step into 1, and
// leave() drops it. Each divider copies the path as it stands before its own children are entered.
struct FramesSink {
  LayoutFrames& out;
  std::vector<int> path;
  // Pane ids must be unique within a tree, or a later leaf would replace an earlier one's frame.
  void pane(const Pane& p, Rect r) { out.frames[p.id] = r; }
  void split(Direction d, Rect strip, Rect r, RatioRange range) { out.dividers.push_back(Divider{path, d, strip, r, range}); }
  void child(int which) {
    if (which == 0)
      path.push_back(0);
    else
      path.back() = 1;
  }
  void leave() { path.pop_back(); }
};

struct OrderedSink {
  std::vector<PaneFrame>& out;
  void pane(const Pane& p, Rect r) { out.push_back({p.id, r}); }
  void split(Direction, Rect, Rect, RatioRange) {}
  void child(int) {}
  void leave() {}
};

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

// The pane with this id becomes the first child of an even split and the new pane the second, so
// the result can be one level deeper. An unknown id gives an equal tree.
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
    // Reached only if side holds none of the four named values.
    return *this;
  }
  return split(direction(), ratio(), first().insertingPane(inserted, target, side),
               second().insertingPane(inserted, target, side));
}

// The sibling takes the place of the split that held the pane. The successor is the removed pane's
// neighbour in tree order: the sibling's first pane when the first child goes, its last when the
// second goes.
LayoutRemoval Layout::removingPane(const Uuid& id) const {
  if (isPane()) {
    if (pane().id == id) return {};
    return {*this, std::nullopt};
  }
  if (isLeafWithID(first(), id)) return {second(), firstPane(second())};
  if (isLeafWithID(second(), id)) return {first(), lastPane(first())};
  if (first().containsPane(id)) {
    LayoutRemoval inner = first().removingPane(id);
    // A leaf with this id was handled above, so first() is a split here and the inner removal
    // leaves a tree to dereference.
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
  // Fetched before the removal, because the new leaf needs the pane's slot as well as its id.
  std::optional<Pane> moved = tree.paneWithID(source);
  if (!moved || !tree.containsPane(target)) return std::nullopt;
  LayoutRemoval removal = tree.removingPane(source);
  if (!removal.tree) return std::nullopt;
  Layout result = removal.tree->insertingPane(*moved, target, side);
  // Checked on the finished tree, since the removal may lift the target a level before the
  // insertion pushes it down one.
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
  // chain[i] is the split where step path[i] was taken, so going backwards wraps the new split in
  // its parents up to the root. An empty path skips the loop and changes the root alone.
  for (size_t i = path.size(); i-- > 0;) {
    const Layout& parent = *chain[i];
    rebuilt = path[i] == 0 ? split(parent.direction(), parent.ratio(), rebuilt, parent.second())
                           : split(parent.direction(), parent.ratio(), parent.first(), rebuilt);
  }
  return rebuilt;
}

Size Layout::minimumSize(double s, Size paneMinimum) const {
  if (isPane()) return paneMinimum;
  return combined(direction(), s, first().minimumSize(s, paneMinimum), second().minimumSize(s, paneMinimum));
}

LayoutFrames Layout::computeFrames(Rect rect, double spacing, Size paneMinimum, bool rounding) const {
  LayoutScratch scratch;
  measure(*this, spacing, paneMinimum, scratch.nodes_);
  // A tree of n panes has n - 1 splits, so 2n - 1 nodes: 7 nodes mean 4 panes and 3 dividers.
  size_t panes = (scratch.nodes_.size() + 1) / 2;
  LayoutFrames out;
  out.frames.reserve(panes);
  out.dividers.reserve(panes - 1);
  FramesSink sink{out, {}};
  sink.path.reserve(kMaxSplitDepth + 1);
  layOut(*this, 0, rect, Walk{spacing, rounding, scratch.nodes_.data()}, sink);
  return out;
}

void Layout::paneFrames(Rect rect, double spacing, Size paneMinimum, bool rounding, std::vector<PaneFrame>& out,
                        LayoutScratch& scratch) const {
  // measure appends while layOut reads from index 0, so entries left from an earlier tree would be
  // taken for this one's.
  scratch.nodes_.clear();
  measure(*this, spacing, paneMinimum, scratch.nodes_);
  out.clear();
  OrderedSink sink{out};
  layOut(*this, 0, rect, Walk{spacing, rounding, scratch.nodes_.data()}, sink);
}

double Layout::ratioAt(const Divider& divider, Point pointer, double s) {
  bool across = divider.direction == Direction::right;
  double room = (across ? divider.splitRect.width : divider.splitRect.height) - s;
  if (room <= 0) return divider.ratios.lower;
  // Inverts layOut, where the strip's middle lies at room * ratio + s / 2 from the split's edge.
  // In a split 1000 wide at 0 with spacing 8, a pointer at 600 gives 596 / 992. The spacing must
  // be the one the divider was laid out with.
  double r = across ? (pointer.x - divider.splitRect.minX() - s / 2) / room
                    : (pointer.y - divider.splitRect.minY() - s / 2) / room;
  return divider.ratios.clamp(r);
}

// Compares values without a shortcut for shared nodes, which would make a tree with a NaN ratio
// equal to itself.
bool Layout::equals(const Layout& other) const {
  if (isPane() != other.isPane()) return false;
  if (isPane()) return pane() == other.pane();
  return direction() == other.direction() && ratio() == other.ratio() &&
         first().equals(other.first()) && second().equals(other.second());
}

}  // namespace kavro::tabs
