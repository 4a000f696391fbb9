// The tab strip's layout pass with 128 tabs: buttons, two leading views, visible tabs, slots and
// the separators between them. A pass must stay well under 30 µs.
#include <benchmark/benchmark.h>

#include "Kavro/window_rules/strip_layout.h"

namespace {

using namespace kavro::window;

void BM_StripLayout128(benchmark::State& state) {
  StripInput in;
  in.bounds = {static_cast<double>(state.range(0)), kTitleBandHeight};
  in.tabCount = 128;
  in.selected = 97;
  in.leading = {LeadingView{false, 28, 28, {}}, LeadingView{false, 28, 28, {}}};
  for (auto _ : state) {
    StripLayout l = layoutStrip(in);
    double sum = 0;
    for (size_t i = 0; i + 1 < l.slots.size(); ++i) sum += separatorFrame(l.slots[i], l.slots[i + 1], 2).x;
    benchmark::DoNotOptimize(l);
    benchmark::DoNotOptimize(sum);
  }
}
// A laptop window, and one wide enough that every tab gets a place.
BENCHMARK(BM_StripLayout128)->Arg(1400)->Arg(13000);

}  // namespace

BENCHMARK_MAIN();
