#pragma once
// The tab strip's geometry as plain functions: where the window buttons count as being, which tabs
// get a place in the bar and how wide, the pills' slots, the overflow chevron, the separators, and
// the reordering of a dragged pill. The GTK strip measures its accessory views and applies these
// results; windowgeom prints them.
//
// Points are logical pixels with y growing downward; the strip's bounds start at the origin.

#include <optional>
#include <vector>

#include "Kavro/support/uuid.h"
#include "Kavro/tabs/split_layout.h"

namespace kavro::window {

using tabs::Point;
using tabs::Rect;
using tabs::Size;

// Rounds to the nearest whole point, halves away from zero, as every layout step here does.
double roundPoint(double v);

// The window's title-bar band: the strip is this tall, the sidebar's header band too.
inline constexpr double kTitleBandHeight = 52;
// Where the window buttons count as being when the real ones cannot be asked (full screen, no
// window manager decorations of ours): 14 × 14 points, centred 26 points below the top, right edge
// 79 points from the left edge.
inline constexpr double kFallbackButtonsMaxX = 79;
Rect fallbackButtonsFrame(Point topLeft = {0, 0});
// The fallback frame moved so that its right edge lies at maxX (the tools' --buttons-max-x).
Rect buttonsFrameEndingAt(double maxX);

// The narrowest a pill gets while more than one tab shows, and what the chevron takes from the bar.
inline constexpr double kMinimumPillWidth = 100;
inline constexpr double kOverflowReserve = 30;

struct VisibleTabs {
  int first = 0;
  int count = 0;       // the visible tabs are first … first + count − 1
  double width = 0;    // the common width of every visible tab
  bool overflow = false;
  bool operator==(const VisibleTabs&) const = default;
};
// The tabs that get a place in a bar of `available` points: as many 100-point pills as fit (at least
// one), the selected tab always among them and at the right end of its run when it lies past the
// first run. A missing selection counts as the first tab.
VisibleTabs visibleTabs(int count, std::optional<int> selected, double available);

// An accessory view left of the bar: its intrinsic size where it has one, else its current size.
struct LeadingView {
  bool hidden = false;
  std::optional<double> intrinsicWidth, intrinsicHeight;
  Size current;
};

struct StripInput {
  Size bounds{900, kTitleBandHeight};
  Rect buttons = fallbackButtonsFrame();
  std::vector<LeadingView> leading;
  int tabCount = 0;
  std::optional<int> selected;  // index into the tabs; none when the selected id names no tab
};

struct StripLayout {
  double centerY = 0;
  std::vector<std::optional<Rect>> leading;  // one per leading view; none for a hidden one
  Rect bar;
  bool barHidden = true;
  VisibleTabs visible;
  std::vector<Rect> slots;  // one per visible tab, left to right, touching
  std::optional<Rect> overflowButton;
  bool operator==(const StripLayout&) const = default;
};
StripLayout layoutStrip(const StripInput& in);

// The slot frames of `count` pills sharing `width` from x0: every edge is rounded on its own, so
// neighbouring slots touch with no gap and no drift.
std::vector<Rect> stripSlots(double x0, double width, int count, double centerY);

// The 1 × 14 separator between two neighbouring pills, its x on the device-pixel grid of `scale`.
Rect separatorFrame(const Rect& left, const Rect& right, double scale);
// What hides a separator: either neighbour selected, hovered, dragged or the tab being reordered.
struct PillMarks {
  bool selected = false, hovered = false, dragging = false, reordered = false;
  bool hidesSeparator() const { return selected || hovered || dragging || reordered; }
};
inline bool separatorShown(const PillMarks& left, const PillMarks& right) {
  return !left.hidesSeparator() && !right.hidesSeparator();
}

// A pill dragged sideways to reorder the tabs. It keeps the slots and the visible indices of the
// moment it began; the strip ends it when either changes.
class StripReordering {
 public:
  // Refuses (none) a tab that is not visible or has no slot.
  static std::optional<StripReordering> begin(const Uuid& id, const std::vector<Uuid>& order,
                                              const std::vector<int>& visibleIndices, const std::vector<Rect>& slots,
                                              std::optional<Uuid> selectedID, double pointerX);

  // Moves the preview with the pointer, clamped to the slots' span; true when the order changed.
  bool move(double pointerX);
  // The ids that take the visible slots in the current order.
  std::vector<Uuid> visibleIDs() const;
  // The ids the visible slots go back to when the drag ends.
  std::vector<Uuid> originalVisibleIDs() const;
  // The index to report through onMove for a committed drop, when the tabs still stand in the
  // original order and the dragged tab's index changed.
  std::optional<int> committedIndex(const std::vector<Uuid>& currentOrder) const;
  // Whether a new set of items may keep this drag: the same ids in the same order, the same selection.
  bool survives(const std::vector<Uuid>& order, std::optional<Uuid> selectedID) const;

  const Uuid& id() const { return id_; }
  const std::vector<Uuid>& originalOrder() const { return originalOrder_; }
  const std::vector<Uuid>& order() const { return order_; }
  const std::vector<int>& visibleIndices() const { return visibleIndices_; }
  const std::vector<Rect>& slots() const { return slots_; }
  const Rect& preview() const { return preview_; }

 private:
  Uuid id_;
  std::vector<Uuid> originalOrder_, order_;
  std::optional<Uuid> selectedID_;
  std::vector<int> visibleIndices_;
  std::vector<Rect> slots_;
  double pointerOffset_ = 0;
  Rect preview_;
};

}  // namespace kavro::window
