#include "Kavro/app/alert.h"

#include <gtk/gtk.h>

namespace kavro {

void showAlert(const std::string& message, const std::string& informative, std::function<void()> dismissed) {
  g_printerr("Kavro: %s%s%s\n", message.c_str(), informative.empty() ? "" : " ", informative.c_str());
  GApplication* running = g_application_get_default();
  GtkApplication* app = running && GTK_IS_APPLICATION(running) ? GTK_APPLICATION(running) : nullptr;
  GtkWidget* alert = gtk_message_dialog_new(app ? gtk_application_get_active_window(app) : nullptr, GTK_DIALOG_MODAL,
                                            GTK_MESSAGE_WARNING, GTK_BUTTONS_OK, "%s", message.c_str());
  if (!informative.empty())
    gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(alert), "%s", informative.c_str());
  // Held by the application, so that an alert shown before any window keeps the process running.
  if (app) gtk_window_set_application(GTK_WINDOW(alert), app);
  gtk_window_set_title(GTK_WINDOW(alert), "Kavro");
  auto* done = new std::function<void()>(std::move(dismissed));
  g_signal_connect_data(alert, "response", G_CALLBACK(+[](GtkDialog* dialog, int, gpointer data) {
                          auto* done = static_cast<std::function<void()>*>(data);
                          std::function<void()> then = std::move(*done);
                          *done = {};
                          gtk_window_destroy(GTK_WINDOW(dialog));
                          if (then) then();
                        }),
                        done, [](gpointer data, GClosure*) { delete static_cast<std::function<void()>*>(data); },
                        GConnectFlags(0));
  gtk_window_present(GTK_WINDOW(alert));
}

}  // namespace kavro
