#include "TerminalKit/testing/display.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include "platform/ui/gl_frames.h"
#include "platform/ui/testing/main_loop_watchdog.h"
#include "platform/ui/testing/xvfb.h"

namespace terminalkit::testing {

namespace {

bool g_ready = false;
std::string g_missing;

class Display : public ::testing::Environment {
 public:
  void SetUp() override {
    if (!xvfb_.start()) {
      g_missing = xvfb_.failure();
      return;
    }
    g_ready = gtk_init_check();
    if (!g_ready) g_missing = "GTK (it could not open the Xvfb display)";
    if (!g_ready) return;
    g_object_set(gtk_settings_get_default(), "gtk-enable-animations", FALSE, nullptr);
    // GTK's GL renderer compiles its programs with the display's first window, once a process:
    // done here, that is no test's wait. Then every test has the main loop's watchdog over it.
    platform::ui::prepareWindowRenderer(gdk_display_get_default());
    platform::ui::testing::MainLoopWatchdog::install();
  }

 private:
  platform::ui::testing::XvfbDisplay xvfb_;
};

[[maybe_unused]] ::testing::Environment* const kDisplay = ::testing::AddGlobalTestEnvironment(new Display);

}  // namespace

bool displayReady() { return g_ready; }
const char* displayMissing() { return g_missing.c_str(); }

bool spinUntil(const std::function<bool()>& done) {
  const gint64 end = g_get_monotonic_time() + 30 * G_USEC_PER_SEC;
  while (!done()) {
    if (g_get_monotonic_time() > end) return false;
    if (!g_main_context_iteration(nullptr, FALSE)) g_usleep(1000);
  }
  return true;
}

void drainMainLoop() {
  while (g_main_context_iteration(nullptr, FALSE)) {
  }
}

}  // namespace terminalkit::testing
