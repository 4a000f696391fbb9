/*
 * Sets up one GTK display for the whole test binary and gives tests ways to run its main loop. The
 * spin, the drain and the clipboard reader all iterate that loop, so callbacks of the code under
 * test run inside these calls.
 */
#include "TerminalKit/testing/display.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <glib-unix.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/ui/gl_frames.h"
#include "platform/ui/testing/gtk_test_display.h"
#include "platform/ui/testing/main_loop_watchdog.h"

namespace terminalkit::testing {

namespace {

using platform::ui::testing::GtkTestDisplay;

class Display : public GtkTestDisplay {
 public:
  void SetUp() override {
    GtkTestDisplay::SetUp();
    // Without a display there are no settings or renderer to touch; the tests then skip by
    // displayReady().
    if (!ready) return;
    g_object_set(gtk_settings_get_default(), "gtk-enable-animations", FALSE, nullptr);
    // GTK's GL renderer compiles its programs with the display's first window, once a process:
    // done here, that is no test's wait. Then every test has the main loop's watchdog over it.
    platform::ui::prepareWindowRenderer(gdk_display_get_default());
    platform::ui::testing::MainLoopWatchdog::install();
  }
};

// Registered during static initialisation, before the tests run; gtest owns the object and deletes
// it.
[[maybe_unused]] ::testing::Environment* const kDisplay = ::testing::AddGlobalTestEnvironment(new Display);

}  // namespace

bool displayReady() { return GtkTestDisplay::ready; }
const char* displayMissing() { return GtkTestDisplay::missing.c_str(); }

bool spinUntil(const std::function<bool()>& done) { return platform::ui::testing::spinUntil(done); }

void drainMainLoop() {
  // FALSE never blocks: the loop ends at the first pass that finds nothing ready.
  while (g_main_context_iteration(nullptr, FALSE)) {
  }
}

std::optional<std::string> otherProgramReads(const std::string& selection, const std::string& target) {
  const char* argv[] = {"xclip", "-o", "-selection", selection.c_str(), "-t", target.c_str(), nullptr};
  GPid pid = 0;
  int out = -1;
  // Leaves the child to the waitpid below, which needs its exit status.
  const auto flags = static_cast<GSpawnFlags>(G_SPAWN_SEARCH_PATH | G_SPAWN_DO_NOT_REAP_CHILD);
  if (!g_spawn_async_with_pipes(nullptr, const_cast<gchar**>(argv), nullptr, flags, nullptr, nullptr, &pid, nullptr,
                                &out, nullptr, nullptr))
    return std::nullopt;
  // A blocking read would stop the main loop, which has to serve the selection to xclip.
  g_unix_set_fd_nonblocking(out, TRUE, nullptr);
  std::string read;
  bool ended = false;
  int status = -1;
  auto drain = [&] {
    char buf[65536];
    for (ssize_t n; (n = ::read(out, buf, sizeof buf)) > 0;) read.append(buf, static_cast<size_t>(n));
  };
  const bool done = spinUntil([&] {
    // Emptied on every pass, since a full pipe would keep the child from ever exiting.
    drain();
    if (!ended && waitpid(pid, &status, WNOHANG) == pid) ended = true;
    return ended;
  });
  if (!done) {
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
  }
  // Takes what was written between the last drain and the exit.
  drain();
  close(out);
  g_spawn_close_pid(pid);
  if (!done || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
  return read;
}

}  // namespace terminalkit::testing
