// RenderState.update on a 200x60 terminal (one changed row, everything changed) and a reflow of
// 10,000 history lines from 200 to 80 columns and back.

#include <benchmark/benchmark.h>

#include <string>

#include "core/terminal/render/render_state.h"
#include "core/terminal/terminal.h"
#include "core/terminal/vt/terminal_stream.h"
#include "core/terminal/vt/terminal_stream_handler.h"

namespace {

using corvath::RenderState;
using corvath::Terminal;

// Members are declared in the order they depend on each other: terminal, handler, stream. A failed
// init aborts, so no benchmark runs on an unusable terminal.
struct Setup {
  Setup(uint16_t cols, uint16_t rows) {
    Terminal::Options o;
    o.cols = cols;
    o.rows = rows;
    if (terminal.init(o) != Terminal::InitError::none) std::abort();
  }
  void feed(const std::string& s) { stream.nextSlice(s); }

  Terminal terminal;
  corvath::TerminalStreamHandler handler{terminal};
  corvath::TerminalStream stream{handler};
};

// A screen of mixed text with some colour runs.
std::string screenful(int rows, int cols) {
  std::string out;
  for (int y = 0; y < rows; ++y) {
    // The line break comes before each row, so 60 rows on a fresh 60-row terminal scroll the blank
    // top line away and fill the screen.
    out += "\r\n";
    // Stops one column short, so no row reaches the right edge.
    for (int x = 0; x < cols - 1; ++x) {
      if (x % 17 == 0) out += "\x1b[3" + std::to_string(x % 8) + "m";
      if (x % 23 == 0) out += "\x1b[0m";
      out += static_cast<char>('a' + (x + y) % 26);
    }
  }
  return out;
}

void BM_UpdateOneChangedRow(benchmark::State& st) {
  Setup s(200, 60);
  s.feed(screenful(60, 200));
  RenderState rs;
  (void)rs.update(s.terminal);
  // This first update is left out of the timing.
  rs.applyPendingRanges();
  for (auto _ : st) {
    // Moves to row 30, column 10 and prints one character; parsing this is part of the measured
    // time.
    s.feed("\x1b[30;10Hx");
    if (rs.update(s.terminal) != RenderState::Error::none) std::abort();
    rs.applyPendingRanges();
  }
}
BENCHMARK(BM_UpdateOneChangedRow);

void BM_UpdateEverythingChanged(benchmark::State& st) {
  Setup s(200, 60);
  s.feed(screenful(60, 200));
  RenderState rs;
  for (auto _ : st) {
    // Raised before every update, so no iteration relies on the flag outlasting the previous one.
    s.terminal.flags |= Terminal::dirty_clear;
    if (rs.update(s.terminal) != RenderState::Error::none) std::abort();
    rs.applyPendingRanges();
  }
}
BENCHMARK(BM_UpdateEverythingChanged);

void BM_Reflow10kLines200To80AndBack(benchmark::State& st) {
  Setup s(200, 60);
  s.feed(screenful(10000, 200));
  bool narrow = false;
  for (auto _ : st) {
    Terminal::ResizeRequest r;
    r.rows = 60;
    // One iteration is a single resize, alternating directions, so the reported time averages
    // both. At 80 columns a 199-character line takes three rows (80 + 80 + 39).
    r.cols = narrow ? 200 : 80;
    narrow = !narrow;
    if (s.terminal.resize(r) != Terminal::ResizeError::none) std::abort();
  }
  // Depends on the width the last iteration left behind.
  st.counters["lines"] = static_cast<double>(s.terminal.screen().pages.totalRows());
}
BENCHMARK(BM_Reflow10kLines200To80AndBack)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
