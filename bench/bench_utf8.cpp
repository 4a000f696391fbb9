// Throughput of the VT stream's bulk UTF-8 decoder on the inputs it sees: plain ASCII runs, text
// with a few accented letters, mostly multi-byte text, input with invalid bytes, and a mix of
// scripts and emoji between ASCII words.

#include <benchmark/benchmark.h>

#include <iterator>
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
      case 4: {
        // The mix of vt_gen's unicode_mixed input.
        static const char* kPieces[] = {
            "\xE4\xB8\xAD\xE6\x96\x87", "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E", "e\xCC\x81",
            "a\xCC\x8A\xCC\xB1", "\xF0\x9F\x98\x80", "\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD",
            "\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7",
            "\xE2\x9D\xA4\xEF\xB8\x8F", "caf\xC3\xA9 ", "hello ", "\xCE\xB1\xCE\xB2\xCE\xB3 "};
        s += kPieces[rng() % std::size(kPieces)];
        if (rng() % 12 == 0) s += "\r\n";
        break;
      }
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
// 0 ASCII, 1 sparse accents, 2 CJK and emoji, 3 invalid bytes, 4 mixed scripts and emoji between
// ASCII words.
BENCHMARK(BM_DecodeUntilEsc)->Arg(0)->Arg(1)->Arg(2)->Arg(3)->Arg(4);

}  // namespace

BENCHMARK_MAIN();
