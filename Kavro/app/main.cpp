// Kavro: for now one window with one terminal running the user's login shell.
#include <gtk/gtk.h>
#include <pwd.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "Kavro/support/bundle.h"
#include "TerminalKit/terminal_engine.h"

namespace {

std::unique_ptr<terminalkit::TerminalSurface> g_surface;

std::string loginShell() {
  if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_shell && pw->pw_shell[0] == '/') return pw->pw_shell;
  return "/bin/sh";
}

void activate(GtkApplication* app, gpointer) {
  if (g_surface) {
    if (GtkWindow* w = gtk_application_get_active_window(app)) gtk_window_present(w);
    return;
  }
  g_surface = terminalkit::TerminalEngine::makeSurface(terminalkit::TerminalConfiguration{});
  if (!g_surface) {
    g_printerr("Kavro: the terminal core did not start\n");
    g_application_quit(G_APPLICATION(app));
    return;
  }
  GtkWidget* window = gtk_application_window_new(app);
  gtk_window_set_title(GTK_WINDOW(window), "Kavro");
  gtk_window_set_default_size(GTK_WINDOW(window), 900, 600);
  gtk_window_set_child(GTK_WINDOW(window), g_surface->view());
  g_surface->setOnTitle([window](const std::string& title) { gtk_window_set_title(GTK_WINDOW(window), title.c_str()); });
  g_surface->setOnExit([window](std::optional<int32_t>) { gtk_window_destroy(GTK_WINDOW(window)); });
  gtk_window_present(GTK_WINDOW(window));
  gtk_widget_grab_focus(g_surface->view());
  // Started on the shell's login flag: a login shell reads the user's profile, as a terminal
  // window's shell does.
  g_surface->start({loginShell(), "-l"}, {});
}

}  // namespace

int main(int argc, char** argv) {
  GtkApplication* app = gtk_application_new(kavro::kBundleIdentifier, G_APPLICATION_NON_UNIQUE);
  g_signal_connect(app, "activate", G_CALLBACK(activate), nullptr);
  const int status = g_application_run(G_APPLICATION(app), argc, argv);
  g_surface.reset();
  g_object_unref(app);
  return status;
}
