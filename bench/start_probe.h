#pragma once
// What the start-up timings of the real Kavro read: the top band of the X server's screen (is
// anything drawn, is the magenta a profile printed there yet) and the steps a Kavro started with
// KAVRO_TRACE_STEPS wrote to its output, with a table of each step's times over the runs.

#include <X11/Xlib.h>
#include <X11/extensions/XShm.h>

#include <cstdio>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "bench/kavro_harness.h"

namespace kavro_bench {

// The top band of the X server's screen, where the window's first rows lie: whether anything is
// drawn there yet (the screen starts black) and whether the magenta cells of a prompt or marker
// are. Reading the whole screen every few milliseconds would keep the X server busy enough to slow
// the program's drawing. The band comes through shared memory: read through the X socket, its
// 1.5 MB every 5 ms took about half a core from the two the program is measured on.
class ScreenBand {
 public:
  static constexpr int kBand = 240;

  explicit ScreenBand(const std::string& display);
  ~ScreenBand();
  ScreenBand(const ScreenBand&) = delete;
  ScreenBand& operator=(const ScreenBand&) = delete;

  struct Look {
    bool drawn = false, magenta = false;
  };
  Look look();

 private:
  Display* display_ = nullptr;
  Window root_ = 0;
  int width_ = 0;
  XImage* image_ = nullptr;
  XShmSegmentInfo shm_{};
};

// The steps a traced Kavro wrote ("kavro-step <monotonic ns> <name>"), in ms from `origin`, the
// first of each name at or after it.
using Steps = std::vector<std::pair<std::string, double>>;
Steps readSteps(const std::string& path, Clock::time_point origin);

// Each step's times over the runs, in the order the steps first came.
struct StepTable {
  std::vector<std::string> order;
  std::map<std::string, std::vector<double>> times;
  void add(const Steps& steps);
};

// The program's one `B`, set up (its `setUp` given `args`) so that an interrupt or a failure tears
// it down too, as its session bus would outlive the run; then the load before the runs and, when
// there are more than one, the programs that `figures` (each with a `program`) measure.
template <typename B, typename F, typename... Args>
B& setUpBench(const std::vector<F>& figures, Args... args) {
  installInterruptHandlers();
  static B bench;
  setFailureCleanUp([] { bench.tearDown(); });
  bench.setUp(args...);
  std::printf("load average before: %s\n", loadAverage().c_str());
  for (size_t p = 0; figures.size() > 1 && p < figures.size(); ++p)
    std::printf("program %zu: %s\n", p, figures[p].program.name().c_str());
  return bench;
}

}  // namespace kavro_bench
