/*
 * Decides whether a widget's animation could be seen at this moment, and calls back when an input
 * to that decision may have changed. The check keeps no state and the callback carries no verdict,
 * so whoever is called back has to ask again. The window's surface is followed from map to unmap,
 * because its state is one of those inputs.
 */
#include "Kavro/window/tabs/seen.h"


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
  connections_.connect(gtk_widget_get_settings(widget), "notify::gtk-enable-animations",
                       [this](GtkSettings*, GParamSpec*) { changed_(); });
  connections_.connect(widget, "map", [this](GtkWidget*) {
    watchSurface();
    changed_();
  });
  connections_.connect(widget, "unmap", [this](GtkWidget*) {
    unwatchSurface();
    changed_();
  });
  // A widget that is already mapped sends no map signal now, so its surface is taken up here,
  // without calling back.
  if (gtk_widget_get_mapped(widget)) watchSurface();
}

SeenWatch::~SeenWatch() {
  unwatchSurface();
}

void SeenWatch::watchSurface() {
  GtkNative* native = gtk_widget_get_native(widget_);
  GdkSurface* surface = native ? gtk_native_get_surface(native) : nullptr;
  if (surface == surface_) return;
  unwatchSurface();
  if (!surface) return;
  // The reference held here keeps the surface valid until its handler has been disconnected, even
  // if the window lets go of it first.
  surface_ = GDK_SURFACE(g_object_ref(surface));
  surfaceHandler_ = connections_.connect(surface, "notify::state", [this](GdkSurface*, GParamSpec*) { changed_(); });
}

void SeenWatch::unwatchSurface() {
  if (!surface_) return;
  connections_.disconnect(surfaceHandler_);
  g_object_unref(surface_);
  surface_ = nullptr;
}

}  // namespace kavro::window
