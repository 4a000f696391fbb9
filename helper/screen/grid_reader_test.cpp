/*
 * Runs the cursor motions over small grids of known text and checks the cell they land on. Rows
 * come from make_grid or, for a wide character, are set cell by cell; a reader on the stack is
 * then placed and moved. Many checks start where the previous motion ended, so the order of calls
 * within a test matters.
 */
#include "helper/screen/grid_reader.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "helper/screen/screen_test_util.h"

namespace {

// A grid of the given rows; a row ending in "\\" continues on the next (it is WRAPPED).
struct grid *make_grid(unsigned int sx, const std::vector<std::string> &rows) {
  struct grid *gd = grid_create(sx, (unsigned int)rows.size(), 0);
  for (unsigned int y = 0; y < rows.size(); y++) {
    std::string text = rows[y];
    // The marker is dropped before the text is written, so it takes no cell. The flag is set by
    // hand, which lets a row far shorter than sx, such as "ab" in ten columns, count as wrapped.
    if (!text.empty() && text.back() == '\\') {
      text.pop_back();
      grid_get_line(gd, y)->flags |= GRID_LINE_WRAPPED;
    }
    grid_set_cells(gd, 0, y, &grid_default_cell, text.data(), text.size());
  }
  return gd;
}

struct utf8_data char_of(char c) {
  struct utf8_data ud;
  utf8_set(&ud, (unsigned char)c);
  return ud;
}

TEST(GridReader, WideCharactersAreSteppedOverWhole) {
  struct grid *gd = grid_create(10, 1, 0);
  struct grid_cell gc = grid_default_cell;
  grid_set_cells(gd, 0, 0, &gc, "a", 1);
  struct utf8_data *wide = utf8_fromcstr("\xe4\xb8\xad");
  utf8_copy(&gc.data, &wide[0]);
  free(wide);
  grid_set_cell(gd, 1, 0, &gc);
  // The wide character fills columns 1 and 2, so the second needs a padding cell; "bc" then starts
  // at 3.
  grid_set_padding(gd, 2, 0, 8);
  grid_set_cells(gd, 3, 0, &grid_default_cell, "bc", 2);

  struct grid_reader gr;
  grid_reader_start(&gr, gd, 1, 0);
  grid_reader_cursor_right(&gr, 0, 0, 0);
  EXPECT_EQ(gr.cx, 3u);
  grid_reader_cursor_left(&gr, 0);
  EXPECT_EQ(gr.cx, 2u);  // the padding cell
  grid_reader_cursor_left(&gr, 0);
  EXPECT_EQ(gr.cx, 0u);
  grid_destroy(gd);
}

TEST(GridReader, WordMotions) {
  struct grid *gd = make_grid(20, {"foo-bar baz", "last"});
  struct grid_reader gr;
  grid_reader_start(&gr, gd, 0, 0);
  // A run of separators is a word of its own: from "foo" the motion stops on the "-" at 3, then on
  // "bar" at 4. The space at 7 is skipped although it is not in the set.
  grid_reader_cursor_next_word(&gr, "-");
  EXPECT_EQ(gr.cx, 3u);
  grid_reader_cursor_next_word(&gr, "-");
  EXPECT_EQ(gr.cx, 4u);
  grid_reader_cursor_next_word(&gr, "-");
  EXPECT_EQ(gr.cx, 8u);
  grid_reader_cursor_next_word(&gr, "-");
  EXPECT_EQ(gr.cy, 1u);
  EXPECT_EQ(gr.cx, 0u);
  grid_reader_cursor_next_word(&gr, "-");  // the last word of the grid: stays at its end
  EXPECT_EQ(gr.cy, 1u);
  // The exact column is left open; what is checked is that another call does not move it.
  unsigned int endx = gr.cx;
  grid_reader_cursor_next_word(&gr, "-");
  EXPECT_EQ(gr.cx, endx);

  grid_reader_start(&gr, gd, 0, 0);
  grid_reader_cursor_next_word_end(&gr, "-");
  // One past the last letter of "foo", which is at 2.
  EXPECT_EQ(gr.cx, 3u);

  grid_reader_start(&gr, gd, 10, 0);
  grid_reader_cursor_previous_word(&gr, "-", 0, 0);
  EXPECT_EQ(gr.cx, 8u);
  grid_reader_cursor_previous_word(&gr, "-", 1, 0);
  EXPECT_EQ(gr.cx, 4u);
  grid_reader_start(&gr, gd, 0, 0);
  grid_reader_cursor_previous_word(&gr, "-", 1, 0);
  EXPECT_EQ(gr.cx, 0u);
  EXPECT_EQ(gr.cy, 0u);
  grid_destroy(gd);
}

TEST(GridReader, JumpsFollowWrappedLinesOnly) {
  struct grid *gd = make_grid(10, {"abc", "xyz", "0123456789\\", "x"});
  struct grid_reader gr;
  struct utf8_data x = char_of('x');
  // Row 1 starts with an x, but row 0 is not wrapped, so the search ends there.
  grid_reader_start(&gr, gd, 0, 0);
  EXPECT_EQ(grid_reader_cursor_jump(&gr, &x), 0);
  EXPECT_EQ(gr.cy, 0u);
  grid_reader_start(&gr, gd, 3, 2);
  EXPECT_EQ(grid_reader_cursor_jump(&gr, &x), 1);
  EXPECT_EQ(gr.cy, 3u);
  // Searches back from row 3, where the last jump left the cursor, into the wrapped row above.
  struct utf8_data five = char_of('5');
  EXPECT_EQ(grid_reader_cursor_jump_back(&gr, &five), 1);
  EXPECT_EQ(gr.cx, 5u);
  EXPECT_EQ(gr.cy, 2u);
  grid_destroy(gd);
}

TEST(GridReader, LinesAndIndentation) {
  struct grid *gd = make_grid(10, {"   indent", "          ", "ab\\", "cd"});
  struct grid_reader gr;
  grid_reader_start(&gr, gd, 7, 0);
  grid_reader_cursor_back_to_indentation(&gr);
  EXPECT_EQ(gr.cx, 3u);
  grid_reader_start(&gr, gd, 4, 1);
  grid_reader_cursor_back_to_indentation(&gr);
  EXPECT_EQ(gr.cx, 4u);  // a blank line keeps the cursor

  // Rows 2 and 3 form one wrapped line, so its start is on row 2 and its end on row 3.
  grid_reader_start(&gr, gd, 1, 3);
  grid_reader_cursor_start_of_line(&gr, 1);
  EXPECT_EQ(gr.cy, 2u);
  grid_reader_cursor_end_of_line(&gr, 1, 0);
  EXPECT_EQ(gr.cy, 3u);
  EXPECT_EQ(gr.cx, 2u);
  grid_reader_start(&gr, gd, 0, 3);
  grid_reader_cursor_left(&gr, 0);  // the line above is wrapped
  EXPECT_EQ(gr.cy, 2u);
  EXPECT_EQ(gr.cx, 2u);
  // Row 0 is not wrapped, so the cursor stays on row 1.
  grid_reader_start(&gr, gd, 0, 1);
  grid_reader_cursor_left(&gr, 0);
  EXPECT_EQ(gr.cy, 1u);
  grid_destroy(gd);
}

}  // namespace
