// What each test binary of the window's views sets up once for all its tests: GTK on a private
// display, and the leak checker told about fontconfig.
#include <gtest/gtest.h>

#include "Kavro/window/window_test_util.h"

// Fontconfig keeps its caches to the end of the process.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }
extern "C" const char* __lsan_default_options() { return "print_suppressions=0"; }

namespace {

[[maybe_unused]] ::testing::Environment* const kDisplay =
    ::testing::AddGlobalTestEnvironment(new kavro::window::testing::TestDisplay);

}  // namespace
