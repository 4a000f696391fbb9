#pragma once
// Test helpers for the window's views: a private Xvfb display with GTK opened on it, the main loop
// run until a state holds (with a generous bound), and keys typed through the X server.

#include <gtk/gtk.h>
#include <unistd.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "platform/ui/gl_frames.h"
#include "platform/ui/testing/main_loop_watchdog.h"
#include "platform/ui/testing/xvfb.h"
#include "platform/testing/needs.h"

namespace kavro::window::testing {

// Opens GTK on a private display with animations off, once for the whole test binary:
// `AddGlobalTestEnvironment(new TestDisplay)`, and sets the main loop's watchdog over every test
// (platform/ui/testing/main_loop_watchdog.h). Tests skip when `ready` is false.
class TestDisplay : public ::testing::Environment {
 public:
  void SetUp() override {
    if (!xvfb_.start()) {
      missing = xvfb_.failure();
      return;
    }
    // GTK starts as the application starts it: on a machine whose GL is software only, its windows
    // compose with the cairo renderer, as Kavro's do there.
    platform::ui::prepareGdkStart();
    ready = gtk_init_check();
    platform::ui::gdkStarted();
    if (ready) g_object_set(gtk_settings_get_default(), "gtk-enable-animations", FALSE, nullptr);
    else missing = "GTK (it could not open the Xvfb display)";
    if (!ready) return;
    // GTK's GL renderer compiles its programs as the display's first window is realized, once a
    // process: done here, that is no test's wait.
    platform::ui::prepareWindowRenderer(gdk_display_get_default());
    platform::ui::testing::MainLoopWatchdog::install();
  }
  static inline bool ready = false;
  // What is missing when `ready` is false.
  static inline std::string missing;

 private:
  platform::ui::testing::XvfbDisplay xvfb_;
};

// Runs the main loop until `done` holds, for at most 30 seconds.
inline bool spinUntil(const std::function<bool()>& done) {
  gint64 end = g_get_monotonic_time() + 30 * G_USEC_PER_SEC;
  while (!done()) {
    if (g_get_monotonic_time() > end) return false;
    if (!g_main_context_iteration(nullptr, FALSE)) g_usleep(1000);
  }
  return true;
}

// Where the calling test runs: `here` in the process of its own that inChildProcessWith starts.
enum class Child { here, passed, skipped };

// Runs the calling test again in a process of its own with `env` added, and checks that it passed
// there, or only skipped when `maySkip`.
inline Child inChildProcessWith(std::initializer_list<std::pair<const char*, const char*>> env, bool maySkip = false) {
  constexpr const char* kChild = "KAVRO_WINDOW_TEST_CHILD";
  if (g_getenv(kChild)) return Child::here;
  char self[4096];
  const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  EXPECT_GT(n, 0);
  if (n <= 0) return Child::passed;
  self[n] = '\0';
  std::string filter = std::string("--gtest_filter=") + ::testing::UnitTest::GetInstance()->current_test_suite()->name() +
                       "." + ::testing::UnitTest::GetInstance()->current_test_info()->name();
  char* argv[] = {self, filter.data(), nullptr};
  char** environment = g_get_environ();
  environment = g_environ_setenv(environment, kChild, "1", TRUE);
  for (const auto& [name, value] : env) environment = g_environ_setenv(environment, name, value, TRUE);
  // Run beside the main loop, which the watchdog expects to come round meanwhile.
  GSubprocessLauncher* launcher =
      g_subprocess_launcher_new(GSubprocessFlags(G_SUBPROCESS_FLAGS_STDOUT_PIPE | G_SUBPROCESS_FLAGS_STDERR_SILENCE));
  g_subprocess_launcher_set_environ(launcher, environment);
  g_strfreev(environment);
  GError* error = nullptr;
  GSubprocess* child = g_subprocess_launcher_spawnv(launcher, argv, &error);
  g_object_unref(launcher);
  EXPECT_TRUE(child) << (error ? error->message : "");
  g_clear_error(&error);
  if (!child) return Child::passed;
  struct Finished {
    bool done = false;
    std::string out;
  } finished;
  g_subprocess_communicate_utf8_async(
      child, nullptr, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        auto* f = static_cast<Finished*>(data);
        gchar* out = nullptr;
        g_subprocess_communicate_utf8_finish(G_SUBPROCESS(source), result, &out, nullptr, nullptr);
        f->out = out ? out : "";
        g_free(out);
        f->done = true;
      },
      &finished);
  // A child test has the whole test's bound of its own.
  const gint64 end = g_get_monotonic_time() + 300 * G_USEC_PER_SEC;
  while (!finished.done && g_get_monotonic_time() < end) g_main_context_iteration(nullptr, TRUE);
  if (!finished.done) {
    g_subprocess_force_exit(child);
    while (!finished.done) g_main_context_iteration(nullptr, TRUE);
  }
  const std::string output = finished.out;
  EXPECT_TRUE(g_subprocess_get_if_exited(child) && g_subprocess_get_exit_status(child) == 0) << output;
  g_object_unref(child);
  EXPECT_NE(output.find("[  PASSED  ] 1 test."), std::string::npos) << output;
  const bool skipped = output.find("SKIPPED") != std::string::npos;
  EXPECT_TRUE(maySkip || !skipped) << output;
  return skipped ? Child::skipped : Child::passed;
}

inline bool hasXdotool() { return platform::testing::onPath("xdotool"); }

// Runs xdotool with `args` beside the main loop, which must take the events it makes; false when
// it fails or takes over 30 seconds.
inline bool xdotool(const std::vector<std::string>& args) {
  std::vector<const char*> argv = {"xdotool"};
  for (const std::string& a : args) argv.push_back(a.c_str());
  argv.push_back(nullptr);
  GSubprocess* run = g_subprocess_newv(argv.data(), G_SUBPROCESS_FLAGS_NONE, nullptr);
  if (!run) return false;
  bool done = false;
  g_subprocess_wait_async(
      run, nullptr,
      [](GObject* p, GAsyncResult* result, gpointer done) {
        g_subprocess_wait_finish(G_SUBPROCESS(p), result, nullptr);
        *static_cast<bool*>(done) = true;
      },
      &done);
  bool finished = spinUntil([&] { return done; });
  if (!finished) {
    g_subprocess_force_exit(run);
    spinUntil([&] { return done; });
  }
  bool ok = finished && g_subprocess_get_successful(run);
  g_object_unref(run);
  return ok;
}

// Gives the window titled `title` the input focus and then types `keys` (xdotool key names)
// through the X server, as a keyboard would. False when xdotool fails or takes over 30 seconds.
inline bool typeKeys(const std::string& title, const std::vector<std::string>& keys = {}) {
  std::vector<std::string> args = {"search", "--sync", "--name", "^" + title + "$", "windowfocus", "--sync"};
  if (!keys.empty()) args.push_back("key");
  args.insert(args.end(), keys.begin(), keys.end());
  return xdotool(args);
}

}  // namespace kavro::window::testing
