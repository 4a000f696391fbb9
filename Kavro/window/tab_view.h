#pragma once
// The view of one tab: pane views on glass cards placed from the tab's split tree, dividers that
// drag live, panes moved by a corner onto another pane, the tab overlay for a single visible
// session that is starting or failed, and the move overlay that shows where a dragged pane lands.
// GTK 4, main thread only.
//
// The tabs controller adds and removes pane views, hands every new version of the tab to
// `updateTab` and receives the requests of `onResize` and `onMove`; the window sets the insets.

#include <gtk/gtk.h>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Kavro/support/observed_update.h"
#include "Kavro/tabs/tab_list.h"
#include "Kavro/window/canvas.h"
#include "platform/ui/connections.h"
#include "Kavro/window/pane_view.h"
#include "Kavro/window_rules/tab_geometry.h"

namespace kavro::window {

// The large symbol, name, status, spinner and buttons covering a tab with one visible pane.
class TabOverlay {
 public:
  TabOverlay();
  TabOverlay(const TabOverlay&) = delete;
  TabOverlay& operator=(const TabOverlay&) = delete;
  GtkWidget* widget() const { return canvas_; }
  // The title and the state's texts are shown as plain text; `symbol` names an icon, none when the
  // theme has no such icon.
  void apply(const OverlayState& state, const std::string& title, const std::string& symbol);

  GtkWidget* logo() const { return logo_; }
  GtkWidget* nameLabel() const { return name_; }
  GtkWidget* statusLabel() const { return block_.status; }
  GtkWidget* spinner() const { return block_.spinner; }
  ButtonRow& buttonRow() { return block_.row; }

 private:
  void layout(int width, int height);
  // Sets the logo's colour for the current light or dark style.
  void tintLogo();
  OwnedWidget canvas_;
  OverlayBlock block_;
  GtkWidget* logo_;
  GtkCssProvider* logoTint_;  // held by the logo's style context
  GtkWidget* name_;
  Connections connections_;  // last: ends first
};

// The glow around a pane that can be grabbed or is dragged, or the destination of a drop: a wash,
// a pulsing halo, a rim and a light sweeping along it. Animated on the frame clock only while it
// can be seen; it never takes the pointer.
class MoveOverlay {
 public:
  MoveOverlay();
  ~MoveOverlay();
  MoveOverlay(const MoveOverlay&) = delete;
  MoveOverlay& operator=(const MoveOverlay&) = delete;
  GtkWidget* widget() const { return canvas_; }
  void show(const Rect& source, double radius, const std::optional<PaneDropTarget>& drop);
  void hide();
  bool animating() const { return tick_ != 0; }
  const std::optional<PaneDropTarget>& drop() const { return drop_; }
  const Rect& source() const { return source_; }
  // Starts or stops the animations to match what is shown and whether it can be seen.
  void updateAnimations();

 private:
  void draw(GtkSnapshot* snapshot);
  OwnedWidget canvas_;
  Rect source_;
  double radius_ = 8;
  std::optional<PaneDropTarget> drop_;
  guint tick_ = 0;
  gint64 started_ = 0;
  gulong activeHandler_ = 0;
  GtkWidget* watchedRoot_ = nullptr;  // weak through its handler: compared, never touched
  Connections connections_;  // last: ends first
};

class TabView {
 public:
  using Tab = TerminalTabList::Tab;

  explicit TabView(Tab tab);
  ~TabView();
  TabView(const TabView&) = delete;
  TabView& operator=(const TabView&) = delete;

  GtkWidget* widget() const { return canvas_; }

  // The pane view stays the caller's; the tab view only places it (on a card of its own).
  void addPane(PaneView* view, const Uuid& id);
  void removePane(PaneView* view);
  void updateTab(const Tab& tab);
  const Tab& tab() const { return tab_; }
  PaneView* focusedPaneView() const;

  Rect contentRect() const { return geometry().contentRect(); }
  std::vector<Uuid> visiblePaneIDs() const { return geometry().visiblePaneIDs(); }
  std::vector<Divider> dividers() const { return geometry().dividers(); }
  bool allowsPaneRearrangement() const { return geometry().allowsPaneRearrangement(); }
  void setInsets(double top, double left);
  void setWindowRadius(double radius);

  void cancelPaneDrag();
  bool paneDragActive() const { return paneDragActive_; }
  bool hasPaneDrag() const { return paneDrag_.has_value(); }
  const std::optional<PaneDropTarget>& paneDropTarget() const { return paneDropTarget_; }
  bool hasDividerDrag() const { return drag_.has_value(); }

  std::function<void(const std::vector<int>& path, double ratio)> onResize = [](const std::vector<int>&, double) {};
  std::function<void(const Uuid& source, const Uuid& target, Direction4 side)> onMove =
      [](const Uuid&, const Uuid&, Direction4) {};

  // The pointer as the window delivers it, in the tab view's coordinates. `clicks` is the press's
  // click count; each handler is what the view's gestures call.
  void pointerDown(Point p, int clicks);
  void pointerDragged(Point p);
  void pointerUp(Point p);
  void pointerMoved(Point p);
  void pointerLeft();
  // Whether the view itself takes a press at p (a divider band or a pane's corner handle) rather
  // than the pane under it.
  bool takesPointer(Point p) const;
  // The cursor name for the pointer at p, empty for the default.
  std::string cursorAt(Point p) const;

  TabOverlay& overlay() { return overlay_; }
  // Where the zoomed pane's badge is drawn; none while no pane is zoomed or it does not fit.
  std::optional<Rect> zoomBadge() const;
  MoveOverlay& moveOverlay() { return moveOverlay_; }
  PaneCard* card(const Uuid& id) const;
  // Refreshes the overlays and notes from the sessions' states.
  void updateOverlays();

 private:
  struct Entry {
    PaneView* view;
    std::unique_ptr<PaneCard> card;
  };
  struct PaneDrag {
    Uuid id;
    Point start;
    Rect room;
  };
  struct DividerDrag {
    Divider divider;
    double offset = 0;
    std::optional<double> ratio;
  };

  TabGeometry geometry() const;
  std::vector<PaneFrame> shownCards() const;
  void layout(int width, int height);
  void observeSessions();
  void updatePaneDrop(Point p);
  void updateHoverHighlight();
  void beginPaneDragMonitoring();
  void endPaneDragMonitoring();
  void setCursor(const std::string& name);
  std::optional<OverlayState> overlayState(const std::shared_ptr<TerminalSession>& session);
  void drawZoomBadge(GtkSnapshot* s);

  Tab tab_;
  OwnedWidget canvas_;
  OwnedWidget hitLayer_;
  std::map<Uuid, Entry> panes_;
  TabPlacements placements_;
  TabOverlay overlay_;
  MoveOverlay moveOverlay_;
  Size bounds_{900, 600};
  double topInset_ = 0, leftInset_ = kDefaultLeftInset, windowRadius_ = kWindowRadius;
  std::optional<PaneDrag> paneDrag_;
  bool paneDragActive_ = false;
  std::optional<PaneDropTarget> paneDropTarget_;
  std::optional<DividerDrag> drag_;
  std::optional<Point> pointer_;
  GtkEventController* escapeMonitor_ = nullptr;
  GtkWidget* monitoredRoot_ = nullptr;
  std::vector<gulong> rootHandlers_;
  GObject* monitoredSurface_ = nullptr;
  gulong surfaceHandler_ = 0;
  std::shared_ptr<ObservedUpdate> observation_;
  Connections connections_;  // last: ends first
};

}  // namespace kavro::window
