// Programs that write faster than anything reads them, through a real server: it keeps answering
// commands, its memory stays bounded while a client never reads, and a program that floods its
// pane and ends at once loses none of its lines.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/vesk_attach_util.h"
#include "tests/vesk_test_util.h"

namespace {

using vesk_test::Result;

class VeskFlood : public vesk_test::ServerTest {
 protected:
  VeskFlood() : ServerTest("/tmp/vesk_flood", "set -g history-limit 1000\n") {}

  // Runs the words until pred holds for their output, for at most sixty seconds; returns the
  // last output.
  template <typename F>
  std::string poll(const std::vector<std::string> &words, F pred) const {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    std::string last;
    do {
      last = run(words).out;
      if (pred(last))
        break;
      usleep(50 * 1000);
    } while (std::chrono::steady_clock::now() < deadline);
    return last;
  }

  static std::vector<std::string> lines(const std::string &text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
      out.push_back(line);
    return out;
  }
};

// The server's resident size in KiB.
long rssKiB(const std::string &pid) {
  std::ifstream f("/proc/" + pid + "/status");
  std::string key;
  while (f >> key) {
    if (key == "VmRSS:") {
      long kib = 0;
      f >> kib;
      return kib;
    }
  }
  return -1;
}

TEST_F(VeskFlood, AProgramThatFloodsAndEndsAtOnceLeavesEveryLine) {
  // Detached, so that nothing draws, and in a history that holds it all: every line must be
  // there, in order, however the reads cut the output.
  const int count = 100000;
  vesk_test::writeFile(conf_, "set -g remain-on-exit on\nset -g history-limit 200000\n");
  ASSERT_EQ(run({"new-session", "-d", "-x", "80", "-y", "24", "seq 1 " + std::to_string(count)})
                .status,
            0);
  ASSERT_EQ(poll({"display-message", "-p", "-t", "%0", "#{pane_dead}"},
                 [](const std::string &out) { return out == "1\n"; }),
            "1\n");
  std::vector<std::string> captured =
      lines(run({"capture-pane", "-p", "-S", "-", "-t", "%0"}).out);
  ASSERT_GE(captured.size(), (size_t)count);
  for (int i = 0; i < count; i++)
    ASSERT_EQ(captured[i], std::to_string(i + 1)) << "line " << i;
}

TEST_F(VeskFlood, CommandsAreAnsweredAndMemoryHeldWhileAClientNeverReads) {
  // A client attached on a terminal nobody reads, its pane flooding for as long as the test runs.
  std::vector<std::string> args = {"kavro-vesk", "-S", sock_, "-f", conf_, "new-session", "-s",
                                   "f", "-x", "80", "-y", "24", "seq 1 1000000000"};
  std::vector<std::string> env = this->env();
  env.push_back("TERM=xterm-256color");
  // A sanitised build keeps freed memory aside for a while, which would read as growth.
  env.push_back("ASAN_OPTIONS=quarantine_size_mb=1");
  int master = -1;
  pid_t client = vesk_test::spawnInPty(args, env, &master);
  ASSERT_GT(client, 0);

  // The highest number on the screen (the cursor's line may hold the start of one).
  const auto last_number = [&] {
    long most = 0;
    for (const std::string &line : lines(run({"capture-pane", "-p", "-t", "f"}).out))
      most = std::max(most, std::atol(line.c_str()));
    return most;
  };
  // Once the history is full (it drops a tenth of its lines each time it reaches its limit of
  // 1000), the server holds what it needs; then the flood goes on while commands come and go.
  std::string size = poll({"display-message", "-p", "-t", "f", "#{history_size}"},
                          [](const std::string &out) { return std::atoi(out.c_str()) >= 900; });
  ASSERT_GE(std::atoi(size.c_str()), 900) << size;
  std::string pid = run({"display-message", "-p", "#{pid}"}).out;
  pid.pop_back();
  long before = rssKiB(pid), first = last_number();
  ASSERT_GT(before, 0);
  for (int i = 0; i < 20; i++) {
    Result r = run({"list-sessions", "-F", "#{session_name} #{session_attached}"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "f 1\n");
  }
  // The pane went on being read, megabytes of it, and what the client did not take was not kept
  // for it: while its terminal is full the server puts off drawing, and drops a queue that grows
  // past its bound, so what it ever queued for the client stays far below what the pane wrote.
  const auto advanced = [&] { return last_number() > first + 300000; };
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!advanced() && std::chrono::steady_clock::now() < until)
    usleep(100 * 1000);
  ASSERT_TRUE(advanced()) << first << " " << last_number();
  EXPECT_LT(std::atol(run({"list-clients", "-F", "#{client_written}"}).out.c_str()), 1 << 20);
  EXPECT_LT(rssKiB(pid), before + 64 * 1024);

  EXPECT_EQ(run({"kill-server"}).status, 0);
  int status;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (waitpid(client, &status, WNOHANG) == 0 && std::chrono::steady_clock::now() < deadline) {
    char buf[65536];
    struct pollfd pfd = {master, POLLIN, 0};
    if (::poll(&pfd, 1, 100) > 0 && read(master, buf, sizeof buf) <= 0)
      break;
  }
  if (waitpid(client, &status, WNOHANG) == 0) {
    kill(client, SIGKILL);
    waitpid(client, &status, 0);
  }
  close(master);
}

}  // namespace
