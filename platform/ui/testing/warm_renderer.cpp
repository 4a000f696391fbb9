// gtk_renderer_warmup: run once before the tests of windows (a CTest fixture). GTK's GL renderer
// builds its shaders as a kind of drawing first appears; on Mesa's software driver each build
// holds the main thread for a large part of a second, and the driver keeps what it built in the
// user's shader cache for the next process. On a machine that has never run GTK (a cache still
// empty) the first dialog or menu of a test therefore stalled its main loop for most of a second,
// which the tests' main-loop watchdog rightly counts against the test. Drawing the kinds the tests
// show (a window, a message dialog with its buttons, a popover menu, an entry) once here fills the
// cache before they start. It always ends successfully: without a display there is nothing to warm.

#include <gtk/gtk.h>

#include <cstdio>

#include "platform/ui/testing/xvfb.h"

namespace {

bool spinUntil(bool (*done)(gpointer), gpointer data) {
  const gint64 end = g_get_monotonic_time() + 20 * G_USEC_PER_SEC;
  while (!done(data)) {
    if (g_get_monotonic_time() > end) return false;
    if (!g_main_context_iteration(nullptr, FALSE)) g_usleep(1000);
  }
  return true;
}

bool mapped(gpointer widget) { return gtk_widget_get_mapped(GTK_WIDGET(widget)); }

// Waits for three frames of the widget's surface: the first ones after it maps are painted by then.
void waitForFrames(GtkWidget* widget) {
  int ticks = 0;
  gtk_widget_add_tick_callback(
      widget,
      [](GtkWidget*, GdkFrameClock*, gpointer data) -> gboolean {
        ++*static_cast<int*>(data);
        return G_SOURCE_CONTINUE;
      },
      &ticks, nullptr);
  spinUntil([](gpointer data) { return *static_cast<int*>(data) >= 3; }, &ticks);
}

}  // namespace

// What GTK and fontconfig hold at exit is theirs to keep, and no leak of a program that only warms
// a cache: the leak checker would fail the fixture, and with it every test.
extern "C" int __lsan_is_turned_off() { return 1; }

int main() {
  platform::ui::testing::XvfbDisplay display;
  if (!display.start()) {
    std::fprintf(stderr, "gtk_renderer_warmup: no display (%s); nothing to warm\n", display.failure().c_str());
    return 0;
  }
  if (!gtk_init_check()) {
    std::fprintf(stderr, "gtk_renderer_warmup: GTK could not open the display; nothing to warm\n");
    return 0;
  }

  GtkWidget* window = gtk_window_new();
  GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 6);
  gtk_box_append(GTK_BOX(box), gtk_label_new("Label"));
  gtk_box_append(GTK_BOX(box), gtk_entry_new());
  GtkWidget* button = gtk_button_new_with_label("Button");
  gtk_box_append(GTK_BOX(box), button);
  gtk_window_set_child(GTK_WINDOW(window), box);
  gtk_window_set_default_size(GTK_WINDOW(window), 400, 300);
  gtk_window_present(GTK_WINDOW(window));
  if (spinUntil(mapped, window)) waitForFrames(window);

  GMenu* menu = g_menu_new();
  g_menu_append(menu, "Item", "win.none");
  g_menu_append(menu, "Another item", "win.none");
  GtkWidget* popover = gtk_popover_menu_new_from_model(G_MENU_MODEL(menu));
  gtk_widget_set_parent(popover, button);
  gtk_popover_popup(GTK_POPOVER(popover));
  if (spinUntil(mapped, popover)) waitForFrames(popover);
  gtk_popover_popdown(GTK_POPOVER(popover));
  gtk_widget_unparent(popover);
  g_object_unref(menu);

  GtkWidget* dialog = gtk_message_dialog_new(GTK_WINDOW(window), GTK_DIALOG_MODAL, GTK_MESSAGE_WARNING, GTK_BUTTONS_OK,
                                             "A heading");
  gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(dialog), "A detail of the message, long enough to wrap.");
  gtk_window_present(GTK_WINDOW(dialog));
  if (spinUntil(mapped, dialog)) waitForFrames(dialog);
  gtk_window_destroy(GTK_WINDOW(dialog));
  gtk_window_destroy(GTK_WINDOW(window));
  return 0;
}
