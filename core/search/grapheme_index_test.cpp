#include "core/search/grapheme_index.h"

#include <gtest/gtest.h>

#include "core/search/format_test_terminal.h"

namespace corvath::search {
namespace {

using testing::FedTerminal;

bool same(std::optional<std::span<const uint32_t>> a, std::optional<std::span<const uint32_t>> b) {
  if (a.has_value() != b.has_value()) return false;
  return !a || std::equal(a->begin(), a->end(), b->begin(), b->end());
}

// The index answers every cell as the page's own map does, in any order of lookups (in cell order,
// again and backwards), also after
// rows were moved within the page (their cells no longer in grid order), with two indexes alive
// at once (the thread's tables lent to one of them) and with an index over another page that
// writes its tables over the ones the earlier indexes used.
TEST(GraphemeIndex, AnswersAsThePageDoes) {
  FedTerminal t(10, 8);
  for (int i = 0; i < 7; ++i)
    t.feed("a\xcc\x81\xe4\xb8\xad" "b\xcc\x81\xcc\x82\xcc\x83" "c\xcc\x81"
           "\xf0\x9f\x91\xa8\xe2\x80\x8d\xf0\x9f\x91\xa9xe\xcc\x81\r\n");
  t.feed("\x1b[2;1H\x1b[2L\x1b[5;1H\x1b[M");  // insert and delete lines: rows swap their cells
  const Page& page = t.firstPage();
  ASSERT_GT(page.grapheme_map.count(page.memory), 20u);
  {
    GraphemeIndex forward(page), backward(page);
    // Each cell twice: the second lookup is not the entry after the first.
    for (uint16_t y = 0; y < page.rows; ++y)
      for (uint16_t x = 0; x < page.cols; ++x)
        for (int twice = 0; twice < 2; ++twice)
          EXPECT_TRUE(same(forward.lookup(page.cell(x, y)), page.lookupGrapheme(page.cell(x, y))))
              << x << "," << y;
    for (int y = page.rows - 1; y >= 0; --y)
      for (int x = page.cols - 1; x >= 0; --x)
        EXPECT_TRUE(same(backward.lookup(page.cell(x, y)), page.lookupGrapheme(page.cell(x, y))))
            << x << "," << y;
  }
  FedTerminal other(7, 5);
  for (int i = 0; i < 4; ++i) other.feed("x\r\n  o\xcc\x88u\xcc\x88\xcc\x81\r\n");
  const Page& next = other.firstPage();
  ASSERT_GT(next.grapheme_map.count(next.memory), 4u);
  GraphemeIndex index(next, true);
  for (uint16_t y = 0; y < next.rows; ++y)
    for (uint16_t x = 0; x < next.cols; ++x)
      EXPECT_TRUE(same(index.lookup(next.cell(x, y)), next.lookupGrapheme(next.cell(x, y))))
          << x << "," << y;
}

}  // namespace
}  // namespace corvath::search
