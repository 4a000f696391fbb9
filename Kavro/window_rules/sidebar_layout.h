#pragma once
// The tab sidebar's geometry: the header views in the 52-point band beside the window buttons, the
// scrolling list below it and its 36-point rows, and the reordering of a dragged row.
//
// Points have y growing downward from the sidebar's top; row frames are in the list, whose row 0
// is at its top.

#include <optional>
#include <vector>

#include "Kavro/window_rules/pill_layout.h"
#include "Kavro/window_rules/strip_layout.h"

namespace kavro::window {

inline constexpr double kSidebarMinWidth = 190;
inline constexpr double kSidebarMaxWidth = 360;
inline constexpr double kSidebarDefaultWidth = 220;

struct SidebarInput {
  Size bounds{kSidebarDefaultWidth, 600};
  Rect buttons = fallbackButtonsFrame();
  std::vector<LeadingView> header;
  int rowCount = 0;
};

struct SidebarLayout {
  std::vector<std::optional<Rect>> header;  // one per header view; none for a hidden one
  Rect scroll;                              // below the header band
  double listHeight = 0;                    // at least the scroll view's height, so it takes clicks
  std::vector<Rect> rows;                   // in the list
  bool operator==(const SidebarLayout&) const = default;
};
SidebarLayout layoutSidebar(const SidebarInput& in);

// Row i's frame in a list of the given width.
inline Rect sidebarRowFrame(int i, double width) { return Rect{0, i * kRowHeight, width, kRowHeight}; }

// Whether a press at y (the sidebar's coordinates) lies in the header band that moves the window.
inline bool inHeaderBand(double y) { return y <= kTitleBandHeight; }

// A row dragged up or down. Ends when the set of tabs changes, not when titles or the selection do.
class SidebarReordering {
 public:
  // Refuses (none) with fewer than two tabs or an id that is not among them.
  static std::optional<SidebarReordering> begin(const Uuid& id, const std::vector<Uuid>& order, double pointerY,
                                                double rowTop);
  // Follows the pointer; true when the order changed.
  bool move(double pointerY);
  // The index to report through onMove when the drop changed the tab's index.
  std::optional<int> committedIndex(const std::vector<Uuid>& currentOrder) const;
  // Whether new items keep the drag: the same set of ids.
  bool survives(const std::vector<Uuid>& ids) const;

  const Uuid& id() const { return id_; }
  const std::vector<Uuid>& order() const { return order_; }
  // Where the dragged row's top follows the pointer, kept within 0 … (n − 1) × 36.
  double rowTop() const { return rowTop_; }

 private:
  Uuid id_;
  double offset_ = 0;
  double rowTop_ = 0;
  std::vector<Uuid> order_;
};

}  // namespace kavro::window
