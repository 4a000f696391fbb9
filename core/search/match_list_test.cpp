#include "core/search/match_list.h"

#include <gtest/gtest.h>

#include <set>
#include <utility>
#include <vector>

namespace corvath::search {
namespace {

// Stand-ins for page nodes: only their addresses are kept.
PageList::Node nodes[3];

Highlight match(std::vector<std::pair<int, uint64_t>> pages, uint16_t x) {
  Highlight h;
  for (const auto& [node, serial] : pages)
    h.chunks.push_back(HighlightChunk{&nodes[node], serial, x, static_cast<uint16_t>(x + 1)});
  h.top_x = x;
  h.bot_x = static_cast<uint16_t>(x + 1);
  return h;
}

// The pages that allPagesValid asks about.
std::set<std::pair<const PageList::Node*, uint64_t>> pagesAsked(const MatchList& list) {
  std::set<std::pair<const PageList::Node*, uint64_t>> asked;
  (void)list.allPagesValid([&](const PageList::Node* n, uint64_t serial) {
    asked.emplace(n, serial);
    return true;
  });
  return asked;
}

// Matches keep their order at both ends, and the pages asked about are exactly those that the
// remaining matches lie in, whatever was removed: a page left out would let a stale match stay.
TEST(MatchList, OrderAndPagesFollowTheMatches) {
  MatchList list;
  list.pushBack(match({{0, 1}}, 1));
  list.pushBack(match({{0, 1}, {1, 7}}, 2));
  list.pushFront(match({{2, 9}}, 0));
  list.pushBack(match({{1, 7}}, 3));
  ASSERT_EQ(list.size(), 4u);
  Highlight h;
  for (size_t i = 0; i < list.size(); ++i) {
    list.get(i, h);
    EXPECT_EQ(h.top_x, i) << i;
  }
  list.get(2, h);
  EXPECT_EQ(h, match({{0, 1}, {1, 7}}, 2));
  using Pages = std::set<std::pair<const PageList::Node*, uint64_t>>;
  EXPECT_EQ(pagesAsked(list), (Pages{{&nodes[0], 1}, {&nodes[1], 7}, {&nodes[2], 9}}));

  // Dropping the two-page match keeps both of its pages, which others still lie in.
  std::vector<size_t> kept_before;
  list.filter([&](size_t i, size_t kept) {
    kept_before.push_back(kept);
    return i != 2;
  });
  EXPECT_EQ(kept_before, (std::vector<size_t>{0, 1, 2, 2}));
  ASSERT_EQ(list.size(), 3u);
  list.get(2, h);
  EXPECT_EQ(h.top_x, 3);
  EXPECT_EQ(pagesAsked(list), (Pages{{&nodes[0], 1}, {&nodes[1], 7}, {&nodes[2], 9}}));

  list.dropFront(1);
  EXPECT_EQ(pagesAsked(list), (Pages{{&nodes[0], 1}, {&nodes[1], 7}}));
  list.filter([&](size_t i, size_t) { return i != 0; });
  EXPECT_EQ(pagesAsked(list), (Pages{{&nodes[1], 7}}));
  EXPECT_FALSE(list.allPagesValid([](const PageList::Node*, uint64_t serial) {
    return serial != 7;
  }));
  // A page no match lies in any more gives up its number; the next new page takes it over and
  // the matches on either page still read back their own.
  list.pushBack(match({{2, 11}}, 5));
  list.pushFront(match({{0, 2}}, 4));
  EXPECT_EQ(pagesAsked(list), (Pages{{&nodes[0], 2}, {&nodes[1], 7}, {&nodes[2], 11}}));
  list.get(0, h);
  EXPECT_EQ(h, match({{0, 2}}, 4));
  list.get(list.size() - 1, h);
  EXPECT_EQ(h, match({{2, 11}}, 5));
  list.clear();
  EXPECT_TRUE(list.empty());
  EXPECT_TRUE(pagesAsked(list).empty());
}

// One-page matches keep their chunk in their own record and longer ones in the shared list: after
// enough removals to rebuild that list, every match still reads back its own chunks, and the
// pages asked about follow.
TEST(MatchList, ChunksSurviveRemovalsAndCompaction) {
  MatchList list;
  std::vector<Highlight> expected;
  for (uint16_t i = 0; i < 6000; ++i) {
    const Highlight h = i % 3 == 0 ? match({{0, 1}}, i)
                                   : match({{0, 1}, {1, 7}, {2, static_cast<uint64_t>(i)}}, i);
    list.pushBack(h);
    expected.push_back(h);
  }
  // Keeps every third match (the one-page ones) and a few long ones: most of the shared list is
  // dead and is rebuilt.
  list.filter([](size_t i, size_t) { return i % 3 == 0 || i % 1000 == 1; });
  std::vector<Highlight> kept;
  for (size_t i = 0; i < expected.size(); ++i)
    if (i % 3 == 0 || i % 1000 == 1) kept.push_back(expected[i]);
  list.pushFront(match({{2, 3}, {1, 7}}, 9));
  kept.insert(kept.begin(), match({{2, 3}, {1, 7}}, 9));
  ASSERT_EQ(list.size(), kept.size());
  Highlight h;
  for (size_t i = 0; i < kept.size(); ++i) {
    list.get(i, h);
    ASSERT_EQ(h, kept[i]) << i;
    const MatchList::Chunks c = list.chunks(i);
    ASSERT_EQ(std::vector<HighlightChunk>(c.begin(), c.end()), kept[i].chunks) << i;
  }
  // The long matches kept name pages 1, 1001, ... of serials; dropping them all leaves only the
  // one-page matches' page and the new front match's pages.
  list.dropFront(1);
  list.filter([&](size_t i, size_t) { return list.chunks(i).size() == 1; });
  using Pages = std::set<std::pair<const PageList::Node*, uint64_t>>;
  EXPECT_EQ(pagesAsked(list), (Pages{{&nodes[0], 1}}));
  EXPECT_EQ(list.size(), 2000u);
}

}  // namespace
}  // namespace corvath::search
