// Throughput of the VT stream's own work (decoding text, parsing sequences, building actions)
// with a handler that does nothing, on inputs like those of vt_throughput: what is left of the
// budget for the terminal operations.

#include <benchmark/benchmark.h>

#include <random>
#include <string>

#include "core/support/log.h"
#include "core/terminal/vt/terminal_stream.h"

namespace {

class NullHandler : public corvath::StreamHandler {
 public:
  void handle(const corvath::StreamAction& a) override { benchmark::DoNotOptimize(a.tag); }
};

std::string makeInput(int kind) {
  std::mt19937 rng(3);
  std::string s;
  while (s.size() < (1u << 20)) {
    switch (kind) {
      case 0: {
        const size_t len = 20 + rng() % 60;
        for (size_t i = 0; i < len; ++i) s.push_back(static_cast<char>(0x20 + rng() % 95));
        s += "\r\n";
        break;
      }
      case 1:
        s += "\x1b[" + std::to_string(1 + rng() % 24) + ";" + std::to_string(1 + rng() % 80) +
             "Habcdef";
        break;
      case 2:
        s += "\x1b[38;2;" + std::to_string(rng() % 256) + ";" + std::to_string(rng() % 256) +
             ";" + std::to_string(rng() % 256) + "mXYZ";
        break;
      default:
        s += rng() % 3 ? "\xE4\xB8\xAD\xE6\x96\x87 " : "e\xCC\x81\xF0\x9F\x98\x80 ";
        break;
    }
  }
  return s;
}

void BM_StreamOnly(benchmark::State& state) {
  corvath::log::setSwitches({false, false});
  const std::string in = makeInput(static_cast<int>(state.range(0)));
  NullHandler h;
  corvath::TerminalStream stream(h);
  for (auto _ : state) {
    for (size_t off = 0; off < in.size(); off += 65536)
      stream.nextSlice(std::string_view(in).substr(off, 65536));
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(in.size()));
}
// 0 scrolling ASCII, 1 cursor positioning, 2 truecolour SGR, 3 mixed Unicode.
BENCHMARK(BM_StreamOnly)->Arg(0)->Arg(1)->Arg(2)->Arg(3);

}  // namespace

BENCHMARK_MAIN();
