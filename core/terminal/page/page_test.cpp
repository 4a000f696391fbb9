/*
 * Tests the page as a self-contained block of memory: where its stores lie, how many rows fit, and
 * how cells share or own styles, graphemes and links. The layout tests compare exact offsets and
 * sizes, while the later ones change cells through the page's methods and then compare reference
 * counts, map counts and chunk use. Those counts reveal a leaked or doubly released entry that the
 * cells alone would not show.
 */
#include "core/terminal/page/page.h"

#include <gtest/gtest.h>

#include <vector>

#include "core/terminal/testing/test_page.h"

namespace corvath {
namespace {

using testing::putChar;
using testing::putStyle;
using testing::TestPage;

TEST(PageLayout, StandardCapacityGivesTheFixedOffsets) {
  Page::Capacity c = Page::Capacity::standard();
  Page::Layout l = Page::layout(c);
  // A set holds 13/16 of its buckets: 128 * 13 / 16 = 104 items, and for the links 4 * 13 / 16
  // rounds down to 3.
  EXPECT_EQ(l.style_set.buckets, 128u);
  EXPECT_EQ(l.style_set.items, 104u);
  EXPECT_EQ(l.style_set.size, 3584u);
  // The stores lie end to end, so each start is the sum of the sizes before it: 3584 + 8256 =
  // 11840 for the grapheme map.
  EXPECT_EQ(l.grapheme_alloc.start, 3584u);
  // 512 chunks of 16 bytes are 8192 bytes, and one bit per chunk adds 64. The string store follows
  // the same rule with 64 chunks of 32 bytes plus 8.
  EXPECT_EQ(l.grapheme_alloc.chunks, 512u);
  EXPECT_EQ(l.grapheme_alloc.size, 8256u);
  EXPECT_EQ(l.grapheme_map.start, 11840u);
  EXPECT_EQ(l.grapheme_map.capacity, 512u);
  EXPECT_EQ(l.grapheme_map.keys, 516u);
  EXPECT_EQ(l.grapheme_map.values, 2568u);
  EXPECT_EQ(l.grapheme_map.size, 10760u);
  EXPECT_EQ(l.string_alloc.chunks, 64u);
  EXPECT_EQ(l.string_alloc.size, 2056u);
  EXPECT_EQ(l.hyperlink_set.buckets, 4u);
  EXPECT_EQ(l.hyperlink_set.items, 3u);
  EXPECT_EQ(l.hyperlink_set.size, 152u);
  EXPECT_EQ(l.hyperlink_map.capacity, 128u);
  EXPECT_EQ(l.hyperlink_map.size, 900u);
  EXPECT_EQ(l.total, 25708u);
  EXPECT_EQ(Page::cellsStart(c.rows), 1792u);
  EXPECT_EQ(Page::blockSize(c), 409600u);

  TestPage p;
  EXPECT_EQ(p->cells_offset, 1792u);
  // The cells end at 1792 + 215 * 215 * 8 = 371592, and the stores begin at the aligned offset
  // after that.
  EXPECT_EQ(p->styles.table_offset, 371600u);
  // The link map starts 24808 bytes into the stores, which is 25708 less its own 900, and its
  // metadata follows a 4-byte header.
  EXPECT_EQ(p->hyperlink_map.metadata_offset, 371600u + 24808u + 4u);
  // The first, second and last rows: a new row's raw value is just the offset of its cells, with
  // no flag set.
  for (size_t y : {size_t{0}, size_t{1}, size_t{214}})
    EXPECT_EQ(p->row(y).raw, 1792 + y * 215 * 8) << y;
}

TEST(PageLayout, SmallCapacitiesGiveEmptyOrSingleBucketStructures) {
  struct Case {
    uint16_t styles, hyperlink_bytes, hyperlink_cells;
    uint32_t grapheme_bytes;
    size_t style_buckets, style_items, link_buckets, link_items, link_set_size, link_map_size,
        grapheme_map_size;
  };
  // Link bytes count in whole 48-byte entries, so 95 gives one bucket, as 48 does, and 47 gives
  // none. One bucket rounds down to zero usable items, 16 buckets give 13, and a map without
  // entries still takes its 4-byte header.
  const Case cases[] = {
      {1, 48, 64, 8192, 1, 0, 1, 0, 8, 900, 10760},
      {1, 95, 64, 8192, 1, 0, 1, 0, 8, 900, 10760},
      {0, 47, 0, 0, 0, 0, 0, 0, 0, 4, 8},
      {16, 192, 1, 16, 16, 13, 4, 3, 152, 20, 32},
  };
  for (const Case& c : cases) {
    Page::Capacity cap = Page::Capacity::standard();
    cap.styles = c.styles;
    cap.hyperlink_bytes = c.hyperlink_bytes;
    cap.hyperlink_cells = c.hyperlink_cells;
    cap.grapheme_bytes = c.grapheme_bytes;
    Page::Layout l = Page::layout(cap);
    EXPECT_EQ(l.style_set.buckets, c.style_buckets) << c.styles;
    EXPECT_EQ(l.style_set.items, c.style_items) << c.styles;
    EXPECT_EQ(l.hyperlink_set.buckets, c.link_buckets) << c.hyperlink_bytes;
    EXPECT_EQ(l.hyperlink_set.items, c.link_items) << c.hyperlink_bytes;
    EXPECT_EQ(l.hyperlink_set.size, c.link_set_size) << c.hyperlink_bytes;
    EXPECT_EQ(l.hyperlink_map.size, c.link_map_size) << c.hyperlink_cells;
    EXPECT_EQ(l.grapheme_map.size, c.grapheme_map_size) << c.grapheme_bytes;
  }
}

TEST(PageLayout, AdjustFitsRowsOfAnyWidthIntoTheStandardBlock) {
  struct Case {
    uint16_t cols;
    std::optional<uint16_t> rows;
  };
  // At 50000 columns one row of cells takes 400000 bytes, which with 25708 bytes of stores exceeds
  // the block, so there is no value.
  for (Case c : {Case{215, 222}, Case{80, 592}, Case{132, 360}, Case{1, 23986},
                 Case{50000, std::nullopt}, Case{65535, std::nullopt}}) {
    auto got = Page::Capacity::adjust(Page::Capacity::standard(), c.cols);
    ASSERT_EQ(got.has_value(), c.rows.has_value()) << c.cols;
    if (!got) continue;
    EXPECT_EQ(got->rows, *c.rows) << c.cols;
    EXPECT_EQ(got->cols, c.cols);
    EXPECT_LE(Page::blockSize(*got), 409600u);
  }
  // Without a width the capacity comes back unchanged.
  EXPECT_EQ(Page::Capacity::adjust(Page::Capacity::standard(), std::nullopt),
            Page::Capacity::standard());
}

TEST(Cells, TextIsFoundOnlyInCodePointCells) {
  auto run = [](size_t n, size_t text_at, uint64_t filler) {
    // A position at or past n, such as 99, places no text.
    std::vector<Cell> cells(n, Cell{filler});
    if (text_at < n) cells[text_at] = Cell::init('x');
    return cellsHaveText(cells.data(), n);
  };
  Cell rgb;
  rgb.setTag(Cell::Tag::bg_color_rgb);
  // Fills the bits above the 2-bit tag, so a test that looked for non-zero content without
  // checking the tag would take the colour for text.
  rgb.raw |= uint64_t{0xFFFFFF} << 2;
  Cell palette;
  palette.setTag(Cell::Tag::bg_color_palette);
  palette.raw |= uint64_t{200} << 2;
  struct Case {
    size_t n, text_at;
    uint64_t filler;
    bool want;
  };
  // The lengths cover a short run, multiples of eight and a remainder of one cell, with the text
  // often in the last cell, where a loop over groups could miss it.
  for (Case c : {Case{7, 99, 0, false}, Case{7, 6, 0, true}, Case{16, 15, 0, true},
                 Case{16, 99, 0, false}, Case{1, 99, rgb.raw, false}, Case{33, 99, rgb.raw, false},
                 Case{33, 32, rgb.raw, true}, Case{16, 3, palette.raw, true},
                 Case{24, 99, palette.raw, false}}) {
    EXPECT_EQ(run(c.n, c.text_at, c.filler), c.want) << c.n << " " << c.text_at;
  }
}

TEST(Style, HashesDifferByFlagAndEqualStylesIntern) {
  Style bold, italic;
  bold.flags = Style::bold;
  italic.flags = Style::italic;
  EXPECT_NE(bold.hash(), italic.hash());
  EXPECT_EQ(Style{}.hash(), Style{}.hash());
  TestPage p;
  Style b2 = bold;
  // Two separate but equal objects must get one id, which shows that the set compares values.
  EXPECT_EQ(p->styles.add(p->memory, bold, p->ctx()).id, p->styles.add(p->memory, b2, p->ctx()).id);
}

// Clusters growing side by side, some in place and some moved, keep their own code points, and the
// store holds exactly their chunks: nothing lost to a grow that overran a neighbour.
TEST(Page, ClustersGrowingInTurnKeepTheirCodePointsAndChunks) {
  TestPage p;
  constexpr size_t kCells = 6;
  std::vector<uint32_t> want[kCells];
  for (size_t x = 0; x < kCells; ++x) putChar(*p, x, 0, 'a' + x);
  // Cells take marks in turns of different lengths, so runs meet their neighbours at every size.
  for (uint32_t round = 0; round < 40; ++round) {
    for (size_t x = 0; x < kCells; ++x) {
      std::vector<uint32_t> marks;
      for (size_t k = 0; k < 1 + (x + round) % 3; ++k) marks.push_back(0x300 + static_cast<uint32_t>(x * 16 + k));
      // The full count is expected even once a cluster is at its limit, when further marks are
      // accepted but not stored.
      ASSERT_EQ(p->appendGraphemes(p->row(0), p->cell(x, 0), marks), marks.size());
      // Mirrors that limit. Over 40 rounds a cell is offered about 80 marks, so each cluster
      // reaches it.
      for (uint32_t m : marks)
        if (want[x].size() < max_grapheme_extra) want[x].push_back(m);
    }
  }
  size_t chunks = 0;
  for (size_t x = 0; x < kCells; ++x) {
    auto got = p->lookupGrapheme(p->cell(x, 0));
    ASSERT_TRUE(got) << x;
    EXPECT_EQ(std::vector<uint32_t>(got->begin(), got->end()), want[x]) << x;
    // A chunk holds four code points of 4 bytes, so a partly filled one still counts in full.
    chunks += (want[x].size() + 3) / 4;
  }
  EXPECT_EQ(p->graphemeBytesUsed(), chunks * 16);
}

TEST(Page, ClearingPartOfARowKeepsTheGraphemeHintWhileAGraphemeRemains) {
  TestPage p;
  const uint32_t accent[] = {0x301};
  for (size_t x : {2, 5}) {
    putChar(*p, x, 0, 'e');
    ASSERT_EQ(p->setGraphemes(p->row(0), p->cell(x, 0), accent), PageError::none);
  }
  EXPECT_EQ(p->grapheme_map.count(p->memory), 2u);
  Row& r = p->row(0);
  // Covers cells 0 to 3 and so releases only the cluster at 2. The one at 5 lies outside the range
  // and keeps the row's flag set until the second call, over cells 4 to 6.
  p->clearManagedMemory(r, &p->cell(0, 0), 4, false);
  EXPECT_TRUE(r.grapheme());
  EXPECT_EQ(p->cell(2, 0).tag(), Cell::Tag::codepoint);
  EXPECT_EQ(p->grapheme_map.count(p->memory), 1u);
  p->clearManagedMemory(r, &p->cell(4, 0), 3, false);
  EXPECT_FALSE(r.grapheme());
  EXPECT_EQ(p->graphemeBytesUsed(), 0u);
}

TEST(Page, ReleasingStyledCellsLowersTheirCountByTheRunLength) {
  TestPage p;
  Style s;
  s.flags = Style::bold;
  uint16_t id = 0;
  for (size_t x = 0; x < 20; ++x) id = putStyle(*p, x, 0, s);
  EXPECT_EQ(p->styles.refCount(p->memory, id), 20);
  p->clearManagedMemory(p->row(0), &p->cell(3, 0), 3, false);
  EXPECT_EQ(p->styles.refCount(p->memory, id), 17);
  // Without this, cells 3 to 5 would still carry the id, and the full clear below would release it
  // 20 times against a count of 17.
  for (size_t x = 3; x < 6; ++x) p->cell(x, 0).raw = 0;  // the caller overwrites released cells
  EXPECT_TRUE(p->row(0).styled());
  EXPECT_EQ(p->styles.live, 1u);
  p->clearManagedMemory(p->row(0), &p->cell(0, 0), 215, true);
  EXPECT_EQ(p->styles.refCount(p->memory, id), 0);
  EXPECT_EQ(p->styles.live, 0u);
  EXPECT_FALSE(p->row(0).styled());
}

TEST(RowCopy, PlainRowsCopyWordForWord) {
  TestPage a, b;
  for (size_t x = 0; x < 215; ++x) putChar(*a, x, 3, 'a' + x % 26);
  a->row(3).setWrap(true);
  ASSERT_EQ(b->cloneRowFrom(*a, 7, 3), PageError::none);
  for (size_t x = 0; x < 215; ++x) EXPECT_EQ(b->cell(x, 7).raw, a->cell(x, 3).raw);
  EXPECT_TRUE(b->row(7).wrap());
  // The target keeps its own cell offset; taking over the source's row value whole would point row
  // 7 at the cells of row 3.
  EXPECT_EQ(b->row(7).cells(), 1792u + 7 * 215 * 8);
}

TEST(RowCopy, GraphemesStyleIdsAndWidthsAcrossPages) {
  TestPage a, b;
  // Six more than a cluster can hold, so the copy is tested at the full size.
  std::vector<uint32_t> many(70);
  for (size_t i = 0; i < many.size(); ++i) many[i] = 0x300 + static_cast<uint32_t>(i);
  putChar(*a, 0, 0, 'e');
  ASSERT_EQ(a->setGraphemes(a->row(0), a->cell(0, 0), many), PageError::none);
  ASSERT_EQ(a->lookupGrapheme(a->cell(0, 0))->size(), 64u) << "at most 64 extra code points";

  Style red, blue;
  red.fg = Style::Color::rgb(255, 0, 0);
  blue.fg = Style::Color::rgb(0, 0, 255);
  for (size_t x = 1; x < 4; ++x) putStyle(*a, x, 0, red);
  // b holds another style under red's id: the copied cells get a new id, the same for all.
  uint16_t taken = putStyle(*b, 100, 5, blue);
  // Both sets give their first style the id 1, so the clash that the copy has to resolve is
  // certain.
  ASSERT_EQ(taken, 1);
  ASSERT_EQ(b->cloneRowFrom(*a, 5, 0, 0, 10), PageError::none);
  auto g = b->lookupGrapheme(b->cell(0, 5));
  ASSERT_TRUE(g);
  EXPECT_EQ(g->size(), 64u);
  EXPECT_EQ((*g)[63], 0x300u + 63);
  uint16_t copied = b->cell(1, 5).styleId();
  EXPECT_NE(copied, 1);
  EXPECT_EQ(b->cell(3, 5).styleId(), copied);
  EXPECT_EQ(b->styles.get(b->memory, copied), red);
  // One reference for each of the three copied cells.
  EXPECT_EQ(b->styles.refCount(b->memory, copied), 3);
  // When the id is free in the target, it is kept.
  TestPage c;
  ASSERT_EQ(c->cloneRowFrom(*a, 0, 0), PageError::none);
  EXPECT_EQ(c->cell(2, 0).styleId(), a->cell(2, 0).styleId());

  // Width: a 215-column row into an 80-column page copies 80 columns; a spacer head at the
  // narrow source's last column becomes narrow in a wider page.
  Page::Capacity narrow = *Page::Capacity::adjust(Page::Capacity::standard(), 80);
  TestPage n(narrow);
  ASSERT_EQ(n->cloneRowFrom(*a, 0, 0), PageError::none);
  EXPECT_EQ(n->cell(79, 0).raw, a->cell(79, 0).raw);
  Cell head = Cell::init(0);
  head.setWide(Cell::Wide::spacer_head);
  // A spacer head has a meaning only at the end of a row; in the wider page column 79 is no longer
  // the last.
  n->cell(79, 1) = head;
  TestPage wide;
  ASSERT_EQ(wide->cloneRowFrom(*n, 0, 1), PageError::none);
  EXPECT_EQ(wide->cell(79, 0).wide(), Cell::Wide::narrow);
}

TEST(RowCopy, ExhaustedStoresNameThemselves) {
  Page::Capacity tiny = Page::Capacity::standard();
  tiny.rows = 4;
  tiny.cols = 8;
  // Room for a single cluster of up to four code points.
  tiny.grapheme_bytes = 16;
  tiny.styles = 4;  // 3 slots: ids 1 and 2
  TestPage src;
  const uint32_t mark[] = {0x301};
  for (size_t x = 0; x < 3; ++x) {
    putChar(*src, x, 0, 'a');
    ASSERT_EQ(src->setGraphemes(src->row(0), src->cell(x, 0), mark), PageError::none);
  }
  for (size_t x = 0; x < 3; ++x) {
    Style s;
    // Three different colours need three ids, one more than the target can give out.
    s.fg = Style::Color::palette(static_cast<uint8_t>(x));
    putStyle(*src, x, 1, s);
  }
  TestPage t(tiny);
  // One chunk and a one-entry map: the second grapheme has no room left.
  PageError e = t->cloneRowFrom(*src, 0, 0);
  EXPECT_TRUE(e == PageError::GraphemeAllocOutOfMemory || e == PageError::GraphemeMapOutOfMemory)
      << errorName(e);
  // The failed copy before this used no styles, so the set is still empty and two of the three
  // styles fit before the error.
  EXPECT_EQ(t->cloneRowFrom(*src, 1, 1), PageError::StyleSetOutOfMemory);
}

TEST(CellMove, GraphemesAndLinksFollowTheCells) {
  TestPage p;
  const uint32_t accent[] = {0x301, 0x302};
  for (size_t x = 0; x < 3; ++x) {
    putChar(*p, x, 0, 'a' + static_cast<uint32_t>(x));
    ASSERT_EQ(p->setGraphemes(p->row(0), p->cell(x, 0), accent), PageError::none);
  }
  Hyperlink link;
  link.uri = "https://example.org/";
  link.implicit = true;
  // Identified by number, so no id string is stored beside the URI.
  link.implicit_id = 9;
  auto ins = p->insertHyperlink(link);
  ASSERT_EQ(ins.error, PageError::none);
  ASSERT_EQ(p->setHyperlink(p->row(0), p->cell(1, 0), ins.id), PageError::none);

  // Right by two within the row: the ranges overlap.
  p->moveCells(0, 0, 0, 2, 3);
  // Cells 0 and 1 are vacated and zeroed. Cell 2 is both a source and a target, so it must end
  // with the content of cell 0.
  for (size_t x = 0; x < 2; ++x) {
    EXPECT_EQ(p->cell(x, 0).raw, 0u) << x;
    EXPECT_FALSE(p->lookupGrapheme(p->cell(x, 0))) << x;
  }
  for (size_t x = 2; x < 5; ++x) {
    EXPECT_EQ(p->cell(x, 0).codepoint(), 'a' + x - 2);
    auto g = p->lookupGrapheme(p->cell(x, 0));
    ASSERT_TRUE(g) << x;
    EXPECT_EQ((*g)[1], 0x302u);
  }
  EXPECT_EQ(p->lookupHyperlink(p->cell(3, 0)), ins.id);
  // Moving changes the cell that an entry belongs to without adding entries or references, so the
  // counts equal those before the move.
  EXPECT_EQ(p->grapheme_map.count(p->memory), 3u);
  EXPECT_EQ(p->hyperlink_map.count(p->memory), 1u);
  EXPECT_EQ(p->hyperlink_set.refCount(p->memory, ins.id), 1);

  // A whole row to another row: the source loses its hints.
  p->moveCells(0, 0, 9, 0, 215);
  // The row flags follow the content: the emptied row loses them and the target gains them, which
  // keeps lookups through cell (3, 9) working.
  EXPECT_FALSE(p->row(0).grapheme());
  EXPECT_FALSE(p->row(0).hyperlink());
  EXPECT_TRUE(p->row(9).grapheme());
  EXPECT_EQ(p->lookupHyperlink(p->cell(3, 9)), ins.id);
  EXPECT_EQ(p->grapheme_map.count(p->memory), 3u);
}

}  // namespace
}  // namespace corvath
