#include "core/search/screen_search.h"

#include <gtest/gtest.h>

#include <string>

#include "core/search/format_test_terminal.h"

namespace corvath::search {
namespace {

using testing::FedTerminal;

// Ticks and feeds until the search is complete; the number of ticks taken.
int runToComplete(ScreenSearch& s) {
  for (int i = 0; i < 1000000; ++i) {
    const SearchResult r = s.tick();
    if (r == SearchResult::SearchComplete) return i;
    if (r == SearchResult::FeedRequired) {
      EXPECT_EQ(s.feed(), SearchResult::ok);
    }
  }
  ADD_FAILURE() << "search never completed";
  return -1;
}

// Lines "row N", every tenth with the word "Needle" in it.
void fill(FedTerminal& t, int lines) {
  for (int i = 0; i < lines; ++i) {
    std::string line = "row " + std::to_string(i);
    if (i % 10 == 0) line += " NeEdle";
    t.feed(line + "\r\n");
  }
}

// The row of a highlight's first cell, counted from the top of the page list.
uint64_t screenRow(const PageList& pages, const Highlight& h) {
  const std::optional<Point> p =
      pages.pointFromPin(Point::screen, Pin{h.chunks[0].node, h.chunks[0].start, h.top_x, false});
  return p ? p->y : UINT64_MAX;
}

// Index 0 is the lowest match, indexes rise upwards.
void expectRowsRiseWithIndex(ScreenSearch& s, const PageList& pages) {
  uint64_t prev = UINT64_MAX;
  for (uint64_t i = 0; i < s.total(); ++i) {
    const Highlight* h = s.match(i);
    ASSERT_NE(h, nullptr);
    const uint64_t row = screenRow(pages, *h);
    EXPECT_LT(row, prev) << i;
    prev = row;
  }
}

TEST(ScreenSearch, FindsEveryMatchInHistoryAndActiveArea) {
  FedTerminal t(30, 10);
  fill(t, 2000);
  const size_t pins_before = t.terminal.screen().pages.trackedPinCount();
  std::unique_ptr<ScreenSearch> s = ScreenSearch::init(t.terminal.screen(), "needle");
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->state(), ScreenSearch::State::history);
  runToComplete(*s);
  EXPECT_EQ(s->total(), 200u);
  const PageList& pages = t.terminal.screen().pages;
  expectRowsRiseWithIndex(*s, pages);
  // next from nothing selects index 0, previous wraps to the oldest.
  ASSERT_EQ(s->select(SelectDirection::next), std::optional<bool>(true));
  EXPECT_EQ(s->selected()->index, 0u);
  ASSERT_EQ(s->select(SelectDirection::previous), std::optional<bool>(true));
  EXPECT_EQ(s->selected()->index, 199u);
  ASSERT_EQ(s->select(SelectDirection::next), std::optional<bool>(true));
  EXPECT_EQ(s->selected()->index, 0u);
  s->deinit(true);
  EXPECT_EQ(t.terminal.screen().pages.trackedPinCount(), pins_before);
}

TEST(ScreenSearch, NewOutputMovesMatchesIntoHistory) {
  FedTerminal t(30, 10);
  fill(t, 5);
  std::unique_ptr<ScreenSearch> s = ScreenSearch::init(t.terminal.screen(), "needle");
  ASSERT_NE(s, nullptr);
  runToComplete(*s);
  EXPECT_EQ(s->total(), 1u);
  ASSERT_EQ(s->select(SelectDirection::next), std::optional<bool>(true));
  fill(t, 700);
  ASSERT_EQ(s->reloadActive(), SearchResult::ok);
  ASSERT_EQ(s->feed(), SearchResult::ok);
  runToComplete(*s);
  EXPECT_EQ(s->total(), 71u);
  // The selected match kept its place: it is now the oldest.
  ASSERT_TRUE(s->selected());
  EXPECT_EQ(s->selected()->index, 70u);
  s->deinit(true);
}

// Output that moves the active area down before the history has searched its first page: the
// matches of that page are taken into the history by the move and must not come again from the
// history's own search.
TEST(ScreenSearch, OutputBeforeTheFirstHistorySearchCountsOnce) {
  FedTerminal t(30, 10);
  fill(t, 100);
  std::unique_ptr<ScreenSearch> s = ScreenSearch::init(t.terminal.screen(), "needle");
  ASSERT_NE(s, nullptr);
  fill(t, 3000);
  ASSERT_NE(t.terminal.screen().pages.first(), t.terminal.screen().pages.last());
  ASSERT_EQ(s->reloadActive(), SearchResult::ok);
  runToComplete(*s);
  EXPECT_EQ(s->total(), 310u);
  const PageList& pages = t.terminal.screen().pages;
  expectRowsRiseWithIndex(*s, pages);
  s->deinit(true);
}

TEST(ScreenSearch, PrunedHistoryDropsItsMatches) {
  Terminal::Options o;
  o.max_scrollback_bytes = 1;  // keeps the least history the list allows
  FedTerminal t(30, 10, o);
  fill(t, 3000);
  std::unique_ptr<ScreenSearch> s = ScreenSearch::init(t.terminal.screen(), "needle");
  ASSERT_NE(s, nullptr);
  runToComplete(*s);
  const uint64_t before = s->total();
  ASSERT_GT(before, 0u);
  ASSERT_EQ(s->select(SelectDirection::previous), std::optional<bool>(true));  // the oldest
  fill(t, 3000);
  ASSERT_EQ(s->select(SelectDirection::next), std::optional<bool>(true));
  // Every result left lies in a page that still exists.
  for (uint64_t i = 0; i < s->total(); ++i) {
    const Highlight* h = s->match(i);
    ASSERT_NE(h, nullptr);
    for (const HighlightChunk& c : h->chunks) {
      bool found = false;
      for (const PageList::Node* n = t.terminal.screen().pages.first(); n; n = n->next)
        found |= n == c.node && n->serial == c.serial;
      EXPECT_TRUE(found);
    }
  }
  s->deinit(true);
}

TEST(ScreenSearch, SizeChangeRebuilds) {
  FedTerminal t(30, 10);
  fill(t, 500);
  std::unique_ptr<ScreenSearch> s = ScreenSearch::init(t.terminal.screen(), "needle");
  ASSERT_NE(s, nullptr);
  runToComplete(*s);
  ASSERT_EQ(s->select(SelectDirection::next), std::optional<bool>(true));
  Terminal::ResizeRequest r;
  r.cols = 40;
  r.rows = 12;
  ASSERT_EQ(t.terminal.resize(r), Terminal::ResizeError::none);
  ASSERT_EQ(s->reloadActive(), SearchResult::ok);
  EXPECT_FALSE(s->selected().has_value());
  EXPECT_EQ(s->state(), ScreenSearch::State::history);
  runToComplete(*s);
  EXPECT_EQ(s->total(), 50u);
  s->deinit(true);
}

// The rows a full page holds at 30 columns.
int fullPageRows() {
  FedTerminal probe(30, 10);
  const PageList& pages = probe.terminal.screen().pages;
  while (pages.first() == pages.last()) probe.feed("x\r\n");
  return pages.first()->data.rows;
}

// Matches in the page just above the active area's page, one of them running from that page's
// last row into the active area, over a soft wrap or a line break. Both the active area and the
// history border on that page; each match must be counted once, and selecting walks through them
// once each, in screen order.
TEST(ScreenSearch, MatchesInThePageAboveTheActiveAreaCountOnce) {
  struct Case {
    const char* name;
    const char* row_end;  // what splits "nee" at a row's end from "dle" on the next row
    const char* needle;
    bool wrapped;
  };
  const Case cases[] = {
      {"soft wrap", "", "needle", true},
      {"line break", "\r\n", "NEE\ndle", false},
  };
  const int page_rows = fullPageRows();
  ASSERT_GT(page_rows, 12);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // An occurrence fills a row up to "nee" at its end and puts "dle" on the next row.
    const std::string split = std::string(27, 'a') + "nee" + c.row_end + "dle";
    FedTerminal t(30, 10);
    // The page above: an occurrence on rows 2-3, wholly inside it, and one from its last row on.
    t.feed("row\r\nrow\r\n" + split + "\r\n");
    for (int i = 4; i + 1 < page_rows; ++i) t.feed("row\r\n");
    t.feed(split);
    // The active area's page: the rest of that occurrence on row 0, another on rows 4-5.
    t.feed("\r\nrow\r\nrow\r\nrow\r\n" + split);
    for (int i = 6; i < 10; ++i) t.feed("\r\nrow");
    const PageList& pages = t.terminal.screen().pages;
    ASSERT_EQ(pages.first()->next, pages.last());
    ASSERT_EQ(pages.first()->data.rows, page_rows);
    ASSERT_EQ(pages.last()->data.rows, 10);
    ASSERT_EQ(pages.first()->data.row(page_rows - 1).wrap(), c.wrapped);

    // The screen rows of the occurrences' first cells, lowest first (index order).
    const uint64_t rows[] = {uint64_t(page_rows) + 4, uint64_t(page_rows) - 1, 2};
    std::unique_ptr<ScreenSearch> s = ScreenSearch::init(t.terminal.screen(), c.needle);
    ASSERT_NE(s, nullptr);
    runToComplete(*s);
    ASSERT_EQ(s->total(), 3u);
    for (uint64_t i = 0; i < 3; ++i) {
      const Highlight* h = s->match(i);
      ASSERT_NE(h, nullptr);
      EXPECT_EQ(screenRow(pages, *h), rows[i]) << i;
      EXPECT_EQ(h->top_x, 27) << i;
      EXPECT_EQ(h->bot_x, 2) << i;
    }
    const Highlight* crossing = s->match(1);
    ASSERT_NE(crossing, nullptr);
    ASSERT_EQ(crossing->chunks.size(), 2u);
    EXPECT_EQ(crossing->chunks[0].node, pages.first());
    EXPECT_EQ(crossing->chunks[0].start, page_rows - 1);
    EXPECT_EQ(crossing->chunks[1].node, pages.last());
    EXPECT_EQ(crossing->chunks[1].end, 1);

    // next walks up from the lowest and wraps round, previous walks down.
    const auto selectedRow = [&] {
      const std::optional<Point> p =
          pages.pointFromPin(Point::screen, *s->selected()->start);
      return p ? p->y : UINT64_MAX;
    };
    for (uint64_t i : {0, 1, 2, 0}) {
      ASSERT_EQ(s->select(SelectDirection::next), std::optional<bool>(true));
      EXPECT_EQ(s->selected()->index, i);
      EXPECT_EQ(selectedRow(), rows[i]);
    }
    for (uint64_t i : {2, 1, 0}) {
      ASSERT_EQ(s->select(SelectDirection::previous), std::optional<bool>(true));
      EXPECT_EQ(s->selected()->index, i);
      EXPECT_EQ(selectedRow(), rows[i]);
    }

    // Output moves the active area into a new page under the same split: the second page becomes
    // the page above, with the lowest occurrence and the start of a new one on its last row.
    for (int i = 10; i + 1 < page_rows; ++i) t.feed("\r\nrow");
    t.feed("\r\n" + split);
    for (int i = 1; i < 10; ++i) t.feed("\r\nrow");
    ASSERT_EQ(pages.first()->next->next, pages.last());
    ASSERT_EQ(pages.last()->data.rows, 10);
    ASSERT_EQ(pages.first()->next->data.row(page_rows - 1).wrap(), c.wrapped);
    ASSERT_EQ(s->reloadActive(), SearchResult::ok);
    runToComplete(*s);
    ASSERT_EQ(s->total(), 4u);
    const uint64_t moved_rows[] = {2 * uint64_t(page_rows) - 1, rows[0], rows[1], rows[2]};
    for (uint64_t i = 0; i < 4; ++i) {
      const Highlight* h = s->match(i);
      ASSERT_NE(h, nullptr);
      EXPECT_EQ(screenRow(pages, *h), moved_rows[i]) << i;
    }
    // The selection stayed on the lowest of the first three.
    ASSERT_TRUE(s->selected());
    EXPECT_EQ(s->selected()->index, 1u);
    for (uint64_t i : {2, 3, 0, 1}) {
      ASSERT_EQ(s->select(SelectDirection::next), std::optional<bool>(true));
      EXPECT_EQ(s->selected()->index, i);
      EXPECT_EQ(selectedRow(), moved_rows[i]);
    }
    s->deinit(true);
  }
}

TEST(ScreenSearch, ContentInTheActiveAreaOnly) {
  FedTerminal t(20, 5);
  t.feed("aaa\r\nAaA");
  std::unique_ptr<ScreenSearch> s = ScreenSearch::init(t.terminal.screen(), "aa");
  ASSERT_NE(s, nullptr);
  runToComplete(*s);
  EXPECT_EQ(s->total(), 4u);
  // With one match, next and previous keep selecting it.
  std::unique_ptr<ScreenSearch> one = ScreenSearch::init(t.terminal.screen(), "a\na");
  ASSERT_NE(one, nullptr);
  runToComplete(*one);
  EXPECT_EQ(one->total(), 1u);
  ASSERT_TRUE(one->select(SelectDirection::next));
  ASSERT_TRUE(one->select(SelectDirection::previous));
  EXPECT_EQ(one->selected()->index, 0u);
  s->deinit(true);
  one->deinit(true);
}

}  // namespace
}  // namespace corvath::search
