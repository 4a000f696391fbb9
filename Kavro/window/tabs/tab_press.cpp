#include "Kavro/window/tabs/tab_press.h"

#include <cmath>

#include "Kavro/window/canvas.h"
#include "Kavro/window_rules/pill_layout.h"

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

void detachTabPointer(GtkWidget* widget, TabPress& press) {
  press.reset();
  detachOwner(widget, &press);
  if (gpointer handlers = g_object_get_data(G_OBJECT(widget), "kavro-tab-pointer")) detachOwner(widget, handlers);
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
    if (GtkWidget* parent = gtk_widget_get_parent(widget)) gtk_widget_translate_coordinates(widget, parent, x, y, &px, &py);
    return Point{px, py};
  });
  auto* kept = new TabPointerHandlers(std::move(handlers));
  g_object_set_data_full(G_OBJECT(widget), "kavro-tab-pointer", kept,
                         [](gpointer p) { delete static_cast<TabPointerHandlers*>(p); });
  GtkGesture* middle = gtk_gesture_click_new();
  gtk_gesture_single_set_button(GTK_GESTURE_SINGLE(middle), GDK_BUTTON_MIDDLE);
  g_signal_connect_swapped(middle, "released",
                           callback([](TabPointerHandlers* h) { h->middleClick(); }), kept);
  gtk_widget_add_controller(widget, GTK_EVENT_CONTROLLER(middle));
  GtkGesture* secondary = gtk_gesture_click_new();
  gtk_gesture_single_set_button(GTK_GESTURE_SINGLE(secondary), GDK_BUTTON_SECONDARY);
  g_signal_connect(secondary, "pressed", callback([](GtkGestureClick*, int, double x, double y, gpointer h) {
                     static_cast<TabPointerHandlers*>(h)->contextMenu(x, y);
                   }),
                   kept);
  gtk_widget_add_controller(widget, GTK_EVENT_CONTROLLER(secondary));
  GtkEventController* motion = gtk_event_controller_motion_new();
  g_signal_connect_swapped(motion, "enter", callback([](TabPointerHandlers* h) { h->hover(true); }), kept);
  g_signal_connect_swapped(motion, "leave", callback([](TabPointerHandlers* h) { h->hover(false); }), kept);
  gtk_widget_add_controller(widget, motion);
}

}  // namespace kavro::window
