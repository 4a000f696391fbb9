/*
 * Checks a screen's state directly, without a pane or a client: text is put into the grid, the
 * screen is resized, switched or given a selection, and then rows, history and cursor are
 * compared. Text goes in through the writer where wrapping and cursor movement matter, and
 * straight into the grid where only the contents do. Expected rows are padded with spaces to the
 * full width, so a wrong width fails as well as wrong text. Each test sets up its own screen and
 * frees it at the end, and shares no state with the others.
 */
#include "helper/screen/screen.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "helper/screen/screen_test_util.h"
#include "helper/screen/screen_write.h"

namespace {

// Writes at the cursor as a program's output would, so it wraps, scrolls and moves the cursor. The
// text is passed as an argument of "%s" so that a percent sign in it is not read as a format.
void write_text(struct screen *s, const char *text) {
  struct screen_write_ctx ctx;
  screen_write_start(&ctx, s);
  screen_write_puts(&ctx, &grid_default_cell, "%s", text);
  screen_write_stop(&ctx);
}

// Fills a visible row without moving the cursor or scrolling. Grid lines count from the top of the
// history, hence hsize + y.
void put_row(struct screen *s, unsigned int y, const std::string &text) {
  grid_set_cells(s->grid, 0, s->grid->hsize + y, &grid_default_cell, text.data(), text.size());
}

// Column 0 is not a stop, so the first one is 8, and 80 would lie past the last column.
TEST(Screen, NewScreenHasTabStopsEveryEighthColumnAndWrapsByDefault) {
  struct screen s;
  screen_init(&s, 80, 24, 0);
  std::vector<unsigned int> stops;
  for (unsigned int x = 0; x < 80; x++) {
    if (screen_is_tab(&s, x))
      stops.push_back(x);
  }
  EXPECT_EQ(stops, (std::vector<unsigned int>{8, 16, 24, 32, 40, 48, 56, 64, 72}));
  EXPECT_STREQ(screen_mode_to_string(s.mode), "CURSOR,WRAP");
  EXPECT_STREQ(screen_mode_to_string(0), "NONE");
  EXPECT_STREQ(screen_mode_to_string(ALL_MODES), "ALL");
  screen_free(&s);
}

// The 14 letters fill 10 + 4 columns at first, then 5 + 5 + 4, then a single row of 20. The cursor
// stays just after the "n": column 4 of row 1, column 4 of row 2, then column 14 of row 0.
TEST(Screen, NarrowingReflowsAndKeepsTheCursorAfterTheText) {
  struct screen s;
  screen_init(&s, 10, 3, 100);
  write_text(&s, "abcdefghijklmn");
  EXPECT_EQ(screen_rows(&s), (std::vector<std::string>{"abcdefghij", "klmn      ", "          "}));
  ASSERT_EQ(s.cx, 4u);
  ASSERT_EQ(s.cy, 1u);
  screen_resize(&s, 5, 3, 1);
  // The blank last line makes room for the rewrapped text: nothing moves into the history.
  EXPECT_EQ(history_rows(&s), (std::vector<std::string>{}));
  EXPECT_EQ(screen_rows(&s), (std::vector<std::string>{"abcde", "fghij", "klmn "}));
  EXPECT_EQ(s.cx, 4u);
  EXPECT_EQ(s.cy, 2u);
  screen_resize(&s, 20, 3, 1);
  EXPECT_EQ(screen_rows(&s)[0], "abcdefghijklmn      ");
  EXPECT_EQ(s.cx, 14u);
  EXPECT_EQ(s.cy, 0u);
  screen_free(&s);
}

// Narrowing used to push the first rows of rewrapped text into the history even with blank rows
// below the cursor: lines go there only once the content no longer fits the screen.
TEST(Screen, RewrappedLinesMoveIntoHistoryOnlyWhenTheyNoLongerFit) {
  // The command line has 21 characters and takes two rows at width 16. At width 8 it needs three,
  // which fit in four rows; at width 4 it needs six, so two go to the history. In the last case
  // "x" and the blank row bring the total to five, so one goes.
  const struct {
    const char *text;
    unsigned int to;
    std::vector<std::string> history, rows;
    unsigned int cy;
  } cases[] = {
      // A prompt with a long command line and blank rows below it.
      {"$ a long command line", 8, {}, {"$ a long", " command", " line   ", "        "}, 2},
      {"$ a long command line", 4, {"$ a ", "long"}, {" com", "mand", " lin", "e   "}, 3},
      // Blank rows above the cursor stay where they are.
      {"x\r\n\r\n$ a long command line", 8, {"x       "},
       {"        ", "$ a long", " command", " line   "}, 3},
  };
  for (const auto &c : cases) {
    struct screen s;
    screen_init(&s, 16, 4, 100);
    write_text(&s, c.text);
    screen_resize(&s, c.to, 4, 1);
    EXPECT_EQ(history_rows(&s), c.history) << c.text << " at " << c.to;
    EXPECT_EQ(screen_rows(&s), c.rows) << c.text << " at " << c.to;
    EXPECT_EQ(s.cy, c.cy) << c.text << " at " << c.to;
    screen_free(&s);
  }
}

// The cursor used to stay beyond the last column after a narrowing without reflow.
TEST(Screen, NarrowingWithoutReflowKeepsTheCursorInsideTheLine) {
  struct screen s;
  screen_init(&s, 10, 3, 0);
  // Column 8 does not exist at width 5, so the cursor must land on the last column, 4.
  s.cx = 8;
  screen_resize(&s, 5, 3, 0);
  EXPECT_EQ(s.cx, 4u);
  s.cx = 5;  // the pending wrap stays
  screen_resize(&s, 5, 2, 0);
  EXPECT_EQ(s.cx, 5u);
  screen_free(&s);
}

// Going from 24 rows to 19 removes five. With the cursor on row 3, all five come off the bottom,
// although those rows hold text. On row 22 only one row lies below it, so four go to the history,
// or all five when eat_empty is 0.
TEST(Screen, ShrinkingEatsLinesBelowTheCursorBeforeMovingLinesToHistory) {
  const struct {
    unsigned int cy;
    int eat_empty;
    unsigned int hsize;
    const char *top;
  } cases[] = {
      {3, 1, 0, "r0"},
      {22, 1, 4, "r4"},
      {22, 0, 5, "r5"},
  };
  for (const auto &c : cases) {
    struct screen s;
    screen_init(&s, 10, 24, 100);
    for (unsigned int y = 0; y < 24; y++)
      put_row(&s, y, "r" + std::to_string(y));
    s.cy = c.cy;
    screen_resize_cursor(&s, 10, 19, 0, c.eat_empty, 1);
    EXPECT_EQ(s.grid->hsize, c.hsize) << c.cy << " " << c.eat_empty;
    EXPECT_EQ(screen_rows(&s)[0].substr(0, 2), c.top);
    // The history was empty at first, so the cursor's line in the grid equalled cy. For the second
    // case that is 4 + 18 = 22.
    EXPECT_EQ(s.grid->hsize + s.cy, c.cy);  // the cursor stays on its line
    screen_free(&s);
  }
}

TEST(Screen, GrowingBringsBackOnlyScrolledHistory) {
  struct screen s;
  screen_init(&s, 10, 3, 100);
  write_text(&s, "1\n2\n3\n4\n5");
  EXPECT_EQ(s.grid->hsize, 2u);
  // Two lines are in the history, but only one is marked as scrolled there. Growing by three rows
  // may therefore bring back just that one, which moves the cursor from row 2 to row 3.
  s.grid->hscrolled = 1;
  screen_resize(&s, 10, 6, 0);
  EXPECT_EQ(s.grid->hsize, 1u);
  EXPECT_EQ(screen_rows(&s)[0][0], '2');
  EXPECT_EQ(s.cy, 3u);
  screen_free(&s);
}

// The first switch saves the screen and clears it; repeating either switch returns 0. The resize
// happens while the saved grid is out of view, so it must be rewrapped on the way back:
// "abcdefghij" becomes two rows, and with "xy" and the blank cursor row that makes four, one more
// than fits.
TEST(Screen, AlternateScreenRestoresRewrappedLinesAndClampsTheCursor) {
  struct screen s;
  screen_init(&s, 10, 3, 100);
  write_text(&s, "abcdefghij\nxy");
  // Both values are at their largest for 10 by 3, so the saved column no longer exists once the
  // screen is 5 wide.
  s.cx = 9;
  s.cy = 2;
  struct grid_cell gc = grid_default_cell;
  ASSERT_EQ(screen_alternate_on(&s, &gc, 1), 1);
  EXPECT_EQ(screen_alternate_on(&s, &gc, 1), 0);
  EXPECT_EQ(screen_rows(&s)[0], "          ");
  screen_resize(&s, 5, 3, 1);
  ASSERT_EQ(screen_alternate_off(&s, &gc, 1), 1);
  EXPECT_EQ(history_rows(&s), (std::vector<std::string>{"abcde"}));
  EXPECT_EQ(screen_rows(&s), (std::vector<std::string>{"fghij", "xy   ", "     "}));
  EXPECT_LT(s.cx, 5u);
  EXPECT_LT(s.cy, 3u);
  EXPECT_EQ(screen_alternate_off(&s, &gc, 1), 0);
  screen_free(&s);
}

TEST(Screen, TitleStackKeepsTenAndPopOnEmptyKeepsTheTitle) {
  struct screen s;
  screen_init(&s, 10, 3, 0);
  // Pushes t0 to t10, one more than the stack holds, so t0 is lost and the pops below run from t10
  // down to t1.
  for (int i = 0; i < 11; i++) {
    ASSERT_EQ(screen_set_title(&s, ("t" + std::to_string(i)).c_str(), 1), 1);
    screen_push_title(&s);
  }
  EXPECT_EQ(s.title_count, 10u);
  for (int i = 10; i >= 1; i--) {
    screen_pop_title(&s);
    EXPECT_EQ(std::string(s.title), "t" + std::to_string(i));
  }
  screen_pop_title(&s);
  EXPECT_STREQ(s.title, "t1");

  // A control byte makes the whole title invalid: the call returns 0 and the earlier title stays.
  EXPECT_EQ(screen_set_title(&s, "bad\x01", 1), 0);
  EXPECT_STREQ(s.title, "t1");
  // With neutralise set, the "#" of "#(" is replaced, so the title cannot start a command when it
  // is expanded as a format.
  EXPECT_EQ(screen_set_title(&s, "a#(b)", 1), 1);
  EXPECT_STREQ(s.title, "a_(b)");
  EXPECT_EQ(screen_set_path(&s, "/home/\xc3\xa9", 0), 1);
  EXPECT_STREQ(s.path, "/home/\xc3\xa9");
  screen_free(&s);
}

TEST(Screen, SelectionsOfBothKeyModesAndTheLeftLimit) {
  struct screen s;
  screen_init(&s, 10, 3, 0);
  struct grid_cell gc = grid_default_cell;
  auto selected = [&s]() {
    std::string out;
    for (unsigned int x = 0; x < 10; x++)
      out += screen_check_selection(&s, x, 0) ? '#' : '.';
    return out;
  };
  // The last numbers before the cell are rectangle, left_limit and modekeys. The same span from 2
  // to 5 covers columns 2 to 4 with modekeys 0, 2 to 5 with 1, and 3 to 4 once the left limit is
  // 3.
  screen_set_selection(&s, 2, 0, 5, 0, 0, 0, 0, &gc);
  EXPECT_EQ(selected(), "..###.....");
  screen_set_selection(&s, 2, 0, 5, 0, 0, 0, 1, &gc);
  EXPECT_EQ(selected(), "..####....");
  screen_set_selection(&s, 2, 0, 5, 0, 0, 3, 0, &gc);
  EXPECT_EQ(selected(), "...##.....");
  // A rectangle takes in its end column, 7, even with modekeys 0.
  screen_set_selection(&s, 1, 1, 7, 2, 1, 0, 0, &gc);
  EXPECT_TRUE(screen_check_selection(&s, 7, 2));
  EXPECT_FALSE(screen_check_selection(&s, 8, 2));
  screen_hide_selection(&s);
  // Column 3 of row 2 lies inside the rectangle, so only the hiding can make this false.
  EXPECT_FALSE(screen_check_selection(&s, 3, 2));
  screen_free(&s);
}

}  // namespace
namespace {

// A row cell by cell: each cell's text, "|" for padding.
std::string screen_row_cells(struct screen *s, unsigned int y) {
  std::string row;
  for (unsigned int x = 0; x < s->grid->sx; x++) {
    struct grid_cell gc;
    // Here y is a grid line counted from the top of the history, so it matches the visible row
    // only while the history is empty, as the cases below expect.
    grid_get_cell(s->grid, x, y, &gc);
    row += (gc.flags & GRID_FLAG_PADDING) ? std::string("|")
                                          : std::string((const char *)gc.data.data, gc.data.size);
  }
  return row;
}

// Rewrapping used to count a wide character's padding as a column of its own, so that a wide
// character at the end of a line left its padding behind on the next row.
TEST(Screen, RewrappingMovesAWideCharacterWhole) {
  // The three escaped bytes are one character, two columns wide. In the first case "abcde" leaves
  // one column of six, so the character moves down whole and a blank stays behind. The literals
  // are split before "fg" and "b" because those letters are hex digits and would be read as part
  // of the escape.
  const struct {
    unsigned int from;
    const char *text;
    unsigned int to;
    std::vector<std::string> rows;
  } cases[] = {
      {7, "abcde\xe4\xb8\xad", 6, {"abcde ", "\xe4\xb8\xad|    "}},
      {6, "abcde\xe4\xb8\xad" "fg", 7, {"abcde\xe4\xb8\xad|", "fg     "}},
      {5, "abcd\xe4\xb8\xad" "fg", 6, {"abcd\xe4\xb8\xad|", "fg    "}},
      {5, "abcd\xe4\xb8\xad" "fg", 9, {"abcd\xe4\xb8\xad|fg ", "         "}},
      {3, "a\xe4\xb8\xad" "b\xe4\xb8\xad", 4, {"a\xe4\xb8\xad|b", "\xe4\xb8\xad|  "}},
      {4, "\xe4\xb8\xad\xe4\xb8\xad\xe4\xb8\xad", 3,
       {"\xe4\xb8\xad| ", "\xe4\xb8\xad| ", "\xe4\xb8\xad| "}},
  };
  for (const auto &c : cases) {
    struct screen s;
    screen_init(&s, c.from, 3, 100);
    write_text(&s, c.text);
    screen_resize(&s, c.to, 3, 1);
    std::vector<std::string> rows;
    // Only the rows a case lists are compared, so the blank ones below can be left out.
    for (unsigned int y = 0; y < c.rows.size(); y++)
      rows.push_back(screen_row_cells(&s, y));
    EXPECT_EQ(rows, c.rows) << c.text << " from " << c.from << " to " << c.to;
    screen_free(&s);
  }
}

}  // namespace
