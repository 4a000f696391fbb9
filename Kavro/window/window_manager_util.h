#pragma once
// A window manager on the tests' display, for tests of what a desktop does with the windows:
// where the focus goes when a window closes, where a window is placed, maximising. Started by the
// test that needs it and ended with the object, so that the other tests of a binary keep their
// bare display.

#include <glib.h>
#include <signal.h>
#include <sys/wait.h>

#include <string>

#include "platform/testing/needs.h"

namespace kavro::window::testing {

class TestWindowManager {
 public:
  TestWindowManager() = default;
  ~TestWindowManager() {
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
  }
  TestWindowManager(const TestWindowManager&) = delete;
  TestWindowManager& operator=(const TestWindowManager&) = delete;

  // Starts the window manager on $DISPLAY and waits (up to 30 seconds) until it manages the
  // screen; false, with `failure` saying why, when it does not.
  bool start() {
    for (const char* tool : {"openbox", "xprop"})
      if (!platform::testing::onPath(tool)) {
        failure = std::string(tool) + " (not found on PATH)";
        return false;
      }
    failure = "openbox (it did not take the screen within 30 seconds)";
    const char* argv[] = {"openbox", "--sm-disable", nullptr};
    GPid pid = 0;
    if (!g_spawn_async(nullptr, const_cast<char**>(argv), nullptr,
                       GSpawnFlags(G_SPAWN_SEARCH_PATH | G_SPAWN_DO_NOT_REAP_CHILD | G_SPAWN_STDOUT_TO_DEV_NULL |
                                   G_SPAWN_STDERR_TO_DEV_NULL),
                       nullptr, nullptr, &pid, nullptr))
      return false;
    pid_ = pid;
    // A window manager names itself on the root window once it manages the screen.
    gint64 end = g_get_monotonic_time() + 30 * G_USEC_PER_SEC;
    bool managing = false;
    while (!(managing = names()) && g_get_monotonic_time() < end) g_usleep(20'000);
    if (managing) failure.clear();
    return managing;
  }

  std::string failure;

 private:
  static bool names() {
    const char* argv[] = {"xprop", "-root", "_NET_SUPPORTING_WM_CHECK", nullptr};
    gchar* out = nullptr;
    bool ok = g_spawn_sync(nullptr, const_cast<char**>(argv), nullptr,
                           GSpawnFlags(G_SPAWN_SEARCH_PATH | G_SPAWN_STDERR_TO_DEV_NULL), nullptr, nullptr, &out,
                           nullptr, nullptr, nullptr) &&
              out && g_strstr_len(out, -1, "window id") != nullptr;
    g_free(out);
    return ok;
  }

  pid_t pid_ = -1;
};

}  // namespace kavro::window::testing
