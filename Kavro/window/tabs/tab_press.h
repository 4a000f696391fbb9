#pragma once
// The press on a tab pill or a sidebar row: selected on release inside, a drag after 5 points that
// the owner may refuse, and Escape or the window losing the focus ending a drag without a drop.
// While a drag runs, Escape is swallowed by a key monitor on the window. GTK 4, main thread only.

#include <gtk/gtk.h>

#include <functional>
#include <optional>

#include "platform/ui/connections.h"
#include "Kavro/window_rules/strip_layout.h"

namespace kavro::window {

class TabPress {
 public:
  explicit TabPress(GtkWidget* widget) : widget_(widget) {}
  ~TabPress();
  TabPress(const TabPress&) = delete;
  TabPress& operator=(const TabPress&) = delete;

  // Asked with the press point once the pointer has moved 5 points; true accepts the drag.
  std::function<bool(Point)> onBegin = [](Point) { return false; };
  std::function<void(Point)> onMove = [](Point) {};
  // The drop point, or none for a cancelled drag.
  std::function<void(std::optional<Point>)> onEnd = [](std::optional<Point>) {};
  // Released without a drag, inside the widget, with the press's click count.
  std::function<void(int clicks)> onClick = [](int) {};
  std::function<bool(Point)> contains = [](Point) { return true; };

  // Points in one fixed frame of the owner's choice (the widget's parent).
  void down(Point p);
  void dragged(Point p);
  void up(Point p, int clicks);
  // Ends a drag without a drop (Escape, focus lost).
  void cancel();
  // Forgets the press and any drag, reporting nothing.
  void reset();
  // Wires a drag gesture and a click counter to the widget; points go through `toFrame`.
  void attach(std::function<Point(double x, double y)> toFrame);

  bool pressed() const { return down_.has_value(); }
  // What the press and the pointer handling wired with it connected; they end with the press.
  platform::ui::Connections& connections() { return connections_; }
  bool dragging() const { return dragging_; }

 private:
  // Where the gesture's latest event lies in the fixed frame, read when it arrives: the widget
  // may move under the pointer while it drags (a pill takes its new slot).
  std::optional<Point> pointOf(GtkGesture* g) const;
  void watchWindow();
  void unwatchWindow();
  GtkWidget* widget_;
  std::optional<Point> down_;
  bool didDrag_ = false;
  bool dragging_ = false;
  int clicks_ = 1;
  std::optional<Point> last_;
  std::function<Point(double, double)> toFrame_;
  GtkWidget* root_ = nullptr;
  GtkEventController* escape_ = nullptr;
  gulong activeHandler_ = 0;
  platform::ui::Connections connections_;  // last: ends first
};

// What else a pill or a row does with the pointer, beside its press.
struct TabPointerHandlers {
  std::function<void()> middleClick;
  std::function<void(double x, double y)> contextMenu;  // in the widget
  std::function<void(bool inside)> hover;
};
// Wires the press of a tab widget (its points in the widget's parent), its middle and right
// clicks and its hover. The handlers end with the press.
void attachTabPointer(GtkWidget* widget, TabPress& press, TabPointerHandlers handlers);

}  // namespace kavro::window
