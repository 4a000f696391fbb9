#include "core/search/sliding_window.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/search/format_test_terminal.h"

namespace corvath::search {
namespace {

// One-row page text: byte k at column k.
std::vector<CellCoordinate> rowMap(size_t n, uint32_t row = 0) {
  std::vector<CellCoordinate> m;
  for (size_t i = 0; i < n; ++i) m.push_back({static_cast<uint16_t>(i), row});
  return m;
}

std::vector<Highlight> all(SlidingWindow& w) {
  std::vector<Highlight> out;
  while (const Highlight* h = w.next()) out.push_back(*h);
  return out;
}

TEST(SlidingWindow, OverlapsAndCaseFolding) {
  struct Case {
    std::string text, needle;
    std::vector<uint16_t> starts;
  } cases[] = {
      {"aaa", "aa", {0, 1}},
      {"Hello hELLO hello", "HeLLo", {0, 6, 12}},
      {"\xc3\x89 \xc3\xa9", "\xc3\xa9", {3}},  // no folding outside ASCII
      {"ab\ncd", "b\nc", {1}},
      {"ab\ncd", "bc", {}},
      {"xyz", "xyzw", {}},
  };
  for (const Case& c : cases) {
    SlidingWindow w(SlidingWindow::Direction::forward, c.needle);
    ASSERT_TRUE(w.appendText(nullptr, 1, c.text, rowMap(c.text.size())));
    std::vector<uint16_t> starts;
    for (const Highlight& h : all(w)) starts.push_back(h.top_x);
    EXPECT_EQ(starts, c.starts) << c.text << " / " << c.needle;
  }
}

TEST(SlidingWindow, MatchAcrossPagesAppendedLater) {
  SlidingWindow w(SlidingWindow::Direction::forward, "xyz");
  ASSERT_TRUE(w.appendText(nullptr, 1, "aaaaaaxy", rowMap(8)));
  EXPECT_EQ(w.next(), nullptr);
  // Only the tail that a later match could start in is kept.
  EXPECT_EQ(w.heldBytes(), 8u);
  ASSERT_TRUE(w.appendText(nullptr, 2, "zbb", rowMap(3, 1)));
  const Highlight* h = w.next();
  ASSERT_NE(h, nullptr);
  ASSERT_EQ(h->chunks.size(), 2u);
  EXPECT_EQ(h->chunks[0].start, 0);
  EXPECT_EQ(h->chunks[0].end, 1);
  EXPECT_EQ(h->chunks[1].start, 0);
  EXPECT_EQ(h->chunks[1].end, 2);
  EXPECT_EQ(h->top_x, 6);
  EXPECT_EQ(h->bot_x, 0);
  EXPECT_EQ(w.next(), nullptr);
  // Pages that cannot hold the start of a later match are dropped.
  for (int i = 0; i < 100; ++i) {
    ASSERT_TRUE(w.appendText(nullptr, 1, "qqqq", rowMap(4)));
    EXPECT_EQ(w.next(), nullptr);
  }
  EXPECT_LE(w.pageCount(), 1u);
}

TEST(SlidingWindow, OneByteNeedleEmptiesTheWindow) {
  SlidingWindow w(SlidingWindow::Direction::forward, "a");
  ASSERT_TRUE(w.appendText(nullptr, 1, "bab", rowMap(3)));
  ASSERT_NE(w.next(), nullptr);
  EXPECT_EQ(w.next(), nullptr);
  EXPECT_EQ(w.heldBytes(), 0u);
  EXPECT_EQ(w.pageCount(), 0u);
}

TEST(SlidingWindow, ReverseWindowMirrorsPositions) {
  // Screen order: an upper page "ab" whose row is soft-wrapped into a lower page "cd".
  SlidingWindow w(SlidingWindow::Direction::reverse, "bc");
  ASSERT_TRUE(w.appendText(nullptr, 1, "cd\n", {{0, 0}, {1, 0}, {1, 0}}));
  ASSERT_TRUE(w.appendText(nullptr, 1, "ab", rowMap(2)));
  const std::vector<Highlight> found = all(w);
  ASSERT_EQ(found.size(), 1u);
  const Highlight& h = found[0];
  ASSERT_EQ(h.chunks.size(), 2u);
  EXPECT_EQ(h.top_x, 1);  // on the upper row
  EXPECT_EQ(h.bot_x, 0);
  EXPECT_EQ(h.chunks[0].start, 0);
  EXPECT_EQ(h.chunks[0].end, 1);
  EXPECT_EQ(h.chunks[1].start, 0);
  EXPECT_EQ(h.chunks[1].end, 1);

  // Within one page over two rows, reversed: the match's top row comes first.
  SlidingWindow one(SlidingWindow::Direction::reverse, "de");
  ASSERT_TRUE(one.appendText(nullptr, 3, "abcdef", {{0, 0}, {1, 0}, {2, 0}, {0, 1}, {1, 1}, {2, 1}}));
  const std::vector<Highlight> f = all(one);
  ASSERT_EQ(f.size(), 1u);
  EXPECT_EQ(f[0].chunks[0].start, 1);
  EXPECT_EQ(f[0].chunks[0].end, 2);
  EXPECT_EQ(f[0].top_x, 0);
  EXPECT_EQ(f[0].bot_x, 1);
}

TEST(SlidingWindow, PageTextJoinsSoftWrappedRows) {
  testing::FedTerminal t(5, 3);
  t.feed("abcdefgh\r\nij");
  PageList::Node* node = t.terminal.screen().pages.first();
  std::string text;
  std::vector<CellCoordinate> map;
  bool wrapped = true;
  ASSERT_TRUE(pageSearchText(*node, text, map, wrapped));
  EXPECT_FALSE(wrapped);
  EXPECT_EQ(text, "abcdefgh\nij\n");
  ASSERT_EQ(map.size(), text.size());
  SlidingWindow w(SlidingWindow::Direction::forward, "EF");
  ASSERT_TRUE(w.append(node));
  const Highlight* h = w.next();
  ASSERT_NE(h, nullptr);
  ASSERT_EQ(h->chunks.size(), 1u);
  EXPECT_EQ(h->chunks[0], (HighlightChunk{node, node->serial, 0, 2}));
  EXPECT_EQ(h->top_x, 4);
  EXPECT_EQ(h->bot_x, 0);
}

}  // namespace
}  // namespace corvath::search
