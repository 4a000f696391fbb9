// The main loop's watchdog of the window tests, seen from outside: a test run in a process of its
// own fails when it holds the main thread past the limit and passes when it waits as long with
// the loop running.
#include <gio/gio.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "Kavro/window/window_test_util.h"
#include "platform/testing/needs.h"

namespace kavro::window {
namespace {

constexpr const char* kHow = "KAVRO_WATCHDOG_CHILD";

// Only run by the test below, in its child.
// Four times the limit: the watchdog leaves out the time any thread of the process waited for a
// processor, and on a loaded machine that alone can reach a few hundred milliseconds, which would
// hide a hold only a little longer than the limit.
TEST(MainLoopWatchdogChild, WaitsTwoSeconds) {
  const char* how = g_getenv(kHow);
  if (!how) GTEST_SKIP() << "run by MainLoopWatchdog";
  constexpr gint64 kWait = 2'000'000;
  const gint64 end = g_get_monotonic_time() + kWait;
  if (std::string(how) == "hold") {
    g_usleep(kWait);
  } else {
    while (g_get_monotonic_time() < end) g_main_context_iteration(nullptr, FALSE), g_usleep(1000);
  }
}

// What the child process printed and whether it passed.
std::pair<bool, std::string> runChild(const char* how) {
  char self[4096];
  const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0) return {false, "no /proc/self/exe"};
  self[n] = '\0';
  GSubprocessLauncher* launcher = g_subprocess_launcher_new(
      GSubprocessFlags(G_SUBPROCESS_FLAGS_STDOUT_PIPE | G_SUBPROCESS_FLAGS_STDERR_MERGE));
  g_subprocess_launcher_setenv(launcher, kHow, how, TRUE);
  GSubprocess* child = g_subprocess_launcher_spawn(launcher, nullptr, self,
                                                   "--gtest_filter=MainLoopWatchdogChild.*", nullptr);
  g_object_unref(launcher);
  if (!child) return {false, "could not start"};
  gchar* out = nullptr;
  bool done = false;
  struct State {
    gchar** out;
    bool* done;
  } state{&out, &done};
  g_subprocess_communicate_utf8_async(
      child, nullptr, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        auto* s = static_cast<State*>(data);
        g_subprocess_communicate_utf8_finish(G_SUBPROCESS(source), result, s->out, nullptr, nullptr);
        *s->done = true;
      },
      &state);
  const bool finished = testing::spinUntil([&] { return done; });
  if (!finished) {
    g_subprocess_force_exit(child);
    testing::spinUntil([&] { return done; });
  }
  const bool passed = finished && g_subprocess_get_if_exited(child) && g_subprocess_get_exit_status(child) == 0;
  std::string text = out ? out : "";
  g_free(out);
  g_object_unref(child);
  return {passed, text};
}

TEST(MainLoopWatchdog, FailsATestThatHoldsTheMainThreadAndPassesOneThatLetsTheLoopRun) {
  KAVRO_NEEDS(testing::TestDisplay::ready, testing::TestDisplay::missing);
  auto [held, heldOutput] = runChild("hold");
  EXPECT_FALSE(held) << heldOutput;
  EXPECT_NE(heldOutput.find("The main loop did not run for "), std::string::npos) << heldOutput;
  auto [spun, spunOutput] = runChild("spin");
  EXPECT_TRUE(spun) << spunOutput;
  EXPECT_NE(spunOutput.find("[  PASSED  ] 1 test."), std::string::npos) << spunOutput;
}

}  // namespace
}  // namespace kavro::window
