// The tab view's pointer and layout work on a 64-pane tab: a pointer event's hit test, a pane
// drag step with its drop target, and a layout pass that finds nothing changed.
#include <benchmark/benchmark.h>

#include "Kavro/window_rules/tab_geometry.h"

namespace {

using namespace kavro;
using namespace kavro::window;

// Puts n big-endian in the last two bytes, so IDs differ up to 65535: 300 gives 1 and 44.
Uuid paneID(int n) {
  Uuid u;
  u.bytes[14] = static_cast<uint8_t>(n >> 8);
  u.bytes[15] = static_cast<uint8_t>(n);
  return u;
}

// A balanced tree of 2^depth panes, alternating right and down splits.
Layout balanced(int depth, int& next, bool across) {
  if (depth == 0) {
    int n = next++;
    return Layout::leaf({paneID(n), n});
  }
  // Separate statements fix the order, so leaves are numbered first side before second; as call
  // arguments they could be built either way round.
  Layout first = balanced(depth - 1, next, !across);
  Layout second = balanced(depth - 1, next, !across);
  return Layout::split(across ? Direction::right : Direction::down, 0.5, first, second);
}

TabGeometry tab64() {
  TabGeometry tab;
  int next = 0;
  // Depth 6 makes 64 panes numbered 0 to 63. Three levels split right and three down, so they form
  // an 8 by 8 grid.
  tab.layout = balanced(6, next, true);
  tab.bounds = {1800, 1100};
  return tab;
}

void BM_PointerHitTest(benchmark::State& state) {
  TabGeometry tab = tab64();
  std::vector<PaneFrame> cards = tab.paneFrames();
  // Just right of the card's middle and 2 below its top edge. The cards are computed before the
  // loop, so their cost is not timed.
  Point p{cards[37].frame.midX() + 3, cards[37].frame.minY() + 2};
  for (auto _ : state) {
    std::optional<Uuid> grab = grabbablePane(tab, cards, p);
    std::optional<Divider> divider;
    // Dividers are listed and searched only when no pane is grabbed at the point.
    if (!grab) divider = dividerAt(tab.dividers(), p);
    benchmark::DoNotOptimize(grab);
    benchmark::DoNotOptimize(divider);
  }
}
BENCHMARK(BM_PointerHitTest);

void BM_PaneDragStep(benchmark::State& state) {
  TabGeometry tab = tab64();
  std::vector<PaneFrame> cards = tab.paneFrames();
  Uuid dragged = cards[3].id;
  Rect over = cards[50].frame;
  // Inside card 50, 10 in from its left edge at half height, while card 3 is the one dragged.
  Point p{over.minX() + 10, over.midY()};
  benchmark::IterationCount targets = 0;
  for (auto _ : state) {
    std::optional<PaneDropTarget> t = dropTarget(tab, cards, dragged, p);
    targets += t.has_value();
    benchmark::DoNotOptimize(t);
  }
  // Every iteration must find a target, or the time would be that of a drag over nothing.
  if (targets != state.iterations()) state.SkipWithError("the drag step found no target");
}
BENCHMARK(BM_PaneDragStep);

void BM_UnchangedLayoutPass(benchmark::State& state) {
  TabGeometry tab = tab64();
  TabPlacements placements;
  for (const PaneFrame& f : tab.paneFrames()) placements.add(f.id);
  // The first pass takes up the new panes' changes untimed, so the timed ones meet the same
  // geometry again.
  placements.pass(tab);
  size_t changes = 0;
  for (auto _ : state) changes += placements.pass(tab).size();
  if (changes != 0) state.SkipWithError("an unchanged pass changed something");
}
BENCHMARK(BM_UnchangedLayoutPass);

// Times the split tree's frames without the rest of the tab's work, though contentRect() is called
// in each iteration and counts.
void BM_SplitFrames(benchmark::State& state) {
  TabGeometry tab = tab64();
  for (auto _ : state)
    benchmark::DoNotOptimize(tab.layout.computeFrames(tab.contentRect(), 8, tabs::kPaneMinimum, true));
}
BENCHMARK(BM_SplitFrames);

}  // namespace

BENCHMARK_MAIN();
