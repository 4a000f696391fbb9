// Every sprite glyph drawn once, canvas made, trimmed and freed each time, as the renderer does on
// a cold glyph cache (a new grid, or a font size change).

#include <benchmark/benchmark.h>

#include <vector>

#include "core/font/metrics.h"
#include "core/font/sprite/sprite_face.h"
#include "core/font/sprite/sprite_glyph.h"

namespace {

using corvath::font::Metrics;
namespace sprite = corvath::font::sprite;

std::vector<uint32_t> allSprites() {
  std::vector<uint32_t> cps;
  for (uint32_t cp = 0; cp <= 0x10FFFF; ++cp) {
    if (sprite::SpriteFace::drawFnFor(cp) != nullptr) cps.push_back(cp);
  }
  for (uint32_t cp = sprite::kFirstSprite; cp <= sprite::kLastSprite; ++cp) cps.push_back(cp);
  return cps;
}

void BM_AllSprites(benchmark::State& state) {
  const uint32_t w = uint32_t(state.range(0)), h = uint32_t(state.range(1));
  Metrics m;
  m.cell_width = w;
  m.cell_height = h;
  m.underline_position = h - 2;
  m.strikethrough_position = h / 2;
  m.box_thickness = m.underline_thickness = m.strikethrough_thickness = m.overline_thickness =
      m.cursor_thickness = h / 20 > 0 ? h / 20 : 1;
  m.cursor_height = h;
  const std::vector<uint32_t> cps = allSprites();
  sprite::SpriteGlyph glyph;
  for (auto _ : state) {
    for (uint32_t cp : cps) {
      const auto e = sprite::renderSprite(cp, m, 1, glyph);
      benchmark::DoNotOptimize(e);
      benchmark::DoNotOptimize(glyph.pixels.data());
    }
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(cps.size()));
}
BENCHMARK(BM_AllSprites)->Args({10, 20})->Args({20, 40})->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
