#pragma once
// A tab's binary split tree of panes and its geometry: minimum sizes, pane frames, dividers and the
// ratio for a pointer on a divider. Trees are immutable values; every operation returns a new tree
// and may share the unchanged subtrees with its input. Main thread only, like the tab model.
//
// Rectangles are in points with y growing downward, so a `down` split's first child is above.

#include <cstdint>
#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

#include "Kavro/support/geometry.h"
#include "Kavro/support/uuid.h"

namespace kavro::tabs {

struct Pane {
  Uuid id;
  int64_t slot = 0;
  bool operator==(const Pane&) const = default;
};

enum class Direction { right, down };
enum class Direction4 { up, down, left, right };

// The plain geometry types, shared by every floor above; named here as the tab model always has.
using kavro::Point;
using kavro::Rect;
using kavro::Size;

// A closed range of ratios.
struct RatioRange {
  double lower = 0, upper = 0;
  double clamp(double r) const { return r < lower ? lower : (r > upper ? upper : r); }
  bool operator==(const RatioRange&) const = default;
};

struct Divider {
  std::vector<int> path;  // 0 = first child, 1 = second child; empty for the root split
  Direction direction = Direction::right;
  Rect rect;       // the divider's own strip
  Rect splitRect;  // the whole rectangle of the split
  RatioRange ratios;
  bool operator==(const Divider&) const = default;
};

// No tree keeps a node deeper than this below its root (the root is at depth 0).
inline constexpr int kMaxSplitDepth = 32;

struct Layout;

struct LayoutRemoval;
struct LayoutFrames;

struct PaneFrame {
  Uuid id;
  Rect frame;
  bool operator==(const PaneFrame&) const = default;
};

// Room a layout walk keeps between calls: every node's minimum size and subtree size in pre-order.
class LayoutScratch {
 public:
  struct Node {
    Size minimum;
    uint32_t nodes = 1;
  };

 private:
  friend struct Layout;
  std::vector<Node> nodes_;
};

// A leaf holding one pane, or a split with a direction, the first child's share of the room and
// two subtrees.
struct Layout {
  struct Node;

  Layout();  // a leaf with a zero pane, for default-made values

  static Layout leaf(Pane pane);
  static Layout split(Direction direction, double ratio, Layout first, Layout second);

  bool isPane() const;
  const Pane& pane() const;  // leaves only
  Direction direction() const;  // splits only
  double ratio() const;
  const Layout& first() const;
  const Layout& second() const;

  std::vector<Pane> panes() const;
  std::optional<Pane> paneWithID(const Uuid& id) const;
  bool containsPane(const Uuid& id) const { return paneWithID(id).has_value(); }
  // The depth of the deepest node (0 for a leaf).
  int depth() const;

  Layout splitting(const Uuid& id, Direction direction, Pane newPane) const;
  Layout insertingPane(Pane pane, const Uuid& target, Direction4 side) const;
  LayoutRemoval removingPane(const Uuid& id) const;
  static std::optional<Layout> movePane(const Uuid& source, const Uuid& target, Direction4 side,
                                        const Layout& tree);
  Layout settingRatio(const std::vector<int>& path, double ratio) const;

  Size minimumSize(double spacing, Size paneMinimum) const;
  LayoutFrames computeFrames(Rect rect, double spacing, Size paneMinimum, bool rounding) const;
  // The panes' frames alone, in tree order, exactly as computeFrames places them, written into `out`
  // (emptied first). A caller that keeps `out` and `scratch` across calls allocates nothing once
  // they have grown to the tree.
  void paneFrames(Rect rect, double spacing, Size paneMinimum, bool rounding, std::vector<PaneFrame>& out,
                  LayoutScratch& scratch) const;
  static double ratioAt(const Divider& divider, Point pointer, double spacing);

  // Leaves equal when their panes are; splits when direction, ratio (numerically: a NaN equals
  // nothing) and both subtrees are.
  bool equals(const Layout& other) const;
  bool operator==(const Layout& other) const { return equals(other); }

 private:
  explicit Layout(std::shared_ptr<const Node> node) : node_(std::move(node)) {}
  std::shared_ptr<const Node> node_;
};

struct LayoutRemoval {
  std::optional<Layout> tree;    // none when the tree was only that pane
  std::optional<Pane> successor;  // the pane that should take the focus
};

struct LayoutFrames {
  std::unordered_map<Uuid, Rect> frames;
  std::vector<Divider> dividers;  // pre-order: a split before those inside its children
};

// The parameters the tab view and the controller lay trees out with.
inline constexpr double kPaneSpacing = 8;
inline constexpr Size kPaneMinimum{160, 80};

}  // namespace kavro::tabs
