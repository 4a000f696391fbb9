// vesk_poll [SESSIONS [RUNS]]
//
// The application's poll of every helper pane, timed: a private kavro-vesk server with SESSIONS
// (512) detached sessions named as the application names them, each running sleep; then the
// poll's command line (list-panes -a -F with six variables joined by the unit separator and
// ended by the record separator) run RUNS (50) times as the application runs it, one helper
// process each, waiting for its output to end. Prints the rows seen and the median, minimum and
// maximum wall time in milliseconds.
#include "bench/vesk_run.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

std::string g_socket;

// Runs the helper with the given words on the private socket; returns its output.
std::string run(const std::vector<std::string> &words, int *status) {
  return vesk_run(g_socket, "/dev/null", words, status);
}

// An upper-case UUID text made from a number, as the application's session names hold.
std::string uuid(unsigned int n) {
  char s[40];
  std::snprintf(s, sizeof s, "%08X-0000-4000-8000-%012X", n, n * 7919U);
  return s;
}

}  // namespace

int main(int argc, char **argv) {
  unsigned int sessions = argc > 1 ? (unsigned int)std::atoi(argv[1]) : 512;
  unsigned int runs = argc > 2 ? (unsigned int)std::atoi(argv[2]) : 50;
  char dir[] = "/tmp/vesk-poll-XXXXXX";
  if (mkdtemp(dir) == nullptr) {
    std::perror("mkdtemp");
    return 1;
  }
  g_socket = std::string(dir) + "/s";

  // The sessions come from one file of commands, so that setting up takes one helper run.
  std::string conf = std::string(dir) + "/sessions.conf";
  FILE *f = std::fopen(conf.c_str(), "w");
  if (f == nullptr) {
    std::perror(conf.c_str());
    return 1;
  }
  for (unsigned int i = 1; i < sessions; i++)
    std::fprintf(f, "new-session -d -s pane-%s -x 100 -y 30 'sleep 100000'\n", uuid(i).c_str());
  std::fclose(f);
  int status;
  // The first session starts the server; the file makes the others.
  run({"new-session", "-d", "-s", "pane-" + uuid(0), "-x", "100", "-y", "30", "sleep 100000",
       ";", "source-file", conf},
      &status);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "vesk_poll: setting up the sessions failed\n");
    return 1;
  }

  const std::string format = "#{session_name}\x1f#{pane_dead}\x1f#{pane_dead_status}\x1f"
                             "#{pane_dead_signal}\x1f#{pane_current_command}\x1f"
                             "#{pane_current_path}\x1e";
  std::vector<double> times;
  size_t rows = 0;
  for (unsigned int i = 0; i < runs; i++) {
    auto start = std::chrono::steady_clock::now();
    std::string out = run({"list-panes", "-a", "-F", format}, &status);
    auto end = std::chrono::steady_clock::now();
    times.push_back(std::chrono::duration<double, std::milli>(end - start).count());
    rows = (size_t)std::count(out.begin(), out.end(), '\x1e');
  }
  run({"kill-server"}, &status);
  std::remove(conf.c_str());
  std::remove(g_socket.c_str());
  rmdir(dir);

  std::sort(times.begin(), times.end());
  std::printf("vesk_poll: %zu rows, median %.2f ms (min %.2f, max %.2f) over %u runs\n", rows,
              times[times.size() / 2], times.front(), times.back(), runs);
  return rows == sessions ? 0 : 1;
}
