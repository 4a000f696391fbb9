#include "Kavro/window/tabs/seen.h"

#include "Kavro/window/canvas.h"

namespace kavro::window {

bool animationCanBeSeen(GtkWidget* widget) {
  if (!gtk_widget_is_drawable(widget)) return false;
  gboolean animations = TRUE;
  g_object_get(gtk_widget_get_settings(widget), "gtk-enable-animations", &animations, nullptr);
  if (!animations) return false;
  GtkNative* native = gtk_widget_get_native(widget);
  GdkSurface* surface = native ? gtk_native_get_surface(native) : nullptr;
  if (!surface || !gdk_surface_get_mapped(surface)) return false;
  if (GDK_IS_TOPLEVEL(surface) && (gdk_toplevel_get_state(GDK_TOPLEVEL(surface)) & GDK_TOPLEVEL_STATE_MINIMIZED))
    return false;
  return true;
}

SeenWatch::SeenWatch(GtkWidget* widget, std::function<void()> changed) : widget_(widget), changed_(std::move(changed)) {
  settings_ = gtk_widget_get_settings(widget);
  settingsHandler_ = g_signal_connect_swapped(settings_, "notify::gtk-enable-animations",
                                              callback([](SeenWatch* self) { self->changed_(); }), this);
  mapHandler_ = g_signal_connect(widget, "map", G_CALLBACK(&SeenWatch::onMap), this);
  unmapHandler_ = g_signal_connect_swapped(widget, "unmap", callback([](SeenWatch* self) {
                                             self->unwatchSurface();
                                             self->changed_();
                                           }),
                                           this);
  if (gtk_widget_get_mapped(widget)) watchSurface();
}

SeenWatch::~SeenWatch() {
  unwatchSurface();
  g_signal_handler_disconnect(settings_, settingsHandler_);
  g_signal_handler_disconnect(widget_, mapHandler_);
  g_signal_handler_disconnect(widget_, unmapHandler_);
}

void SeenWatch::onMap(GtkWidget*, SeenWatch* self) {
  self->watchSurface();
  self->changed_();
}

void SeenWatch::watchSurface() {
  GtkNative* native = gtk_widget_get_native(widget_);
  GdkSurface* surface = native ? gtk_native_get_surface(native) : nullptr;
  if (surface == surface_) return;
  unwatchSurface();
  if (!surface) return;
  surface_ = GDK_SURFACE(g_object_ref(surface));
  surfaceHandler_ = g_signal_connect_swapped(surface, "notify::state",
                                             callback([](SeenWatch* self) { self->changed_(); }), this);
}

void SeenWatch::unwatchSurface() {
  if (!surface_) return;
  g_signal_handler_disconnect(surface_, surfaceHandler_);
  g_object_unref(surface_);
  surface_ = nullptr;
}

}  // namespace kavro::window
