#pragma once
// The geometry of a tab view as plain functions: where the panes go, which points grab a divider or
// a pane corner, what ratio a divider drag reaches, where a dragged pane would land, and the block
// layouts of the session overlays. The GTK widgets only measure text and apply these results, so
// every number here can be checked (and printed by windowgeom) without a display.
//
// Points are logical pixels with y growing downward; the tab view's bounds start at the origin.

#include <array>
#include <cstdint>
#include <optional>
#include <unordered_map>
#include <string>
#include <utility>
#include <vector>

#include "Kavro/support/uuid.h"
#include "Kavro/tabs/split_layout.h"

namespace kavro::window {

using tabs::Direction;
using tabs::Direction4;
using tabs::Divider;
using tabs::Layout;
using tabs::LayoutScratch;
using tabs::PaneFrame;
using tabs::Point;
using tabs::Rect;
using tabs::Size;

// Space kept free at the right and the bottom of the tab, beside the insets the window sets.
inline constexpr double kTabMargin = 8;
// A divider answers to the pointer this far on both sides of its gap.
inline constexpr double kDividerBand = 6;
// A corner handle is an L of two arms this long and this thick.
inline constexpr double kHandleArm = 24;
inline constexpr double kHandleThickness = 6;
// A pane drag starts once the pointer has moved this far from the press.
inline constexpr double kPaneDragThreshold = 5;
// The window's corner radius as the tab view sees it on this platform.
inline constexpr double kWindowRadius = 26;
inline constexpr double kDefaultLeftInset = 8;
// The ratio a double click on a divider asks for.
inline constexpr double kResetRatio = 0.5;

// The radius of cards and panes: the window's radius less 8, but at least 8.
double cornerRadius(double windowRadius);

// What the tab view knows when it lays out and routes the pointer.
struct TabGeometry {
  Layout layout;
  std::optional<Uuid> zoomed;
  Size bounds{900, 600};
  double topInset = 0;
  double leftInset = kDefaultLeftInset;
  double windowRadius = kWindowRadius;
  bool overlayShown = false;  // the tab overlay covers the panes

  // The area for panes; never of negative size.
  Rect contentRect() const;
  // Every pane of the tree in tree order, or only the zoomed one.
  std::vector<Uuid> visiblePaneIDs() const;
  // The frames of the visible panes in tree order: one visible pane fills the content rectangle,
  // several are split from the tree with whole-point split positions.
  std::vector<PaneFrame> paneFrames() const;
  // The same into `out`, with room kept by the caller, so that a repeated pass allocates nothing.
  void paneFrames(std::vector<PaneFrame>& out, LayoutScratch& scratch) const;
  // The dividers in tree order; none with fewer than two visible panes or while the overlay shows.
  std::vector<Divider> dividers() const;
  double radius() const { return cornerRadius(windowRadius); }
  // Whether a pane may be dragged by its corners: no zoom, two panes or more, no tab overlay.
  bool allowsPaneRearrangement() const;
};

// What the last layout pass gave each recorded pane (its view and its card together), so that a
// pass reports only what changed and an unchanged tab costs the widgets nothing.
struct PanePlacement {
  bool shown = false;
  Rect frame;
  double radius = -1;
  bool operator==(const PanePlacement&) const = default;
};
struct PlacementChange {
  Uuid id;
  PanePlacement placement;
  bool shownChanged = false, frameChanged = false, radiusChanged = false;
};
class TabPlacements {
 public:
  // A recorded pane starts hidden and unplaced.
  void add(const Uuid& id) { placed_.try_emplace(id); }
  void forget(const Uuid& id) { placed_.erase(id); }
  // Places every recorded pane for the geometry: visible ones at their frame with the tab's
  // radius, the others hidden (keeping their last frame). Returns what differs from the last pass.
  const std::vector<PlacementChange>& pass(const TabGeometry& tab);
  const PanePlacement* find(const Uuid& id) const;

