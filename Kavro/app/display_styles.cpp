#include "Kavro/app/display_styles.h"

namespace kavro {

const char* flatPopoverCss() {
  return "popover > contents, popover.menu > contents { box-shadow: none; border-radius: 0; margin: 0; }"
         "popover > arrow { box-shadow: none; }";
}

void installDisplayStyles(GdkDisplay* display) {
  if (!display || g_object_get_data(G_OBJECT(display), "kavro-display-styles")) return;
  g_object_set_data(G_OBJECT(display), "kavro-display-styles", GINT_TO_POINTER(1));
  if (gdk_display_is_composited(display)) return;
  GtkCssProvider* css = gtk_css_provider_new();
  gtk_css_provider_load_from_data(css, flatPopoverCss(), -1);
  gtk_style_context_add_provider_for_display(display, GTK_STYLE_PROVIDER(css), GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  g_object_unref(css);
}

}  // namespace kavro
