/*
 * Checks the selection operations by writing text into small terminals, building selections from
 * active-area pins and turning the results back into column and row pairs. Cursor moves run from a
 * table, while select all, select line and containment have tests of their own. The terminals are
 * only a few rows high, so the expected positions can be read off the text that was put in.
 */
#include <gtest/gtest.h>

#include "core/terminal/screen.h"
#include "core/terminal/testing/test_terminal.h"

namespace corvath {
namespace {

using testing::TestTerminal;
using Adj = Selection::Adjustment;

Pin activeAt(TestTerminal& tt, uint16_t x, uint32_t y) {
  std::optional<Pin> p = tt.t.screen().activePin(x, y);
  EXPECT_TRUE(p.has_value());
  // A failed lookup is reported by the expectation above and the test goes on with an empty pin,
  // instead of dereferencing an empty optional.
  return p.value_or(Pin{});
}

// Column and active row of a pin.
std::pair<uint16_t, uint32_t> where(TestTerminal& tt, const Pin& p) {
  std::optional<Point> pt = tt.t.screen().pages.pointFromPin(Point::active, p);
  EXPECT_TRUE(pt.has_value());
  return pt ? std::pair<uint16_t, uint32_t>{pt->x, pt->y} : std::pair<uint16_t, uint32_t>{0, 0};
}

TEST(SelectionOps, AdjustMovesTheEnd) {
  struct Case {
    const char* name;
    uint16_t x;
    uint32_t y;
    Adj adj;
    std::pair<uint16_t, uint32_t> want;
  };
  // "ab" / blank row / "  cd": no history, so the screen is the active area.
  const Case cases[] = {
      {"left from the first cell stays", 0, 0, Adj::left, {0, 0}},
      {"left skips cells without text", 0, 2, Adj::left, {1, 0}},
      {"right from the last text stays", 3, 2, Adj::right, {3, 2}},
      {"up from the first row goes to column 0", 4, 0, Adj::up, {0, 0}},
      {"up does not skip blank rows", 1, 2, Adj::up, {1, 1}},
      {"down skips blank rows", 1, 0, Adj::down, {1, 2}},
      {"down without text below goes to the row's end", 1, 2, Adj::down, {9, 2}},
      {"page_up past the top is home", 5, 2, Adj::page_up, {0, 0}},
      {"page_down past the bottom is end", 0, 0, Adj::page_down, {9, 2}},
      {"home", 5, 2, Adj::home, {0, 0}},
      {"end is the last row with text", 0, 0, Adj::end, {9, 2}},
      {"beginning of line", 5, 1, Adj::beginning_of_line, {0, 1}},
      {"end of line", 5, 1, Adj::end_of_line, {9, 1}},
  };
  for (const Case& c : cases) {
    // A new terminal per case keeps one move from affecting the next.
    TestTerminal tt(10, 3);
    tt.put("ab\r\n\r\n  cd");
    Selection s;
    s.start = activeAt(tt, 0, 0);
    s.end = activeAt(tt, c.x, c.y);
    s.adjust(tt.t.screen(), c.adj);
    EXPECT_EQ(where(tt, s.endPin()), c.want) << c.name;
  }
}

TEST(SelectionOps, SelectAllSkipsBlanksAndFindsNothingOnBlanks) {
  TestTerminal tt(10, 3);
  // The leading spaces push x to column 3. The spaces after yz are dropped, so the end is z at
  // column 1 of row 2.
  tt.put("   x\r\n\r\nyz  ");
  std::optional<Selection> s = tt.t.screen().selectAll();
  ASSERT_TRUE(s.has_value());
  EXPECT_EQ(where(tt, s->start), (std::pair<uint16_t, uint32_t>{3, 0}));
  EXPECT_EQ(where(tt, s->end), (std::pair<uint16_t, uint32_t>{1, 2}));

  TestTerminal blank(10, 3);
  // Written spaces are cells with text, so this covers the blank test for spaces and not just
  // untouched cells.
  blank.put("     ");
  EXPECT_FALSE(blank.t.screen().selectAll().has_value());
}

TEST(SelectionOps, SelectLineFollowsSoftWrapsAndTrimsWhitespace) {
  // Five columns split the text into " abcd", "efgh " and "  x". The untrimmed line therefore ends
  // at column 4 of row 2, and the trimmed one at x in column 2.
  TestTerminal tt(5, 4);
  // " abcdefgh  " wraps over three rows of five columns.
  tt.put(" abcdefgh   x\r\n");
  const Screen& screen = tt.t.screen();
  const uint32_t ws[] = {0, ' ', '\t'};
  // The pin lies in the middle row, so the search has to follow wraps both up and down.
  std::optional<Selection> whole = screen.selectLine(activeAt(tt, 2, 1), std::nullopt, false);
  ASSERT_TRUE(whole.has_value());
  EXPECT_EQ(where(tt, whole->start), (std::pair<uint16_t, uint32_t>{0, 0}));
  EXPECT_EQ(where(tt, whole->end), (std::pair<uint16_t, uint32_t>{4, 2}));
  std::optional<Selection> trimmed = screen.selectLine(activeAt(tt, 2, 1), ws, false);
  ASSERT_TRUE(trimmed.has_value());
  EXPECT_EQ(where(tt, trimmed->start), (std::pair<uint16_t, uint32_t>{1, 0}));
  EXPECT_EQ(where(tt, trimmed->end), (std::pair<uint16_t, uint32_t>{2, 2}));
  // A row of blanks only.
  EXPECT_FALSE(screen.selectLine(activeAt(tt, 1, 3), ws, false).has_value());
}

TEST(SelectionOps, ContainsByShape) {
  TestTerminal tt(10, 5);
  Selection s;
  s.start = activeAt(tt, 2, 1);
  s.end = activeAt(tt, 5, 3);
  const PageList& pages = tt.t.screen().pages;
  // Column 6 is beyond the end's column 5, yet row 2 lies strictly between the first and last
  // rows, where a plain selection covers the full width.
  EXPECT_TRUE(s.contains(pages, activeAt(tt, 6, 2)));
  EXPECT_TRUE(s.contains(pages, activeAt(tt, 2, 1)));
  EXPECT_FALSE(s.contains(pages, activeAt(tt, 1, 1)));
  EXPECT_FALSE(s.contains(pages, activeAt(tt, 6, 3)));
  EXPECT_FALSE(s.contains(pages, activeAt(tt, 0, 4)));
  // The same two pins now bound columns 2 to 5 on the rows they span, so column 6 of row 2 falls
  // outside.
  s.rectangle = true;
  EXPECT_FALSE(s.contains(pages, activeAt(tt, 6, 2)));
  EXPECT_TRUE(s.contains(pages, activeAt(tt, 5, 2)));
  // A single row: between the columns only.
  Selection one;
  // The start is to the right of the end, so this also checks that the corners are ordered before
  // columns 3 to 7 are compared.
  one.start = activeAt(tt, 7, 0);
  one.end = activeAt(tt, 3, 0);
  EXPECT_TRUE(one.contains(pages, activeAt(tt, 5, 0)));
  EXPECT_FALSE(one.contains(pages, activeAt(tt, 8, 0)));
}

}  // namespace
}  // namespace corvath
