/*
 * Turns the events of a GTK drag gesture and a click gesture into either one click or one drag
 * with a begin, moves and an end. The gesture callbacks feed down, dragged and up, which share the
 * press point and two flags: one for a drag that was attempted, one for a drag that was accepted
 * and still runs. During a drag the window carries an Escape controller and a focus watch, and
 * both lead to cancel. attachTabPointer puts middle click, context menu and hover on the same
 * widget.
 */
#include "Kavro/window/tabs/tab_press.h"

#include <cmath>

#include "Kavro/window_rules/pill_layout.h"

namespace kavro::window {

// The Escape controller sits on the window, which may outlive the press, so it comes off here,
// while connections_ is still alive.
TabPress::~TabPress() { unwatchWindow(); }

void TabPress::down(Point p) {
  reset();
  down_ = p;
}

void TabPress::dragged(Point p) {
  if (!down_) return;
  if (!dragging_) {
    // didDrag_ without dragging_ means the owner refused, so later moves stop here. With a
    // threshold of 5, going from (10, 10) to (13, 14) is exactly 5 and does begin a drag.
    if (didDrag_ || std::hypot(p.x - down_->x, p.y - down_->y) < kTabDragThreshold) return;
    didDrag_ = true;
    // The owner gets the point where the button went down, not the current one; the current point
    // follows through onMove in the same call.
    if (!onBegin(*down_)) {
      // A refused drag leaves the press inert until the button goes up.
      return;
    }
    dragging_ = true;
    watchWindow();
  }
  onMove(p);
}

void TabPress::up(Point p, int clicks) {
  if (dragging_) {
    dragging_ = false;
    unwatchWindow();
    // Cleared before onEnd runs, so a cancel that comes back from inside it finds no drag and
    // returns.
    down_.reset();
    didDrag_ = false;
    onEnd(p);
    return;
  }
  // Worked out before the fields are cleared. A refused drag has didDrag_ set and gives no click,
  // even when released inside.
  bool click = down_ && !didDrag_ && contains(p);
  down_.reset();
  didDrag_ = false;
  if (click) onClick(clicks);
}

void TabPress::cancel() {
  // A press that has not become a drag is left alone and can still end in a click.
  if (!dragging_) return;
  dragging_ = false;
  unwatchWindow();
  down_.reset();
  didDrag_ = false;
  onEnd(std::nullopt);
}

void TabPress::reset() {
  dragging_ = false;
  didDrag_ = false;
  down_.reset();
  unwatchWindow();
}

void TabPress::watchWindow() {
  GtkRoot* root = gtk_widget_get_root(widget_);
  if (!root) return;
  // The reference keeps the window valid until unwatchWindow, even if the widget leaves it during
  // the drag.
  root_ = GTK_WIDGET(g_object_ref(root));
  escape_ = gtk_event_controller_key_new();
  // In the capture phase the window sees Escape before the focused widget does.
  gtk_event_controller_set_propagation_phase(escape_, GTK_PHASE_CAPTURE);
  connections_.connect(escape_, "key-pressed", [this](GtkEventControllerKey*, guint key, guint, GdkModifierType) -> gboolean {
    if (key != GDK_KEY_Escape || !dragging_) return FALSE;
    cancel();
    return TRUE;
  });
  // The window takes ownership of the controller; escape_ is a borrowed pointer.
  gtk_widget_add_controller(root_, escape_);
  activeHandler_ = connections_.connect(root_, "notify::is-active", [this](GtkWindow*, GParamSpec*) {
    if (root_ && !gtk_window_is_active(GTK_WINDOW(root_))) cancel();
  });
}

void TabPress::unwatchWindow() {
  // root_ is set exactly while the watch is on, so repeated calls do nothing.
  if (!root_) return;
  gtk_widget_remove_controller(root_, escape_);
  connections_.disconnect(activeHandler_);
  g_object_unref(root_);
  root_ = nullptr;
  escape_ = nullptr;
}

std::optional<Point> TabPress::pointOf(GtkGesture* g) const {
  double x, y;
  GdkEventSequence* seq = gtk_gesture_single_get_current_sequence(GTK_GESTURE_SINGLE(g));
  // Without a point for the sequence, the last converted one stands in.
  if (!gtk_gesture_get_point(g, seq, &x, &y)) return last_;
  return toFrame_(x, y);
}

void TabPress::attach(std::function<Point(double, double)> toFrame) {
  toFrame_ = std::move(toFrame);
  // The drag gesture reports no click count, so this one stores it for drag-end to pass on.
  GtkGesture* counter = gtk_gesture_click_new();
  gtk_gesture_single_set_button(GTK_GESTURE_SINGLE(counter), GDK_BUTTON_PRIMARY);
  connections_.connect(counter, "pressed", [this](GtkGestureClick*, int n, double, double) { clicks_ = n; });
  gtk_widget_add_controller(widget_, GTK_EVENT_CONTROLLER(counter));

  GtkGesture* drag = gtk_gesture_drag_new();
  gtk_gesture_single_set_button(GTK_GESTURE_SINGLE(drag), GDK_BUTTON_PRIMARY);
  connections_.connect(drag, "drag-begin", [this](GtkGestureDrag*, double x, double y) {
    Point at = toFrame_(x, y);
    last_ = at;
    down(at);
  });
  connections_.connect(drag, "drag-update", [this](GtkGestureDrag* g, double, double) {
    if (auto at = pointOf(GTK_GESTURE(g))) {
      last_ = at;
      dragged(*at);
    }
  });
  connections_.connect(drag, "drag-end", [this](GtkGestureDrag* g, double, double) {
    std::optional<Point> at = pointOf(GTK_GESTURE(g));
    // A point this far out fails the bounds test of attachTabPointer, so an unknown release place
    // gives no click there.
    up(at.value_or(Point{-1e9, -1e9}), clicks_);
  });
  gtk_widget_add_controller(widget_, GTK_EVENT_CONTROLLER(drag));
}

void attachTabPointer(GtkWidget* widget, TabPress& press, TabPointerHandlers handlers) {
  press.contains = [widget](Point p) {
    graphene_rect_t b;
    GtkWidget* parent = gtk_widget_get_parent(widget);
    if (!parent || !gtk_widget_compute_bounds(widget, parent, &b)) return false;
    return p.x >= b.origin.x && p.y >= b.origin.y && p.x < b.origin.x + b.size.width &&
           p.y < b.origin.y + b.size.height;
  };
  press.attach([widget](double x, double y) {
    double px = x, py = y;
    // The parent is looked up and the point converted at each event, so the result holds even when
    // the widget has moved within its parent.
    if (GtkWidget* parent = gtk_widget_get_parent(widget)) gtk_widget_translate_coordinates(widget, parent, x, y, &px, &py);
    return Point{px, py};
  });
  // The handlers end with the press, as its own do.
  auto kept = std::make_shared<TabPointerHandlers>(std::move(handlers));
  platform::ui::Connections& connections = press.connections();
  GtkGesture* middle = gtk_gesture_click_new();
  gtk_gesture_single_set_button(GTK_GESTURE_SINGLE(middle), GDK_BUTTON_MIDDLE);
  connections.connect(middle, "released", [kept](GtkGestureClick*, int, double, double) { kept->middleClick(); });
  gtk_widget_add_controller(widget, GTK_EVENT_CONTROLLER(middle));
  GtkGesture* secondary = gtk_gesture_click_new();
  gtk_gesture_single_set_button(GTK_GESTURE_SINGLE(secondary), GDK_BUTTON_SECONDARY);
  connections.connect(secondary, "pressed",
                      [kept](GtkGestureClick*, int, double x, double y) { kept->contextMenu(x, y); });
  gtk_widget_add_controller(widget, GTK_EVENT_CONTROLLER(secondary));
  GtkEventController* motion = gtk_event_controller_motion_new();
  connections.connect(motion, "enter", [kept](GtkEventControllerMotion*, double, double) { kept->hover(true); });
  connections.connect(motion, "leave", [kept](GtkEventControllerMotion*) { kept->hover(false); });
  gtk_widget_add_controller(widget, motion);
}

}  // namespace kavro::window
