// Font loading: a grid's collection (four styles of one family plus the colour-emoji fallback)
// with fontconfig already initialised, and measuring the primary face into cell metrics.
// Targets: a collection within 10 ms; getMetrics plus Metrics::calc within 100 us.

#include <benchmark/benchmark.h>

#include "core/font/collection.h"
#include "core/font/metrics.h"
#include "core/font/shared_grid_set.h"
#include "core/support/log.h"

namespace {

using namespace corvath;
using namespace corvath::font;

config::FontDerivedConfig dejaVu() {
  config::FontDerivedConfig c;
  c.family.list = c.family_bold.list = c.family_italic.list = c.family_bold_italic.list = {"DejaVu Sans Mono"};
  return c;
}

void BM_LoadCollection(benchmark::State& state) {
  log::setSwitches({false, false});
  const auto config = dejaVu();
  const DesiredSize size{13, 144, 144};
  (void)platform::text::resolveFamilyName("monospace");  // fontconfig initialised
  for (auto _ : state) {
    auto key = SharedGridSet::Key::init(config, size);
    SharedGridSet set;
    Collection c;
    if (set.loadCollection(key, size, config, c) != Error::None) state.SkipWithError("load failed");
    Face* primary = nullptr;
    if (c.getFaceByIndex(FontIndex::make(Style::regular, 0), primary) != Error::None)
      state.SkipWithError("no primary face");
    benchmark::DoNotOptimize(primary);
  }
}
BENCHMARK(BM_LoadCollection)->Unit(benchmark::kMillisecond);

void BM_MetricsOfPrimaryFace(benchmark::State& state) {
  log::setSwitches({false, false});
  const auto config = dejaVu();
  const DesiredSize size{13, 144, 144};
  auto key = SharedGridSet::Key::init(config, size);
  SharedGridSet set;
  Collection c;
  Face* primary = nullptr;
  if (set.loadCollection(key, size, config, c) != Error::None ||
      c.getFaceByIndex(FontIndex::make(Style::regular, 0), primary) != Error::None) {
    state.SkipWithError("load failed");
    return;
  }
  for (auto _ : state) benchmark::DoNotOptimize(Metrics::calc(getMetrics(*primary), key.metricModifiers()));
}
BENCHMARK(BM_MetricsOfPrimaryFace)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
