/*
 * Exercises a screen's page-level behaviour: copying rows when memory runs out, carrying the pen
 * and hyperlink from page to page, moving rows, clearing cells and ordering selections. Several
 * tests use 215 columns and 300 rows so that the active area spans two pages, because styles and
 * links are counted per page and must be taken again when the cursor crosses over. The checks look
 * at reference counts, raw cell and row words and page serials as well as at text.
 */
#include "core/terminal/screen.h"

#include <gtest/gtest.h>

#include "core/support/testing/log_capture.h"
#include "core/terminal/testing/screen_text.h"
#include "core/terminal/testing/test_page.h"
#include "core/terminal/testing/test_terminal.h"

namespace corvath {
namespace {

// Page memory that can be told to run out.
class FailingAllocator : public Allocator {
 public:
  void* alloc(size_t len, size_t align) override { return fail ? nullptr : pageAllocator().alloc(len, align); }
  // Freeing ignores the flag, so memory handed out before the failure can still be returned.
  void free(void* p, size_t len, size_t align) override { pageAllocator().free(p, len, align); }
  bool fail = false;
};

uint16_t styleRefs(const Page& page, uint16_t id) { return page.styles.refCount(page.memory, id); }

// Program output that needs more styles than a page can be given must not end the terminal.
TEST(Screen, CloneRowGrowingKeepsReducedCellsWhenThePageCannotGrow) {
  testing::LogCapture log;
  // Declared before the screen, so it is destroyed after it and outlives the pages it supplied.
  FailingAllocator alloc;
  Screen s;
  Screen::Options o;
  o.cols = 215;
  o.rows = 2;
  o.page_allocator = &alloc;
  ASSERT_EQ(s.init(o), PageError::none);

  Page::Capacity cap = Page::Capacity::standard();
  // Raised so that the source row can hold 215 different styles; the test is about the destination
  // running short, not the source.
  cap.styles = 1024;
  testing::TestPage src(cap, 1);
  for (uint16_t x = 0; x < 215; x++) {
    testing::putChar(*src, x, 0, 'a' + x % 26);
    Style st;
    // The red value runs from 0 to 214, so no two cells share a style and the destination needs a
    // new entry for each one.
    st.fg = Style::Color::rgb(static_cast<uint8_t>(x), 1, 2);
    ASSERT_NE(testing::putStyle(*src, x, 0, st), 0);
  }
  // Set only after init has succeeded, so the first page exists and the later attempt to grow it
  // is what fails.
  alloc.fail = true;
  PageList::Node* node = s.cloneRowGrowing(s.pages.first(), 1, *src, 0, 0, 215);
  // Getting the same node back shows that the page was not replaced by a larger one.
  ASSERT_EQ(node, s.pages.first());
  const Page& page = node->data;
  size_t styled = 0, reduced = 0;
  for (uint16_t x = 0; x < 215; x++) {
    const Cell& c = page.cell(x, 1);
    EXPECT_EQ(c.codepoint(), 'a' + x % 26u);
    if (c.styleId() != 0) {
      styled++;
    } else {
      reduced++;
    }
  }
  // Both counts must be positive: some styles fitted before space ran out, and the cells after
  // that lost their style but kept their character.
  EXPECT_GT(styled, 0u);
  EXPECT_GT(reduced, 0u);
  bool logged = false;
  for (const auto& l : log.stderrLines()) logged |= l.find("row copy kept cells reduced") != std::string::npos;
  EXPECT_TRUE(logged);
  alloc.fail = false;
}

TEST(Screen, PenMovesWithTheCursorAcrossPages) {
  Screen s;
  Screen::Options o;
  o.cols = 215;
  o.rows = 300;  // two pages in the active area
  ASSERT_EQ(s.init(o), PageError::none);
  ASSERT_NE(s.pages.first(), s.pages.last());
  const uint16_t bold[] = {1};
  ASSERT_EQ(s.setAttributes(SgrParams{bold, 0, 0}), PageError::none);
  Page& first = s.pages.first()->data;
  const uint16_t id = s.cursor.style_id;
  ASSERT_NE(id, 0);
  // Nothing has been printed, so the single reference belongs to the pen itself.
  EXPECT_EQ(styleRefs(first, id), 1);

  s.cursorAbsolute(5, 1);  // same page: nothing moves
  EXPECT_EQ(s.cursor.style_id, id);
  EXPECT_EQ(styleRefs(first, id), 1);

  // With 215 rows in the first page, row 280 is row 65 of the second. The pen gives up its
  // reference on the old page and takes one on the new page, where the id may be a different
  // number.
  s.cursorAbsolute(5, 280);
  EXPECT_EQ(s.cursor.node(), s.pages.last());
  EXPECT_EQ(styleRefs(first, id), 0);
  EXPECT_EQ(styleRefs(s.pages.last()->data, s.cursor.style_id), 1);
  EXPECT_TRUE(s.cursor.style.flags & Style::bold);

  // An SGR that leaves the pen unchanged does not touch the set.
  ASSERT_EQ(s.setAttributes(SgrParams{bold, 0, 0}), PageError::none);
  EXPECT_EQ(styleRefs(s.pages.last()->data, s.cursor.style_id), 1);
  // A default pen releases the id and stores nothing.
  const uint16_t last_id = s.cursor.style_id;
  ASSERT_EQ(s.setAttributes(SgrParams{}), PageError::none);
  EXPECT_EQ(s.cursor.style_id, 0);
  EXPECT_EQ(styleRefs(s.pages.last()->data, last_id), 0);
}

// Rows moved up within one page in one pass end as moving them one by one leaves them: words,
// text, tracked pins and serials; also where the rows cross into the next page.
TEST(Screen, MovingRowsUpGivesWhatMovingThemOneByOneGives) {
  struct Case {
    uint16_t rows, top, count;
  };
  // 215 columns: a page holds 215 rows, so 300 rows span two pages.
  const Case cases[] = {{8, 0, 7}, {8, 2, 3}, {300, 100, 50}, {300, 0, 299}, {300, 200, 30}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(std::vector<int>{c.rows, c.top, c.count}));
    Screen a, b;
    std::vector<Pin*> pins_a, pins_b;
    for (Screen* s : {&a, &b}) {
      Screen::Options o;
      o.cols = 215;
      o.rows = c.rows;
      o.max_scrollback_bytes = 0;
      ASSERT_EQ(s->init(o), PageError::none);
      for (uint16_t y = 0; y < c.rows; ++y) {
        const Pin p = *s->activePin(0, y);
        // The letter repeats every 26 rows and the digit every 10, so the pair repeats only after
        // 130 rows and a row that is off by a few places shows up in the text.
        corvath::testing::putChar(p.node->data, 0, p.y, 'a' + y % 26);
        corvath::testing::putChar(p.node->data, 3, p.y, '0' + y % 10);
      }
      auto& pins = s == &a ? pins_a : pins_b;
      // Pins sit just outside, on and just inside both edges of the moved range. Positions off the
      // screen are skipped, such as row -1 when the top is 0.
      for (int y : {c.top - 1, int{c.top}, c.top + 1, c.top + c.count, c.top + c.count + 1}) {
        if (y < 0 || y >= c.rows) continue;
        Pin at = *s->activePin(0, static_cast<uint16_t>(y));
        at.x = 9;
        pins.push_back(s->pages.trackPin(at));
      }
      // Both screens begin with a cleared top row, the row that the first move lands on.
      const Pin top = *s->activePin(0, c.top);
      s->zeroRow(top.node->data, top.rowRef());
    }
    // Runs from the top down so that a row is moved up before the next one lands on its place; the
    // opposite order would overwrite rows not yet moved.
    for (uint16_t r = c.top; r < c.top + c.count; ++r) a.moveRow(*a.activePin(0, r), *a.activePin(0, r + 1u));
    b.moveRowsUp(c.top, c.count);

    for (uint16_t y = 0; y < c.rows; ++y) {
      const Pin pa = *a.activePin(0, y), pb = *b.activePin(0, y);
      // Comparing the raw word covers the row's flags together with its other bits.
      EXPECT_EQ(pa.rowRef().raw, pb.rowRef().raw) << "row " << y;
      EXPECT_EQ(corvath::testing::rowText(a, y), corvath::testing::rowText(b, y)) << "row " << y;
    }
    ASSERT_EQ(pins_a.size(), pins_b.size());
    for (size_t i = 0; i < pins_a.size(); ++i) {
      EXPECT_EQ(pins_a[i]->y, pins_b[i]->y) << "pin " << i;
      EXPECT_EQ(pins_a[i]->x, pins_b[i]->x) << "pin " << i;
      // The two screens own different nodes, so pointers cannot be compared across them. Whether a
      // pin is on the first page is enough when there are at most two.
      EXPECT_EQ(pins_a[i]->node == a.pages.first(), pins_b[i]->node == b.pages.first()) << "pin " << i;
    }
    EXPECT_EQ(a.pages.pageSerial(), b.pages.pageSerial());
    EXPECT_EQ(a.pages.first()->serial, b.pages.first()->serial);
    EXPECT_EQ(a.pages.last()->serial, b.pages.last()->serial);
  }
}

TEST(Screen, ImplicitHyperlinkTakesTheNextNumberOnAnotherPage) {
  Screen s;
  Screen::Options o;
  o.cols = 215;
  o.rows = 300;
  ASSERT_EQ(s.init(o), PageError::none);
  ASSERT_EQ(s.startHyperlink("https://example.com", std::nullopt), PageError::none);
  ASSERT_NE(s.cursor.hyperlink_id, 0);
  EXPECT_EQ(s.cursor.hyperlink->implicit_id, 0u);
  // Crossing to the second page starts the link again there. It has no explicit id, so it takes
  // the next implicit number, 1, while its URI stays the same.
  s.cursorAbsolute(0, 280);
  ASSERT_TRUE(s.cursor.hyperlink);
  EXPECT_NE(s.cursor.hyperlink_id, 0);
  EXPECT_EQ(s.cursor.hyperlink->implicit_id, 1u);
  EXPECT_EQ(s.cursor.hyperlink->uri, "https://example.com");
  s.endHyperlink();
  EXPECT_EQ(s.cursor.hyperlink_id, 0);
  EXPECT_FALSE(s.cursor.hyperlink);
}

TEST(Screen, ClearCellsUsesThePenBackground) {
  Screen s;
  Screen::Options o;
  o.cols = 10;
  o.rows = 3;
  ASSERT_EQ(s.init(o), PageError::none);
  // SGR 44 sets the background to palette colour 4, which is the index read back from the cell
  // below.
  const uint16_t blue_bg[] = {44};
  ASSERT_EQ(s.setAttributes(SgrParams{blue_bg, 0, 0}), PageError::none);
  Page& page = s.cursor.page();
  Row& row = s.cursor.row();
  s.clearCells(page, row, page.cells(row), 3);
  EXPECT_EQ(page.cell(0, 0).tag(), Cell::Tag::bg_color_palette);
  EXPECT_EQ(page.cell(0, 0).raw >> 2 & 0xFF, 4u);
  EXPECT_EQ(page.cell(0, 0).styleId(), 0);
  // The three cleared cells hold a colour, so the row must not be marked blank although it has no
  // text.
  EXPECT_FALSE(row.blank());
  ASSERT_EQ(s.setAttributes(SgrParams{}), PageError::none);
  // With the default pen, clearing writes zero words, and covering all ten columns lets the row
  // count as blank again.
  s.clearCells(page, row, page.cells(row), 10);
  EXPECT_EQ(page.cell(0, 0).raw, 0u);
  EXPECT_TRUE(row.blank());
}

TEST(Screen, SelectionOrder) {
  Screen s;
  Screen::Options o;
  o.cols = 30;
  o.rows = 10;
  ASSERT_EQ(s.init(o), PageError::none);
  auto pin = [&](uint16_t x, uint32_t y) { return *s.activePin(x, y); };
  struct Case {
    uint16_t sx, sy, ex, ey;
    bool rect;
    Selection::Order order;
  };
  // The mirrored orders are for rectangles whose start is the top right or bottom left corner.
  // From (10,5) to (20,2) the end is higher but further right, so neither pin is the top left
  // corner.
  const Case cases[] = {
      {3, 3, 3, 3, false, Selection::Order::forward},
      {3, 5, 1, 2, false, Selection::Order::reverse},
      {5, 3, 2, 3, false, Selection::Order::reverse},
      {10, 5, 20, 2, true, Selection::Order::mirrored_reverse},
      {20, 2, 10, 5, true, Selection::Order::mirrored_forward},
      {20, 5, 10, 2, true, Selection::Order::reverse},
      {10, 2, 20, 5, true, Selection::Order::forward},
  };
  for (const Case& c : cases) {
    Selection sel{pin(c.sx, c.sy), pin(c.ex, c.ey), c.rect};
    EXPECT_EQ(sel.order(s.pages), c.order) << c.sx << "," << c.sy;
  }
  Selection mirrored{pin(10, 5), pin(20, 2), true};
  // Neither corner is a pin of the selection: they combine the smaller column with the smaller
  // row, and the larger with the larger.
  EXPECT_EQ(mirrored.topLeft(s.pages), pin(10, 2));
  EXPECT_EQ(mirrored.bottomRight(s.pages), pin(20, 5));
}

TEST(Screen, ClearWideBoundaryAndResetWrap) {
  testing::TestTerminal tt;
  // Nine digits leave one free column, too narrow for the wide character, so column 9 gets the
  // spacer and the character starts the next row.
  tt.put("012345678中");  // spacer head at the end of row 0, wide char at row 1
  Screen& s = tt.t.screen();
  s.cursorAbsolute(0, 1);
  // Column 1 falls between the two halves of the wide character, so the character goes, and with
  // it the spacer on the row above that announced it.
  s.cursorClearWideBoundary(1);
  EXPECT_EQ(tt.cell(9, 0).wide(), Cell::Wide::narrow);
  EXPECT_EQ(tt.cell(9, 0).raw, 0u);
  EXPECT_EQ(tt.cell(0, 1).raw, 0u);  // the wide character cut at column 1
  s.cursorAbsolute(0, 0);
  s.cursorResetWrap();
  // The wrap is recorded on both rows, so resetting it has to clear the flag on row 0 and the
  // continuation on row 1.
  EXPECT_FALSE(tt.rowWord(0).wrap());
  EXPECT_FALSE(tt.rowWord(1).wrapContinuation());
}

}  // namespace
}  // namespace corvath
