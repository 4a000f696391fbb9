#include "core/terminal/page/page_list.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "core/support/testing/log_capture.h"
#include "core/terminal/testing/page_list_check.h"
#include "core/terminal/testing/test_page.h"

namespace corvath {
namespace {

using testing::expectListInvariants;

PageList::Options opts(uint16_t cols, uint16_t rows, std::optional<uint64_t> max_size = {},
                       std::optional<uint64_t> max_lines = {}) {
  PageList::Options o;
  o.cols = cols;
  o.rows = rows;
  o.max_size = max_size;
  o.max_lines = max_lines;
  return o;
}

void growRows(PageList& list, size_t n) {
  for (size_t i = 0; i < n; ++i) ASSERT_EQ(list.grow().error, PageError::none);
}

size_t nodeCount(const PageList& list) {
  size_t n = 0;
  for (auto* m = list.first(); m != nullptr; m = m->next) ++n;
  return n;
}

TEST(PageList, InitLaysOutTheActiveAreaAndItsLimits) {
  struct Case {
    uint16_t cols, rows;
    size_t nodes;
    uint64_t min_max_size;
  };
  for (Case c : {Case{80, 24, 1, 2 * 409600}, Case{80, 600, 2, 3 * 409600},
                 Case{215, 222, 1, 2 * 409600}, Case{215, 223, 2, 3 * 409600}}) {
    PageList list;
    ASSERT_EQ(list.init(opts(c.cols, c.rows)), PageError::none);
    EXPECT_EQ(nodeCount(list), c.nodes) << c.rows;
    EXPECT_EQ(list.minMaxSize(), c.min_max_size) << c.rows;
    EXPECT_EQ(list.totalRows(), c.rows);
    EXPECT_EQ(list.viewport(), PageList::Viewport::active);
    EXPECT_EQ(list.trackedPinCount(), 1u);
    expectListInvariants(list);
  }
  // Terminals too wide for the standard block get blocks of their own.
  PageList wide;
  ASSERT_EQ(wide.init(opts(50000, 3)), PageError::none);
  EXPECT_TRUE(wide.first()->nonstandard);
  EXPECT_EQ(wide.first()->data.capacity.rows, 215);
  expectListInvariants(wide);
}

TEST(PageList, InitFailsCleanlyWhenMemoryRunsOut) {
  // An allocator that refuses after a budget: each budget fails a different step of init.
  class Budget : public Allocator {
   public:
    explicit Budget(int n) : n_(n) {}
    void* alloc(size_t len, size_t align) override {
      if (n_-- <= 0) return nullptr;
      return generalAllocator().alloc(len, align);
    }
    void free(void* p, size_t len, size_t align) override { generalAllocator().free(p, len, align); }

   private:
    int n_;
  };
  // Four allocations: the node free list, a node, the block free list, a chunk of pins.
  for (int budget = 0; budget <= 4; ++budget) {
    Budget general(budget);
    PageList::Options o = opts(80, 24);
    o.general = &general;
    PageList list;
    EXPECT_EQ(list.init(o), budget < 4 ? PageError::OutOfMemory : PageError::none) << budget;
  }
}

TEST(PageList, GrowFillsTheLastPageThenAddsOne) {
  PageList list;
  ASSERT_EQ(list.init(opts(80, 24)), PageError::none);
  uint64_t gen = list.generation();
  growRows(list, 592 - 24);
  EXPECT_EQ(nodeCount(list), 1u);
  EXPECT_EQ(list.generation(), gen + 592 - 24);
  auto g = list.grow();
  ASSERT_EQ(g.error, PageError::none);
  ASSERT_NE(g.node, nullptr);
  EXPECT_EQ(g.node, list.last());
  EXPECT_EQ(g.node->data.rows, 1);
  EXPECT_EQ(list.totalRows(), 593u);
  EXPECT_TRUE(list.capacityRecord(0).valid);
  EXPECT_EQ(list.capacityHistoryNext(), 1u);
  expectListInvariants(list);
}

TEST(PageList, FullHistoryScrollsWithoutAllocating) {
  PageList list;
  ASSERT_EQ(list.init(opts(80, 24, 0)), PageError::none);
  growRows(list, 3 * 592);
  const size_t pool = list.pagePool().count(), nodes = list.nodePool().count();
  const uint64_t bytes = list.pageSize();
  EXPECT_EQ(bytes, list.minMaxSize()) << "a limit of 0 still keeps two pages";
  for (int i = 0; i < 5; ++i) {
    PageList::Node* oldest = list.first();
    PageList::GrowResult g;
    do {
      g = list.grow();
      ASSERT_EQ(g.error, PageError::none);
    } while (g.node == nullptr);
    EXPECT_EQ(g.node, oldest) << "the oldest page is reused as the newest";
    EXPECT_EQ(list.pagePool().count(), pool);
    EXPECT_EQ(list.nodePool().count(), nodes);
    EXPECT_EQ(list.pageSize(), bytes);
    expectListInvariants(list);
  }
}

TEST(PageList, OnePageIsNeverPruned) {
  PageList list;
  ASSERT_EQ(list.init(opts(80, 24, 0, 0)), PageError::none);
  growRows(list, 500);
  EXPECT_EQ(nodeCount(list), 1u);
  EXPECT_EQ(list.totalRows(), 524u);
  expectListInvariants(list);
}

TEST(PageList, LineLimitPrunesWholePagesFromTheTop) {
  PageList list;
  ASSERT_EQ(list.init(opts(80, 24, {}, 1000)), PageError::none);
  growRows(list, 5000);
  // History above the active area stays within 1000 rows plus at most one page.
  EXPECT_LE(list.totalRows() - 24, 1000u + 592);
  EXPECT_GE(list.totalRows() - 24, 1000u - 592);
  expectListInvariants(list);
}

TEST(PageList, PinsOnAPrunedPageMoveToTheNewFirstPageAsGarbage) {
  PageList list;
  ASSERT_EQ(list.init(opts(80, 24, 0)), PageError::none);
  Pin* p = list.trackPin(Pin{list.first(), 7, 9, false});
  ASSERT_NE(p, nullptr);
  PageList::Node* doomed = list.first();
  list.scroll({PageList::ScrollTarget::top});
  while (list.first() == doomed) growRows(list, 1);
  EXPECT_EQ(p->node, list.first());
  EXPECT_EQ(p->y, 0);
  EXPECT_EQ(p->x, 0);
  EXPECT_TRUE(p->garbage);
  EXPECT_FALSE(list.viewportPin().garbage);
  expectListInvariants(list);
  list.untrackPin(p);
  list.untrackPin(p);  // a second time is ignored
  EXPECT_EQ(list.trackedPinCount(), 1u);
}

TEST(PageList, CapacityIncreasesDoubleUpToTheMaximumAndKeepPins) {
  PageList list;
  ASSERT_EQ(list.init(opts(80, 24)), PageError::none);
  PageList::Node* node = list.first();
  Page& page = node->data;
  page.cell(3, 5) = Cell::init('Q');
  Pin* p = list.trackPin(Pin{node, 5, 3, false});
  std::vector<uint16_t> seen;
  for (;;) {
    uint64_t gen = list.generation();
    auto r = list.increaseCapacity(list.first(), PageList::Adjustment::styles);
    if (r.error != PageError::none) {
      EXPECT_EQ(r.error, PageError::OutOfSpace);
      break;
    }
    EXPECT_EQ(list.generation(), gen + 1);
    seen.push_back(r.node->data.capacity.styles);
    EXPECT_EQ(p->node, r.node);
    EXPECT_EQ(p->cellRef().codepoint(), 'Q');
    expectListInvariants(list);
  }
  const std::vector<uint16_t> want = {256, 512, 1024, 2048, 4096, 8192, 16384, 32768, 65535};
  EXPECT_EQ(seen, want);
  auto h = list.increaseCapacity(list.first(), PageList::Adjustment::hyperlink_bytes);
  ASSERT_EQ(h.error, PageError::none);
  EXPECT_EQ(h.node->data.capacity.hyperlink_bytes, 384);
  EXPECT_TRUE(h.node->nonstandard);
  // A copy with the same capacity rebuilds the sets.
  Page::Capacity before = h.node->data.capacity;
  auto same = list.increaseCapacity(list.first(), std::nullopt);
  ASSERT_EQ(same.error, PageError::none);
  EXPECT_NE(same.node, h.node);
  EXPECT_EQ(same.node->data.capacity, before);
  expectListInvariants(list);
}

TEST(PageList, CloneRowWithCapacityGrowsThePageForTheRow) {
  Page::Capacity cap = Page::Capacity::standard();
  cap.styles = 1024;
  testing::TestPage src(cap);
  for (size_t x = 0; x < 200; ++x) {
    Style s;
    s.fg = Style::Color::rgb(uint8_t(x), 1, 2);
    testing::putStyle(*src, x, 0, s);
    src->cell(x, 0).setCodepoint('a');
  }
  PageList list;
  ASSERT_EQ(list.init(opts(215, 10)), PageError::none);
  PageList::Node* before = list.first();
  PageList::Node* after = list.cloneRowWithCapacity(before, 2, *src, 0);
  EXPECT_NE(after, before);
  EXPECT_GE(after->data.capacity.styles, 256);
  for (size_t x = 0; x < 200; ++x) {
    const Cell& c = after->data.cell(x, 2);
    EXPECT_EQ(after->data.styles.get(after->data.memory, c.styleId()),
              src->styles.get(src->memory, src->cell(x, 0).styleId()));
  }
  expectListInvariants(list);
}

TEST(PageList, ARowNoPageCanHoldIsKeptReducedInsteadOfEndingTheProcess) {
  // Fault mended: a style set at its largest capacity used to end the process. Program output
  // decides how many distinct styles a row has, so the cells keep the default style instead.
  PageList list;
  ASSERT_EQ(list.init(opts(80, 10)), PageError::none);
  PageList::Node* node = list.first();
  while (node->data.capacity.styles < 65535) {
    auto r = list.increaseCapacity(node, PageList::Adjustment::styles);
    ASSERT_EQ(r.error, PageError::none);
    node = r.node;
  }
  Page& p = node->data;
  // Hand out every id, all live (held, say, by cells of other rows).
  for (uint32_t i = 1; p.styles.next_id < p.styles.capacity; ++i) {
    Style s;
    s.fg = Style::Color::rgb(uint8_t(i), uint8_t(i >> 8), uint8_t(i >> 16));
    ASSERT_FALSE(p.styles.add(p.memory, s, p.ctx()).error);
  }
  testing::TestPage src;
  Style fresh;
  fresh.flags = Style::italic;
  testing::putStyle(*src, 0, 0, fresh);
  src->cell(0, 0).setCodepoint('z');
  corvath::testing::LogCapture logs;
  PageList::Node* out = list.cloneRowWithCapacity(node, 1, *src, 0);
  EXPECT_EQ(out, node);
  EXPECT_EQ(out->data.cell(0, 1).codepoint(), 'z');
  EXPECT_EQ(out->data.cell(0, 1).styleId(), 0);
  auto lines = logs.stderrLines();
  ASSERT_FALSE(lines.empty());
  EXPECT_NE(lines.back().find("increaseCapacity OutOfSpace"), std::string::npos) << lines.back();
}

}  // namespace
}  // namespace corvath

