#include "Kavro/window/tabs/tab_press.h"

#include <cmath>

#include "Kavro/window/canvas.h"
#include "Kavro/window/tabs/pill_layout.h"

namespace kavro::window {

TabPress::~TabPress() { unwatchWindow(); }

void TabPress::down(Point p) {
  reset();
  down_ = p;
}

void TabPress::dragged(Point p) {
  if (!down_) return;
  if (!dragging_) {
    if (didDrag_ || std::hypot(p.x - down_->x, p.y - down_->y) < kTabDragThreshold) return;
    didDrag_ = true;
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
    down_.reset();
    didDrag_ = false;
    onEnd(p);
    return;
  }
  bool click = down_ && !didDrag_ && contains(p);
  down_.reset();
  didDrag_ = false;
  if (click) onClick(clicks);
}

void TabPress::cancel() {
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
  root_ = GTK_WIDGET(g_object_ref(root));
  escape_ = gtk_event_controller_key_new();
  gtk_event_controller_set_propagation_phase(escape_, GTK_PHASE_CAPTURE);
  g_signal_connect(escape_, "key-pressed",
                   callback([](GtkEventControllerKey*, guint key, guint, GdkModifierType, gpointer p) -> gboolean {
                     auto* self = static_cast<TabPress*>(p);
                     if (key != GDK_KEY_Escape || !self->dragging_) return FALSE;
                     self->cancel();
                     return TRUE;
                   }),
                   this);
  gtk_widget_add_controller(root_, escape_);
  activeHandler_ = g_signal_connect_swapped(root_, "notify::is-active", callback([](TabPress* self) {
                                              if (self->root_ && !gtk_window_is_active(GTK_WINDOW(self->root_)))
                                                self->cancel();
                                            }),
                                            this);
}

void TabPress::unwatchWindow() {
  if (!root_) return;
  gtk_widget_remove_controller(root_, escape_);
  g_signal_handler_disconnect(root_, activeHandler_);
  g_object_unref(root_);
  root_ = nullptr;
  escape_ = nullptr;
}

std::optional<Point> TabPress::pointOf(GtkGesture* g) const {
  double x, y;
  GdkEventSequence* seq = gtk_gesture_single_get_current_sequence(GTK_GESTURE_SINGLE(g));
  if (!gtk_gesture_get_point(g, seq, &x, &y)) return last_;
  return toFrame_(x, y);
}

void TabPress::attach(std::function<Point(double, double)> toFrame) {
  toFrame_ = std::move(toFrame);
  GtkGesture* counter = gtk_gesture_click_new();
  gtk_gesture_single_set_button(GTK_GESTURE_SINGLE(counter), GDK_BUTTON_PRIMARY);
  g_signal_connect(counter, "pressed", callback([](GtkGestureClick*, int n, double, double, gpointer p) {
                     static_cast<TabPress*>(p)->clicks_ = n;
                   }),
                   this);
  gtk_widget_add_controller(widget_, GTK_EVENT_CONTROLLER(counter));

  GtkGesture* drag = gtk_gesture_drag_new();
  gtk_gesture_single_set_button(GTK_GESTURE_SINGLE(drag), GDK_BUTTON_PRIMARY);
  g_signal_connect(drag, "drag-begin", callback([](GtkGestureDrag*, double x, double y, gpointer p) {
                     auto* self = static_cast<TabPress*>(p);
                     Point at = self->toFrame_(x, y);
                     self->last_ = at;
                     self->down(at);
                   }),
                   this);
  g_signal_connect(drag, "drag-update", callback([](GtkGestureDrag* g, double, double, gpointer p) {
                     auto* self = static_cast<TabPress*>(p);
                     if (auto at = self->pointOf(GTK_GESTURE(g))) {
                       self->last_ = at;
                       self->dragged(*at);
                     }
                   }),
                   this);
  g_signal_connect(drag, "drag-end", callback([](GtkGestureDrag* g, double, double, gpointer p) {
                     auto* self = static_cast<TabPress*>(p);
                     std::optional<Point> at = self->pointOf(GTK_GESTURE(g));
                     self->up(at.value_or(Point{-1e9, -1e9}), self->clicks_);
                   }),
                   this);
  gtk_widget_add_controller(widget_, GTK_EVENT_CONTROLLER(drag));
}

}  // namespace kavro::window
