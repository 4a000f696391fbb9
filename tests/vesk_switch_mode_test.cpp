// switch-mode end to end: the built kavro-vesk with a client attached on a real pty; the switcher
// opened on its pane takes what is typed there, and Enter moves the client to the chosen session.
#include <gtest/gtest.h>

#include "tests/vesk_attach_util.h"

namespace {

// assume-paste-time is off: keys typed in one write would arrive faster than it and count as a
// paste.
class VeskSwitchMode : public vesk_test::AttachedClientTest {
 protected:
  VeskSwitchMode()
      : AttachedClientTest("/tmp/vesk-switch-", "set -g assume-paste-time 0\n",
                           {"new-session", "-s", "main", "cat"}) {}
};

TEST_F(VeskSwitchMode, TypingNarrowsTheListAndEnterSwitchesTheClient) {
  ASSERT_TRUE(becomes({"list-clients", "-F", "#{client_session}"}, "main\n"));
  command({"new-session", "-d", "-s", "work", "cat"});
  command({"new-session", "-d", "-s", "play", "cat"});

  // The list shows the session names alone: the default format adds window names, which
  // automatic renaming changes while the programs start.
  command({"switch-mode", "-t", "main:", "-F", "#{session_name}"});
  ASSERT_TRUE(becomes({"display-message", "-p", "-t", "main:", "#{pane_mode}"},
                      "switch-mode\n"));
  // "wk" only matches "work"; C-n (Down) wraps within that one match. No escape sequence is
  // typed: on a loaded machine its first byte could arrive alone and read as Escape.
  type("wk\x0e\r");
  ASSERT_TRUE(becomes({"list-clients", "-F", "#{client_session}"}, "work\n"));
  EXPECT_EQ(command({"display-message", "-p", "-t", "main:", "#{pane_in_mode}"}), "0\n");
}

}  // namespace