namespace corvath {
namespace {

void fillLastPage(PageList& list) {
  while (list.last()->data.rows < list.last()->data.capacity.rows)
    ASSERT_EQ(list.grow().error, PageError::none);
}

TEST(PageListCapacity, AStoreUnusedByTwoPagesDecaysToTheLastRecord) {
  PageList list;
  ASSERT_EQ(list.init(opts(80, 24)), PageError::none);
  fillLastPage(list);
  PageList::Node* node = list.last();
  for (int i = 0; i < 3; ++i) {
    auto r = list.increaseCapacity(node, PageList::Adjustment::hyperlink_bytes);
    ASSERT_EQ(r.error, PageError::none);
    node = r.node;
  }
  ASSERT_EQ(node->data.capacity.hyperlink_bytes, 1536);
  for (uint32_t i = 1; i <= 20; ++i) {
    Hyperlink h;
    h.implicit = true;
    h.implicit_id = i;
    h.uri = "u";
    ASSERT_EQ(node->data.insertHyperlink(h).error, PageError::none);
  }
  std::vector<uint16_t> got;
  for (int page = 0; page < 3; ++page) {
    auto g = list.grow();
    ASSERT_NE(g.node, nullptr);
    got.push_back(g.node->data.capacity.hyperlink_bytes);
    fillLastPage(list);
  }
  EXPECT_EQ(got, (std::vector<uint16_t>{1536, 1536, 192}));
}

TEST(PageListCapacity, HeavyPagesShedRowsToStayStandardWhenThatIsCheap) {
  struct Case {
    int doublings;  // of the style set, from 128
    uint32_t live;  // distinct live styles on the page left behind
    bool standard;
    uint16_t rows;
  };
  for (Case c : {Case{5, 1200, true, 420}, Case{7, 4500, false, 592}}) {
    PageList list;
    ASSERT_EQ(list.init(opts(80, 24)), PageError::none);
    fillLastPage(list);
    PageList::Node* node = list.last();
    for (int i = 0; i < c.doublings; ++i) node = list.increaseCapacity(node, PageList::Adjustment::styles).node;
    Page& p = node->data;
    for (uint32_t i = 1; i <= c.live; ++i) {
      Style s;
      s.fg = Style::Color::rgb(uint8_t(i), uint8_t(i >> 8), 7);
      ASSERT_FALSE(p.styles.add(p.memory, s, p.ctx()).error) << i;
    }
    PageList::CapacityRecord rec;
    Page::Capacity f = list.nextCapacity(rec);
    EXPECT_EQ(f.styles, p.capacity.styles);
    EXPECT_EQ(f.rows, c.rows);
    EXPECT_EQ(Page::blockSize(f) <= 409600, c.standard) << Page::blockSize(f);
    EXPECT_TRUE(rec.used_styles);
    auto g = list.grow();
    ASSERT_EQ(g.error, PageError::none);
    EXPECT_EQ(g.node->nonstandard, !c.standard);
    testing::expectListInvariants(list);
  }
}

TEST(PageListCapacity, FullHistoryOfLargePagesScrollsWithoutMapping) {
  class Counting : public Allocator {
   public:
    void* alloc(size_t len, size_t align) override {
      ++allocs;
      return pageAllocator().alloc(len, align);
    }
    void free(void* p, size_t len, size_t align) override {
      ++frees;
      pageAllocator().free(p, len, align);
    }
    int allocs = 0, frees = 0;
  } pages;
  PageList::Options o = opts(80, 24, 0);
  o.pages = &pages;
  PageList list;
  ASSERT_EQ(list.init(o), PageError::none);
  // Every page is filled with more distinct styles than a standard page holds, so each new page
  // is a large one.
  auto fillHeavy = [&](PageList::Node* node) {
    while (node->data.capacity.styles < 128 * 128) {
      auto r = list.increaseCapacity(node, PageList::Adjustment::styles);
      ASSERT_EQ(r.error, PageError::none);
      node = r.node;
    }
    Page& p = node->data;
    for (uint32_t i = 1; i <= 4500; ++i) {
      Style s;
      s.fg = Style::Color::rgb(uint8_t(i), uint8_t(i >> 8), 7);
      ASSERT_FALSE(p.styles.add(p.memory, s, p.ctx()).error) << i;
    }
    // Leave a mark in the cells that a reused block must not carry over.
    p.cell(3, 0) = Cell::init('x');
    while (list.last()->data.rows < list.last()->data.capacity.rows)
      ASSERT_EQ(list.grow().error, PageError::none);
  };
  int reused = 0;
  for (int i = 0; i < 6; ++i) {
    ASSERT_NO_FATAL_FAILURE(fillHeavy(list.last()));
    PageList::Node* oldest = list.first();
    const bool oldest_large = oldest->nonstandard;
    const size_t oldest_len = oldest->data.memory_len;
    const int allocs = pages.allocs, frees = pages.frees;
    const uint64_t bytes = list.pageSize();
    auto g = list.grow();
    ASSERT_EQ(g.error, PageError::none);
    ASSERT_NE(g.node, nullptr);
    ASSERT_TRUE(g.node->nonstandard);
    if (g.node == oldest && oldest_large && g.node->data.memory_len == oldest_len) {
      ++reused;
      EXPECT_EQ(pages.allocs, allocs);
      EXPECT_EQ(pages.frees, frees);
      EXPECT_EQ(list.pageSize(), bytes);
      Page& p = g.node->data;
      EXPECT_EQ(p.cell(3, 0).raw, 0u);
      EXPECT_EQ(p.styles.live, 0u);
    }
    testing::expectListInvariants(list);
  }
  EXPECT_GE(reused, 3);
}

TEST(PageListCapacity, AtMostFourReleasedBlocksWaitForReuse) {
  PageList list;
  PageList::Options o = opts(5000, 4);
  ASSERT_EQ(list.init(o), PageError::none);
  while (list.totalRows() < 200) ASSERT_EQ(list.grow().error, PageError::none);
  size_t before = list.pagePool().count();
  ASSERT_GT(before, 10u);
  list.eraseRows({Point::history, 0, 0});
  EXPECT_EQ(list.pagePool().freeCount(), 4u);
  EXPECT_EQ(list.pagePool().count() - list.pagePool().freeCount(), nodeCount(list));
  testing::expectListInvariants(list);
}

}  // namespace
}  // namespace corvath

