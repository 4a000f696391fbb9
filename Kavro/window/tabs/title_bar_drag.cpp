/*
 * Moves a top-level window by a press on its title band, runs the double-click action, and reports
 * full-screen changes. TitleBarDrag's gesture handlers go through begin, update and finish;
 * window_ is non-null only while a press is pending, and end is the one place that closes it. On
 * X11 the window is read and moved through Xlib in root coordinates, while elsewhere the move is
 * handed to the compositor. Filled windows share one static map, keyed by window, which lets a
 * later fill know the earlier frame.
 */
#include "Kavro/window/tabs/title_bar_drag.h"

#include <gdk/x11/gdkx.h>

#include <cmath>
#include <map>

#include "Kavro/window/canvas.h"

namespace kavro::window {
namespace {

// Asked at run time, because the Xlib helpers below may only be given widgets of an X11 display.
bool onX11(GtkWidget* widget) { return GDK_IS_X11_DISPLAY(gtk_widget_get_display(widget)); }

// Gives 0 while the window has no surface, that is, before it is realized; callers that can meet
// that state test for it.
Window xidOf(GtkWindow* window) {
  GdkSurface* surface = gtk_native_get_surface(GTK_NATIVE(window));
  return surface ? gdk_x11_surface_get_xid(surface) : 0;
}

Display* xdisplayOf(GtkWidget* widget) { return gdk_x11_display_get_xdisplay(gtk_widget_get_display(widget)); }

std::optional<Point> pointerOnScreen(GtkWidget* widget) {
  Display* dpy = xdisplayOf(widget);
  Window root, child;
  int rx, ry, wx, wy;
  unsigned mask;
  // Root coordinates are the ones used, so the result does not depend on where the window is. The
  // query fails when the pointer is on another X screen.
  if (!XQueryPointer(dpy, DefaultRootWindow(dpy), &root, &child, &rx, &ry, &wx, &wy, &mask)) return std::nullopt;
  return Point{double(rx), double(ry)};
}

// The work area of the monitor under the point, else of the window's monitor.
std::optional<Rect> workAreaAt(GtkWindow* window, std::optional<Point> p) {
  GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(window));
  GdkMonitor* found = nullptr;
  GListModel* monitors = gdk_display_get_monitors(display);
  // Without a point the loop is skipped and the window's own monitor decides.
  for (guint i = 0, n = g_list_model_get_n_items(monitors); p && i < n && !found; ++i) {
    auto* monitor = GDK_MONITOR(g_list_model_get_item(monitors, i));
    GdkRectangle g;
    gdk_monitor_get_geometry(monitor, &g);
    // The right and bottom edges are exclusive: with monitors at x 0 and 1920, each 1920 wide, a
    // pointer at x 1920 matches only the second.
    if (p->x >= g.x && p->y >= g.y && p->x < g.x + g.width && p->y < g.y + g.height) found = monitor;
    // The getter returned a new reference that must be dropped; the display's list still holds the
    // monitor, so found stays usable.
    g_object_unref(monitor);
  }
  GdkSurface* surface = gtk_native_get_surface(GTK_NATIVE(window));
  if (!found && surface) found = gdk_display_get_monitor_at_surface(display, surface);
  if (!found) return std::nullopt;
  GdkRectangle area;
  // Only the X11 backend can tell the area left free by panels; other monitors give their full
  // geometry.
  if (GDK_IS_X11_MONITOR(found))
    gdk_x11_monitor_get_workarea(found, &area);
  else
    gdk_monitor_get_geometry(found, &area);
  return Rect{double(area.x), double(area.y), double(area.width), double(area.height)};
}

bool isFullscreen(GtkWindow* window) { return gtk_window_is_fullscreen(window); }

// What each filled window remembers, dropped when the window goes.
std::map<GtkWindow*, FilledFrame>& filledFrames() {
  static std::map<GtkWindow*, FilledFrame> frames;
  return frames;
}

void fill(GtkWindow* window) {
  if (!gtk_window_get_resizable(window) || !onX11(GTK_WIDGET(window))) return;
  std::optional<Rect> current = windowFrameOnScreen(window);
  std::optional<Rect> work = workAreaAt(window, std::nullopt);
  if (!current || !work) return;
  auto& frames = filledFrames();
  auto it = frames.find(window);
  std::optional<FilledFrame> remembered;
  if (it != frames.end()) remembered = it->second;
  // The step is worked out from the present frame, the frame remembered from an earlier fill if
  // there is one, and the work area. It says both where the window goes and whether something is
  // to be remembered for next time.
  FillStep step = fillStep(*current, remembered, *work, std::nullopt);
  if (step.remember) {
    // The map does not own its windows, so the weak reference removes the entry when the window is
    // destroyed. Otherwise a new window at the same address could inherit an old frame.
    if (it == frames.end())
      g_object_weak_ref(
          G_OBJECT(window), [](gpointer, GObject* gone) { filledFrames().erase(reinterpret_cast<GtkWindow*>(gone)); },
          nullptr);
    frames[window] = *step.remember;
  } else if (it != frames.end()) {
    // Forgotten, but the weak reference stays: erasing an absent window later is harmless.
    frames.erase(it);
  }
  Display* dpy = xdisplayOf(GTK_WIDGET(window));
  // X refuses a zero width or height, so each is raised to at least 1: a width of 0.4 rounds to 0
  // and is sent as 1.
  XMoveResizeWindow(dpy, xidOf(window), int(std::lround(step.frame.x)), int(std::lround(step.frame.y)),
                    unsigned(std::max(1L, std::lround(step.frame.width))),
                    unsigned(std::max(1L, std::lround(step.frame.height))));
  // Xlib buffers requests; flushing sends the move now instead of with some later call.
  XFlush(dpy);
}

}  // namespace

