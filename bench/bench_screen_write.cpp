// Throughput of the session helper's screen writer: 32 MB of mixed output (ASCII words, line
// ends, accented letters, CJK, emoji and combining marks) written into an 80x24 screen with 2000
// lines of history, as a pane's program output would be after parsing.

#include <benchmark/benchmark.h>

#include <clocale>
#include <cstring>
#include <random>
#include <string>

#include "helper/screen/grid.h"
#include "helper/screen/screen.h"
#include "helper/screen/screen_write.h"
#include "helper/screen/screen_write_feed_util.h"

namespace {

constexpr size_t kTotalBytes = 32u << 20;

std::string makeChunk() {
  std::mt19937 rng(11);
  std::string s;
  const char *words[] = {"the", "quick", "brown", "fox", "jumps", "over", "lazy", "dog",
                         "caf\xc3\xa9", "na\xc3\xafve", "\xe4\xb8\xad\xe6\x96\x87",
                         "\xf0\x9f\x98\x80", "e\xcc\x81", "0123456789"};
  while (s.size() < (1u << 20)) {
    unsigned int r = rng() % 100;
    if (r < 8)
      s += "\r\n";
    else
      s += words[rng() % (sizeof words / sizeof words[0])];
    s += ' ';
  }
  return s;
}

void BM_ScreenWriteMixedText(benchmark::State &state) {
  const std::string chunk = makeChunk();
  for (auto _ : state) {
    struct screen s;
    screen_init(&s, 80, 24, 2000);
    size_t written = 0;
    while (written < kTotalBytes) {
      // One write per chunk of 4 KB, as the server writes after each read of a pane.
      for (size_t off = 0; off < chunk.size() && written < kTotalBytes; off += 4096) {
        struct screen_write_ctx ctx;
        screen_write_start(&ctx, &s);
        screen_write_feed_bytes(&ctx, chunk.substr(off, 4096));
        screen_write_stop(&ctx);
        written += 4096;
      }
    }
    benchmark::DoNotOptimize(s.grid->hsize);
    screen_free(&s);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(kTotalBytes));
}
BENCHMARK(BM_ScreenWriteMixedText)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

int main(int argc, char **argv) {
  setlocale(LC_CTYPE, "C.UTF-8");
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
