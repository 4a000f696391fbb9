/*
 * Runs a small terminal through a snapshot and checks the ranges, their order and the dirty flags
 * that applySearchHighlights leaves on it. The steps share one snapshot, so each starts from the
 * highlights the step before left behind.
 */
#include "core/renderer/search_highlights.h"

#include <gtest/gtest.h>

#include "core/terminal/vt/terminal_stream.h"
#include "core/terminal/vt/terminal_stream_handler.h"

namespace corvath::renderer {
namespace {

TEST(SearchHighlights, MatchesBecomeRowRangesSelectedFirst) {
  Terminal terminal;
  Terminal::Options o;
  o.cols = 10;
  o.rows = 3;
  ASSERT_EQ(terminal.init(o), Terminal::InitError::none);
  TerminalStreamHandler handler{terminal};
  TerminalStream stream{handler};
  stream.nextSlice("abc foo\r\nfoo bar\r\nxyz");
  RenderState state;
  ASSERT_EQ(state.update(terminal), RenderState::Error::none);
  // Cleared so that a dirty flag seen later can only come from applySearchHighlights.
  for (auto& row : state.row_list) row.dirty = false;

  PageList::Node* node = terminal.screen().pages.first();
  // `last_row` is inclusive here while a chunk's end is exclusive, hence the added one.
  const auto match = [&](uint16_t first_row, uint16_t last_row, uint16_t top_x, uint16_t bot_x) {
    search::Highlight h;
    h.chunks.push_back({node, node->serial, first_row, static_cast<uint16_t>(last_row + 1)});
    h.top_x = top_x;
    h.bot_x = bot_x;
    return h;
  };
  // "foo" sits in columns 4 to 6 of row 0 and 0 to 2 of row 1; the third match wraps from column 8
  // of row 0 to column 1 of row 1.
  const std::vector<search::Highlight> matches = {match(0, 0, 4, 6), match(1, 1, 0, 2), match(0, 1, 8, 1)};
  EXPECT_TRUE(applySearchHighlights(state, matches, match(1, 1, 0, 2)));
  using H = std::vector<RowHighlight>;
  EXPECT_EQ(state.row_list[0].highlights, (H{{4, 6, 0}, {8, 9, 0}}));
  // The selected match is also in the list, so its range appears twice: no duplicates are removed,
  // and kind 1 stays in front.
  EXPECT_EQ(state.row_list[1].highlights, (H{{0, 2, 1}, {0, 2, 0}, {0, 1, 0}}));
  EXPECT_TRUE(state.row_list[2].highlights.empty());
  EXPECT_TRUE(state.row_list[0].dirty && state.row_list[1].dirty);
  EXPECT_FALSE(state.row_list[2].dirty);

  // The same results again change nothing; dropping them clears the rows that had any.
  for (auto& row : state.row_list) row.dirty = false;
  EXPECT_FALSE(applySearchHighlights(state, matches, match(1, 1, 0, 2)));
  EXPECT_TRUE(applySearchHighlights(state, {}, std::nullopt));
  EXPECT_TRUE(state.row_list[0].highlights.empty() && state.row_list[1].highlights.empty());
  EXPECT_TRUE(state.row_list[0].dirty && state.row_list[1].dirty);

  // A match from a page the snapshot no longer shows (its serial moved) is not drawn.
  search::Highlight stale = match(0, 0, 0, 2);
  stale.chunks[0].serial += 1;
  EXPECT_FALSE(applySearchHighlights(state, {stale}, std::nullopt));
  state.deinit();
}

}  // namespace
}  // namespace corvath::renderer
