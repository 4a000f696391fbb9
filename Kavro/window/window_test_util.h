#pragma once
// Test helpers for the window's views: a private Xvfb display with GTK opened on it, the main loop
// run until a state holds (with a generous bound), and keys typed through the X server.

#include <gtk/gtk.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "platform/ui/testing/xvfb.h"
#include "platform/testing/needs.h"

namespace kavro::window::testing {

// Opens GTK on a private display with animations off, once for the whole test binary:
// `AddGlobalTestEnvironment(new TestDisplay)`. Tests skip when `ready` is false.
class TestDisplay : public ::testing::Environment {
 public:
  void SetUp() override {
    if (!xvfb_.start()) {
      missing = xvfb_.failure();
      return;
    }
    ready = gtk_init_check();
    if (ready) g_object_set(gtk_settings_get_default(), "gtk-enable-animations", FALSE, nullptr);
    else missing = "GTK (it could not open the Xvfb display)";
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
