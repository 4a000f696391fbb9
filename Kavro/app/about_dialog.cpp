#include "Kavro/app/about_dialog.h"

#include <initializer_list>

namespace kavro {

const char* const kAboutCredits =
    "Kavro is a native terminal for Linux whose sessions outlive it.\n"
    "Powered by Corvath. See Help \u2192 Acknowledgements for third-party notices.";

namespace {

// The toolkit gives the first selectable label the focus, and with it all of its text selected.
void deselectLabels(GtkWidget* widget) {
  if (GTK_IS_LABEL(widget) && gtk_label_get_selectable(GTK_LABEL(widget))) gtk_label_select_region(GTK_LABEL(widget), 0, 0);
  for (GtkWidget* child = gtk_widget_get_first_child(widget); child; child = gtk_widget_get_next_sibling(child))
    deselectLabels(child);
}

}  // namespace

GtkWidget* aboutDialog(GtkWindow* parent) {
  GtkWidget* about = gtk_about_dialog_new();
  gtk_about_dialog_set_program_name(GTK_ABOUT_DIALOG(about), "Kavro");
  gtk_about_dialog_set_version(GTK_ABOUT_DIALOG(about), KAVRO_APP_VERSION);
  gtk_about_dialog_set_comments(GTK_ABOUT_DIALOG(about), kAboutCredits);
  // The application's own icon when the theme has it, else the desktop's terminal icon: never the
  // empty square of a missing one.
  GtkIconTheme* theme = gtk_icon_theme_get_for_display(gtk_widget_get_display(about));
  for (const char* icon : {"dev.kavro.Kavro", "utilities-terminal"}) {
    if (!gtk_icon_theme_has_icon(theme, icon)) continue;
    gtk_about_dialog_set_logo_icon_name(GTK_ABOUT_DIALOG(about), icon);
    break;
  }
  if (parent) {
    gtk_window_set_transient_for(GTK_WINDOW(about), parent);
    gtk_window_set_destroy_with_parent(GTK_WINDOW(about), TRUE);
  }
  // Named in the window manager's title bar, as the item that opened it.
  gtk_window_set_title(GTK_WINDOW(about), "About Kavro");
  g_signal_connect(about, "map", G_CALLBACK(+[](GtkWidget* w, gpointer) {
                     g_idle_add_full(G_PRIORITY_DEFAULT, +[](gpointer data) -> gboolean {
                       deselectLabels(GTK_WIDGET(data));
                       // A focused label shows a caret as if its text could be typed into.
                       GtkWidget* focus = gtk_root_get_focus(GTK_ROOT(data));
                       if (focus && GTK_IS_LABEL(focus)) gtk_root_set_focus(GTK_ROOT(data), nullptr);
                       return G_SOURCE_REMOVE;
                     }, g_object_ref(w), g_object_unref);
                   }),
                   nullptr);
  return about;
}

}  // namespace kavro