std::optional<Rect> windowFrameOnScreen(GtkWindow* window) {
  if (!onX11(GTK_WIDGET(window))) return std::nullopt;
  Window xid = xidOf(window);
  if (!xid) return std::nullopt;
  Display* dpy = xdisplayOf(GTK_WIDGET(window));
  XWindowAttributes attributes;
  if (!XGetWindowAttributes(dpy, xid, &attributes)) return std::nullopt;
  Window child;
  int x = 0, y = 0;
  // The position in the attributes is relative to the parent, which is often a window manager's
  // frame. Translating the window's own corner (0, 0) to the root gives its place on the screen.
  XTranslateCoordinates(dpy, xid, DefaultRootWindow(dpy), 0, 0, &x, &y, &child);
  return Rect{double(x), double(y), double(attributes.width), double(attributes.height)};
}

void moveWindowOnScreen(GtkWindow* window, Point origin) {
  if (!onX11(GTK_WIDGET(window))) return;
  Window xid = xidOf(window);
  if (!xid) return;
  Display* dpy = xdisplayOf(GTK_WIDGET(window));
  XMoveWindow(dpy, xid, int(std::lround(origin.x)), int(std::lround(origin.y)));
  XFlush(dpy);
}

TitleBarDoubleClick titleBarDoubleClickFor(GtkWindow* window, const UserDefaults& defaults) {
  if (isFullscreen(window)) return TitleBarDoubleClick::nothing;
  std::optional<std::string> stored = defaults.stringValue("AppleActionOnDoubleClick");
  // The stored preference wins; the toolkit's setting is first turned into the same form, so one
  // mapping serves both.
  if (!stored) {
    char* setting = nullptr;
    g_object_get(gtk_widget_get_settings(GTK_WIDGET(window)), "gtk-titlebar-double-click", &setting, nullptr);
    stored = preferenceFromToolkit(setting ? setting : "");
    // g_object_get returned a newly allocated copy, so it is freed here; g_free accepts null.
    g_free(setting);
  }
  return titleBarActionFromPreference(stored);
}

void performTitleBarDoubleClick(GtkWindow* window, const UserDefaults& defaults) {
  // The preference is read at each double click, so a changed setting applies to the next one.
  switch (titleBarDoubleClickFor(window, defaults)) {
    case TitleBarDoubleClick::zoom:
      if (gtk_window_is_maximized(window))
        gtk_window_unmaximize(window);
      else
        gtk_window_maximize(window);
      break;
    case TitleBarDoubleClick::minimize: gtk_window_minimize(window); break;
    case TitleBarDoubleClick::fill: fill(window); break;
    case TitleBarDoubleClick::nothing: break;
  }
}

Rect titleBandButtons(GtkWidget* band, bool stable, const std::function<std::optional<Rect>()>& live) {
  GtkRoot* root = gtk_widget_get_root(band);
  bool fullscreen = root && GTK_IS_WINDOW(root) && gtk_window_is_fullscreen(GTK_WINDOW(root));
  if (!stable && !fullscreen)
    if (std::optional<Rect> b = live()) return *b;
  // The fallback sits at the top-left corner of the window's content.
  Point origin{0, 0};
  // The corner is converted into the band's coordinates: if the band starts 80 to the right of the
  // content, the origin becomes x -80. With no window or content it stays at (0, 0).
  if (root && GTK_IS_WINDOW(root))
    if (GtkWidget* content = gtk_window_get_child(GTK_WINDOW(root)))
      gtk_widget_translate_coordinates(content, band, 0, 0, &origin.x, &origin.y);
  return fallbackButtonsFrame(origin);
}

