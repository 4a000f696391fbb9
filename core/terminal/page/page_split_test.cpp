/*
 * Checks page splitting at three levels: the capacity measured for a range of rows, the split of a
 * list node, and a screen whose cursor row moves to the new page. The list tests share a fixture
 * of one six-row node with the digits 0 to 5 in column 0, so a row can be recognised after it
 * moves.
 */
#include <gtest/gtest.h>

#include "core/terminal/page/page_list.h"
#include "core/terminal/screen.h"
#include "core/terminal/testing/test_page.h"

namespace corvath {
namespace {

Style colour(uint8_t i) {
  Style s;
  s.fg = Style::Color::palette(i);
  return s;
}

TEST(PageSplit, ExactRowCapacityCountsWhatTheRowsHold) {
  testing::TestPage page(Page::Capacity::standard(), 4);
  testing::putChar(*page, 0, 1, 'a');
  testing::putStyle(*page, 0, 1, colour(1));
  testing::putChar(*page, 1, 1, 'b');
  testing::putStyle(*page, 1, 1, colour(1));
  testing::putChar(*page, 2, 2, 'c');
  testing::putStyle(*page, 2, 2, colour(2));
  const uint32_t extra[] = {0x301, 0x302, 0x303, 0x304, 0x305};
  ASSERT_EQ(page->setGraphemes(page->row(2), page->cell(2, 2), extra), PageError::none);

  // The end is exclusive, so this measures rows 1 and 2. The two cells of row 1 share a style,
  // which leaves two distinct styles for the whole range.
  Page::Capacity c = page->exactRowCapacity(1, 3);
  EXPECT_EQ(c.rows, 2);
  EXPECT_EQ(c.cols, page->cols);
  EXPECT_EQ(c.styles, 4);          // ceil(3 / 0.8125)
  EXPECT_EQ(c.grapheme_bytes, 32u);  // 5 code points in 16-byte chunks
  EXPECT_EQ(c.hyperlink_bytes, 0);
  Page::Capacity none = page->exactRowCapacity(3, 4);
  EXPECT_EQ(none.styles, 0);
  EXPECT_EQ(none.grapheme_bytes, 0u);
}

class PageSplitList : public ::testing::Test {
 protected:
  void SetUp() override {
    PageList::Options o;
    o.cols = 10;
    o.rows = 6;
    ASSERT_EQ(list.init(o), PageError::none);
    for (uint16_t y = 0; y < 6; y++) list.first()->data.cell(0, y) = Cell::init('0' + y);
    // Writing cells directly does not clear the blank flag, and split() skips clearing the cells
    // of blank rows.
    for (uint16_t y = 0; y < 6; y++) list.first()->data.row(y).setBlank(false);
  }
  PageList list;
};

TEST_F(PageSplitList, MovesTheRowsBelowAndTheirPins) {
  PageList::Node* old = list.first();
  Pin* above = list.trackPin(Pin{old, 1, 3, false});
  Pin* below = list.trackPin(Pin{old, 4, 2, false});
  ASSERT_EQ(list.split(Pin{old, 3, 0, false}), PageError::none);
  PageList::Node* fresh = old->next;
  ASSERT_NE(fresh, nullptr);
  EXPECT_EQ(list.last(), fresh);
  EXPECT_EQ(old->data.rows, 3);
  EXPECT_EQ(fresh->data.rows, 3);
  EXPECT_EQ(fresh->data.cell(0, 0).codepoint(), '3');
  EXPECT_EQ(fresh->data.cell(0, 2).codepoint(), '5');
  EXPECT_EQ(above->node, old);
  EXPECT_EQ(below->node, fresh);
  EXPECT_EQ(below->y, 1);
  // These rows are now past data.rows but still lie in the page's memory, so their reset state can
  // be read.
  for (uint16_t y = 3; y < 6; y++) {
    EXPECT_TRUE(old->data.row(y).blank());
    EXPECT_TRUE(old->data.row(y).dirty());
    EXPECT_EQ(old->data.cell(0, y).raw, 0u);
  }
  EXPECT_EQ(list.totalRows(), 6u);
}

TEST_F(PageSplitList, RowZeroAndSingleRowPages) {
  PageList::Node* old = list.first();
  ASSERT_EQ(list.split(Pin{old, 0, 0, false}), PageError::none);
  EXPECT_EQ(old->next, nullptr);
  // Splitting at the last row leaves a node with a single row, which the last check needs: such a
  // node cannot be divided further.
  ASSERT_EQ(list.split(Pin{old, 5, 0, false}), PageError::none);
  ASSERT_NE(old->next, nullptr);
  EXPECT_EQ(old->next->data.rows, 1);
  EXPECT_EQ(list.split(Pin{old->next, 0, 0, false}), PageError::OutOfSpace);
}

TEST(PageSplit, ScreenMovesTheCursorRowAndItsPenToTheNewPage) {
  Screen s;
  Screen::Options o;
  o.cols = 10;
  o.rows = 6;
  ASSERT_EQ(s.init(o), PageError::none);
  // Parts of equal block size: the cursor row and the rows under it move to a fresh page.
  s.cursorAbsolute(2, 3);
  const uint16_t bold[] = {1};
  ASSERT_EQ(s.setAttributes(SgrParams{bold, 0, 0}), PageError::none);
  PageList::Node* old = s.cursor.node();
  // Kept because the id belongs to the old page's style set; the cursor's id afterwards refers to
  // the new page's set.
  const uint16_t old_id = s.cursor.style_id;
  ASSERT_EQ(s.splitForCapacity(*s.cursor.page_pin), PageError::none);
  EXPECT_NE(s.cursor.node(), old);
  EXPECT_EQ(old->data.rows, 3);
  // The screen position does not change, while the pin now names row 0 of the new page.
  EXPECT_EQ(s.cursor.y, 3);
  EXPECT_EQ(s.cursor.x, 2);
  EXPECT_EQ(s.cursor.page_pin->y, 0);
  EXPECT_EQ(old->data.styles.refCount(old->data.memory, old_id), 0);
  const Page& now = s.cursor.page();
  ASSERT_NE(s.cursor.style_id, 0);
  // No text was printed, so the one reference is the cursor's own; the old page's count must have
  // dropped to zero.
  EXPECT_EQ(now.styles.refCount(now.memory, s.cursor.style_id), 1);
  EXPECT_TRUE(s.cursor.style.flags & Style::bold);
}

}  // namespace
}  // namespace corvath
