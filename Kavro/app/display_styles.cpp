#include "Kavro/app/display_styles.h"

namespace kavro {

const char* flatPopoverCss() {
  // A submenu's own padding lies outside what it paints: a band along its bottom edge.
  return "popover > contents, popover.menu > contents { box-shadow: none; border-radius: 0; margin: 0; }"
         "popover > arrow { box-shadow: none; }"
         "popover.menu { padding: 0; margin: 0; }";
}

const char* menuCss() {
  // A menu's items scroll when the screen is too short for them; the scroll bar's slider keeps
  // the theme's minimum length, which made a menu of one item as tall as the slider, blank below
  // the item. A menu no taller than its items still scrolls.
  return "popover.menu scrollbar slider { min-height: 0; min-width: 0; }";
}

void installDisplayStyles(GdkDisplay* display) {
  if (!display || g_object_get_data(G_OBJECT(display), "kavro-display-styles")) return;
  g_object_set_data(G_OBJECT(display), "kavro-display-styles", GINT_TO_POINTER(1));
  GtkCssProvider* menus = gtk_css_provider_new();
  gtk_css_provider_load_from_data(menus, menuCss(), -1);
  gtk_style_context_add_provider_for_display(display, GTK_STYLE_PROVIDER(menus), GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  g_object_unref(menus);
  if (gdk_display_is_composited(display)) return;
  GtkCssProvider* css = gtk_css_provider_new();
  gtk_css_provider_load_from_data(css, flatPopoverCss(), -1);
  gtk_style_context_add_provider_for_display(display, GTK_STYLE_PROVIDER(css), GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  g_object_unref(css);
}

}  // namespace kavro
