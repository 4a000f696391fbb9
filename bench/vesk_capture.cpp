// vesk_capture [RUNS]
//
// A full capture timed: a private kavro-vesk server with one pane of 80 columns holding 100,000
// history lines of 80 characters; then capture-pane -p -S - -E - run RUNS (20) times through
// the real binary, one helper process each, waiting for its output to end. Prints the lines seen
// and the median, minimum and maximum wall time in milliseconds.
#include "bench/vesk_run.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

std::string g_socket;
std::string g_conf;

// Runs the helper with the given words on the private socket; returns its output.
std::string run(const std::vector<std::string> &words, int *status) {
  return vesk_run(g_socket, g_conf, words, status);
}

}  // namespace

int main(int argc, char **argv) {
  const unsigned int history = 100000, rows = 24;
  unsigned int runs = argc > 1 ? (unsigned int)std::atoi(argv[1]) : 20;
  char dir[] = "/tmp/vesk-capture-XXXXXX";
  if (mkdtemp(dir) == nullptr) {
    std::perror("mkdtemp");
    return 1;
  }
  g_socket = std::string(dir) + "/s";
  g_conf = std::string(dir) + "/conf";
  FILE *f = std::fopen(g_conf.c_str(), "w");
  if (f == nullptr) {
    std::perror(g_conf.c_str());
    return 1;
  }
  std::fprintf(f, "set -g history-limit %u\n", history + history / 5);
  std::fclose(f);

  // Each line is exactly the width, so no line wraps; with the cursor on the empty last row, the
  // history holds exactly the wanted number of lines.
  int status;
  std::string script = "awk 'BEGIN { for (i = 0; i < " + std::to_string(history + rows - 1) +
                       "; i++) printf \"%080d\\n\", i }'; exec sleep 100000";
  run({"new-session", "-d", "-s", "big", "-x", "80", "-y", std::to_string(rows), script},
      &status);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "vesk_capture: setting up the session failed\n");
    return 1;
  }
  std::string size;
  for (int i = 0; i < 6000; i++) {
    size = run({"display-message", "-p", "-t", "big", "#{history_size}"}, &status);
    if (size == std::to_string(history) + "\n")
      break;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }

  std::vector<double> times;
  size_t lines = 0;
  for (unsigned int i = 0; i < runs; i++) {
    auto start = std::chrono::steady_clock::now();
    std::string out = run({"capture-pane", "-p", "-t", "big", "-S", "-", "-E", "-"}, &status);
    auto end = std::chrono::steady_clock::now();
    times.push_back(std::chrono::duration<double, std::milli>(end - start).count());
    lines = (size_t)std::count(out.begin(), out.end(), '\n');
  }
  run({"kill-server"}, &status);
  std::remove(g_conf.c_str());
  std::remove(g_socket.c_str());
  rmdir(dir);

  std::sort(times.begin(), times.end());
  std::printf("vesk_capture: %zu lines, median %.2f ms (min %.2f, max %.2f) over %u runs\n",
              lines, times[times.size() / 2], times.front(), times.back(), runs);
  return lines == history + rows ? 0 : 1;
}
