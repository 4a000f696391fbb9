// vesk_echo [TRIALS]
//
// How long a typed character takes to come back through the helper: a client in an 80x24 pty
// attached to a new session whose pane runs cat, a letter written to the client's terminal, and
// the time until the client has drawn it (the pane's terminal echoes it; the server reads the
// echo from the pane, draws it and writes it to the client). Beside it the same letter typed
// into a bare pty running cat. TRIALS (default 300) letters each; prints the median, the 90th
// percentile and the slowest in microseconds. KAVRO_VESK names another kavro-vesk binary to time.

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <poll.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "bench/vesk_run.h"

namespace {

using Clock = std::chrono::steady_clock;

[[noreturn]] void die(const char *what) {
  std::perror(what);
  std::exit(1);
}

// Reads what the master has until it has been quiet for quiet_ms.
void settle(int master, int quiet_ms) {
  char buf[65536];
  for (;;) {
    struct pollfd pfd = {master, POLLIN, 0};
    if (poll(&pfd, 1, quiet_ms) <= 0)
      return;
    if (read(master, buf, sizeof buf) <= 0)
      return;
  }
}

// Writes c and returns the microseconds until it comes back; dies after ten seconds.
double echo(int master, char c) {
  char buf[65536];
  const auto start = Clock::now();
  if (write(master, &c, 1) != 1)
    die("write");
  for (;;) {
    struct pollfd pfd = {master, POLLIN, 0};
    if (poll(&pfd, 1, 10000) <= 0) {
      std::fprintf(stderr, "vesk_echo: no echo of %c\n", c);
      std::exit(1);
    }
    ssize_t n = read(master, buf, sizeof buf);
    if (n <= 0)
      die("read");
    if (std::memchr(buf, c, (size_t)n) != nullptr)
      return std::chrono::duration<double, std::micro>(Clock::now() - start).count();
  }
}

struct Figures {
  double median, p90, slowest;
};

// Starts argv in an 80x24 pty, waits for it to draw, types trials letters into it and ends it.
Figures run(std::vector<std::string> args, int trials) {
  int master;
  pid_t pid = vesk_pty_start(args, &master);
  settle(master, 500);
  std::vector<double> times;
  for (int i = 0; i < trials; ++i) {
    // A new line now and then keeps the letters off the right edge; cat's copy of the line is
    // let through before the next letter, so it cannot be taken for that letter's echo.
    if (i % 40 == 39) {
      if (write(master, "\r", 1) != 1)
        die("write");
      settle(master, 50);
    }
    times.push_back(echo(master, (char)('a' + i % 26)));
    settle(master, 2);
  }
  kill(pid, SIGHUP);
  close(master);
  waitpid(pid, nullptr, 0);
  std::sort(times.begin(), times.end());
  return {times[times.size() / 2], times[times.size() * 9 / 10], times.back()};
}

}  // namespace

int main(int argc, char **argv) {
  int trials = argc > 1 ? std::max(10, std::atoi(argv[1])) : 300;
  signal(SIGPIPE, SIG_IGN);
  const char *vesk = VESK_BINARY;
  if (const char *other = std::getenv("KAVRO_VESK"))
    vesk = other;
  char dir[] = "/tmp/vesk_echo.XXXXXX";
  if (mkdtemp(dir) == nullptr)
    die("mkdtemp");
  const std::string socket = std::string(dir) + "/s";

  Figures bare = run({"/bin/cat"}, trials);
  Figures helper = run({vesk, "-S", socket, "-f", "/dev/null", "new-session", "exec cat"}, trials);
  std::printf("bare median %.0f p90 %.0f slowest %.0f us\n", bare.median, bare.p90, bare.slowest);
  std::printf("helper median %.0f p90 %.0f slowest %.0f us\n", helper.median, helper.p90,
              helper.slowest);
  // The session outlives its client; ending the server ends cat.
  int status;
  vesk_run(socket, "/dev/null", {"kill-server"}, &status);
  // The server leaves its socket's file behind.
  unlink(socket.c_str());
  rmdir(dir);
  return 0;
}
