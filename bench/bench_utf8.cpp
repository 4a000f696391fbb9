// Throughput of the VT stream's bulk UTF-8 decoder on the inputs it sees: plain ASCII runs, text
// with a few accented letters, mostly multi-byte text, and input with invalid bytes.

#include <benchmark/benchmark.h>

#include <random>
#include <string>
#include <vector>

#include "core/support/utf8.h"

namespace {

std::string makeInput(int kind) {
  std::mt19937 rng(7);
  std::string s;
  while (s.size() < 4096) {
    switch (kind) {
      case 0:
        s.push_back(static_cast<char>('a' + rng() % 26));
        break;
      case 1:
        s += rng() % 16 == 0 ? "\xC3\xA9" : std::string(1, static_cast<char>('a' + rng() % 26));
        break;
      case 2:
        s += rng() % 4 == 0 ? "\xF0\x9F\x98\x80" : "\xE4\xB8\xAD";
        break;
      default:
        s.push_back(static_cast<char>(rng() % 8 == 0 ? 0x80 + rng() % 0x80 : 'a' + rng() % 26));
        break;
    }
  }
  s.resize(4096);
  return s;
}

void BM_DecodeUntilEsc(benchmark::State& state) {
  const std::string in = makeInput(static_cast<int>(state.range(0)));
  std::vector<uint32_t> out(in.size());
  for (auto _ : state) {
    size_t produced = 0;
    bool ascii = false;
    size_t consumed = corvath::simd_decode_utf8_until_esc(
        reinterpret_cast<const uint8_t*>(in.data()), in.size(), out.data(), &produced, &ascii);
    benchmark::DoNotOptimize(consumed);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(in.size()));
}
// 0 ASCII, 1 sparse accents, 2 CJK and emoji, 3 invalid bytes.
BENCHMARK(BM_DecodeUntilEsc)->Arg(0)->Arg(1)->Arg(2)->Arg(3);

}  // namespace

BENCHMARK_MAIN();
