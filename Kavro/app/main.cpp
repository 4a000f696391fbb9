// Kavro: the terminal application.
#include <glib.h>
#include <gtk/gtk.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "Kavro/app/kavro_application.h"
#include "platform/ui/window_visual.h"
#include "Kavro/support/session_log.h"
#include "Kavro/support/user_defaults.h"
#include "Kavro/support/step_trace.h"

namespace {

// The file that marks the resources folder: the terminal description that every pane's terminal
// names. The core takes the first share/kavro holding it in the program's folder or above it.
constexpr const char* kResourcesProbe = "share/kavro/terminfo/x/xterm-corvath";

// Says which file was looked for and where when the resources are missing (an installed tree
// whose share/ was removed, a program copied out of its tree): the terminals then start without
// Kavro's terminal description and shell integration, which nothing else would tell.
void reportMissingResources() {
  const char* given = std::getenv("CORVATH_RESOURCES_DIR");
  if (given && *given) return;
  gchar* exe = g_file_read_link("/proc/self/exe", nullptr);
  if (!exe) return;
  gchar* bin = g_path_get_dirname(exe);
  gchar* top = g_path_get_dirname(bin);
  const std::string first = std::string(top) + "/" + kResourcesProbe;
  bool found = false;
  for (std::string dir = bin;;) {
    if (g_file_test((dir + "/" + kResourcesProbe).c_str(), G_FILE_TEST_EXISTS)) {
      found = true;
      break;
    }
    gchar* parent = g_path_get_dirname(dir.c_str());
    const std::string up = parent;
    g_free(parent);
    if (up == dir) break;
    dir = up;
  }
  if (!found) {
    const std::string line = "Kavro cannot find its resources: " + first + " is missing (looked for " + kResourcesProbe +
                             " in " + bin + " and every folder above it). Terminals start without Kavro's terminal "
                             "description and shell integration.";
    std::fprintf(stderr, "%s\n", line.c_str());
    kavro::sessionLog(line);
  }
  g_free(top);
  g_free(bin);
  g_free(exe);
}

}  // namespace

int main(int argc, char** argv) {
  kavro::traceStep("main");
  // Whether the display has a compositing manager, asked beside the rest of the start: GTK's
  // start takes the answer (platform/ui/window_visual.h).
  platform::ui::probeWindowCompositing();
  // The window's class (WM_CLASS) is the application's desktop identifier, which names its
  // desktop entry (whose StartupWMClass says so too) and its icon, whatever name the program was
  // started by.
  g_set_prgname("dev.kavro.Kavro");
  gtk_window_set_default_icon_name("dev.kavro.Kavro");
  reportMissingResources();
  kavro::KavroApplication application;
  const int status = application.run(argc, argv);
  kavro::traceStep("run-returned");
  // Everything the user's work needs was done while the application ended: the workspace saved,
  // the helper's sessions ended or kept, every terminal's client hung up. The terminals' threads
  // and memory, the toolkit's state and the lock go with the process, all at once, as they would
  // with any other end of it; tearing them down one by one would only make the quit wait. A
  // setting changed as the application ended is written first, for a second at most (a hung disk
  // must not keep the window up): settings are written on a thread that ends with the process.
  (void)kavro::KeyFileDefaults::standard().finishSavesWithin(std::chrono::seconds(1));
  std::fflush(nullptr);
  _exit(status);
}
