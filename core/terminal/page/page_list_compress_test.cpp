/*
 * Checks that compressing history pages loses nothing and touches only the nodes it may. Most
 * tests build a list of very wide rows, number the first cell of each row, then either compress
 * one node directly or call the stepping function until it reports an idle pass. Page memory is
 * copied beforehand and compared byte for byte after a restore, a clone or a refused compression.
 * Others check which nodes a pass skips, how it restarts when a page is replaced, and that growth
 * and compression can alternate.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "core/terminal/page/page_list.h"
#include "core/terminal/testing/page_list_check.h"

namespace corvath {
namespace {

using Scroll = PageList::ScrollTarget;

// A snapshot of node pointers. Compressing and restoring keep a node in place, but a call that
// replaces or drops a node leaves its entry stale.
std::vector<PageList::Node*> nodes(const PageList& list) {
  std::vector<PageList::Node*> v;
  for (auto* n = list.first(); n != nullptr; n = n->next) v.push_back(n);
  return v;
}

// 5000 columns: 9 rows per standard page, so history spans many pages quickly.
void makeList(PageList& list, size_t total, uint16_t rows = 4) {
  PageList::Options o;
  o.cols = 5000;
  o.rows = rows;
  ASSERT_EQ(list.init(o), PageError::none);
  while (list.totalRows() < total) ASSERT_EQ(list.grow().error, PageError::none);
  // Numbering runs on across nodes, so each row's first cell is distinct and the list's very first
  // cell holds 1.
  size_t i = 0;
  for (auto* n : nodes(list))
    for (size_t y = 0; y < n->data.rows; ++y) n->data.cell(0, y) = Cell::init(static_cast<uint32_t>(++i));
}

// Runs steps until a pass finds nothing more to do; returns the number of steps.
int compressAll(PageList& list) {
  // Starts at 1 to count the final call, the one that ends the loop.
  int steps = 1;
  while (list.compressScrollback() == 1) ++steps;
  return steps;
}

TEST(Compression, HistoryInsideTheActiveNodesIsNeverCompressed) {
  PageList list;
  // Six rows fit in one 9-row node, which holds two history rows and the four active ones, so the
  // walk has no node to visit.
  makeList(list, 6);
  // The first empty pass still asks for another call; only a second one in a row reports idle.
  EXPECT_EQ(list.compressScrollback(), 1);
  EXPECT_EQ(list.compressScrollback(), 2);
  EXPECT_FALSE(list.first()->compressed);
}

TEST(Compression, HistoryPagesRestoreByteForByte) {
  PageList list;
  makeList(list, 40);  // nodes of 9, 9, 9, 9, 4 rows
  auto n = nodes(list);
  // Give the page styles, graphemes and a hyperlink too.
  Page& p = n[1]->data;
  Style s;
  s.fg = Style::Color::rgb(1, 2, 3);
  auto sid = p.styles.add(p.memory, s, p.ctx());
  p.cell(5, 2).setStyleId(sid.id);
  p.row(2).setStyled(true);
  const uint32_t mark[] = {0x301};
  ASSERT_EQ(p.setGraphemes(p.row(3), p.cell(0, 3), mark), PageError::none);
  std::vector<std::vector<uint8_t>> before;
  // Taken after the edits above and before any compression, while memory still holds the final
  // contents.
  for (auto* m : n) before.emplace_back(m->data.memory, m->data.memory + m->data.memory_len);

  compressAll(list);
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_TRUE(n[i]->compressed) << i;
    EXPECT_LT(n[i]->compressed_len, 16384u) << i;
  }
  // The active area starts at row 36, the first row of the fifth node, so that node is the
  // boundary.
  EXPECT_FALSE(n[4]->compressed) << "the active area stays as it is";
  // Copied now because restorePage frees the compressed bytes.
  std::vector<uint8_t> first_bytes(n[1]->compressed_bytes, n[1]->compressed_bytes + n[1]->compressed_len);

  for (size_t i = 0; i < n.size(); ++i) {
    Page& r = n[i]->restorePage();
    EXPECT_FALSE(n[i]->compressed);
    EXPECT_EQ(0, std::memcmp(r.memory, before[i].data(), before[i].size())) << i;
  }
  EXPECT_EQ(n[1]->data.lookupGrapheme(n[1]->data.cell(0, 3))->front(), 0x301u);
  // Compressing again gives the same bytes.
  ASSERT_TRUE(list.compressNode(n[1]));
  EXPECT_EQ(std::vector<uint8_t>(n[1]->compressed_bytes, n[1]->compressed_bytes + n[1]->compressed_len),
            first_bytes);
  testing::expectListInvariants(list);
}

TEST(Compression, PagesThatDoNotShrinkStayAsTheyAre) {
  PageList list;
  makeList(list, 40);
  PageList::Node* node = list.first();
  std::mt19937 rng(11);
  // Random bytes do not shrink under LZ4, so the output cannot fit its cap. They overwrite row and
  // cell words too, so the page is treated as raw bytes from here on.
  for (size_t i = 0; i < node->data.memory_len; ++i) node->data.memory[i] = uint8_t(rng());
  std::vector<uint8_t> before(node->data.memory, node->data.memory + node->data.memory_len);
  size_t in_use = list.pagePool().count() - list.pagePool().freeCount();
  EXPECT_FALSE(list.compressNode(node));
  EXPECT_FALSE(node->compressed);
  EXPECT_EQ(0, std::memcmp(node->data.memory, before.data(), before.size()));
  EXPECT_EQ(list.pagePool().count() - list.pagePool().freeCount(), in_use)
      << "the scratch block went back to the pool";
}

TEST(Compression, TheViewportsNodesAreLeftAlone) {
  PageList list;
  makeList(list, 60);
  auto n = nodes(list);
  list.scroll({Scroll::row, 20});  // rows 20-23: node 2
  ASSERT_EQ(list.viewport(), PageList::Viewport::pin);
  compressAll(list);
  // The last node is left out of the loop because it holds the active area: 60 rows fill six nodes
  // of 9 and leave 6 rows in a seventh.
  for (size_t i = 0; i + 1 < n.size(); ++i) {
    bool shown = i == 2;
    EXPECT_EQ(n[i]->compressed, !shown) << i;
  }
}

TEST(Compression, ANewPageBetweenStepsRestartsThePass) {
  PageList list;
  makeList(list, 60);
  ASSERT_EQ(list.compressScrollback(), 1);  // compressed the first node
  EXPECT_TRUE(list.first()->compressed);
  // The first node is replaced by a new one (new serial) between two steps.
  auto r = list.increaseCapacity(list.first(), std::nullopt);
  ASSERT_EQ(r.error, PageError::none);
  ASSERT_FALSE(list.first()->compressed);
  // The replacement's serial is past the limit saved by the first step, so the search for the
  // resume point stops at once and the walk starts over. Had it resumed, the second node would
  // have been compressed instead.
  ASSERT_EQ(list.compressScrollback(), 1);
  EXPECT_TRUE(list.first()->compressed) << "the pass began again at the first node";
  EXPECT_FALSE(list.first()->next->compressed);
}

TEST(Compression, ClonesLeaveTheNodeCompressed) {
  PageList list;
  makeList(list, 40);
  PageList::Node* node = list.first();
  std::vector<uint8_t> before(node->data.memory, node->data.memory + node->data.memory_len);
  {
    auto plain = node->clone(generalAllocator());
    ASSERT_TRUE(plain);
    // Same address and no owner: cloning an uncompressed node allocates nothing.
    EXPECT_EQ(plain->page.memory, node->data.memory);
    EXPECT_EQ(plain->owner, nullptr);
  }
  ASSERT_TRUE(list.compressNode(node));
  auto view = node->clone(pageAllocator());
  ASSERT_TRUE(view);
  EXPECT_TRUE(node->compressed);
  EXPECT_NE(view->page.memory, node->data.memory);
  EXPECT_EQ(0, std::memcmp(view->page.memory, before.data(), before.size()));
  EXPECT_EQ(view->page.cell(0, 0).codepoint(), 1u);
}

TEST(Compression, PruningAndReuseDropCompressedData) {
  PageList::Options o;
  o.cols = 5000;
  o.rows = 4;
  o.max_size = 0;
  PageList list;
  ASSERT_EQ(list.init(o), PageError::none);
  for (int i = 0; i < 200; ++i) {
    // One compression step follows each new row, so nodes that growth later drops or reuses may be
    // compressed by then. At 9 rows a page, 200 rows cross a page boundary over twenty times.
    ASSERT_EQ(list.grow().error, PageError::none);
    (void)list.compressScrollback();
    // Checked every round, so a broken list shows up at the row that broke it.
    testing::expectListInvariants(list);
  }
  // Nothing leaks: the sanitizer build checks the compressed buffers at exit.
  SUCCEED();
}

}  // namespace
}  // namespace corvath
