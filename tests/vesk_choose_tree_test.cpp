// The tree chooser end to end: the built kavro-vesk on a private socket, a control client
// attached to session a opening choose-tree and pressing keys with send-keys (keys reach a pane
// mode only from a client), the result read back with display-message and list-sessions.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "tests/vesk_test_util.h"

namespace {

class VeskChooseTree : public vesk_test::ServerTest {
 protected:
  VeskChooseTree() : ServerTest("/tmp/vesk-tree-") {}

  void SetUp() override {
    steps({
        {{"new-session", "-d", "-s", "a", "-x", "80", "-y", "24", "exec cat"}, 0, "", ""},
        {{"new-session", "-d", "-s", "b", "-x", "80", "-y", "24", "exec cat"}, 0, "", ""},
        {{"new-session", "-d", "-s", "c", "-x", "80", "-y", "24", "exec cat"}, 0, "", ""},
    });
    // A control client on session a, its commands written to its standard input.
    int in[2];
    ASSERT_EQ(pipe2(in, O_CLOEXEC), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    std::vector<std::string> words = args({"-C", "attach-session", "-t", "a"});
    std::vector<std::string> environment = env();
    std::vector<char *> argv = vesk_test::execArray(words);
    std::vector<char *> envp = vesk_test::execArray(environment);
    ASSERT_EQ(posix_spawn(&control_, VESK_BINARY, &actions, nullptr, argv.data(), envp.data()), 0);
    posix_spawn_file_actions_destroy(&actions);
    close(in[0]);
    control_in_ = in[1];
    ASSERT_EQ(runUntil({"list-clients", "-F", "#{session_name}"}, "a\n"), "a\n");
  }

  void TearDown() override {
    if (control_in_ != -1)
      close(control_in_);
    ServerTest::TearDown();
    if (control_ != -1)
      waitpid(control_, nullptr, 0);
  }

  // A command line run by the control client.
  void send(const std::string &line) const {
    std::string text = line + "\n";
    ASSERT_EQ(write(control_in_, text.data(), text.size()), (ssize_t)text.size());
  }

  std::string sessionsUntil(const std::string &want) const {
    return runUntil({"list-sessions", "-F", "#{session_name}"}, want);
  }
  std::string modeUntil(const std::string &want) const {
    return runUntil({"display-message", "-p", "-t", "a", "#{pane_mode}"}, want);
  }

  pid_t control_ = -1;
  int control_in_ = -1;
};

TEST_F(VeskChooseTree, ABadSortOrderOpensNothingAndFindWindowOpensTheChooser) {
  steps({{{"choose-tree", "-O", "sideways", "-t", "a"}, 1, "", "invalid sort order\n"},
         {{"display-message", "-p", "-t", "a", "#{pane_mode}"}, 0, "\n", ""},
         {{"find-window", "-N", "-t", "a", "zzz"}, 0, "", ""},
         {{"display-message", "-p", "-t", "a", "#{pane_mode}"}, 0, "tree-mode\n", ""}});
}

TEST_F(VeskChooseTree, ChoosingRunsTheTemplateOnTheChosenSession) {
  send("choose-tree -s -t a \"rename-session -t '%%' picked\"");
  EXPECT_EQ(modeUntil("tree-mode\n"), "tree-mode\n");
  // Sessions collapsed, a current: Down moves to b, Enter chooses it and leaves the mode.
  send("send-keys -t a Down Enter");
  EXPECT_EQ(sessionsUntil("a\nc\npicked\n"), "a\nc\npicked\n");
  EXPECT_EQ(modeUntil("\n"), "\n");
}

TEST_F(VeskChooseTree, KillsWaitForYesUnlessAskedNotTo) {
  send("choose-tree -s -t a");
  send("send-keys -t a Down x n");
  // The control client runs its lines in order: once this shows, the answer n has been given.
  send("set-option -g @answered 1");
  EXPECT_EQ(runUntil({"show-options", "-gv", "@answered"}, "1\n"), "1\n");
  EXPECT_EQ(run({"list-sessions", "-F", "#{session_name}"}).out, "a\nb\nc\n");
  EXPECT_EQ(modeUntil("tree-mode\n"), "tree-mode\n");
  send("send-keys -t a x y");
  EXPECT_EQ(sessionsUntil("a\nc\n"), "a\nc\n");
  EXPECT_EQ(modeUntil("tree-mode\n"), "tree-mode\n");

  // -y: the kill happens as soon as x is pressed.
  send("send-keys -t a q");
  EXPECT_EQ(modeUntil("\n"), "\n");
  send("choose-tree -y -s -t a");
  send("send-keys -t a Down x");
  EXPECT_EQ(sessionsUntil("a\n"), "a\n");
}

}  // namespace
