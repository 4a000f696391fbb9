#include "core/search/sliding_window.h"

#include <gtest/gtest.h>

#include <algorithm>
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

// Pages of every length up to a few words, in both directions: each two-byte needle (in small
// letters) is found once, at its own cells, whatever part of the page's folded (and, in
// reverse, turned round) text it lies in.
TEST(SlidingWindow, EveryPositionOfEveryPageLength) {
  const std::string bytes = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789!#$%&()*+,-./:;<=>?@";
  for (const auto direction : {SlidingWindow::Direction::forward, SlidingWindow::Direction::reverse})
    for (size_t len = 2; len <= bytes.size(); ++len)
      for (size_t k = 0; k + 2 <= len; ++k) {
        std::string needle = bytes.substr(k, 2);
        for (char& c : needle)
          if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 0x20);
        SlidingWindow w(direction, needle);
        ASSERT_TRUE(w.appendText(nullptr, 1, bytes.substr(0, len), rowMap(len)));
        const std::vector<Highlight> found = all(w);
        ASSERT_EQ(found.size(), 1u) << len << " " << k;
        EXPECT_EQ(found[0].top_x, k) << len << " " << k;
        EXPECT_EQ(found[0].bot_x, k + 1) << len << " " << k;
      }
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

// Every match of a window fed page by page, forward from the top or in reverse from the bottom,
// is the match found in the pages' joined text, with its first and last cell read from the
// pages' cell maps: needles that start or end on a wide character, inside the bytes of a wide
// character or of a grapheme cell, on a row wrapped at a wide character (a spacer head), across
// line breaks, and over page boundaries, with enough pages that the window drops and moves its
// held text many times.
TEST(SlidingWindow, MatchesMapToTheCellsOfTheirBytes) {
  // Lines of 64 to 79 cells on 60 columns: wrapped, some of them at a wide character.
  testing::FedTerminal t(60, 4);
  for (int i = 0; i < 1400; ++i) {
    std::string line(static_cast<size_t>(i % 16), 'x');
    for (int k = 0; k < 4; ++k) line += "ab\xe4\xb8\xad\xe6\x96\x87 X e\xcc\x81 caf\xc3\xa9 ";
    t.feed(line + "\r\n");
  }
  std::vector<PageList::Node*> pages;
  for (PageList::Node* n = t.terminal.screen().pages.first(); n != nullptr; n = n->next)
    pages.push_back(n);
  ASSERT_GE(pages.size(), 3u);
  bool spacer_head = false;
  for (uint16_t y = 0; y < pages[0]->data.rows; ++y)
    spacer_head = spacer_head || pages[0]->data.cell(59, y).wide() == Cell::Wide::spacer_head;
  EXPECT_TRUE(spacer_head);

  // The joined text, folded, and each byte's page and cell.
  struct Byte {
    size_t page;
    CellCoordinate at;
  };
  std::string text;
  std::vector<Byte> bytes;
  for (size_t k = 0; k < pages.size(); ++k) {
    std::string page_text;
    std::vector<CellCoordinate> map;
    bool wrapped = false;
    ASSERT_TRUE(pageSearchText(*pages[k], page_text, map, wrapped));
    for (size_t i = 0; i < page_text.size(); ++i) {
      const char c = page_text[i];
      text.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c + 0x20) : c);
      bytes.push_back(Byte{k, map[i]});
    }
  }
  const auto expected = [&](size_t p, size_t n) {
    const Byte& a = bytes[p];
    const Byte& e = bytes[p + n - 1];
    Highlight h;
    const auto chunk = [&](size_t k, uint32_t start, uint32_t end) {
      h.chunks.push_back(HighlightChunk{pages[k], pages[k]->serial, static_cast<uint16_t>(start),
                                        static_cast<uint16_t>(end)});
    };
    if (a.page == e.page) {
      chunk(a.page, a.at.row, e.at.row + 1);
    } else {
      chunk(a.page, a.at.row, pages[a.page]->data.rows);
      for (size_t k = a.page + 1; k < e.page; ++k) chunk(k, 0, pages[k]->data.rows);
      chunk(e.page, 0, e.at.row + 1);
    }
    h.top_x = a.at.column;
    h.bot_x = e.at.column;
    return h;
  };

  const std::string needles[] = {
      "\xe6\x96\x87 x",   // starts on a wide character
      "ab\xe4\xb8\xad",   // ends on one
      "\xb8\xad\xe6",     // starts and ends inside wide characters' bytes
      "\xcc\x81 C",        // starts inside a grapheme cell's bytes
      "X e",             // ends on the grapheme cell's first code point
      "\xc3\xa9\nxab",    // over a line break
      "\xa9\nxxxa",        // over a line break, from inside a character
      "e",               // one byte: the window empties after its last match
  };
  size_t across_pages = 0;
  for (const std::string& needle : needles) {
    std::string folded = needle;
    for (char& c : folded)
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 0x20);
    std::vector<Highlight> want;
    for (size_t p = text.find(folded); p != std::string::npos; p = text.find(folded, p + 1))
      want.push_back(expected(p, folded.size()));
    ASSERT_FALSE(want.empty()) << needle;
    for (const Highlight& h : want) across_pages += h.chunks.size() > 1;

    SlidingWindow forward(SlidingWindow::Direction::forward, needle);
    std::vector<Highlight> got;
    for (PageList::Node* n : pages) {
      ASSERT_TRUE(forward.append(n));
      while (const Highlight* h = forward.next()) got.push_back(*h);
    }
    EXPECT_EQ(got, want) << needle;

    SlidingWindow reverse(SlidingWindow::Direction::reverse, needle);
    got.clear();
    for (auto it = pages.rbegin(); it != pages.rend(); ++it) {
      ASSERT_TRUE(reverse.append(*it));
      while (const Highlight* h = reverse.next()) got.push_back(*h);
    }
    std::reverse(got.begin(), got.end());
    EXPECT_EQ(got, want) << needle;
  }
  EXPECT_GT(across_pages, 0u);
}

}  // namespace
}  // namespace corvath::search
