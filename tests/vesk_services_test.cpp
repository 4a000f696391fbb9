// The tables of functions the panes and terminals call up through are the server's own from its
// first client on: the built kavro-vesk on a private socket, its first session's pane naming its
// window and copying text the way programs do.
#include <gtest/gtest.h>

#include <string>

#include "tests/vesk_test_util.h"

namespace {

class VeskServices : public vesk_test::ServerTest {
 protected:
  VeskServices()
      : ServerTest("/tmp/vesk-svc-",
                   "set -s exit-empty off\nset -g allow-rename on\nset -s set-clipboard on\n") {}
};

TEST_F(VeskServices, TheFirstSessionsPaneReachesItsWindowAndThePasteBuffers) {
  ASSERT_EQ(run({"new-session", "-d", "-s", "first",
                 "printf '\\033kfrom the pane\\033\\\\\\033]52;c;aGk=\\007'; exec cat"})
                .status,
            0);
  const std::string name = "from the pane\n";
  EXPECT_EQ(runUntil({"display-message", "-p", "-t", "first", "#{window_name}"}, name), name);
  EXPECT_EQ(runUntil({"show-buffer"}, "hi"), "hi");
}

}  // namespace
