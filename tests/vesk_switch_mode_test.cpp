// switch-mode end to end: the built kavro-vesk with a client attached on a real pty; the switcher
// opened on its pane takes what is typed there, and Enter moves the client to the chosen session.
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include "tests/vesk_test_util.h"

namespace {

class VeskSwitchMode : public ::testing::Test {
 protected:
  void SetUp() override {
    sock_ = dir_.path() + "/sock";
    conf_ = dir_.path() + "/empty.conf";
    // Keys typed in one write would arrive faster than assume-paste-time and count as a paste.
    vesk_test::writeFile(conf_, "set -g assume-paste-time 0\n");
    env_ = vesk_test::baseEnv(dir_.path());
    env_.push_back("TERM=xterm-256color");

    struct winsize ws = {};
    ws.ws_row = 24;
    ws.ws_col = 80;
    pid_ = forkpty(&master_, nullptr, nullptr, &ws);
    if (pid_ == 0) {
      std::vector<std::string> args = {"kavro-vesk", "-S", sock_, "-f", conf_, "new-session",
                                       "-s", "main", "cat"};
      std::vector<char *> argv, envp;
      for (const auto &a : args)
        argv.push_back(const_cast<char *>(a.c_str()));
      argv.push_back(nullptr);
      for (const auto &e : env_)
        envp.push_back(const_cast<char *>(e.c_str()));
      envp.push_back(nullptr);
      execve(VESK_BINARY, argv.data(), envp.data());
      _exit(127);
    }
    ASSERT_GT(pid_, 0);
  }
  void TearDown() override {
    command({"kill-server"});
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    int status;
    while (waitpid(pid_, &status, WNOHANG) == 0) {
      drain(100);
      if (std::chrono::steady_clock::now() > deadline) {
        ADD_FAILURE() << "attached client did not exit";
        kill(pid_, SIGKILL);
        waitpid(pid_, &status, 0);
        break;
      }
    }
    close(master_);
  }

  // Reads what the attached client drew, so that it never blocks on a full terminal.
  void drain(int ms) {
    struct pollfd pfd = {master_, POLLIN, 0};
    while (poll(&pfd, 1, ms) > 0) {
      char buf[4096];
      if (read(master_, buf, sizeof buf) <= 0)
        break;
      ms = 0;
    }
  }
  std::string command(const std::vector<std::string> &words) {
    std::vector<std::string> args = {"kavro-vesk", "-S", sock_, "-f", conf_};
    args.insert(args.end(), words.begin(), words.end());
    vesk_test::Child c = vesk_test::spawnHelper(args, env_);
    return vesk_test::collect(c).out;
  }
  bool becomes(const std::vector<std::string> &words, const std::string &want) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < deadline) {
      if (command(words) == want)
        return true;
      drain(50);
    }
    return false;
  }
  void type(const std::string &keys) {
    ASSERT_EQ(write(master_, keys.data(), keys.size()), (ssize_t)keys.size());
  }

  vesk_test::TempDir dir_{"/tmp/vesk-switch-"};
  std::string sock_, conf_;
  std::vector<std::string> env_;
  pid_t pid_ = -1;
  int master_ = -1;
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
