#pragma once
// The title-bar band of the terminal window (the empty tab strip, the sidebar's header): a press
// there moves the window after 3 points and a motionless double click runs the double-click
// action. On X11 the band moves the window itself, keeping its top inside the work area; on Wayland
// the compositor moves it. Escape ends a move where it is and is not passed on. GTK 4, main thread.

#include <gtk/gtk.h>

#include <functional>
#include <optional>
#include <string>

#include "Kavro/support/user_defaults.h"
#include "Kavro/support/uuid.h"
#include "platform/ui/connections.h"
#include "Kavro/window_rules/title_bar.h"

namespace kavro::window {

// The action of a double click for the window: nothing in full screen; else "AppleActionOnDoubleClick"
// of the defaults when set, else the toolkit's own title-bar setting.
TitleBarDoubleClick titleBarDoubleClickFor(GtkWindow* window, const UserDefaults& defaults);
// Runs it: zoom toggles maximized, minimize minimizes, fill takes the monitor's work area (a second
// fill of an unmoved window puts back the frame before).
void performTitleBarDoubleClick(GtkWindow* window, const UserDefaults& defaults);
// The window's frame on the screen (X11 only).
std::optional<Rect> windowFrameOnScreen(GtkWindow* window);
// Moves a realized window's top-left corner to a point of the screen (X11 only; elsewhere the
// compositor places windows).
void moveWindowOnScreen(GtkWindow* window, Point origin);

// Where the window buttons are in the band: where `live` says, unless the geometry is held stable
// or the window is in full screen, or `live` does not know; then at their fallback place.
Rect titleBandButtons(GtkWidget* band, bool stable, const std::function<std::optional<Rect>()>& live);

// The callbacks through which the strip and the sidebar report what the user does; each does
// nothing (or gives no menu) until the window controller sets it.
struct TabBarCallbacks {
  std::function<void(const Uuid&)> onSelect = [](const Uuid&) {};
  std::function<void(const Uuid&)> onRename = [](const Uuid&) {};
  std::function<void(const Uuid&, const std::string&)> onRenameCommitted = [](const Uuid&, const std::string&) {};
  std::function<void(const Uuid&)> onClose = [](const Uuid&) {};
  std::function<void(const Uuid&)> onTogglePin = [](const Uuid&) {};
  std::function<void(const Uuid&, int)> onMove = [](const Uuid&, int) {};
  std::function<GMenuModel*(const Uuid&)> menuForTab = [](const Uuid&) -> GMenuModel* { return nullptr; };
  std::function<GMenuModel*()> menuForEmptySpace = []() -> GMenuModel* { return nullptr; };
};

// Follows the full-screen state of the window a band is in: `changed` runs on every change while
// the band is in a window, and once when it joins one.
class FullscreenWatch {
 public:
  explicit FullscreenWatch(std::function<void(bool fullscreen)> changed) : changed_(std::move(changed)) {}
  ~FullscreenWatch() { leave(); }
  FullscreenWatch(const FullscreenWatch&) = delete;
  FullscreenWatch& operator=(const FullscreenWatch&) = delete;
  void join(GtkWidget* band);
  void leave();

 private:
  std::function<void(bool)> changed_;
  GtkWindow* window_ = nullptr;  // weak
  gulong handler_ = 0;
  platform::ui::Connections connections_;  // last: ends first
};

class TitleBarDrag {
 public:
  explicit TitleBarDrag(GtkWidget* band);
  ~TitleBarDrag();
  TitleBarDrag(const TitleBarDrag&) = delete;
  TitleBarDrag& operator=(const TitleBarDrag&) = delete;

  // Whether a press at this point of the band may move the window.
  std::function<bool(Point)> startsAt = [](Point) { return true; };
  std::function<void(GtkWindow*)> onDoubleClick = [](GtkWindow* w) {
    performTitleBarDoubleClick(w, KeyFileDefaults::standard());
  };

  // Ends a pending move; the window stays where it is.
  void end();
  bool pending() const { return window_ != nullptr; }
  bool moved() const { return drag_.moved; }

 private:
  void begin(Point p);
  void update(double x, double y);
  void finish(Point p, int clicks);
  GtkWidget* band_;
  GtkWindow* window_ = nullptr;  // weak
  WindowDrag drag_;
  bool x11_ = false;
  int clicks_ = 1;
  GtkEventController* escape_ = nullptr;
  gulong activeHandler_ = 0;
  GtkGesture* gesture_ = nullptr;
  platform::ui::Connections connections_;  // last: ends first
};

}  // namespace kavro::window
