#pragma once
// GTK opened on a private Xvfb display, once for a whole test binary:
// `AddGlobalTestEnvironment(new GtkTestDisplay)`. Tests skip when `ready` is false.

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <string>

#include "platform/ui/testing/xvfb.h"

namespace platform::ui::testing {

class GtkTestDisplay : public ::testing::Environment {
 public:
  void SetUp() override {
    if (!xvfb_.start()) {
      missing = xvfb_.failure();
      return;
    }
    ready = gtk_init_check();
    if (!ready) missing = "GTK (it could not open the Xvfb display)";
  }
  static inline bool ready = false;
  // What is missing when `ready` is false.
  static inline std::string missing;

 private:
  XvfbDisplay xvfb_;
};

// Runs the main loop until `done` holds, for at most 30 seconds.
template <typename F>
bool spinUntil(F done) {
  const gint64 end = g_get_monotonic_time() + 30 * G_USEC_PER_SEC;
  while (!done()) {
    if (g_get_monotonic_time() > end) return false;
    if (!g_main_context_iteration(nullptr, FALSE)) g_usleep(1000);
  }
  return true;
}

}  // namespace platform::ui::testing
