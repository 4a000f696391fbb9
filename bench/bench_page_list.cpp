// Rows appended per second to a page list with a 10 MB scrollback: the line-feed path of a
// terminal whose history is full, where the oldest page is reused as the newest.

#include <benchmark/benchmark.h>

#include "core/terminal/page/page_list.h"

namespace {

using corvath::PageList;

void appendRows(benchmark::State& state) {
  PageList list;
  PageList::Options o;
  o.cols = static_cast<uint16_t>(state.range(0));
  o.rows = 50;
  o.max_size = 10'000'000;
  if (list.init(o) != corvath::PageError::none) {
    state.SkipWithError("init failed");
    return;
  }
  // Fill the history first, so every row measured is in the steady state: stop once the oldest
  // page has been reused as the newest.
  for (;;) {
    PageList::Node* oldest = list.first();
    auto g = list.grow();
    if (g.error != corvath::PageError::none) {
      state.SkipWithError("grow failed");
      return;
    }
    if (g.node == oldest) break;
  }
  for (auto _ : state) {
    auto g = list.grow();
    // A row is written as the terminal would: its cells touched once.
    corvath::Page& p = list.last()->data;
    corvath::Row& r = p.row(p.rows - 1);
    corvath::Cell* cells = p.cells(r);
    for (uint16_t x = 0; x < o.cols; x += 8) cells[x] = corvath::Cell::init('x');
    benchmark::DoNotOptimize(g.node);
  }
  state.SetItemsProcessed(state.iterations());
  state.counters["pages"] = static_cast<double>(list.pageSize() / 409600);
}
BENCHMARK(appendRows)->Arg(80)->Arg(200);

}  // namespace

BENCHMARK_MAIN();