namespace corvath {
namespace {

TEST(PageListPages, InitPagesGivesEverythingBackWhenMemoryRunsOut) {
  // Blocks of terminals wider than a standard page come straight from the page allocator.
  class Budget : public Allocator {
   public:
    void* alloc(size_t len, size_t align) override {
      if (budget-- <= 0) return nullptr;
      ++live;
      return pageAllocator().alloc(len, align);
    }
    void free(void* p, size_t len, size_t align) override {
      --live;
      pageAllocator().free(p, len, align);
    }
    int budget = 100, live = 0;
  } pages;
  PageList::Options o = opts(50000, 3);
  o.pages = &pages;
  o.preheat = 0;
  PageList list;
  ASSERT_EQ(list.init(o), PageError::none);
  ASSERT_EQ(pages.live, 1);
  auto chain = list.initPages(50000, 500);  // three blocks of their own
  ASSERT_TRUE(chain);
  EXPECT_EQ(chain->bytes, 3 * chain->first->data.memory_len);
  EXPECT_EQ(list.pageSize(), list.first()->data.memory_len) << "the chain is not counted";
  list.releaseNodeChain(chain->first);
  EXPECT_EQ(pages.live, 1);
  pages.budget = 2;
  EXPECT_FALSE(list.initPages(50000, 500));
  EXPECT_EQ(pages.live, 1);
  testing::expectListInvariants(list);
}

}  // namespace
}  // namespace corvath