void FullscreenWatch::join(GtkWidget* band) {
  // Leaving first makes a repeated join safe: the earlier window's handler and weak pointer are
  // removed, not doubled.
  leave();
  GtkRoot* root = gtk_widget_get_root(band);
  if (!root || !GTK_IS_WINDOW(root)) return;
  window_ = GTK_WINDOW(root);
  // GTK sets window_ to null when the window goes, so leave then returns early and does not touch
  // a dead object.
  g_object_add_weak_pointer(G_OBJECT(window_), reinterpret_cast<gpointer*>(&window_));
  handler_ = connections_.connect(window_, "notify::fullscreened", [this](GtkWindow*, GParamSpec*) {
    if (window_) changed_(gtk_window_is_fullscreen(window_));
  });
  // The signal only tells of changes, so the present state is reported once by hand.
  changed_(gtk_window_is_fullscreen(window_));
}

void FullscreenWatch::leave() {
  if (!window_) return;
  connections_.disconnect(handler_);
  g_object_remove_weak_pointer(G_OBJECT(window_), reinterpret_cast<gpointer*>(&window_));
  window_ = nullptr;
}

TitleBarDrag::TitleBarDrag(GtkWidget* band) : band_(band) {
  GtkGesture* counter = gtk_gesture_click_new();
  gtk_gesture_single_set_button(GTK_GESTURE_SINGLE(counter), GDK_BUTTON_PRIMARY);
  // The drag gesture does not count clicks; the count is kept here for finish to read at release.
  connections_.connect(counter, "pressed", [this](GtkGestureClick*, int n, double, double) { clicks_ = n; });
  gtk_widget_add_controller(band_, GTK_EVENT_CONTROLLER(counter));
  gesture_ = gtk_gesture_drag_new();
  gtk_gesture_single_set_button(GTK_GESTURE_SINGLE(gesture_), GDK_BUTTON_PRIMARY);
  connections_.connect(gesture_, "drag-begin", [this](GtkGestureDrag* g, double x, double y) {
    begin({x, y});
    // Only an accepted press is claimed. One that begin refused stays available to other gestures.
    if (pending()) gtk_gesture_set_state(GTK_GESTURE(g), GTK_EVENT_SEQUENCE_CLAIMED);
  });
  connections_.connect(gesture_, "drag-update", [this](GtkGestureDrag* g, double dx, double dy) {
    double x, y;
    gtk_gesture_drag_get_start_point(g, &x, &y);
    // The signal gives offsets from the press, so they are added to its start: (40, 10) with
    // offset (5, 0) is (45, 10).
    update(x + dx, y + dy);
  });
  connections_.connect(gesture_, "drag-end", [this](GtkGestureDrag* g, double dx, double dy) {
    double x, y;
    gtk_gesture_drag_get_start_point(g, &x, &y);
    finish({x + dx, y + dy}, clicks_);
  });
  gtk_widget_add_controller(band_, GTK_EVENT_CONTROLLER(gesture_));
}

// The key controller and the active-state handler sit on the window, which can outlive this
// object, and both capture this.
TitleBarDrag::~TitleBarDrag() { end(); }

