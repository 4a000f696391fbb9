// What each test binary of the window's views sets up once for all its tests: GTK on a private
// display, and the leak checker told what to leave out.
#include <gtest/gtest.h>

#include "Kavro/window/window_test_util.h"
#include "platform/testing/leak_checker.h"

KAVRO_LEAK_CHECKER_HOOKS()

namespace {

[[maybe_unused]] ::testing::Environment* const kDisplay =
    ::testing::AddGlobalTestEnvironment(new kavro::window::testing::TestDisplay);

}  // namespace
