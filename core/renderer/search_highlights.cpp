/*
 * Works out each row's ranges afresh, selected match first, and swaps them in only where they
 * differ from what the row held. Comparing before assigning is what leaves unchanged rows clean
 * when the same results arrive twice.
 */
#include "core/renderer/search_highlights.h"

#include <algorithm>

namespace corvath::renderer {

namespace {

// Adds the match's ranges to the rows it covers in `next`.
void addMatch(const RenderState& state, const search::Highlight& h, uint8_t kind,
              std::vector<std::vector<RowHighlight>>& next) {
  // front() and back() below need at least one chunk.
  if (h.chunks.empty()) return;
  const search::HighlightChunk& first = h.chunks.front();
  const search::HighlightChunk& last = h.chunks.back();
  for (size_t y = 0; y < state.row_list.size(); ++y) {
    const RenderState::Row& row = state.row_list[y];
    if (row.cells.empty()) continue;
    for (const search::HighlightChunk& c : h.chunks) {
      // Node and serial must both agree, so a page whose serial has moved on no longer matches;
      // `end` is exclusive.
      if (row.pin.node != c.node || row.node_serial != c.serial || row.pin.y < c.start || row.pin.y >= c.end)
        continue;
      const bool top = &c == &first && row.pin.y == first.start;
      const bool bottom = &c == &last && row.pin.y + 1 == last.end;
      const uint16_t right = static_cast<uint16_t>(row.cells.size() - 1);
      // Both columns are inclusive and capped at the row's last cell: with 10 cells, a bot_x of 12
      // ends at 9. Rows between the first and last are covered whole.
      const uint16_t start = top ? std::min(h.top_x, right) : 0;
      const uint16_t end = bottom ? std::min(h.bot_x, right) : right;
      if (start <= end) next[y].push_back({start, end, kind});
    }
  }
}

}  // namespace

bool applySearchHighlights(RenderState& state, const std::vector<search::Highlight>& matches,
                           const std::optional<search::Highlight>& selected) {
  std::vector<std::vector<RowHighlight>> next(state.row_list.size());
  if (selected) addMatch(state, *selected, 1, next);
  for (const search::Highlight& h : matches) addMatch(state, h, 0, next);
  bool changed = false;
  for (size_t y = 0; y < state.row_list.size(); ++y) {
    RenderState::Row& row = state.row_list[y];
    if (row.highlights == next[y]) continue;
    row.highlights = std::move(next[y]);
    row.dirty = true;
    changed = true;
  }
  return changed;
}

}  // namespace corvath::renderer
