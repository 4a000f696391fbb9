#include "Kavro/window/tabs/tab_styles.h"

#include <gtk/gtk.h>

namespace kavro::window {

void ensureTabStyles() {
  static GdkDisplay* styled = nullptr;
  GdkDisplay* display = gdk_display_get_default();
  if (!display || display == styled) return;
  styled = display;
  // Buttons of tabs are drawn at their own small sizes, without the theme's padding and minimum.
  static const char* kCss =
      ".kavro-tab-title-text { font-size: 13px; font-weight: 500; }\n"
      // The rename field shows itself as a field, so typing is seen to replace the selected title.
      "text.kavro-tab-title-text { min-height: 0; padding: 0 3px; margin: 0; background: none;"
      " border: 1px solid alpha(currentColor, 0.45); border-radius: 4px; }\n"
      // A bare text field (no entry around it) gets no selection colour from the theme.
      "text.kavro-tab-title-text selection { background-color: alpha(@theme_selected_bg_color, 0.35); }\n"
      "button.kavro-tab-close, button.kavro-tab-overflow { min-width: 0; min-height: 0; padding: 0; margin: 0;"
      " border-radius: 10px; }\n"
      ".kavro-secondary { opacity: 0.55; }\n"
      ".kavro-overflow-item { padding: 4px 10px; }\n";
  GtkCssProvider* provider = gtk_css_provider_new();
  gtk_css_provider_load_from_data(provider, kCss, -1);
  gtk_style_context_add_provider_for_display(display, GTK_STYLE_PROVIDER(provider),
                                             GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  g_object_unref(provider);
}

}  // namespace kavro::window
