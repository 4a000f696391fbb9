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

TEST(ScreenSearch, FindsEveryMatchInHistoryAndActiveArea) {
  FedTerminal t(30, 10);
  fill(t, 2000);
  const size_t pins_before = t.terminal.screen().pages.trackedPinCount();
  std::unique_ptr<ScreenSearch> s = ScreenSearch::init(t.terminal.screen(), "needle");
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->state(), ScreenSearch::State::history);
  runToComplete(*s);
  EXPECT_EQ(s->total(), 200u);
  // Index 0 is the lowest match, indexes rise upwards.
  const PageList& pages = t.terminal.screen().pages;
  uint64_t prev = UINT64_MAX;
  for (uint64_t i = 0; i < s->total(); ++i) {
    const Highlight* h = s->match(i);
    ASSERT_NE(h, nullptr);
    const uint64_t row = screenRow(pages, *h);
    EXPECT_LT(row, prev) << i;
    prev = row;
  }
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