void TitleBarDrag::begin(Point p) {
  // Drops an earlier press that is still pending. If the checks below refuse the new one, window_
  // stays null and update and finish do nothing.
  end();
  GtkRoot* root = gtk_widget_get_root(band_);
  if (!root || !GTK_IS_WINDOW(root) || isFullscreen(GTK_WINDOW(root)) || !startsAt(p)) return;
  window_ = GTK_WINDOW(root);
  g_object_add_weak_pointer(G_OBJECT(window_), reinterpret_cast<gpointer*>(&window_));
  x11_ = onX11(band_);
  drag_ = WindowDrag{};
  if (x11_) {
    // The press as the event gives it, on the screen: the window has not moved yet. Later points
    // are read from the pointer itself, wherever the window has gone meanwhile.
    std::optional<Rect> frame = windowFrameOnScreen(window_);
    if (frame) drag_.origin = {frame->x, frame->y};
    double wx = p.x, wy = p.y, sx = 0, sy = 0;
    gtk_widget_translate_coordinates(band_, GTK_WIDGET(window_), p.x, p.y, &wx, &wy);
    gtk_native_get_surface_transform(GTK_NATIVE(window_), &sx, &sy);
    // Adds up the window's screen origin, the press within the window and the surface's offset.
    // With the frame at x 100, the press at x 60 in the window and an offset of 12, the screen x
    // is 172.
    drag_.screenPoint = {drag_.origin.x + wx + sx, drag_.origin.y + wy + sy};
  } else {
    // Here the point stays in band coordinates, the same ones update receives, so the two can be
    // compared directly.
    drag_.screenPoint = p;
  }
  escape_ = gtk_event_controller_key_new();
  // In the capture phase the window sees Escape before the focused widget does, and returning TRUE
  // keeps the key from it.
  gtk_event_controller_set_propagation_phase(escape_, GTK_PHASE_CAPTURE);
  connections_.connect(escape_, "key-pressed", [this](GtkEventControllerKey*, guint key, guint, GdkModifierType) -> gboolean {
    if (key != GDK_KEY_Escape || !pending()) return FALSE;
    end();
    return TRUE;
  });
  gtk_widget_add_controller(GTK_WIDGET(window_), escape_);
  activeHandler_ = connections_.connect(window_, "notify::is-active", [this](GtkWindow*, GParamSpec*) {
    if (window_ && !gtk_window_is_active(window_)) end();
  });
}

void TitleBarDrag::update(double x, double y) {
  if (!window_) return;
  if (isFullscreen(window_) || gtk_widget_get_root(band_) != GTK_ROOT(window_)) {
    end();
    return;
  }
  if (!x11_) {
    // The compositor moves the window once the pointer has gone 3 points.
    if (std::hypot(x - drag_.screenPoint.x, y - drag_.screenPoint.y) < kWindowDragThreshold) return;
    drag_.moved = true;
    GdkSurface* surface = gtk_native_get_surface(GTK_NATIVE(window_));
    GdkEvent* event = gtk_event_controller_get_current_event(GTK_EVENT_CONTROLLER(gesture_));
    double sx = x, sy = y;
    gtk_widget_translate_coordinates(band_, GTK_WIDGET(window_), x, y, &sx, &sy);
    if (surface && GDK_IS_TOPLEVEL(surface) && event)
      gdk_toplevel_begin_move(GDK_TOPLEVEL(surface), gdk_event_get_device(event), GDK_BUTTON_PRIMARY, sx, sy,
                              gdk_event_get_time(event));
    // The compositor has the pointer from here on, so the press is closed. drag_ is left as it is,
    // and moved() stays true until the next begin.
    end();
    return;
  }
  // The event's x and y are relative to the band, which travels with the window, so they are not
  // used here.
  std::optional<Point> pointer = pointerOnScreen(band_);
  if (!pointer) return;
  std::optional<Point> origin = drag_.follow(*pointer, workAreaAt(window_, pointer));
  if (!origin) return;
  Display* dpy = xdisplayOf(band_);
  XMoveWindow(dpy, xidOf(window_), int(std::lround(origin->x)), int(std::lround(origin->y)));
  XFlush(dpy);
}

void TitleBarDrag::finish(Point p, int clicks) {
  // Both values are copied before end clears window_. A press already ended by Escape or loss of
  // focus leaves null here and so runs no action.
  GtkWindow* window = window_;
  bool moved = drag_.moved;
  end();
  // Exactly two clicks are needed, so the third press of a triple click does not run the action
  // again.
  if (!window || moved || clicks != 2 || gtk_widget_get_root(band_) != GTK_ROOT(window)) return;
  if (p.x < 0 || p.y < 0 || p.x >= gtk_widget_get_width(band_) || p.y >= gtk_widget_get_height(band_)) return;
  onDoubleClick(window);
}

void TitleBarDrag::end() {
  // Makes repeated calls harmless, and covers a window that has gone and taken its controller with
  // it.
  if (!window_) return;
  // Removal drops the window's reference to the controller, so escape_ must not be used afterwards
  // and is cleared below.
  gtk_widget_remove_controller(GTK_WIDGET(window_), escape_);
  connections_.disconnect(activeHandler_);
  g_object_remove_weak_pointer(G_OBJECT(window_), reinterpret_cast<gpointer*>(&window_));
  window_ = nullptr;
  escape_ = nullptr;
}

}  // namespace kavro::window
