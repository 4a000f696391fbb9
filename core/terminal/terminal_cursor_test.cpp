/*
 * Checks cursor movement, tab stops, character and line editing, scrolling and cursor styles by
 * driving a terminal and comparing the resulting text and cursor position. The larger tests are
 * tables: a case holds a name, a callback that acts on the terminal and the expected outcome, and
 * a loop builds a fresh terminal for it, so modes, margins and tab stops can't leak between cases.
 * Positions passed to the terminal are one-based with the row first, while expected positions are
 * zero-based with x first. One test compares random line insertions and deletions with a plain
 * vector instead of fixed strings.
 */
#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <vector>

#include "core/terminal/testing/test_terminal.h"

namespace corvath {
namespace {

using testing::TestTerminal;

// The callback may set modes and margins before the movement under test; only the final cursor
// position is compared with x and y.
struct MoveCase {
  const char* name;
  uint16_t cols, rows;
  std::function<void(Terminal&)> run;
  uint16_t x, y;
};

TEST(TerminalCursor, Positioning) {
  // A parameter of 0 counts as 1, so CUP 0;0 equals 1;1 and CUF 0 moves one column. A vertical
  // margin stops only a cursor that has to cross it: with margins 5 to 20, going up 10 from row 8
  // stops at y 4, but from row 3 it reaches y 0. Tab stops start at multiples of 8, so CHT 3 lands
  // on x 24, and clearing the stop at 8 sends the next tab to 16.
  const MoveCase cases[] = {
      {"CUP 0;0 homes", 80, 24, [](Terminal& t) { t.setCursorPos(5, 5), t.setCursorPos(0, 0); }, 0, 0},
      {"CUP 1;1 homes", 80, 24, [](Terminal& t) { t.setCursorPos(5, 5), t.setCursorPos(1, 1); }, 0, 0},
      {"CUP clamps", 80, 24, [](Terminal& t) { t.setCursorPos(999, 999); }, 79, 23},
      {"CUP with origin mode", 80, 24,
       [](Terminal& t) {
         // Margins 5 to 10 are rows 4 to 9 from zero, and origin mode counts from the top margin,
         // so row 1 is y 4.
         t.setTopAndBottomMargin(5, 10);
         t.modes.set(Mode::origin, true);
         t.setCursorPos(1, 1);
       },
       0, 4},
      {"CUP with origin mode clamps to the region", 80, 24,
       [](Terminal& t) {
         t.setTopAndBottomMargin(5, 10);
         t.modes.set(Mode::origin, true);
         // Row 99 is held at the bottom margin, y 9, rather than at the last screen row, y 23.
         t.setCursorPos(99, 1);
       },
       0, 9},
      {"CHA keeps the row", 10, 3, [](Terminal& t) { t.setCursorPos(2, 2), t.setCursorCol(7); }, 6, 1},
      {"VPA keeps the column", 10, 3, [](Terminal& t) { t.setCursorPos(2, 2), t.setCursorRow(3); }, 1, 2},
      {"HPR and VPR", 10, 3,
       [](Terminal& t) { t.setCursorPos(1, 2), t.setCursorColRelative(3), t.setCursorRowRelative(1); },
       4, 1},
      {"CUU stops at the top margin", 80, 24,
       [](Terminal& t) { t.setTopAndBottomMargin(5, 20), t.setCursorPos(8, 1), t.cursorUp(10); }, 0, 4},
      {"CUU above the margin stops at row 0", 80, 24,
       [](Terminal& t) { t.setTopAndBottomMargin(5, 20), t.setCursorPos(3, 1), t.cursorUp(10); }, 0, 0},
      {"CUD stops at the bottom margin", 10, 6,
       [](Terminal& t) { t.setTopAndBottomMargin(1, 3), t.setCursorPos(2, 1), t.cursorDown(10); }, 0, 2},
      {"CUD below the region stops at the last row", 10, 6,
       [](Terminal& t) { t.setTopAndBottomMargin(1, 3), t.setCursorPos(5, 1), t.cursorDown(10); }, 0, 5},
      {"CUF stops at the last column", 10, 3, [](Terminal& t) { t.cursorRight(20); }, 9, 0},
      {"CUF 0 moves one", 10, 3, [](Terminal& t) { t.cursorRight(0); }, 1, 0},
      {"CUB stops at column 0", 10, 3, [](Terminal& t) { t.setCursorCol(4), t.cursorLeft(9); }, 0, 0},
      {"CR with origin mode goes to the left margin", 10, 3,
       [](Terminal& t) {
         t.modes.set(Mode::left_right_margins, true);
         // Margins 3 to 8 are columns 2 to 7 from zero, hence the expected x of 2.
         t.setLeftAndRightMargin(3, 8);
         t.modes.set(Mode::origin, true);
         t.setCursorCol(4);
         t.carriageReturn();
       },
       2, 0},
      {"CR left of the margin goes to column 0", 10, 3,
       [](Terminal& t) {
         t.modes.set(Mode::left_right_margins, true);
         t.setLeftAndRightMargin(3, 8);
         // Column 2 is x 1, already left of the margin at x 2, so the return runs on to column 0.
         t.setCursorCol(2);
         t.carriageReturn();
       },
       0, 0},
      {"HT after reset goes to 8", 80, 24, [](Terminal& t) { t.horizontalTab(1); }, 8, 0},
      {"HT from the last column stays", 80, 24, [](Terminal& t) { t.setCursorCol(80), t.horizontalTab(1); },
       79, 0},
      {"CHT 3", 80, 24, [](Terminal& t) { t.horizontalTab(3); }, 24, 0},
      {"HT without stops goes to the right margin", 9, 3, [](Terminal& t) { t.horizontalTab(1); }, 8, 0},
      {"HTS then HT", 20, 3,
       [](Terminal& t) { t.setCursorCol(4), t.tabSet(), t.setCursorCol(1), t.horizontalTab(1); }, 3, 0},
      {"TBC clears the current stop", 20, 3,
       [](Terminal& t) { t.setCursorCol(9), t.tabClearCurrent(), t.setCursorCol(1), t.horizontalTab(1); },
       16, 0},
      {"DECSTBM homes", 10, 5, [](Terminal& t) { t.setCursorPos(3, 3), t.setTopAndBottomMargin(2, 4); }, 0, 0},
      {"DECSTBM 5;5 is ignored", 10, 8,
       [](Terminal& t) { t.setCursorPos(3, 3), t.setTopAndBottomMargin(5, 5); }, 2, 2},
  };
  for (const MoveCase& c : cases) {
    TestTerminal tt(c.cols, c.rows);
    c.run(tt.t);
    // The cases share these two checks, so only the streamed name tells which one failed.
    EXPECT_EQ(tt.x(), c.x) << c.name;
    EXPECT_EQ(tt.y(), c.y) << c.name;
  }
}

TEST(TerminalCursor, ReverseWrap) {
  // Start and expected positions are zero-based here. From x 2 on row 1, five steps left take two
  // to reach column 0, one to wrap to x 9 of row 0 and two more to end at x 7.
  struct Case {
    const char* name;
    bool reverse, extended, soft_wrapped;
    uint16_t start_x, start_y, n;
    uint16_t x, y;
  };
  const Case cases[] = {
      {"no reverse wrap stops at column 0", false, false, true, 2, 1, 5, 0, 1},
      {"reverse wrap follows a soft-wrapped row", true, false, true, 2, 1, 5, 7, 0},
      {"reverse wrap stops after a hard line end", true, false, false, 2, 1, 5, 0, 1},
      {"extended wraps regardless", false, true, false, 2, 1, 5, 7, 0},
      {"extended from the top margin wraps to the bottom", false, true, false, 0, 0, 1, 9, 2},
  };
  for (const Case& c : cases) {
    TestTerminal tt;
    if (c.soft_wrapped) {
      // Both branches leave the same characters in the same cells; they differ in whether row 0
      // ran over into row 1 or was ended by a line break, which is what plain reverse wrap depends
      // on.
      tt.put("0123456789abc");
    } else {
      tt.put("0123456789\r\nabc");
    }
    tt.t.modes.set(Mode::reverse_wrap, c.reverse);
    tt.t.modes.set(Mode::reverse_wrap_extended, c.extended);
    tt.t.setCursorPos(static_cast<uint16_t>(c.start_y + 1), static_cast<uint16_t>(c.start_x + 1));
    tt.t.cursorLeft(c.n);
    EXPECT_EQ(tt.x(), c.x) << c.name;
    EXPECT_EQ(tt.y(), c.y) << c.name;
  }
  // BS after filling the last column only clears the pending wrap.
  TestTerminal tt;
  tt.t.modes.set(Mode::reverse_wrap, true);
  tt.put("0123456789");
  // Without the pending wrap, the step left would be an ordinary move to x 8 and the test would
  // prove nothing about the flag.
  ASSERT_TRUE(tt.cursor().pending_wrap);
  tt.t.cursorLeft(1);
  EXPECT_FALSE(tt.cursor().pending_wrap);
  EXPECT_EQ(tt.x(), 9);
}

TEST(TerminalCursor, TabStopsFollowTheWidth) {
  TestTerminal nine(9, 3);
  // Column 8 is a multiple of 8 but also the last of nine columns, and no stop is expected there.
  // With ten columns it is no longer the last and gets one.
  for (uint16_t c = 0; c < 9; c++) EXPECT_FALSE(nine.t.tabstop(c));
  TestTerminal ten(10, 3);
  EXPECT_TRUE(ten.t.tabstop(8));
  TestTerminal wide(600, 3);
  // 592 is 74 times 8, so stops continue across a very wide screen; 599 is not a multiple of 8.
  EXPECT_TRUE(wide.t.tabstop(592));
  EXPECT_FALSE(wide.t.tabstop(599));
}

// The wanted text joins the screen rows with line breaks and omits trailing blanks, so an empty
// last row shows as a final line break.
struct EditCase {
  const char* name;
  std::function<void(Terminal&)> run;
  const char* want;
  uint16_t x, y;
};

void runEdits(uint16_t cols, uint16_t rows, const char* start, std::initializer_list<EditCase> cases) {
  for (const EditCase& c : cases) {
    TestTerminal tt(cols, rows);
    tt.put(start);
    c.run(tt.t);
    EXPECT_EQ(tt.text(), c.want) << c.name;
    EXPECT_EQ(tt.x(), c.x) << c.name;
    EXPECT_EQ(tt.y(), c.y) << c.name;
  }
}

TEST(TerminalEdit, InsertAndDeleteCharacters) {
  runEdits(10, 2, "abcdefghij", {
      {"ICH 2", [](Terminal& t) { t.setCursorCol(3), t.insertBlanks(2); }, "ab  cdefgh\n", 2, 0},
      {"ICH past the end", [](Terminal& t) { t.setCursorCol(9), t.insertBlanks(5); }, "abcdefgh\n", 8, 0},
      {"DCH 2", [](Terminal& t) { t.setCursorCol(3), t.deleteChars(2); }, "abefghij\n", 2, 0},
      {"DCH past the end", [](Terminal& t) { t.setCursorCol(8), t.deleteChars(9); }, "abcdefg\n", 7, 0},
      {"ICH within margins", [](Terminal& t) {
         t.modes.set(Mode::left_right_margins, true);
         // Columns 1 to 5 from zero hold bcdef. The blank goes in at x 2, f drops out at the right
         // margin and ghij stays put.
         t.setLeftAndRightMargin(2, 6);
         t.setCursorCol(3);
         t.insertBlanks(1);
       }, "ab cdeghij\n", 2, 0},
      {"DCH within margins", [](Terminal& t) {
         t.modes.set(Mode::left_right_margins, true);
         t.setLeftAndRightMargin(2, 6);
         // Deleting c pulls def left inside the margins and leaves the blank at x 5, so ghij does
         // not move.
         t.setCursorCol(3);
         t.deleteChars(1);
       }, "abdef ghij\n", 2, 0},
      {"DECIC", [](Terminal& t) {
         t.setCursorCol(2);
         t.insertColumns(1);
       }, "a bcdefghi\n", 1, 0},
  });
  // The wide character covers x 2 and 3, and column 4 puts the cursor on its second half. Editing
  // there would split it, so both halves become blanks before cells shift.
  runEdits(10, 1, "ab中cd", {
      {"ICH on a spacer tail blanks the wide character", [](Terminal& t) { t.setCursorCol(4), t.insertBlanks(1); },
       "ab   cd", 3, 0},
      {"DCH cutting a wide character blanks it", [](Terminal& t) { t.setCursorCol(4), t.deleteChars(1); },
       "ab cd", 3, 0},
  });
  runEdits(10, 1, "01234567中", {
      {"ICH pushing a wide character over the margin blanks it", [](Terminal& t) {
         // The wide character fills x 8 and 9. Shifted by one, its second half would fall off the
         // row, so it is blanked whole.
         t.setCursorCol(1), t.insertBlanks(1);
       }, " 01234567", 0, 0},
  });
}

// Lines inserted and deleted in regions inside one page (rows moved within it) and across the
// boundary of two pages (rows copied between them) match a plain list of rows.
TEST(TerminalEdit, InsertAndDeleteLinesInAndAcrossPagesMatchAListOfRows) {
  // 215 columns: a page holds 215 rows, so the 300 rows of the screen span two pages.
  TestTerminal tt(215, 300);
  Terminal& t = tt.t;
  std::vector<char> model(300);
  for (uint16_t y = 0; y < 300; ++y) {
    // The 90 letters run from '!' to 'z' and leave out the space, so a space in the model can only
    // mean a blanked row.
    model[y] = static_cast<char>('!' + y % 90);
    t.setCursorPos(static_cast<uint16_t>(y + 1), 1);
    ASSERT_EQ(t.print(static_cast<uint8_t>(model[y])), PageError::none);
  }
  // The fixed seed makes a failing operation number reproducible.
  std::mt19937 rng(11);
  for (int op = 0; op < 300; ++op) {
    const uint16_t top = static_cast<uint16_t>(rng() % 299);
    // The region has at least two rows and ends at row 299 at the latest; y falls inside it, as
    // line edits outside the region do nothing.
    const uint16_t bottom = static_cast<uint16_t>(top + 1 + rng() % (299 - top));
    const uint16_t y = static_cast<uint16_t>(top + rng() % (bottom - top + 1));
    const uint16_t n = static_cast<uint16_t>(1 + rng() % 5);
    const bool insert = rng() % 2 == 0;
    t.setTopAndBottomMargin(static_cast<uint16_t>(top + 1), static_cast<uint16_t>(bottom + 1));
    t.setCursorPos(static_cast<uint16_t>(y + 1), 1);
    ASSERT_EQ(t.screen().cursor.y, y);
    insert ? t.insertLines(n) : t.deleteLines(n);
    // Only the rows from y to the bottom margin can be affected: with y 8, bottom 10 and n 5, m is
    // 3.
    const size_t m = std::min<size_t>(n, bottom - y + 1u);
    auto first = model.begin() + y, end = model.begin() + bottom + 1;
    if (insert) {
      // The rotation brings the m rows that fall off the bottom to the front, where the fill turns
      // them into the inserted blanks. Deletion mirrors this at the other end.
      std::rotate(first, end - static_cast<ptrdiff_t>(m), end);
      std::fill(first, first + static_cast<ptrdiff_t>(m), ' ');
    } else {
      std::rotate(first, first + static_cast<ptrdiff_t>(m), end);
      std::fill(end - static_cast<ptrdiff_t>(m), end, ' ');
    }
    t.setTopAndBottomMargin(1, 300);
    // The whole screen is compared after each operation, so a row disturbed outside the region is
    // caught as well.
    for (uint16_t row = 0; row < 300; ++row) {
      const Cell c = tt.cell(0, row);
      const char got = c.hasText() ? static_cast<char>(c.codepoint()) : ' ';
      ASSERT_EQ(got, model[row]) << "op " << op << " row " << row;
    }
  }
}

TEST(TerminalEdit, InsertAndDeleteLines) {
  // Line edits also move the cursor to the left margin: the first two cases start at x 2 and end
  // at x 0. A count beyond the region's end is cut, so DL 3 on the last row removes just that row.
  runEdits(5, 4, "a\r\nb\r\nc\r\nd", {
      {"IL 1", [](Terminal& t) { t.setCursorPos(2, 3), t.insertLines(1); }, "a\n\nb\nc", 0, 1},
      {"DL 1", [](Terminal& t) { t.setCursorPos(2, 3), t.deleteLines(1); }, "a\nc\nd\n", 0, 1},
      {"DL 3 at the last row", [](Terminal& t) { t.setCursorPos(4, 1), t.deleteLines(3); }, "a\nb\nc\n", 0, 3},
      {"IL outside the region does nothing", [](Terminal& t) {
         t.setTopAndBottomMargin(1, 2);
         t.setCursorPos(4, 1);
         t.insertLines(1);
       }, "a\nb\nc\nd", 0, 3},
      {"DL inside a region", [](Terminal& t) {
         t.setTopAndBottomMargin(2, 3);
         t.setCursorPos(2, 1);
         t.deleteLines(1);
       }, "a\nc\n\nd", 0, 1},
      {"SU 1 with a region below the top", [](Terminal& t) {
         t.setTopAndBottomMargin(2, 4);
         // The cursor sits above the region, showing that scrolling acts on the region wherever
         // the cursor is and leaves it in place.
         t.setCursorPos(1, 2);
         (void)t.scrollUp(1);
       }, "a\nc\nd\n", 1, 0},
      {"SD 1", [](Terminal& t) { t.setCursorPos(3, 2), t.scrollDown(1); }, "\na\nb\nc", 1, 2},
      {"RI at the top scrolls down", [](Terminal& t) { t.setCursorPos(1, 1), t.reverseIndex(); }, "\na\nb\nc", 0, 0},
  });
  runEdits(6, 2, "abcdef\r\nghijkl", {
      {"DL within side margins", [](Terminal& t) {
         t.modes.set(Mode::left_right_margins, true);
         // Only x 1 to 3 take part: hij replaces bcd, the same columns of the second row go blank,
         // and the outer columns stay.
         t.setLeftAndRightMargin(2, 4);
         t.setCursorPos(1, 2);
         t.deleteLines(1);
       }, "ahijef\ng   kl", 1, 0},
  });
}

TEST(TerminalEdit, ScrollUpPushesIntoTheHistory) {
  TestTerminal full(5, 4);
  full.put("a\r\nb\r\nc\r\nd");
  ASSERT_EQ(full.t.scrollUp(2), PageError::none);
  EXPECT_EQ(full.text(), "c\nd\n\n");
  // Scrolling the full screen by 2 keeps a and b as history, so 4 rows become 6.
  EXPECT_EQ(full.t.screen().pages.totalRows(), 6u);
  EXPECT_EQ(full.x(), 1);
  EXPECT_EQ(full.y(), 3);

  TestTerminal region(5, 4);
  region.put("a\r\nb\r\nc\r\nd");
  // This region starts below the first row, so b and c are discarded and the total stays at 4.
  region.t.setTopAndBottomMargin(2, 3);
  ASSERT_EQ(region.t.scrollUp(2), PageError::none);
  EXPECT_EQ(region.text(), "a\n\n\nd");
  EXPECT_EQ(region.t.screen().pages.totalRows(), 4u);
}

TEST(TerminalCursor, ForwardAndBackIndex) {
  TestTerminal tt(5, 2);
  tt.put("abcde\r\nfghij");
  // At the right margin, forward index shifts the text left and drops the first column instead of
  // moving the cursor; back index at x 0 shifts it right again with a blank first column.
  tt.t.setCursorPos(1, 5);
  tt.t.forwardIndex();
  EXPECT_EQ(tt.text(), "bcde\nghij");
  EXPECT_EQ(tt.x(), 4);
  tt.t.setCursorPos(2, 1);
  tt.t.backIndex();
  EXPECT_EQ(tt.text(), " bcde\n ghij");
  EXPECT_EQ(tt.x(), 0);
  EXPECT_EQ(tt.y(), 1);
}

TEST(TerminalCursor, CursorStyle) {
  TestTerminal tt;
  tt.t.setCursorStyle(4);
  EXPECT_EQ(tt.cursor().shape, CursorShape::underline);
  // One style number sets two things: the shape on the cursor and blinking as a terminal mode. 4
  // is a steady underline, 5 a blinking bar, and 0 returns to the default.
  EXPECT_FALSE(tt.t.modes.get(Mode::cursor_blinking));
  EXPECT_FALSE(tt.t.cursor_style_default);
  tt.t.setCursorStyle(5);
  EXPECT_EQ(tt.cursor().shape, CursorShape::bar);
  EXPECT_TRUE(tt.t.modes.get(Mode::cursor_blinking));
  tt.t.setCursorStyle(0);
  EXPECT_EQ(tt.cursor().shape, CursorShape::block);
  EXPECT_TRUE(tt.t.cursor_style_default);
}

}  // namespace
}  // namespace corvath
