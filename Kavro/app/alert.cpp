/*
 * Logs the text, then builds one of two windows: a message dialog over the application's active
 * window, or a plain window with its own OK button when there is none. Either way the callback
 * lives on the heap, owned by one signal connection, and runs after the answered window is
 * destroyed. showAlert does not wait: the answer arrives later through the main loop.
 */
#include "Kavro/app/alert.h"

#include <gtk/gtk.h>

#include "platform/ui/message_dialog_layout.h"

namespace kavro {

namespace {

// An alert with no window to belong to (the helper is missing before any window exists) is a plain
// window: the toolkit's dialogs complain when they are shown without a parent.
GtkWidget* standaloneAlert(const std::string& message, const std::string& informative, GtkWidget** ok) {
  // The caller gets the button back through `ok` and connects it; a click does nothing until then.
  GtkWidget* alert = gtk_window_new();
  gtk_window_set_resizable(GTK_WINDOW(alert), FALSE);
  GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 12);
  for (auto set : {gtk_widget_set_margin_top, gtk_widget_set_margin_bottom, gtk_widget_set_margin_start,
                   gtk_widget_set_margin_end})
    set(box, 24);
  GtkWidget* heading = gtk_label_new(message.c_str());
  gtk_widget_add_css_class(heading, "title-3");
  gtk_label_set_wrap(GTK_LABEL(heading), TRUE);
  platform::ui::breakLongWordsAsWritten(heading);
  gtk_label_set_max_width_chars(GTK_LABEL(heading), 50);
  gtk_box_append(GTK_BOX(box), heading);
  // With no informative text the label is left out, so the box has no empty row above the button.
  if (!informative.empty()) {
    GtkWidget* body = gtk_label_new(informative.c_str());
    gtk_label_set_wrap(GTK_LABEL(body), TRUE);
    platform::ui::breakLongWordsAsWritten(body);
    gtk_label_set_max_width_chars(GTK_LABEL(body), 50);
    gtk_box_append(GTK_BOX(box), body);
  }
  *ok = gtk_button_new_with_label("OK");
  gtk_widget_set_halign(*ok, GTK_ALIGN_END);
  gtk_widget_add_css_class(*ok, "suggested-action");
  gtk_box_append(GTK_BOX(box), *ok);
  gtk_window_set_child(GTK_WINDOW(alert), box);
  gtk_window_set_default_widget(GTK_WINDOW(alert), *ok);
  return alert;
}

// A text may hold a word longer than a line (a path, a value quoted from a file): it is broken
// between characters rather than widening the alert past the screen.
void breakLongWords(GtkWidget* area) {
  for (GtkWidget* child = gtk_widget_get_first_child(area); child; child = gtk_widget_get_next_sibling(child))
    if (GTK_IS_LABEL(child)) platform::ui::breakLongWordsAsWritten(child);
}

}  // namespace

// If the alert is destroyed unanswered, `dismissed` is freed without being run.
void showAlert(const std::string& message, const std::string& informative, std::function<void()> dismissed) {
  // The separator depends on the second text: "A." with "B." prints "Kavro: A. B.", and "A." alone
  // ends without a trailing space.
  g_printerr("Kavro: %s%s%s\n", message.c_str(), informative.empty() ? "" : " ", informative.c_str());
  GApplication* running = g_application_get_default();
  GtkApplication* app = running && GTK_IS_APPLICATION(running) ? GTK_APPLICATION(running) : nullptr;
  GtkWindow* parent = app ? gtk_application_get_active_window(app) : nullptr;
  auto* done = new std::function<void()>(std::move(dismissed));
  auto destroyDone = [](gpointer data, GClosure*) { delete static_cast<std::function<void()>*>(data); };
  GtkWidget* alert = nullptr;
  if (parent) {
    // The texts go through "%s" so that a percent sign in a path or message is shown rather than
    // read as a format.
    alert = gtk_message_dialog_new(parent, GTK_DIALOG_MODAL, GTK_MESSAGE_WARNING, GTK_BUTTONS_OK, "%s", message.c_str());
    if (!informative.empty())
      gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(alert), "%s", informative.c_str());
    platform::ui::keepMessageDialogClearOfFrame(alert);
    breakLongWords(gtk_message_dialog_get_message_area(GTK_MESSAGE_DIALOG(alert)));
    // The response id is ignored: closing the dialog counts as an answer just as OK does.
    g_signal_connect_data(alert, "response", G_CALLBACK(+[](GtkDialog* dialog, int, gpointer data) {
                            auto* done = static_cast<std::function<void()>*>(data);
                            // Taken out first, because destroying the window drops this handler,
                            // which owns `done`. The callback then runs with the alert already
                            // gone.
                            std::function<void()> then = std::move(*done);
                            *done = {};
                            gtk_window_destroy(GTK_WINDOW(dialog));
                            if (then) then();
                          }),
                          done, destroyDone, GConnectFlags(0));
  } else {
    GtkWidget* ok = nullptr;
    alert = standaloneAlert(message, informative, &ok);
    gtk_window_set_modal(GTK_WINDOW(alert), TRUE);
    // The handler's data pointer is taken by `done`, so the button itself carries the window to
    // destroy.
    g_object_set_data(G_OBJECT(ok), "kavro-alert", alert);
    g_signal_connect_data(ok, "clicked", G_CALLBACK(+[](GtkButton* button, gpointer data) {
                            auto* done = static_cast<std::function<void()>*>(data);
                            std::function<void()> then = std::move(*done);
                            *done = {};
                            gtk_window_destroy(GTK_WINDOW(g_object_get_data(G_OBJECT(button), "kavro-alert")));
                            if (then) then();
                          }),
                          done, destroyDone, GConnectFlags(0));
    // Closing it is answering it.
    g_signal_connect(alert, "close-request", G_CALLBACK(+[](GtkWindow*, gpointer ok) -> gboolean {
                       // Going through the button leaves the destroying and the callback to the
                       // click handler; TRUE stops the toolkit from destroying the window itself.
                       gtk_widget_activate(GTK_WIDGET(ok));
                       return TRUE;
                     }),
                     ok);
  }
  // Held by the application, so that an alert shown before any window keeps the process running.
  if (app) gtk_window_set_application(GTK_WINDOW(alert), app);
  gtk_window_set_title(GTK_WINDOW(alert), "Kavro");
  gtk_window_present(GTK_WINDOW(alert));
}

}  // namespace kavro
