// What the end-to-end tests with a client on a real terminal share: starting the built program on
// a new pty, and a fixture whose attached client is driven by what is typed on its terminal.
#pragma once

#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tests/vesk_test_util.h"

namespace vesk_test {

// Starts the helper with argv (argv[0] included) and exactly the environment given on a new 80x24
// pty; returns its process (not above zero when it could not start) and the pty's master side.
inline pid_t spawnInPty(const std::vector<std::string> &args, const std::vector<std::string> &env,
                        int *master) {
  struct winsize ws = {};
  ws.ws_row = 24;
  ws.ws_col = 80;
  pid_t pid = forkpty(master, nullptr, nullptr, &ws);
  if (pid == 0) {
    std::vector<char *> argv = execArray(args), envp = execArray(env);
    execve(VESK_BINARY, argv.data(), envp.data());
    _exit(127);
  }
  return pid;
}

// A private server with a client attached on a real pty, started by the given command words;
// other command lines run against the server as separate clients, and at the end the server is
// killed and the attached client awaited.
class AttachedClientTest : public testing::Test {
 protected:
  AttachedClientTest(const std::string &prefix, const std::string &config,
                     std::vector<std::string> attach)
      : dir_(prefix), config_(config), attach_(std::move(attach)) {}

  void SetUp() override {
    sock_ = dir_.path() + "/sock";
    conf_ = dir_.path() + "/vesk.conf";
    reaper_.emplace(sock_);
    writeFile(conf_, config_);
    env_ = baseEnv(dir_.path());
    env_.push_back("TERM=xterm-256color");
    std::vector<std::string> args = {"kavro-vesk", "-S", sock_, "-f", conf_};
    args.insert(args.end(), attach_.begin(), attach_.end());
    pid_ = spawnInPty(args, env_, &master_);
    ASSERT_GT(pid_, 0);
  }
  void TearDown() override {
    command({"kill-server"});
    // The attached client ends with the server; its terminal is read until then.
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

  // Reads what the attached client drew, waiting up to ms for the first bytes, so that it never
  // blocks on a full terminal.
  void drain(int ms) {
    struct pollfd pfd = {master_, POLLIN, 0};
    while (poll(&pfd, 1, ms) > 0) {
      char buf[4096];
      ssize_t n = read(master_, buf, sizeof buf);
      if (n <= 0)
        break;
      received(std::string_view(buf, (size_t)n));
      ms = 0;
    }
  }
  // Called with each piece of what the attached client drew, in order.
  virtual void received(std::string_view) {}
  // Runs a command line against the server and returns its standard output.
  std::string command(const std::vector<std::string> &words) {
    std::vector<std::string> args = {"kavro-vesk", "-S", sock_, "-f", conf_};
    args.insert(args.end(), words.begin(), words.end());
    Child c = spawnHelper(args, env_);
    return collect(c).out;
  }
  // Reads the terminal until done holds, for at most thirty seconds.
  bool until(const std::function<bool()> &done) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < deadline) {
      if (done())
        return true;
      drain(50);
    }
    return false;
  }
  // Runs a command until it answers want, for at most thirty seconds, reading the terminal
  // meanwhile.
  bool becomes(const std::vector<std::string> &words, const std::string &want) {
    return until([&] { return command(words) == want; });
  }
  void type(const std::string &keys) {
    ASSERT_EQ(write(master_, keys.data(), keys.size()), (ssize_t)keys.size());
  }

  TempDir dir_;
  std::string config_;
  std::vector<std::string> attach_;
  std::string sock_, conf_;
  std::vector<std::string> env_;
  std::optional<ServerReaper> reaper_;
  pid_t pid_ = -1;
  int master_ = -1;
};

}  // namespace vesk_test
