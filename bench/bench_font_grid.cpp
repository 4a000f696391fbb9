// The font grid per frame: cache hits of SharedGrid::getIndex and SharedGrid::renderGlyph on one
// thread and with four threads reading at once, run iteration with and without shaping over a
// 200-column ASCII row, and the fallback search for a codepoint no installed font has.
// Targets: cache hits within 30 ns on one thread and 150 ns with four; iteration plus shaping of
// the row within 30 us, iteration alone with warm caches within 8 us; a fallback search within
// 5 ms.

#include <benchmark/benchmark.h>

#include <atomic>
#include <string>

#include "core/font/run_iterator.h"
#include "core/font/shaper.h"
#include "core/font/shared_grid.h"
#include "core/font/shared_grid_set.h"
#include "core/support/log.h"

namespace {

using namespace corvath;
using namespace corvath::font;

struct Grid {
  SharedGridSet set;
  const SharedGridSet::Key* key = nullptr;
  SharedGrid* grid = nullptr;
  Grid() {
    log::setSwitches({false, false});
    config::FontDerivedConfig c;
    c.family.list = c.family_bold.list = c.family_italic.list = c.family_bold_italic.list = {"DejaVu Sans Mono"};
    if (set.ref(c, {13, 144, 144}, key, grid) != Error::None) grid = nullptr;
  }
};

Grid& shared() {
  static Grid g;
  return g;
}

void BM_GetIndexHit(benchmark::State& state) {
  SharedGrid* grid = shared().grid;
  if (!grid) return state.SkipWithError("no grid");
  std::optional<FontIndex> out;
  for (uint32_t cp = 0x20; cp < 0x7F; ++cp) (void)grid->getIndex(cp, font::Style::regular, std::nullopt, out);
  uint32_t cp = 0x20;
  for (auto _ : state) {
    if (grid->getIndex(cp, font::Style::regular, std::nullopt, out) != Error::None) state.SkipWithError("miss failed");
    benchmark::DoNotOptimize(out);
    cp = cp == 0x7E ? 0x20 : cp + 1;
  }
}
BENCHMARK(BM_GetIndexHit)->Threads(1)->Threads(4)->UseRealTime();

void BM_RenderGlyphHit(benchmark::State& state) {
  SharedGrid* grid = shared().grid;
  if (!grid) return state.SkipWithError("no grid");
  RenderOptions o;
  o.grid_metrics = grid->metrics();
  SharedGrid::RenderedGlyph g;
  for (uint32_t cp = 0x2500; cp < 0x2580; ++cp) (void)grid->renderGlyph(FontIndex{FontIndex::kSprite}, cp, o, g);
  uint32_t cp = 0x2500;
  for (auto _ : state) {
    if (grid->renderGlyph(FontIndex{FontIndex::kSprite}, cp, o, g) != Error::None) state.SkipWithError("failed");
    benchmark::DoNotOptimize(g);
    cp = cp == 0x257F ? 0x2500 : cp + 1;
  }
}
BENCHMARK(BM_RenderGlyphHit)->Threads(1)->Threads(4)->UseRealTime();

RenderState::Row asciiRow() {
  const std::string words = "the quick brown fox jumps over the lazy dog; first office staff list (0x1F) ";
  RenderState::Row row;
  for (size_t i = 0; i < 200; ++i) {
    RenderState::Cell c;
    c.raw = Cell::init(static_cast<unsigned char>(words[i % words.size()]));
    row.cells.push_back(c);
  }
  return row;
}

void BM_RunsAndShaping(benchmark::State& state) {
  SharedGrid* grid = shared().grid;
  if (!grid) return state.SkipWithError("no grid");
  const RenderState::Row row = asciiRow();
  Shaper shaper;
  size_t runs = 0;
  for (auto _ : state) {
    RunIterator it(shaper, *grid, RowCells::of(row));
    for (;;) {
      std::optional<TextRun> run;
      if (it.next(run) != Error::None) state.SkipWithError("iteration failed");
      if (!run) break;
      std::span<const ShapedCell> cells;
      if (shaper.shape(*run, cells) != Error::None) state.SkipWithError("shaping failed");
      benchmark::DoNotOptimize(cells.data());
      ++runs;
    }
  }
  state.counters["runs_per_row"] = benchmark::Counter(double(runs) / double(state.iterations()));
}
BENCHMARK(BM_RunsAndShaping)->Unit(benchmark::kMicrosecond);

void BM_RunsOnly(benchmark::State& state) {
  SharedGrid* grid = shared().grid;
  if (!grid) return state.SkipWithError("no grid");
  const RenderState::Row row = asciiRow();
  Shaper shaper;
  for (auto _ : state) {
    RunIterator it(shaper, *grid, RowCells::of(row));
    for (;;) {
      std::optional<TextRun> run;
      if (it.next(run) != Error::None) state.SkipWithError("iteration failed");
      if (!run) break;
      benchmark::DoNotOptimize(run->hash);
    }
  }
}
BENCHMARK(BM_RunsOnly)->Unit(benchmark::kMicrosecond);

void BM_FallbackSearchMiss(benchmark::State& state) {
  SharedGrid* grid = shared().grid;
  if (!grid) return state.SkipWithError("no grid");
  // Plane 15 private use: no installed font has these; each codepoint is a new cache miss.
  static std::atomic<uint32_t> next{0xF0000};
  std::optional<FontIndex> out;
  for (auto _ : state) {
    const uint32_t cp = next.fetch_add(1);
    if (cp > 0xFFFFD) return state.SkipWithError("codepoints exhausted");
    if (grid->getIndex(cp, font::Style::regular, std::nullopt, out) != Error::None) state.SkipWithError("failed");
    if (out) state.SkipWithError("a font has a plane-15 codepoint");
  }
}
BENCHMARK(BM_FallbackSearchMiss)->Unit(benchmark::kMillisecond)->Iterations(200);

}  // namespace

BENCHMARK_MAIN();
