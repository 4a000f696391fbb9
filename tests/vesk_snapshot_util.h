// What the end-to-end tests that look at an attached client's screen from outside share: the
// client attached in a terminal run by vtreplay --exec, whose --snapshot prints the screen while
// the client is still attached, and command lines run against the same server.
#pragma once

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/vesk_test_util.h"

namespace vesk_test {

// How long the client has to attach and draw what a test waits for; the screen is taken as soon
// as it shows, or at this bound with what it showed last.
inline constexpr const char *kSnapshotMs = "30000";

// A private directory and server socket for each test; at the end the server is killed and the
// directory removed.
class SnapshotTest : public testing::Test {
 protected:
  explicit SnapshotTest(std::string prefix) : prefix_(std::move(prefix)) {}

  void SetUp() override {
    std::string tmpl = prefix_ + "XXXXXX";
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    dir_ = tmpl;
  }
  void TearDown() override {
    run({VESK_BINARY, "-S", socket(), "kill-server"});
    // An exiting server may still write its history file there for a moment.
    for (int i = 0; i < 200; i++) {
      std::error_code ec;
      std::filesystem::remove_all(dir_, ec);
      if (!ec && !std::filesystem::exists(dir_))
        break;
      usleep(50 * 1000);
    }
  }
  std::string socket() const { return dir_ + "/sock"; }

  // Runs args (the first a program's path) in this environment with TERM=xterm-256color, its
  // errors discarded; returns its output.
  static std::string run(const std::vector<std::string> &args) {
    int out[2];
    EXPECT_EQ(pipe2(out, O_CLOEXEC), 0);
    std::vector<char *> argv = execArray(args);
    pid_t pid = fork();
    if (pid == 0) {
      dup2(out[1], 1);
      int null = open("/dev/null", O_WRONLY);
      dup2(null, 2);
      setenv("TERM", "xterm-256color", 1);
      execv(argv[0], argv.data());
      _exit(127);
    }
    close(out[1]);
    std::string text;
    char buf[4096];
    ssize_t n;
    while ((n = read(out[0], buf, sizeof buf)) > 0)
      text.append(buf, (size_t)n);
    close(out[0]);
    int st;
    waitpid(pid, &st, 0);
    return text;
  }

  // Writes config as the server's configuration, attaches a client in a cols x rows terminal with
  // the command words (after the socket and configuration), and returns the screen's rows as soon
  // as each text of `shows` is on a row of its own, or at snapshot_ms.
  std::vector<std::string> snapshot(unsigned int cols, unsigned int rows,
                                    const std::string &config,
                                    const std::vector<std::string> &words,
                                    const std::vector<std::string> &shows,
                                    const char *snapshot_ms = kSnapshotMs) {
    std::string conf = dir_ + "/vesk.conf";
    std::ofstream(conf) << config;
    std::vector<std::string> args = {VTREPLAY_BINARY, "--exec", "--cols", std::to_string(cols),
                                     "--rows", std::to_string(rows), "--snapshot", snapshot_ms,
                                     "--", VESK_BINARY, "-S", socket(), "-f", conf};
    std::vector<std::string> when;
    for (const std::string &text : shows)
      when.insert(when.end(), {"--snapshot-when", text});
    args.insert(args.begin() + 8, when.begin(), when.end());
    args.insert(args.end(), words.begin(), words.end());
    std::istringstream in(run(args));
    std::vector<std::string> shown;
    std::string line;
    while (shown.size() < rows && std::getline(in, line))
      shown.push_back(line);
    shown.resize(rows);
    return shown;
  }

  std::string prefix_;
  std::string dir_;
};

// Rows between bars, one a line, for a failure's message.
inline std::string dump(const std::vector<std::string> &rows) {
  std::string out;
  for (const auto &r : rows)
    out += "|" + r + "|\n";
  return out;
}

}  // namespace vesk_test
