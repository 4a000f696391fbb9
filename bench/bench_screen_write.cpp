// Throughput of the session helper's screen writer: 32 MB of mixed output (ASCII words, line
// ends, accented letters, CJK, emoji and combining marks) written into an 80x24 screen with 2000
// lines of history, as a pane's program output would be after parsing.

#include <benchmark/benchmark.h>

#include <clocale>
#include <cstring>
#include <random>
#include <string>

#include "helper/grid.h"
#include "helper/screen.h"
#include "helper/screen_write.h"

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

// What the pane parser does with printable output: ASCII is collected, UTF-8 gathered first,
// and every other action ends the current run.
void feed(struct screen_write_ctx *ctx, const std::string &bytes) {
  struct grid_cell gc;
  memcpy(&gc, &grid_default_cell, sizeof gc);
  for (size_t i = 0; i < bytes.size(); i++) {
    auto ch = (unsigned char)bytes[i];
    if (ch >= 0x20 && ch < 0x7f) {
      utf8_set(&gc.data, ch);
      screen_write_collect_add(ctx, &gc);
    } else if (ch >= 0xc2 && utf8_open(&gc.data, ch) == UTF8_RESULT_MORE) {
      enum utf8_result r = UTF8_RESULT_MORE;
      while (r == UTF8_RESULT_MORE && i + 1 < bytes.size())
        r = utf8_append(&gc.data, (unsigned char)bytes[++i]);
      if (r == UTF8_RESULT_DONE)
        screen_write_collect_add(ctx, &gc);
    } else {
      screen_write_collect_end(ctx);
      if (ch == '\n')
        screen_write_linefeed(ctx, 0, 8);
      else if (ch == '\r')
        screen_write_carriagereturn(ctx);
    }
  }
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
        feed(&ctx, chunk.substr(off, 4096));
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