 private:
  struct Entry {
    PanePlacement placement;
    uint64_t pass = 0;
  };
  void place(const Uuid& id, Entry& entry, const PanePlacement& next);
  std::unordered_map<Uuid, Entry> placed_;
  uint64_t passes_ = 0;
  std::vector<PlacementChange> changes_;
  std::vector<PaneFrame> frames_;
  LayoutScratch scratch_;
};

// The band of a divider that takes the pointer: its strip grown across the gap on both sides.
Rect dividerHitArea(const Divider& divider);
// The divider under a point; where bands meet the later divider in the list wins.
std::optional<Divider> dividerAt(const std::vector<Divider>& dividers, Point p);
// How far from the divider's centre line the press grabbed it, along the split's axis.
double grabOffset(const Divider& divider, Point press);
// The ratio a drag reaches with the pointer at p, for a divider grabbed with that offset.
double dragRatio(const Divider& divider, double offset, Point p);

// The eight handle rectangles of a card: per corner (top-left, top-right, bottom-left,
// bottom-right) a horizontal arm, then a vertical arm, each shrunk to half the card on small cards.
std::array<Rect, 8> handleRects(const Rect& card);
bool handleContains(const Rect& card, Point p);
// The first pane in the given (tree) order whose card handles contain the point; none when panes
// cannot be rearranged.
std::optional<Uuid> grabbablePane(const TabGeometry& tab, const std::vector<PaneFrame>& cards, Point p);

// The side of the frame nearest to the point; ties go to left, then right, then up, then down.
Direction4 dropDirection(Point p, const Rect& frame);

struct PaneDropTarget {
  Uuid source;
  Uuid target;
  Direction4 direction = Direction4::left;
  Rect frame;  // the frame the dragged pane would have after the move
  bool operator==(const PaneDropTarget&) const = default;
};

// Whether moving source beside target leaves a tree whose minimum size fits the content rectangle.
std::optional<Layout> fittingMove(const TabGeometry& tab, const Uuid& source, const Uuid& target,
                                  Direction4 side);
// The drop target of a pane dragged to p over the given cards (tree order): the first other card
// under the point decides, and a move the tree refuses or that no longer fits gives none.
std::optional<PaneDropTarget> dropTarget(const TabGeometry& tab, const std::vector<PaneFrame>& cards,
                                         const Uuid& dragged, Point p);

// The ended note: the label's fitting size rounded up plus 32 × 16, centred, its bottom 24 above the
// pane's bottom, edges moved out to whole points.
inline constexpr double kEndedNoteLift = 24;
Rect endedNoteFrame(const Rect& pane, Size labelFitting);
// The label inside the note of that size.
Rect endedNoteLabelFrame(Size note, double labelHeight);

// The pane overlay's block: an optional spinner left of the status line, buttons 12 below.
double paneOverlayStatusWidth(double width, bool spins);
struct PaneOverlayLayout {
  std::optional<Rect> spinner;
  Rect status;
  std::optional<Rect> buttons;
};
PaneOverlayLayout paneOverlayLayout(Size bounds, bool spins, Size status, Size buttons);

// The tab overlay's block: logo, name, status, optional spinner and buttons, stacked and centred.
double tabOverlayMaxWidth(double width);
double tabOverlayStatusWidth(double width);
struct TabOverlayLayout {
  Rect logo;
  Rect name;
  Rect status;
  std::optional<Rect> spinner;
  std::optional<Rect> buttons;
};
TabOverlayLayout tabOverlayLayout(Size bounds, Size logo, Size name, Size status, bool spins, Size buttons);

// What an overlay shows for a session in a phase.
enum class SessionPhase { waiting, connected, ended, failed };
struct OverlayText {
  std::string status;
  bool spins = false;
  std::vector<std::string> buttons;
  bool operator==(const OverlayText&) const = default;
};
inline constexpr const char* kStartingText = "Starting…";
inline constexpr const char* kCouldNotStartText = "The terminal couldn't start.";
inline constexpr const char* kTryAgainText = "Try Again";
inline constexpr const char* kEndedNoteText = "Session ended. Press Return to connect again.";
// A session that failed to start with a `reason` known shows the reason instead of the plain
// "couldn't start".
std::optional<OverlayText> overlayText(SessionPhase phase, bool hasStarted, const std::string& reason = {});

// The badge a zoomed pane shows in its top right corner, so that the zoom is seen without the
// View menu: its text, and its frame for a text of `text` size in the pane's `frame` (none where
// the pane is too small to hold it beside its margins).
inline constexpr const char* kZoomedPaneText = "Zoomed \u00b7 Ctrl+Shift+Return shows every pane";
std::optional<Rect> zoomBadgeFrame(const Rect& frame, Size text);
// Whether the ended note shows: after the session ended, or failed once it had started.
bool showsEndedNote(SessionPhase phase, bool hasStarted);

}  // namespace kavro::window
