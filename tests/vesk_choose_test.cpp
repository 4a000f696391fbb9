// The buffer and client choosers through the built kavro-vesk: a client attached on a real pty
// shows a pane running cat; choose-buffer and Enter paste into it, choose-client and d detach the
// client, and the commands refuse a bad order or open nothing with nothing to choose.
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include "tests/vesk_test_util.h"

namespace {

class VeskChoose : public ::testing::Test {
 protected:
  void SetUp() override {
    sock_ = dir_.path() + "/sock";
    conf_ = dir_.path() + "/empty.conf";
    vesk_test::writeFile(conf_, "");
    env_ = vesk_test::baseEnv(dir_.path());
    env_.push_back("TERM=xterm-256color");

    struct winsize ws = {};
    ws.ws_row = 24;
    ws.ws_col = 80;
    pid_ = forkpty(&master_, nullptr, nullptr, &ws);
    if (pid_ == 0) {
      std::vector<std::string> args = {"kavro-vesk", "-S", sock_, "-f", conf_, "new-session",
                                       "-s", "main", "stty -echo; exec cat"};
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
    run({"kill-server"});
    // The attached client ends with the server (or has ended already); its terminal is read
    // until then.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!exited()) {
      drain(100);
      if (std::chrono::steady_clock::now() > deadline) {
        ADD_FAILURE() << "attached client did not exit";
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
        break;
      }
    }
    close(master_);
  }

  bool exited() {
    if (pid_ == -1)
      return true;
    int status;
    if (waitpid(pid_, &status, WNOHANG) == 0)
      return false;
    pid_ = -1;
    return true;
  }
  // Reads what the attached client drew, waiting up to ms for the first bytes.
  void drain(int ms) {
    struct pollfd pfd = {master_, POLLIN, 0};
    while (poll(&pfd, 1, ms) > 0) {
      char buf[4096];
      ssize_t n = read(master_, buf, sizeof buf);
      if (n <= 0)
        break;
      terminal_.append(buf, (size_t)n);
      ms = 0;
    }
  }
  vesk_test::Result run(const std::vector<std::string> &words) {
    std::vector<std::string> args = {"kavro-vesk", "-S", sock_, "-f", conf_};
    args.insert(args.end(), words.begin(), words.end());
    vesk_test::Child c = vesk_test::spawnHelper(args, env_);
    return vesk_test::collect(c);
  }
  // Runs a command until its output is want, reading the terminal meanwhile.
  bool becomes(const std::vector<std::string> &words, const std::string &want) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < deadline) {
      last_ = run(words).out;
      if (last_ == want)
        return true;
      drain(50);
    }
    return false;
  }
  std::string mode() { return run({"display-message", "-p", "-t", "main", "#{pane_mode}"}).out; }

  vesk_test::TempDir dir_{"/tmp/vesk-choose-"};
  std::string sock_, conf_, terminal_, last_;
  std::vector<std::string> env_;
  pid_t pid_ = -1;
  int master_ = -1;
};

TEST_F(VeskChoose, ChooseBufferAndEnterPasteIntoThePane) {
  ASSERT_TRUE(becomes({"list-clients", "-F", "#{session_name}"}, "main\n")) << last_;

  vesk_test::Result r = run({"choose-buffer", "-O", "bogus"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "invalid sort order\n");
  r = run({"choose-buffer"});  // no buffers: nothing opens
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(mode(), "\n");

  ASSERT_EQ(run({"set-buffer", "-b", "older", "not this"}).status, 0);
  // The line ends so that cat, reading its terminal a line at a time, writes it back.
  ASSERT_EQ(run({"set-buffer", "-b", "newer", "pasted text\n"}).status, 0);
  r = run({"choose-buffer", "-t", "main"});
  EXPECT_EQ(r.status, 0) << r.err;
  ASSERT_TRUE(becomes({"display-message", "-p", "-t", "main", "#{pane_mode}"},
                      "buffer-mode\n"))
      << last_;
  // The newest buffer is on the first line; Enter pastes it into cat, which echoes it.
  ASSERT_EQ(run({"send-keys", "-t", "main", "Enter"}).status, 0);
  EXPECT_TRUE(becomes({"capture-pane", "-p", "-t", "main", "-E", "0"}, "pasted text\n"))
      << last_;
  EXPECT_EQ(mode(), "\n");
}

TEST_F(VeskChoose, ChooseClientAndDDetachTheClient) {
  ASSERT_TRUE(becomes({"list-clients", "-F", "#{session_name}"}, "main\n")) << last_;
  EXPECT_EQ(run({"choose-client", "-O", "sideways"}).err, "invalid sort order\n");
  ASSERT_EQ(run({"choose-client", "-t", "main"}).status, 0);
  ASSERT_TRUE(becomes({"display-message", "-p", "-t", "main", "#{pane_mode}"},
                      "client-mode\n"))
      << last_;
  ASSERT_EQ(run({"send-keys", "-t", "main", "d"}).status, 0);
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!exited() && std::chrono::steady_clock::now() < deadline)
    drain(50);
  drain(0);
  ASSERT_TRUE(exited()) << "the client was not detached";
  EXPECT_NE(terminal_.find("[detached (from session main)]"), std::string::npos) << terminal_;
  // No client is left: the chooser closed, and another opens nothing.
  EXPECT_EQ(mode(), "\n");
  EXPECT_EQ(run({"choose-client", "-t", "main"}).status, 0);
  EXPECT_EQ(mode(), "\n");
}

}  // namespace
