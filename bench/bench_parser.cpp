// Throughput of the VT parser, byte by byte through Parser::next, over output shaped like what
// terminals receive: mostly text with colours (ls, compilers, shells), and dense sequence traffic
// (full-screen programs redrawing with cursor moves and colours).

#include <benchmark/benchmark.h>

#include <string>

#include "core/support/log.h"
#include "core/terminal/vt/parser.h"

namespace {

using corvath::Parser;

std::string textOutput() {
  std::string out;
  for (int line = 0; line < 2000; ++line) {
    out += "\x1b[1;34mdrwxr-xr-x\x1b[0m  2 user user  4096 Dec 13 18:00 ";
    out += "\x1b[01;32msource_file_" + std::to_string(line) + ".cpp\x1b[0m";
    out += " warning: unused variable 'value' [-Wunused-variable]\r\n";
    if (line % 100 == 0) out += "\x1b]0;user@host: ~/project\x07";
  }
  return out;
}

std::string redrawOutput() {
  std::string out;
  for (int frame = 0; frame < 50; ++frame) {
    out += "\x1b[?2026h\x1b[H";
    for (int row = 1; row <= 40; ++row) {
      out += "\x1b[" + std::to_string(row) + ";1H\x1b[38;2;200;100;50m\x1b[48;5;236m";
      out += "  " + std::to_string(row * frame) + " \x1b[0m\x1b[K";
      out += "\x1b[38:2::10:20:30mstatus\x1b[m";
    }
    out += "\x1b[?2026l";
  }
  return out;
}

void run(benchmark::State& state, const std::string& input) {
  corvath::log::setSwitches({false, false});
  Parser p;
  size_t produced = 0;
  for (auto _ : state) {
    for (char c : input) {
      for (const auto& a : p.next(static_cast<uint8_t>(c))) produced += a.has_value();
    }
    benchmark::DoNotOptimize(produced);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(input.size()));
}

void BM_ParserTextOutput(benchmark::State& state) {
  static const std::string input = textOutput();
  run(state, input);
}
BENCHMARK(BM_ParserTextOutput);

void BM_ParserRedrawOutput(benchmark::State& state) {
  static const std::string input = redrawOutput();
  run(state, input);
}
BENCHMARK(BM_ParserRedrawOutput);

}  // namespace

BENCHMARK_MAIN();
