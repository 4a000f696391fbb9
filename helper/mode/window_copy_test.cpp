// Copy mode over small panes checked as text: the commands by family with the repeat count,
// selection text in vi and emacs keys, search and its marks, the gutter and positions, refresh
// after new output, mode stacking, and the clock's glyphs and text.
#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include "helper/base/xmalloc.h"
#include "helper/cmd/arguments.h"
#include "helper/cmd/cmd.h"
#include "helper/format/format.h"
#include "helper/mode/window_copy.h"
#include "helper/mode/window_copy_test_util.h"
#include "helper/mode/window_mode.h"
#include "helper/screen/screen_write.h"
#include "helper/session/window.h"

namespace {

TEST_F(CopyMode, EnteringShowsTheBottomAndTheCursorFollowsTheRepeatCount) {
  struct window_pane *wp = pane(20, 5);
  write_lines(wp, numbered(12));  // 7 in the history, 5 on screen
  ASSERT_EQ(enter_copy_mode(wp), 0);
  EXPECT_EQ(window_pane_mode(wp), 1);
  EXPECT_EQ(fmt(wp, "#{pane_mode} #{scroll_position} #{copy_position_limit}"), "copy-mode 0 7");
  EXPECT_EQ(row(wp, 4).substr(0, 6), "line11");
  EXPECT_EQ(copy_data(wp)->cursor_y, 4u);

  run(wp, {"cursor-up"}, 3);
  EXPECT_EQ(copy_data(wp)->cursor_y, 1u);
  EXPECT_EQ(wp->modes.front()->prefix, 1u);
  run(wp, {"cursor-up"});
  EXPECT_EQ(copy_data(wp)->cursor_y, 0u);
  run(wp, {"cursor-up"}, 2);  // scrolls into the history
  EXPECT_EQ(copy_data(wp)->scroll_offset, 2u);
  EXPECT_EQ(row(wp, 0), "line5          [2/7]");  // the position indicator
  EXPECT_EQ(fmt(wp, "#{scroll_position}"), "2");

  run(wp, {"history-top"});
  EXPECT_EQ(row(wp, 0).substr(0, 6), "line0 ");
  run(wp, {"history-bottom"});
  EXPECT_EQ(copy_data(wp)->scroll_offset, 0u);
  run(wp, {"page-up"});
  EXPECT_EQ(copy_data(wp)->scroll_offset, 3u);  // rows - 2
  run(wp, {"halfpage-down"});
  EXPECT_EQ(copy_data(wp)->scroll_offset, 1u);
  run(wp, {"no-such-command"});
  EXPECT_EQ(copy_data(wp)->scroll_offset, 1u);

  // A huge count ends as soon as a step changes nothing.
  auto start = std::chrono::steady_clock::now();
  run(wp, {"cursor-down"}, 4294967295u);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  EXPECT_EQ(copy_data(wp)->scroll_offset, 0u);
  EXPECT_EQ(copy_data(wp)->cursor_y, 4u);

  run(wp, {"cancel"});
  EXPECT_TRUE(wp->modes.empty());
  EXPECT_EQ(wp->screen, &wp->base);
}

TEST_F(CopyMode, ScrollExitAndCursorDownAndCancel) {
  struct window_pane *wp = pane(20, 5);
  write_lines(wp, numbered(12));
  ASSERT_EQ(enter_copy_mode(wp, {"-e"}), 0);
  run(wp, {"scroll-up"}, 2);
  EXPECT_EQ(copy_data(wp)->scroll_offset, 2u);
  run(wp, {"scroll-down"});
  EXPECT_FALSE(wp->modes.empty());
  run(wp, {"scroll-down"});
  EXPECT_TRUE(wp->modes.empty());  // -e leaves at the bottom

  ASSERT_EQ(enter_copy_mode(wp), 0);
  run(wp, {"cursor-down-and-cancel"});
  EXPECT_TRUE(wp->modes.empty());
}

TEST_F(CopyMode, SelectionEndsDifferBetweenViAndEmacsKeys) {
  for (int vi : {1, 0}) {
    struct window_pane *wp = pane(10, 3);
    options_set_number(wp->window->options, "mode-keys", vi);
    write_lines(wp, {"abcdef", "second"});
    ASSERT_EQ(enter_copy_mode(wp), 0);
    run(wp, {"top-line"});
    run(wp, {"begin-selection"});
    run(wp, {"cursor-right"}, 2);
    EXPECT_EQ(fmt(wp, "#{selection_present} #{selection_active}"), "1 1");
    EXPECT_EQ(selection(wp), vi ? "abc" : "ab") << "vi=" << vi;
    run(wp, {"stop-selection"});
    EXPECT_EQ(fmt(wp, "#{selection_present} #{selection_active}"), "1 0");
    run(wp, {"clear-selection"});
    EXPECT_EQ(fmt(wp, "#{selection_present}"), "0");
    run(wp, {"cancel"});
  }
}

TEST_F(CopyMode, WrappedLinesJoinAndWholeLinesKeepTheirNewlines) {
  struct window_pane *wp = pane(10, 4);
  options_set_number(wp->window->options, "mode-keys", 1);
  struct screen_write_ctx ctx;
  screen_write_start(&ctx, &wp->base);
  screen_write_nputs(&ctx, -1, &grid_default_cell, "%s", "0123456789abcde");  // wraps once
  screen_write_carriagereturn(&ctx);
  screen_write_linefeed(&ctx, 0, 8);
  screen_write_nputs(&ctx, -1, &grid_default_cell, "%s", "next");
  screen_write_stop(&ctx);
  ASSERT_EQ(enter_copy_mode(wp), 0);
  run(wp, {"top-line"});
  // vi keys take the cell under the cursor: a whole line keeps its final newline, but the wrap
  // inside it gives none.
  run(wp, {"select-line"});
  EXPECT_EQ(selection(wp), "0123456789abcde\n");
  run(wp, {"select-line"}, 2);
  EXPECT_EQ(selection(wp), "0123456789abcde\nnext\n");
  run(wp, {"clear-selection"});
  run(wp, {"top-line"});
  run(wp, {"begin-selection"});
  run(wp, {"cursor-down"});
  run(wp, {"end-of-line"});
  EXPECT_EQ(selection(wp), "0123456789abcde");

  // copy-selection -P -C copies nowhere but clears.
  run(wp, {"copy-selection", "-P", "-C"});
  EXPECT_EQ(fmt(wp, "#{selection_present}"), "0");
}

TEST_F(CopyMode, SelectWordAndLineDrawingCells) {
  struct window_pane *wp = pane(20, 3);
  options_set_number(wp->window->options, "mode-keys", 1);
  write_lines(wp, {"one two three"});
  ASSERT_EQ(enter_copy_mode(wp), 0);
  run(wp, {"top-line"});
  run(wp, {"next-word"});
  EXPECT_EQ(copy_data(wp)->cursor_x, 4u);
  run(wp, {"select-word"});
  EXPECT_EQ(selection(wp), "two");
  EXPECT_EQ(fmt(wp, "#{selection_mode}"), "word");
  run(wp, {"cancel"});

  struct screen_write_ctx ctx;
  screen_write_start(&ctx, &wp->base);
  screen_write_carriagereturn(&ctx);
  screen_write_linefeed(&ctx, 0, 8);
  struct grid_cell gc = grid_default_cell;
  gc.attr |= GRID_ATTR_CHARSET;
  screen_write_putc(&ctx, &gc, 'q');
  screen_write_putc(&ctx, &gc, 'x');
  screen_write_stop(&ctx);
  ASSERT_EQ(enter_copy_mode(wp), 0);
  run(wp, {"start-of-line"});
  run(wp, {"begin-selection"});
  run(wp, {"cursor-right"});
  EXPECT_EQ(selection(wp), "\u2500\u2502");
}

TEST_F(CopyMode, PlainAndRegularExpressionSearchWithMarks) {
  struct window_pane *wp = pane(20, 5);
  options_set_number(wp->window->options, "mode-keys", 1);
  write_lines(wp, {"abc FOO", "a.c foo", "xyz", "end"});
  ASSERT_EQ(enter_copy_mode(wp), 0);
  run(wp, {"history-top"});

  run(wp, {"search-forward", "foo"});  // lower case ignores case
  EXPECT_EQ(copy_data(wp)->cursor_y, 0u);
  EXPECT_EQ(copy_data(wp)->cursor_x, 4u);
  EXPECT_EQ(fmt(wp, "#{search_present} #{search_count} #{search_match}"), "1 2 FOO");
  run(wp, {"search-again"});
  EXPECT_EQ(copy_data(wp)->cursor_y, 1u);
  EXPECT_EQ(copy_data(wp)->cursor_x, 4u);

  run(wp, {"history-top"});  // vi keys: emacs-only clear keeps the marks
  EXPECT_EQ(fmt(wp, "#{search_present}"), "1");
  run(wp, {"search-forward", "Foo"});  // upper case: exact, and nothing matches
  EXPECT_EQ(fmt(wp, "#{search_present}"), "0");

  run(wp, {"history-top"});
  run(wp, {"search-forward", "a.c"});  // a regular expression matches "abc" and "a.c"
  EXPECT_EQ(fmt(wp, "#{search_count}"), "2");
  run(wp, {"history-top"});
  run(wp, {"search-forward-text", "a.c"});  // only the literal text
  EXPECT_EQ(copy_data(wp)->cursor_y, 1u);
  EXPECT_EQ(fmt(wp, "#{search_count}"), "1");

  run(wp, {"search-forward", "[unclosed"});
  EXPECT_EQ(fmt(wp, "#{search_present}"), "0");

  // Wrapping: with wrap-search off a search past the last match stays.
  options_set_number(wp->window->options, "wrap-search", 0);
  run(wp, {"search-forward-text", "xyz"});
  unsigned int y = copy_data(wp)->cursor_y;
  run(wp, {"search-again"});
  EXPECT_EQ(copy_data(wp)->cursor_y, y);
  options_set_number(wp->window->options, "wrap-search", 1);
  run(wp, {"search-backward-text", "end"});
  EXPECT_EQ(copy_data(wp)->cursor_y, 3u);

  run(wp, {"cancel"});
  EXPECT_EQ(fmt(wp, "#{pane_search_string}"), "end");
}

TEST_F(CopyMode, IncrementalSearchAndEmacsClearing) {
  struct window_pane *wp = pane(20, 5);
  write_lines(wp, {"alpha", "beta", "gamma"});
  ASSERT_EQ(enter_copy_mode(wp), 0);
  run(wp, {"history-top"});
  run(wp, {"search-forward-incremental", "+gam"});
  EXPECT_EQ(copy_data(wp)->cursor_y, 2u);
  EXPECT_EQ(copy_data(wp)->cursor_x, 3u);  // emacs keys: just after the match
  run(wp, {"search-forward-incremental", "+"});
  EXPECT_EQ(fmt(wp, "#{search_present}"), "0");
  run(wp, {"search-forward-incremental", "?x"});  // unknown prefix: nothing
  EXPECT_EQ(fmt(wp, "#{search_present}"), "0");

  run(wp, {"search-backward", "beta"});
  EXPECT_EQ(fmt(wp, "#{search_present}"), "1");
  run(wp, {"cursor-left"});  // emacs keys clear on motion
  EXPECT_EQ(fmt(wp, "#{search_present}"), "0");
}

TEST_F(CopyMode, GutterWidthAndNumberings) {
  struct window_pane *wp = pane(20, 24);
  write_lines(wp, numbered(975 + 24));
  ASSERT_EQ(screen_hsize(&wp->base), 975u);
  ASSERT_EQ(enter_copy_mode(wp), 0);
  options_set_number(wp->window->options, "copy-mode-line-numbers", 2);  // absolute
  run(wp, {"line-numbers-on"});
  EXPECT_EQ(window_copy_gutter_width(wp->modes.front()), 5u);
  EXPECT_EQ(fmt(wp, "#{copy_line_numbers}"), "1");
  EXPECT_EQ(row(wp, 23).substr(0, 5), " 999 ");
  run(wp, {"cancel"});

  struct window_pane *small = pane(20, 5);
  write_lines(small, numbered(15));  // 10 history lines: 3 digits, gutter 4
  ASSERT_EQ(enter_copy_mode(small), 0);
  options_set_number(small->window->options, "copy-mode-line-numbers", 1);  // default
  run(small, {"line-numbers-on"});
  EXPECT_EQ(window_copy_gutter_width(small->modes.front()), 4u);
  run(small, {"scroll-up"}, 2);
  EXPECT_EQ(row(small, 0).substr(0, 4), "  2 ");
  EXPECT_EQ(row(small, 2).substr(0, 4), "  0 ");
  EXPECT_EQ(row(small, 4).substr(0, 4), "  2 ");
  EXPECT_EQ(fmt(small, "#{copy_position}/#{copy_position_limit}"), "2/10");
  run(small, {"goto-line", "5"});
  EXPECT_EQ(copy_data(small)->scroll_offset, 5u);

  options_set_number(small->window->options, "copy-mode-line-numbers", 2);
  run(small, {"goto-line", "1"});  // absolute: line 1 on the first row
  EXPECT_EQ(copy_data(small)->scroll_offset, 10u);
  EXPECT_EQ(row(small, 0).substr(0, 9), "  1 line0");
  run(small, {"line-numbers-toggle"});
  EXPECT_EQ(fmt(small, "#{copy_line_numbers}"), "0");
}

// Scrolling moves the rows still on screen and draws only the uncovered ones and those tied to a
// row; a cell written behind the mode's back shows which rows were moved rather than drawn. What
// is left must read exactly as a redraw of every row would.
TEST_F(CopyMode, ScrollingMovesTheRowsThatStayAndMatchesAFullRedraw) {
  struct case_ {
    int numbers;  // copy-mode-line-numbers: 0 off, 2 absolute, 3 relative
    const char *line_style;
    bool moved;
  };
  const std::vector<case_> cases = {
      {0, "default", true},
      {2, "default", true},
      {3, "default", false},  // every number changes
      {0, "bold", false},     // the cursor's line style moves with the cursor's row
  };
  auto poison = [](struct window_pane *wp, unsigned int y) {
    struct screen_write_ctx ctx;
    screen_write_start(&ctx, wp->screen);
    screen_write_cursormove(&ctx, 12, (int)y, 0);
    screen_write_putc(&ctx, &grid_default_cell, 'Z');
    screen_write_stop(&ctx);
  };
  auto rows = [](struct window_pane *wp) {
    std::vector<std::string> out;
    for (unsigned int y = 0; y < screen_size_y(wp->screen); y++)
      out.push_back(row(wp, y));
    return out;
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(std::to_string(c.numbers) + " " + c.line_style);
    struct window_pane *wp = pane(20, 5);
    options_set_number(wp->window->options, "copy-mode-line-numbers", c.numbers);
    options_set_string(wp->options, "copy-mode-current-line-style", 0, "%s", c.line_style);
    write_lines(wp, numbered(30));
    ASSERT_EQ(enter_copy_mode(wp), 0);
    struct window_mode_entry *wme = wp->modes.front();
    for (int into_history = 1; into_history >= 0; into_history--) {
      // Into the history row 2 moves to row 3; toward the bottom row 3 moves to row 2.
      unsigned int from = into_history ? 2 : 3, to = into_history ? 3 : 2;
      poison(wp, from);
      run(wp, {into_history ? "scroll-up" : "scroll-down"});
      std::vector<std::string> partial = rows(wp);
      window_copy_redraw_screen(wme);
      std::vector<std::string> full = rows(wp);
      if (c.moved) {
        ASSERT_GT(partial[to].size(), 12u);
        EXPECT_EQ(partial[to][12], 'Z');
        partial[to] = full[to];
      }
      EXPECT_EQ(partial, full);
    }
    run(wp, {"cancel"});
  }
}

TEST_F(CopyMode, AbsolutePositionsOnAHundredLines) {
  struct window_pane *wp = pane(20, 24);
  write_lines(wp, numbered(124));
  ASSERT_EQ(screen_hsize(&wp->base), 100u);
  ASSERT_EQ(enter_copy_mode(wp), 0);
  options_set_number(wp->window->options, "copy-mode-line-numbers", 2);
  run(wp, {"line-numbers-on"});
  EXPECT_EQ(fmt(wp, "#{copy_position}/#{copy_position_limit}"), "101/124");
  options_set_number(wp->window->options, "copy-mode-line-numbers", 0);
  EXPECT_EQ(fmt(wp, "#{copy_position}/#{copy_position_limit}"), "0/100");
}

TEST_F(CopyMode, RefreshCopiesNewOutputAndKeepsAScrolledView) {
  struct window_pane *wp = pane(20, 5);
  write_lines(wp, numbered(10));
  ASSERT_EQ(enter_copy_mode(wp), 0);
  write_lines(wp, {"fresh"});
  wp->flags |= PANE_UNSEENCHANGES;
  EXPECT_NE(row(wp, 4).substr(0, 5), "fresh");
  run(wp, {"refresh-now"});
  EXPECT_EQ(row(wp, 4), "fresh");
  EXPECT_EQ(copy_data(wp)->cursor_y, 4u);
  EXPECT_FALSE(wp->flags & PANE_UNSEENCHANGES);

  run(wp, {"scroll-up"}, 3);
  std::string top = row(wp, 0).substr(0, 6);
  write_lines(wp, {"more", "and more"});
  run(wp, {"refresh-now"});
  EXPECT_EQ(row(wp, 0).substr(0, 6), top);
  EXPECT_EQ(screen_hsize(copy_data(wp)->backing), screen_hsize(&wp->base));

  run(wp, {"refresh-on"});
  EXPECT_EQ(fmt(wp, "#{refresh_active}"), "1");
  run(wp, {"refresh-toggle"});
  EXPECT_EQ(fmt(wp, "#{refresh_active}"), "0");
}

// Resizing a pane in copy mode pushed the copy's top lines into its history for good.
TEST_F(CopyMode, ResizingAndResizingBackShowsTheSameRows) {
  struct window_pane *wp = pane(30, 10);
  const std::vector<std::string> lines = {"prompt$ ls", "hello world", "0123456789 0123456789 01234567",
                                          "abcdefghij abcdefghij abcdefgh", "prompt$"};
  write_lines(wp, lines);
  ASSERT_EQ(enter_copy_mode(wp, {"-H"}), 0);  // no position indicator, as the mouse enters it
  run(wp, {"cursor-up"}, 3);  // on "hello world", as a selection by the mouse leaves it
  ASSERT_EQ(copy_data(wp)->cursor_y, 1u);

  // Narrower and shorter (a bigger font), then back; and taller only.
  const struct {
    unsigned int sx, sy;
  } sizes[] = {{24, 9}, {30, 10}, {24, 9}, {20, 7}, {30, 10}, {30, 14}, {30, 10}};
  for (const auto &size : sizes) {
    window_pane_resize(wp, size.sx, size.sy);
    SCOPED_TRACE(std::to_string(size.sx) + "x" + std::to_string(size.sy));
    // Everything still fits: nothing went into the copy's history and the view is not scrolled.
    EXPECT_EQ(screen_hsize(copy_data(wp)->backing), screen_hsize(&wp->base));
    EXPECT_EQ(fmt(wp, "#{scroll_position}"), "0");
    EXPECT_EQ(row(wp, 0), "prompt$ ls");
    EXPECT_EQ(copy_data(wp)->cursor_y, 1u);
  }
  for (unsigned int y = 0; y < lines.size(); y++)
    EXPECT_EQ(row(wp, y), lines[y]) << "row " << y;
}

TEST_F(CopyMode, RecentreCyclesAndMotions) {
  struct window_pane *wp = pane(20, 5);
  write_lines(wp, numbered(30));
  ASSERT_EQ(enter_copy_mode(wp), 0);
  run(wp, {"scroll-up"}, 10);
  run(wp, {"middle-line"});
  unsigned int line = window_copy_cursor_line(copy_data(wp));
  std::vector<unsigned int> rows;
  for (int i = 0; i < 4; i++) {
    run(wp, {"recentre-top-bottom"});
    EXPECT_EQ(window_copy_cursor_line(copy_data(wp)), line);
    rows.push_back(copy_data(wp)->cursor_y);
  }
  EXPECT_EQ(rows, (std::vector<unsigned int>{2, 0, 4, 2}));

  run(wp, {"jump-to-mark"});
  EXPECT_EQ(copy_data(wp)->show_mark, 1);
}

TEST_F(CopyMode, BracketsAndParagraphs) {
  struct window_pane *wp = pane(20, 6);
  options_set_number(wp->window->options, "mode-keys", 1);
  write_lines(wp, {"f(a, (b))", "", "para two", "more", "", "end"});
  ASSERT_EQ(enter_copy_mode(wp), 0);
  run(wp, {"history-top"});
  run(wp, {"jump-forward", ")"});
  EXPECT_EQ(copy_data(wp)->cursor_x, 7u);
  run(wp, {"jump-again"});
  EXPECT_EQ(copy_data(wp)->cursor_x, 8u);
  run(wp, {"next-matching-bracket"});  // vi: on ")" jumps to its "("
  EXPECT_EQ(copy_data(wp)->cursor_x, 1u);
  run(wp, {"next-matching-bracket"});
  EXPECT_EQ(copy_data(wp)->cursor_x, 8u);
  run(wp, {"next-paragraph"});
  EXPECT_EQ(window_copy_cursor_line(copy_data(wp)), 1u);
  run(wp, {"next-paragraph"});
  EXPECT_EQ(window_copy_cursor_line(copy_data(wp)), 4u);
  run(wp, {"previous-paragraph"});
  EXPECT_EQ(window_copy_cursor_line(copy_data(wp)), 1u);
}

TEST_F(CopyMode, ModesStack) {
  struct window_pane *wp = pane(40, 10);
  write_lines(wp, {"text"});
  ASSERT_EQ(enter_copy_mode(wp), 0);
  EXPECT_EQ(enter_copy_mode(wp), 1);  // already current: unchanged
  EXPECT_EQ(wp->modes.size(), 1u);
  ASSERT_EQ(window_pane_set_mode(wp, nullptr, &window_clock_mode, nullptr, nullptr, nullptr), 0);
  EXPECT_EQ(wp->modes.size(), 2u);
  EXPECT_EQ(window_pane_mode(wp), 0);
  EXPECT_EQ(fmt(wp, "#{pane_in_mode} #{pane_mode}"), "2 clock-mode");
  // Any key leaves the clock, back to copy mode.
  wp->modes.front()->mode->key(wp->modes.front(), nullptr, nullptr, nullptr, 'x', nullptr);
  EXPECT_EQ(window_pane_mode(wp), 1);
  EXPECT_EQ(wp->screen, &copy_data(wp)->screen);
  // Entering copy mode again moves it to the top without a new entry.
  ASSERT_EQ(window_pane_set_mode(wp, nullptr, &window_clock_mode, nullptr, nullptr, nullptr), 0);
  ASSERT_EQ(enter_copy_mode(wp), 0);
  EXPECT_EQ(wp->modes.size(), 2u);
  EXPECT_EQ(window_pane_mode(wp), 1);
  window_pane_reset_mode_all(wp);
  EXPECT_TRUE(wp->modes.empty());
}

TEST_F(CopyMode, ViewModeKeepsAScrolledView) {
  struct window_pane *wp = pane(20, 3);
  ASSERT_EQ(window_pane_set_mode(wp, nullptr, &window_view_mode, nullptr, nullptr, nullptr), 0);
  EXPECT_EQ(window_pane_mode(wp), 2);
  // Lines that scroll into the history keep the view where it is.
  for (int i = 0; i < 6; i++)
    window_copy_add(wp, 0, "out%d", i);
  EXPECT_EQ(row(wp, 2), "out2");
  EXPECT_EQ(copy_data(wp)->scroll_offset, 3u);
  window_copy_add(wp, 1, "\033[1mbold\033[m");
  EXPECT_EQ(row(wp, 2), "out2");
  run(wp, {"history-bottom"});
  EXPECT_EQ(row(wp, 2), "bold");
  run(wp, {"refresh-on"});  // not in view mode
  EXPECT_EQ(fmt(wp, "#{refresh_active}"), "0");
}

// Each line added to view mode redrew whole rows of the pane's width, so a thousand messages in a
// very wide pane held the server for seconds.
TEST_F(CopyMode, ViewModeAddsCostTheirTextNotThePaneWidth) {
  struct window_pane *wp = pane(10000, 5);
  ASSERT_EQ(window_pane_set_mode(wp, nullptr, &window_view_mode, nullptr, nullptr, nullptr), 0);
  unsigned long long before = copy_data(wp)->cells_drawn;
  size_t text = 0;
  for (int i = 0; i < 1000; i++) {
    std::string line = "message " + std::to_string(i);
    text += line.size();
    window_copy_add(wp, 0, "%s", line.c_str());
  }
  // The rows the lines went to, and row 0 again for the position each time: a few cells per
  // character added, where one row of the width alone is ten thousand.
  EXPECT_LT(copy_data(wp)->cells_drawn - before, 4 * text) << text << " characters added";
  std::vector<std::string> drawn;
  for (unsigned int y = 0; y < 5; y++)
    drawn.push_back(row(wp, y));
  EXPECT_EQ(drawn[0].substr(0, 9), "message 0");
  EXPECT_EQ(drawn[0].substr(drawn[0].size() - 9), "[995/995]");
  EXPECT_EQ(drawn[4], "message 4");
  window_copy_redraw_screen(wp->modes.front());
  for (unsigned int y = 0; y < 5; y++)
    EXPECT_EQ(row(wp, y), drawn[y]) << "row " << y;

  // Copy mode over the same width costs what its rows show too.
  window_pane_reset_mode(wp);
  write_lines(wp, numbered(5));
  ASSERT_EQ(enter_copy_mode(wp), 0);
  EXPECT_LT(copy_data(wp)->cells_drawn, 1000u);
  EXPECT_EQ(row(wp, 4).substr(0, 5), "line4");
}

TEST(Clock, GlyphTableAndIndexes) {
  // "8" lights every cell of its outline and middle row; ":" two dots.
  int lit8 = 0, litcolon = 0;
  for (int j = 0; j < 5; j++) {
    for (int k = 0; k < 5; k++) {
      lit8 += window_clock_table[8][j][k];
      litcolon += window_clock_table[10][j][k];
    }
  }
  EXPECT_EQ(lit8, 5 + 2 + 5 + 2 + 5);
  EXPECT_EQ(litcolon, 2);
  EXPECT_EQ(window_clock_glyph('0'), 0);
  EXPECT_EQ(window_clock_glyph(':'), 10);
  EXPECT_EQ(window_clock_glyph('M'), 13);
  EXPECT_EQ(window_clock_glyph(' '), -1);
}

TEST_F(CopyMode, ClockDrawsBigOrPlain) {
  for (unsigned int sx : {30u, 29u}) {
    struct window_pane *wp = pane(sx, 6);
    options_set_number(wp->options, "clock-mode-style", 1);  // "24"
    ASSERT_EQ(window_pane_set_mode(wp, nullptr, &window_clock_mode, nullptr, nullptr, nullptr), 0);
    std::string all;
    for (unsigned int y = 0; y < 6; y++)
      all += row(wp, y) + "\n";
    // Big digits are drawn in '#' (at 11:11 none of them has a full row: look for any).
    if (sx == 30)
      EXPECT_NE(all.find('#'), std::string::npos) << all;
    else
      EXPECT_NE(all.find(":"), std::string::npos) << all;
    window_pane_reset_mode(wp);
  }
}

}  // namespace
