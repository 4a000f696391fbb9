// Copy and view mode motion: lines, pages, words, paragraphs, brackets, prompts, character jumps,
// goto-line, recentring and the scrollbar.
#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "helper/base/xmalloc.h"
#include "helper/format/options.h"
#include "helper/mode/window_copy.h"
#include "helper/mode/window_mode.h"
#include "helper/screen/grid_reader.h"
#include "helper/cmd/cmd.h"
#include "helper/session/window.h"

// Moves the cursor and the view over a backing grid of history followed by screen rows, where
// scroll_offset counts lines up from the bottom and the top line in view is hsize minus
// scroll_offset. Small motions start a grid_reader at the cursor, let it walk, and pass its
// position to window_copy_reader_moved, which scrolls if needed. Longer jumps pick a line first,
// then call window_copy_scroll_to or set scroll_offset and cursor_y directly, followed by a
// selection update and a redraw. Vertical moves share last_x and last_width to remember the wanted
// column, so paging calls window_copy_keep_column before it scrolls and window_copy_column_back
// after.
static unsigned int window_copy_rows(struct window_copy_data *data) {
  return screen_size_y(&data->screen);
}

// After a motion: the following end of the selection moves with the cursor.
static void window_copy_moved(struct window_mode_entry *wme) {
  // A plain cursor move costs no full redraw: that happens here when the selection update returns
  // non-zero.
  if (window_copy_update_selection(wme, 1, 0))
    window_copy_redraw_screen(wme);
}

// Moves the cursor to (px, py) of the backing, scrolling line by line until py is in view.
static void window_copy_reader_moved(struct window_mode_entry *wme, unsigned int px,
                                     unsigned int py) {
  struct window_copy_data *data = window_copy_entry_data(wme);
  unsigned int hsize = window_copy_hsize(data), rows = window_copy_rows(data);
  // Lines top to top + rows - 1 are in view. With hsize 100, offset 40 and 24 rows, that is 60 to
  // 83.
  unsigned int top = hsize - data->scroll_offset;
  unsigned int cy;
  if (py < top) {
    // Raising the offset by this distance makes py the new top line, hence row 0.
    data->scroll_offset += top - py;
    cy = 0;
    window_copy_update_selection(wme, 0, 0);
    window_copy_redraw_screen(wme);
  } else if (py >= top + rows) {
    unsigned int n = py - (top + rows) + 1;
    data->scroll_offset -= std::min(n, data->scroll_offset);
    cy = rows - 1;
    window_copy_update_selection(wme, 0, 0);
    window_copy_redraw_screen(wme);
  } else
    cy = py - top;
  window_copy_update_cursor(wme, px, cy);
  window_copy_moved(wme);
}

// The reader counts lines from the top of the history, not in view rows, so its result has to go
// through window_copy_reader_finish to become a row again.
static void window_copy_reader_start(struct window_mode_entry *wme, struct grid_reader *gr) {
  struct window_copy_data *data = window_copy_entry_data(wme);
  grid_reader_start(gr, data->backing->grid, data->cursor_x, window_copy_cursor_line(data));
}

static void window_copy_reader_finish(struct window_mode_entry *wme, struct grid_reader *gr) {
  unsigned int px, py;
  grid_reader_get_cursor(gr, &px, &py);
  window_copy_reader_moved(wme, px, py);
}

// After a move up or down: outside rectangle selection a cursor past the new line's end (or
// one that was at the end of the old line) goes to its end; line selection keeps its edge.
static void window_copy_cursor_settle(struct window_mode_entry *wme) {
  struct window_copy_data *data = window_copy_entry_data(wme);
  if (!data->rectangle) {
    unsigned int px = window_copy_find_length(wme, window_copy_cursor_line(data));
    // A cursor at column 35 that arrives on a 20-cell line is past its end and is pulled back. The
    // first half of the test also catches a cursor that stood at or beyond the old line's end and
    // is exactly at, or past, the new one.
    if ((data->cursor_x >= data->last_width && data->cursor_x >= px) || data->cursor_x > px)
      window_copy_cursor_end_of_line(wme);
  }
  if (data->line_select == LINE_SEL_LEFT_RIGHT)
    window_copy_cursor_end_of_line(wme);
  else if (data->line_select == LINE_SEL_RIGHT_LEFT)
    window_copy_cursor_start_of_line(wme);
}

// Moves up one line, or scrolls one line into the history when the cursor is on the top row or
// scroll_only is set. The old line's length is read before anything moves, because it decides
// whether the column is worth remembering.
void window_copy_cursor_up(struct window_mode_entry *wme, int scroll_only) {
  struct window_copy_data *data = window_copy_entry_data(wme);
  unsigned int hsize = window_copy_hsize(data);
  unsigned int oy = hsize + data->cursor_y - data->scroll_offset;
  unsigned int ox = window_copy_find_length(wme, oy);
  // A cursor standing exactly at the line's length may have been pulled there from further right,
  // so last_x keeps the older column. Crossing a short line therefore does not lose the column for
  // the longer lines beyond it.
  if (!data->rectangle && data->cursor_x != ox) {
    data->last_x = data->cursor_x;
    data->last_width = ox;
  }
  // Going above the first line of a left-to-right line selection makes the other end the moving
  // one, so the ends are swapped while the cursor is still on that line.
  if (data->line_select == LINE_SEL_LEFT_RIGHT && oy == data->sel_start_y)
    window_copy_other_end(wme);

  if (scroll_only || data->cursor_y == 0) {
    // With vi keys a pure scroll keeps the cursor on its text. The text is about to shift down one
    // row, so the cursor row goes down first, unless it is already on the last row.
    if (data->mode_keys == 1 && scroll_only && data->cursor_y < window_copy_rows(data) - 1)
      window_copy_update_cursor(wme, data->cursor_x, data->cursor_y + 1);
    window_copy_scroll_down(wme, 1);
    if (!data->rectangle)
      window_copy_update_cursor(wme, data->last_x, data->cursor_y);
    else
      window_copy_update_cursor(wme, data->cursor_x, data->cursor_y);
  } else {
    // Outside rectangle selection the remembered column is tried first, and
    // window_copy_cursor_settle trims it to the new line afterwards. A rectangle keeps its column
    // whatever the line length.
    unsigned int x = data->rectangle ? data->cursor_x : data->last_x;
    window_copy_update_cursor(wme, x, data->cursor_y - 1);
    // cursor_y is already the new row here, so the two rows repainted are the one reached and the
    // one just left below it.
    if (window_copy_update_selection(wme, 1, 0))
      window_copy_redraw_lines(wme, data->cursor_y, 2);
  }

  window_copy_cursor_settle(wme);
}

// Mirrors window_copy_cursor_up: it moves down one line, or scrolls one line toward the bottom
// from the last row or when scroll_only is set, with the same column memory.
void window_copy_cursor_down(struct window_mode_entry *wme, int scroll_only) {
  struct window_copy_data *data = window_copy_entry_data(wme);
  unsigned int hsize = window_copy_hsize(data), rows = window_copy_rows(data);
  unsigned int oy = hsize + data->cursor_y - data->scroll_offset;
  unsigned int ox = window_copy_find_length(wme, oy);
  if (!data->rectangle && data->cursor_x != ox) {
    data->last_x = data->cursor_x;
    data->last_width = ox;
  }
  // Here it is a right-to-left line selection that has to swap ends, when the cursor is about to
  // go below its last line.
  if (data->line_select == LINE_SEL_RIGHT_LEFT && oy == data->sel_end_y)
    window_copy_other_end(wme);

  if (scroll_only || data->cursor_y == rows - 1) {
    // The text will shift up one row, so with vi keys the cursor row goes up first to stay on the
    // same text, unless it is already row 0.
    if (data->mode_keys == 1 && scroll_only && data->cursor_y > 0)
      window_copy_update_cursor(wme, data->cursor_x, data->cursor_y - 1);
    window_copy_scroll_up(wme, 1);
    if (!data->rectangle)
      window_copy_update_cursor(wme, data->last_x, data->cursor_y);
    else
      window_copy_update_cursor(wme, data->cursor_x, data->cursor_y);
  } else {
    unsigned int x = data->rectangle ? data->cursor_x : data->last_x;
    window_copy_update_cursor(wme, x, data->cursor_y + 1);
    // The row just left is above the cursor now, so the repaint starts one row higher.
    if (window_copy_update_selection(wme, 1, 0))
      window_copy_redraw_lines(wme, data->cursor_y - 1, 2);
  }

  window_copy_cursor_settle(wme);
}

void window_copy_cursor_left(struct window_mode_entry *wme) {
  struct grid_reader gr;
  window_copy_reader_start(wme, &gr);
  grid_reader_cursor_left(&gr, 1);
  window_copy_reader_finish(wme, &gr);
}

// Lets the reader take one step right, then corrects the result for vi keys. The correction is
// skipped if the reader has already changed line or a rectangle is being selected.
void window_copy_cursor_right(struct window_mode_entry *wme, int all) {
  struct window_copy_data *data = window_copy_entry_data(wme);
  struct grid_reader gr;
  window_copy_reader_start(wme, &gr);
  grid_reader_cursor_right(&gr, 1, all, data->rectangle ? 0 : (data->mode_keys == 1 ? 0 : 1));
  // vi keys stop on the last used column: one step past it goes to the next line.
  unsigned int px, py;
  grid_reader_get_cursor(&gr, &px, &py);
  if (!data->rectangle && data->mode_keys == 1 && py == window_copy_cursor_line(data)) {
    unsigned int end = window_copy_line_end(wme, py);
    if (px > end) {
      // The last line is hsize + rows - 1. On an earlier line the cursor wraps to column 0 of the
      // next one, and on the last line it is held at the end column.
      if (py + 1 < window_copy_hsize(data) + window_copy_rows(data)) {
        px = 0;
        py++;
      } else
        px = end;
    }
  }
  window_copy_reader_moved(wme, px, py);
}

void window_copy_cursor_start_of_line(struct window_mode_entry *wme) {
  struct grid_reader gr;
  window_copy_reader_start(wme, &gr);
  grid_reader_cursor_start_of_line(&gr, 1);
  window_copy_reader_finish(wme, &gr);
}

// The reader settles which line the end is on, and that line's column may then be replaced: a
// rectangle goes to the backing's last column whatever the text, and vi keys use
// window_copy_line_end.
void window_copy_cursor_end_of_line(struct window_mode_entry *wme) {
  struct window_copy_data *data = window_copy_entry_data(wme);
  struct grid_reader gr;
  window_copy_reader_start(wme, &gr);
  if (data->rectangle)
    grid_reader_cursor_end_of_line(&gr, 1, 1);
  else
    grid_reader_cursor_end_of_line(&gr, 1, 0);
  unsigned int px, py;
  grid_reader_get_cursor(&gr, &px, &py);
  if (data->rectangle)
    px = screen_size_x(data->backing) - 1;
  else if (data->mode_keys == 1)
    px = window_copy_line_end(wme, py);
  window_copy_reader_moved(wme, px, py);
}

void window_copy_cursor_back_to_indentation(struct window_mode_entry *wme) {
  struct grid_reader gr;
  window_copy_reader_start(wme, &gr);
  grid_reader_cursor_back_to_indentation(&gr);
  window_copy_reader_finish(wme, &gr);
}

void window_copy_cursor_next_word(struct window_mode_entry *wme, const char *separators) {
  struct grid_reader gr;
  window_copy_reader_start(wme, &gr);
  grid_reader_cursor_next_word(&gr, separators);
  window_copy_reader_finish(wme, &gr);
}

// Goes to the end of a word. With vi keys the cursor rests on the last character, while otherwise
// it stays where the reader stops.
void window_copy_cursor_next_word_end(struct window_mode_entry *wme, const char *separators,
                                      int no_reset) {
  struct window_copy_data *data = window_copy_entry_data(wme);
  struct grid_reader gr;
  window_copy_reader_start(wme, &gr);
  if (data->mode_keys == 1) {
    // A cursor already on a word's last character would find that same end again, so it steps off
    // first. On a blank there is no word to leave. The step left afterwards returns from just past
    // the word to its last character.
    if (!grid_reader_in_set(&gr, " \t"))
      grid_reader_cursor_right(&gr, 0, 0, 0);
    grid_reader_cursor_next_word_end(&gr, separators);
    grid_reader_cursor_left(&gr, 1);
  } else
    grid_reader_cursor_next_word_end(&gr, separators);
  unsigned int px, py;
  grid_reader_get_cursor(&gr, &px, &py);
  if (no_reset) {
    // This branch does not scroll. It converts the line straight to a row, which relies on the
    // target being in view.
    window_copy_update_cursor(wme, px, py - window_copy_top_line(data));
    window_copy_update_selection(wme, 1, 1);
  } else
    window_copy_reader_moved(wme, px, py);
}

// Passes already straight to the reader; window_copy_cursor_previous_bracket sets it to 1 for its
// fallback search.
void window_copy_cursor_previous_word(struct window_mode_entry *wme, const char *separators,
                                      int already) {
  struct window_copy_data *data = window_copy_entry_data(wme);
  struct grid_reader gr;
  window_copy_reader_start(wme, &gr);
  grid_reader_cursor_previous_word(&gr, separators, already, data->mode_keys == 0);
  window_copy_reader_finish(wme, &gr);
}

// Puts the cursor at a backing position with the least disturbance: a line in view leaves the
// scroll alone, and a distant one is shown with some context around it. With no_redraw set,
// neither the search marks nor the screen is refreshed here.
void window_copy_scroll_to(struct window_mode_entry *wme, unsigned int px, unsigned int py,
                           int no_redraw) {
  struct window_copy_data *data = window_copy_entry_data(wme);
  unsigned int hsize = window_copy_hsize(data), rows = window_copy_rows(data);
  unsigned int top = hsize - data->scroll_offset, old_offset = data->scroll_offset;
  unsigned int g = rows / 4;
  if (py >= top && py < top + rows)
    data->cursor_y = py - top;
  else if (py < rows) {
    // A line among the first rows of the history is shown with the view at the very top, where row
    // and line number are the same.
    data->scroll_offset = hsize;
    data->cursor_y = py;
  } else if (py > hsize + rows - g) {
    data->scroll_offset = 0;
    data->cursor_y = py - hsize;
  } else {
    data->cursor_y = rows - g;
    data->scroll_offset = hsize - (py - data->cursor_y);
  }
  data->cursor_x = px;
  if (!no_redraw && data->search_marks != nullptr && !data->search_timed_out)
    window_copy_search_remark(wme);
  window_copy_update_selection(wme, 0, 0);
  if (data->scroll_offset != old_offset)
    window_pane_scrollbar_show(wme->wp, 1);
  if (!no_redraw)
    window_copy_redraw_screen(wme);
}

// Skips empty lines under the cursor first, then the text, and so stops on the empty line after
// the paragraph or on the last line of the grid.
void window_copy_cursor_next_paragraph(struct window_mode_entry *wme) {
  struct window_copy_data *data = window_copy_entry_data(wme);
  unsigned int maxy = window_copy_hsize(data) + window_copy_rows(data) - 1;
  unsigned int oy = window_copy_cursor_line(data);
  while (oy < maxy && window_copy_find_length(wme, oy) == 0)
    oy++;
  while (oy < maxy && window_copy_find_length(wme, oy) > 0)
    oy++;
  window_copy_scroll_to(wme, window_copy_line_end(wme, oy), oy, 0);
}

void window_copy_cursor_previous_paragraph(struct window_mode_entry *wme) {
  struct window_copy_data *data = window_copy_entry_data(wme);
  unsigned int oy = window_copy_cursor_line(data);
  while (oy > 0 && window_copy_find_length(wme, oy) == 0)
    oy--;
  while (oy > 0 && window_copy_find_length(wme, oy) > 0)
    oy--;
  window_copy_scroll_to(wme, 0, oy, 0);
}

// The one-byte bracket at a cell, or 0.
static char window_copy_bracket_at(struct grid *gd, unsigned int px, unsigned int py) {
  if (py >= gd->hsize + gd->sy || px >= gd->sx)
    return 0;
  struct grid_cell gc;
  grid_get_cell(gd, px, py, &gc);
  // Padding cells and characters of more than one byte cannot be one of the six brackets.
  if ((gc.flags & GRID_FLAG_PADDING) || gc.data.size != 1)
    return 0;
  char c = (char)gc.data.data[0];
  // strchr also matches the string's terminator, so a zero byte gets through the test, but it is
  // then returned as 0, which still means no bracket.
  return strchr("{[()]}", c) != nullptr ? c : 0;
}

// The two strings pair up by index. A c of 0 matches the terminator at index 3, and close[3] is 0
// too, so no bracket maps to no partner.
static char window_copy_partner(char c) {
  const char *open = "{[(", *close = "}])";
  const char *p = strchr(open, c);
  if (p != nullptr)
    return close[p - open];
  p = strchr(close, c);
  return p != nullptr ? open[p - close] : 0;
}

// From a closing bracket at (px, py), walks back to its opening partner.
static int window_copy_find_open(struct window_mode_entry *wme, unsigned int *px,
                                 unsigned int *py) {
  struct grid *gd = window_copy_entry_data(wme)->backing->grid;
  char close = window_copy_bracket_at(gd, *px, *py), open = window_copy_partner(close);
  // depth counts the closings still unmatched, and other kinds of bracket are ignored. In "(a(b))"
  // from column 5, the ) at 4 makes it 2, the ( at 2 brings it back to 1, and the ( at 0 makes it
  // 0, which is the match.
  unsigned int x = *px, y = *py, depth = 1;
  for (;;) {
    if (x == 0) {
      // Empty lines have no last cell to continue from, and length - 1 would wrap, so they are
      // skipped. Reaching the start of the grid returns 0 with px and py untouched.
      do {
        if (y == 0)
          return 0;
        y--;
      } while (window_copy_find_length(wme, y) == 0);
      x = window_copy_find_length(wme, y) - 1;
    } else
      x--;
    char c = window_copy_bracket_at(gd, x, y);
    if (c == close)
      depth++;
    else if (c == open && --depth == 0) {
      *px = x;
      *py = y;
      return 1;
    }
  }
}

// The forward counterpart of window_copy_find_open: it starts on an opening bracket, counts depth
// the same way, and changes px and py when the partner is found, not otherwise.
static int window_copy_find_close(struct window_mode_entry *wme, unsigned int *px,
                                  unsigned int *py) {
  struct window_copy_data *data = window_copy_entry_data(wme);
  struct grid *gd = data->backing->grid;
  unsigned int maxy = window_copy_hsize(data) + window_copy_rows(data) - 1;
  char open = window_copy_bracket_at(gd, *px, *py), close = window_copy_partner(open);
  unsigned int x = *px, y = *py, depth = 1;
  for (;;) {
    x++;
    // A loop rather than a single test, because an empty line has length 0 and column 0 is already
    // past its end. The search gives up after the last line.
    while (x >= window_copy_find_length(wme, y)) {
      if (y >= maxy)
        return 0;
      y++;
      x = 0;
    }
    char c = window_copy_bracket_at(gd, x, y);
    if (c == open)
      depth++;
    else if (c == close && --depth == 0) {
      *px = x;
      *py = y;
      return 1;
    }
  }
}

// Jumps back from a closing bracket to its opening partner. If there is no partner the cursor
// stays where it is.
void window_copy_cursor_previous_bracket(struct window_mode_entry *wme) {
  struct window_copy_data *data = window_copy_entry_data(wme);
  struct grid *gd = data->backing->grid;
  unsigned int px = data->cursor_x, py = window_copy_cursor_line(data);
  if (window_copy_find_length(wme, py) == 0)
    return;
  char c = window_copy_bracket_at(gd, px, py);
  if (c == 0 || strchr("}])", c) == nullptr) {
    // vi keys need the cursor on the bracket itself. Otherwise a closing bracket just left of the
    // cursor also counts, and failing that the cursor moves back using the closing brackets as
    // separators.
    if (data->mode_keys == 1)
      return;
    if (px > 0 && (c = window_copy_bracket_at(gd, px - 1, py)) != 0 && strchr("}])", c) != nullptr)
      px--;
    else {
      window_copy_cursor_previous_word(wme, "}])", 1);
      return;
    }
  }
  if (window_copy_find_open(wme, &px, &py))
    window_copy_scroll_to(wme, px, py, 0);
}

// Jumps forward from an opening bracket to its closing partner. With vi keys it works from either
// side: a closing bracket goes back to its opening one, and from other cells the next opening
// bracket on the line is looked for first.
void window_copy_cursor_next_bracket(struct window_mode_entry *wme) {
  struct window_copy_data *data = window_copy_entry_data(wme);
  struct grid *gd = data->backing->grid;
  unsigned int px = data->cursor_x, py = window_copy_cursor_line(data);
  char c = window_copy_bracket_at(gd, px, py);
  if (data->mode_keys == 1 && c != 0 && strchr("}])", c) != nullptr) {
    unsigned int ox = px, oy = py;
    window_copy_cursor_previous_bracket(wme);
    unsigned int nx = data->cursor_x, ny = window_copy_cursor_line(data);
    c = window_copy_bracket_at(gd, nx, ny);
    // A closing bracket still under the cursor means the backward search found no partner, so the
    // starting position is set again.
    if (c != 0 && strchr("}])", c) != nullptr)
      window_copy_scroll_to(wme, ox, oy, 0);
    return;
  }
  if (c == 0 || strchr("{[(", c) == nullptr) {
    if (data->mode_keys == 0) {
      unsigned int len = window_copy_find_length(wme, py);
      // The cell right after the cursor is tried first, provided it is within the line's used
      // cells.
      if (px + 1 < len && (c = window_copy_bracket_at(gd, px + 1, py)) != 0 &&
          strchr("{[(", c) != nullptr)
        px++;
      else {
        window_copy_cursor_next_word_end(wme, "{[(", 0);
        return;
      }
    } else {
      // vi keys look right along the line and the lines wrapped with it.
      for (;;) {
        px++;
        // Past the grid's last column the search goes on at column 0 of the next line if this one
        // is wrapped, and otherwise stops without moving.
        if (px >= gd->sx) {
          const struct grid_line *gl = grid_peek_line(gd, py);
          if (gl == nullptr || !(gl->flags & GRID_LINE_WRAPPED))
            return;
          px = 0;
          py++;
        }
        // An unwrapped line ends at its used length. A wrapped one is walked up to the full grid
        // width, so the test above can carry on to the next line.
        if (px >= window_copy_find_length(wme, py) &&
            !(grid_peek_line(gd, py)->flags & GRID_LINE_WRAPPED))
          return;
        c = window_copy_bracket_at(gd, px, py);
        if (c != 0 && strchr("{[(", c) != nullptr)
          break;
      }
    }
  }
  if (window_copy_find_close(wme, &px, &py))
    window_copy_scroll_to(wme, px, py, 0);
}

// Looks for the nearest line flagged as a prompt, or as the start of output when output is set.
// The search leaves the cursor's own line out, so repeated calls advance, and if nothing is found
// it returns before changing any field.
void window_copy_cursor_prompt(struct window_mode_entry *wme, int direction, int output) {
  struct window_copy_data *data = window_copy_entry_data(wme);
  struct grid *gd = data->backing->grid;
  unsigned int flag = output ? GRID_LINE_START_OUTPUT : GRID_LINE_START_PROMPT;
  unsigned int total = gd->hsize + gd->sy, line = window_copy_cursor_line(data);
  for (;;) {
    if (direction) {
      if (line + 1 >= total)
        return;
      line++;
    } else {
      if (line == 0)
        return;
      line--;
    }
    const struct grid_line *gl = grid_peek_line(gd, line);
    if (gl != nullptr && (gl->flags & flag))
      break;
  }
  data->cursor_x = 0;
  unsigned int rows = window_copy_rows(data);
  if (line > gd->hsize) {
    data->scroll_offset = 0;
    data->cursor_y = line - gd->hsize;
  } else {
    data->scroll_offset = gd->hsize - line;
    data->cursor_y = 0;
  }
  // The search covers the rows of the backing grid, while the cursor must fit the rows of the
  // view's own screen, so its row is capped.
  if (data->cursor_y >= rows)
    data->cursor_y = rows - 1;
  window_copy_update_selection(wme, 1, 0);
  window_copy_redraw_screen(wme);
}

// Jumps to a character, or to the cell just before reaching it, in either direction. The cursor is
// written back if the character is found, and a failed search leaves it in place.
void window_copy_cursor_jump(struct window_mode_entry *wme, enum window_copy_jump_type type,
                             int reverse) {
  struct window_copy_data *data = window_copy_entry_data(wme);
  if (data->jump_char == nullptr)
    return;
  // Reversing swaps the direction but keeps the kind: a jump onto the character stays one, and so
  // does a jump that stops short of it.
  if (reverse) {
    switch (type) {
    case WINDOW_COPY_JUMPFORWARD:
      type = WINDOW_COPY_JUMPBACKWARD;
      break;
    case WINDOW_COPY_JUMPBACKWARD:
      type = WINDOW_COPY_JUMPFORWARD;
      break;
    case WINDOW_COPY_JUMPTOFORWARD:
      type = WINDOW_COPY_JUMPTOBACKWARD;
      break;
    case WINDOW_COPY_JUMPTOBACKWARD:
      type = WINDOW_COPY_JUMPTOFORWARD;
      break;
    default:
      return;
    }
  }
  struct grid_reader gr;
  window_copy_reader_start(wme, &gr);
  switch (type) {
  case WINDOW_COPY_JUMPFORWARD:
    // The search begins one cell on, so the character under the cursor is not found again.
    grid_reader_cursor_right(&gr, 1, 0, 0);
    if (grid_reader_cursor_jump(&gr, data->jump_char))
      window_copy_reader_finish(wme, &gr);
    break;
  case WINDOW_COPY_JUMPTOFORWARD:
    // Two steps are needed because an earlier jump may have stopped right before its target. In
    // "a,b,c" from column 0, one step would find the comma at 1 and go nowhere. Two steps find the
    // one at 3 and stop at 2.
    grid_reader_cursor_right(&gr, 1, 0, 0);
    grid_reader_cursor_right(&gr, 1, 0, 0);
    if (grid_reader_cursor_jump(&gr, data->jump_char)) {
      grid_reader_cursor_left(&gr, 1);
      window_copy_reader_finish(wme, &gr);
    }
    break;
  case WINDOW_COPY_JUMPBACKWARD:
    grid_reader_cursor_left(&gr, 0);
    if (grid_reader_cursor_jump_back(&gr, data->jump_char))
      window_copy_reader_finish(wme, &gr);
    break;
  case WINDOW_COPY_JUMPTOBACKWARD:
    // Two steps back for the same reason, as the previous target may be the cell directly to the
    // left.
    grid_reader_cursor_left(&gr, 0);
    grid_reader_cursor_left(&gr, 0);
    if (grid_reader_cursor_jump_back(&gr, data->jump_char)) {
      grid_reader_cursor_right(&gr, 1, 0, data->mode_keys == 1 ? 0 : 1);
      window_copy_reader_finish(wme, &gr);
    }
    break;
  default:
    break;
  }
}

// Moves the view to a number typed as text, and the cursor keeps its row. The number's meaning
// depends on the gutter: with non-default numbering shown it is a line counted from the top,
// otherwise it is a scroll offset from the bottom.
void window_copy_goto_line(struct window_mode_entry *wme, const char *linestr) {
  struct window_copy_data *data = window_copy_entry_data(wme);
  if (linestr == nullptr || *linestr == '\0')
    return;
  char *end;
  errno = 0;
  long long n = strtoll(linestr, &end, 10);
  // Trailing text, overflow and values outside -1 to INT_MAX are rejected without moving. Text
  // with no digits fails too, as strtoll then leaves end at the start of the string.
  if (*end != '\0' || errno != 0 || n < -1 || n > INT_MAX)
    return;
  unsigned int hsize = window_copy_hsize(data);
  if (window_copy_gutter_shown(wme) && window_copy_numbering(wme) != NUMBERING_DEFAULT) {
    unsigned long long up;
    // Line numbers start at 1 and the offset runs the other way. With hsize 100, 31 gives up 30
    // and offset 70, so the 31st line is on top. 0 and -1 act like 1, and numbers above hsize + 1
    // stop at the bottom.
    if (n <= 0)
      up = 0;
    else if ((unsigned long long)n > (unsigned long long)hsize + 1)
      up = hsize;
    else
      up = (unsigned long long)n - 1;
    // up is at most hsize, so this subtraction cannot wrap.
    data->scroll_offset = hsize - (unsigned int)up;
  } else if (n < 0 || (unsigned long long)n > hsize)
    data->scroll_offset = hsize;
  else
    data->scroll_offset = (unsigned int)n;
  window_copy_update_selection(wme, 1, 0);
  window_copy_redraw_screen(wme);
}

// Page motions: the column rule shared by paging and the scrollbar.
static void window_copy_keep_column(struct window_mode_entry *wme) {
  struct window_copy_data *data = window_copy_entry_data(wme);
  unsigned int ox = window_copy_find_length(wme, window_copy_cursor_line(data));
  // Must run before the scroll, while the cursor line is still the old one. A cursor at the line's
  // end takes back the remembered column, and any other position becomes the new remembered one.
  if (data->cursor_x == ox)
    data->cursor_x = data->last_x;
  else {
    data->last_x = data->cursor_x;
    data->last_width = ox;
  }
}

// Must run after the scroll. It applies the same end-of-line test as window_copy_cursor_settle to
// the line now under the cursor, but writes cursor_x directly, leaving selection and redraw to the
// caller.
static void window_copy_column_back(struct window_mode_entry *wme) {
  struct window_copy_data *data = window_copy_entry_data(wme);
  if (data->rectangle)
    return;
  unsigned int py = window_copy_cursor_line(data), px = window_copy_find_length(wme, py);
  if ((data->cursor_x >= data->last_width && data->cursor_x >= px) || data->cursor_x > px)
    data->cursor_x = window_copy_line_end(wme, py);
}

static unsigned int window_copy_page_size(struct window_copy_data *data, int half_page) {
  unsigned int rows = window_copy_rows(data);
  // The result is at least 1, so paging moves even in a tiny view. With 24 rows a full page is 22
  // lines, which keeps two lines of overlap, and a half page is 12.
  if (rows < 3)
    return 1;
  return half_page ? rows / 2 : rows - 2;
}

// Ends both page motions, once offset, row and column are final, since the search marks and the
// selection are worked out for the new position.
static void window_copy_after_page(struct window_mode_entry *wme) {
  struct window_copy_data *data = window_copy_entry_data(wme);
  if (data->search_marks != nullptr && !data->search_timed_out)
    window_copy_search_remark(wme);
  window_copy_update_selection(wme, 1, 0);
  window_pane_scrollbar_show(wme->wp, 1);
  window_copy_redraw_screen(wme);
}

int window_copy_pageup1(struct window_mode_entry *wme, int half_page) {
  struct window_copy_data *data = window_copy_entry_data(wme);
  window_copy_keep_column(wme);
  unsigned int n = window_copy_page_size(data, half_page);
  unsigned int hsize = window_copy_hsize(data);
  // When less than n lines of history remain, the view stops at the top and the cursor row moves
  // up n instead, down to row 0 at the least. Otherwise the cursor keeps its row and the text
  // moves under it.
  if (data->scroll_offset + n > hsize) {
    data->scroll_offset = hsize;
    data->cursor_y = data->cursor_y > n ? data->cursor_y - n : 0;
  } else
    data->scroll_offset += n;
  window_copy_column_back(wme);
  window_copy_after_page(wme);
  return 0;
}

int window_copy_pagedown1(struct window_mode_entry *wme, int half_page, int scroll_exit) {
  struct window_copy_data *data = window_copy_entry_data(wme);
  window_copy_keep_column(wme);
  unsigned int n = window_copy_page_size(data, half_page);
  unsigned int rows = window_copy_rows(data);
  // Comparing first keeps the unsigned offset from wrapping. Near the bottom the view stops at
  // offset 0 and the cursor moves down n rows, capped at the last one.
  if (data->scroll_offset < n) {
    data->scroll_offset = 0;
    data->cursor_y = std::min(data->cursor_y + n, rows - 1);
  } else
    data->scroll_offset -= n;
  window_copy_column_back(wme);
  // Returning 1 asks the caller to leave the mode, so the selection update and redraw are skipped.
  // A selection in progress prevents this, because leaving would interrupt it.
  if (scroll_exit && data->scroll_offset == 0 && !window_copy_has_selection(data))
    return 1;
  window_copy_after_page(wme);
  return 0;
}

void window_copy_pageup(struct window_pane *wp, int half_page) {
  if (window_copy_pane_data(wp) != nullptr)
    window_copy_pageup1(wp->modes.front(), half_page);
}

// Carries out the exit that window_copy_pagedown1 asks for. Nothing may use the entry after that
// reset.
void window_copy_pagedown(struct window_pane *wp, int half_page, int scroll_exit) {
  if (window_copy_pane_data(wp) == nullptr)
    return;
  if (window_copy_pagedown1(wp->modes.front(), half_page, scroll_exit))
    window_pane_reset_mode(wp);
}

// Scrolls the view so the cursor's line lands on row r, when the history allows.
void window_copy_scroll_keep_row(struct window_mode_entry *wme, unsigned int r) {
  struct window_copy_data *data = window_copy_entry_data(wme);
  unsigned int hsize = window_copy_hsize(data);
  if (data->cursor_y > r) {
    unsigned int d = data->cursor_y - r;
    // The move is all or nothing. Going from row 10 to row 4 takes 6 lines of offset, and with
    // fewer left neither field changes. Changing both by the same amount keeps the cursor on its
    // line.
    if (data->scroll_offset >= d) {
      data->scroll_offset -= d;
      data->cursor_y -= d;
    }
  } else if (data->cursor_y < r) {
    unsigned int d = r - data->cursor_y;
    if (hsize - data->scroll_offset >= d) {
      data->scroll_offset += d;
      data->cursor_y += d;
    }
  }
  window_copy_update_selection(wme, 0, 0);
  window_copy_redraw_screen(wme);
}

// Scrolls toward the bottom (d > 0) or into the history (d < 0), the cursor keeping its line.
static void window_copy_shift_view(struct window_mode_entry *wme, long long d) {
  struct window_copy_data *data = window_copy_entry_data(wme);
  unsigned int hsize = window_copy_hsize(data);
  unsigned int old = data->scroll_offset;
  if (d > 0)
    data->scroll_offset -= (unsigned int)std::min<long long>(d, data->scroll_offset);
  else if (d < 0)
    data->scroll_offset += (unsigned int)std::min<long long>(-d, hsize - data->scroll_offset);
  // The row changes by the same amount as the offset, after clamping. With row 12 and the offset
  // going from 40 to 35, the new row is 7. The caller has to choose d so that the row stays within
  // the view.
  data->cursor_y = data->cursor_y + data->scroll_offset - old;
}

// Repeated calls on one line cycle it through the centre, the top row and the bottom row.
// recentre_step holds the last placement: 0 for centre, 2 for top, 1 for bottom.
void window_copy_recentre(struct window_mode_entry *wme) {
  struct window_copy_data *data = window_copy_entry_data(wme);
  unsigned int rows = window_copy_rows(data), mid = (rows - 1) / 2, last = rows - 1;
  unsigned int line = window_copy_cursor_line(data);
  int centre = 0;
  // A different cursor line restarts the cycle at the centre. The shifts below keep the cursor on
  // its line, so the next call still recognises it.
  if (line != data->recentre_line) {
    data->recentre_line = line;
    centre = 1;
  } else if (data->recentre_step == 0) {
    window_copy_shift_view(wme, data->cursor_y);
    data->recentre_step = 2;
  } else if (data->recentre_step == 2) {
    window_copy_shift_view(wme, -(long long)(last - data->cursor_y));
    data->recentre_step = 1;
  } else
    centre = 1;
  if (centre) {
    data->recentre_step = 0;
    // With 24 rows mid is 11, so a cursor on row 5 gives -6: the view goes 6 lines into the
    // history and the cursor lands on row 11, if that much history is left.
    window_copy_shift_view(wme, (long long)data->cursor_y - mid);
  }
  window_copy_update_selection(wme, 0, 0);
  window_copy_redraw_screen(wme);
}

void window_copy_history_top(struct window_mode_entry *wme) {
  struct window_copy_data *data = window_copy_entry_data(wme);
  // The swap comes before the fields change, since it depends on the line the cursor is leaving.
  if (data->line_select == LINE_SEL_LEFT_RIGHT &&
      data->sel_start_y == window_copy_cursor_line(data))
    window_copy_other_end(wme);
  data->cursor_x = 0;
  data->cursor_y = 0;
  data->scroll_offset = window_copy_hsize(data);
  window_copy_update_selection(wme, 1, 0);
  window_copy_redraw_screen(wme);
}

void window_copy_history_bottom(struct window_mode_entry *wme) {
  struct window_copy_data *data = window_copy_entry_data(wme);
  if (data->line_select == LINE_SEL_RIGHT_LEFT &&
      data->sel_end_y == window_copy_cursor_line(data))
    window_copy_other_end(wme);
  unsigned int rows = window_copy_rows(data);
  data->cursor_y = rows - 1;
  data->scroll_offset = 0;
  // The column comes from the last line of the grid, which is the cursor's line once the offset is
  // 0.
  data->cursor_x = window_copy_line_end(wme, window_copy_hsize(data) + rows - 1);
  window_copy_update_selection(wme, 1, 0);
  window_copy_redraw_screen(wme);
}

// Swaps the cursor and the mark, so a second call returns to where the first one started. The old
// mark is copied out before it is overwritten.
void window_copy_jump_to_mark(struct window_mode_entry *wme) {
  struct window_copy_data *data = window_copy_entry_data(wme);
  unsigned int tx = data->mark_x, ty = data->mark_y;
  data->mark_x = data->cursor_x;
  data->mark_y = window_copy_cursor_line(data);
  data->show_mark = 1;
  unsigned int hsize = window_copy_hsize(data), rows = window_copy_rows(data);
  data->cursor_x = tx;
  // A mark in the history is shown on the top row. One further down keeps the view at the bottom
  // and takes its row from there, capped to the last row.
  if (ty > hsize) {
    data->scroll_offset = 0;
    data->cursor_y = std::min(ty - hsize, rows - 1);
  } else {
    data->scroll_offset = hsize - ty;
    data->cursor_y = 0;
  }
  window_copy_update_selection(wme, 0, 0);
  window_copy_redraw_screen(wme);
}

// Places the cursor under the mouse without scrolling. Positions that cannot be resolved, or that
// fall below the view's rows, are ignored.
void window_copy_move_mouse(struct window_mode_entry *wme, struct mouse_event *m) {
  unsigned int x, y;
  if (cmd_mouse_at(wme->wp, m, &x, &y, 0) != 0)
    return;
  struct window_copy_data *data = window_copy_entry_data(wme);
  if (y >= window_copy_rows(data))
    return;
  window_copy_update_cursor(wme, window_copy_mouse_column(wme, x), y);
}

// Follows a drag of the scrollbar slider: the mouse position becomes a slider position, then a top
// line, and then an offset. sl_mpos is how far down the slider it is held. The pane becomes the
// window's active one even if it has no copy mode data.
void window_copy_scroll(struct window_pane *wp, int sl_mpos, unsigned int my, unsigned int oy,
                        int scroll_exit) {
  struct window *w = wp->window;
  w->active = wp;
  struct window_copy_data *data = window_copy_pane_data(wp);
  if (data == nullptr)
    return;
  struct window_mode_entry *wme = wp->modes.front();
  unsigned int top = wp->yoff, height = wp->sy;
  unsigned int hsize = window_copy_hsize(data);
  // The slider shows the rows' share of history and rows together.
  unsigned int slider = height == 0 ? 1 : std::max(1u, (unsigned int)((unsigned long long)height *
                                                                  height / (hsize + height)));
  // Signed 64-bit values let the mouse lie above the pane or the slider without wrapping. pos is
  // the slider's top row within the pane, held between 0 and height - slider.
  long long mouse = (long long)my + oy;
  long long pos;
  if (mouse <= (long long)top + sl_mpos)
    pos = 0;
  else if (mouse - sl_mpos > (long long)top + height - slider)
    pos = height - slider;
  else
    pos = mouse - sl_mpos - top;
  unsigned int new_top = (unsigned int)((double)pos * (hsize + height) / height);
  unsigned int cur_top = hsize - data->scroll_offset;
  window_copy_keep_column(wme);
  if (new_top < cur_top) {
    unsigned int d = cur_top - new_top;
    if (d > hsize - data->scroll_offset) {
      data->cursor_y = data->cursor_y > d ? data->cursor_y - d : 0;
      data->scroll_offset = hsize;
    } else
      data->scroll_offset += d;
  } else if (new_top > cur_top) {
    unsigned int d = new_top - cur_top;
    // When the view reaches the bottom early, the cursor moves down by the full distance, capped
    // at the last row, much as in window_copy_pagedown1.
    if (data->scroll_offset < d) {
      data->cursor_y = std::min(data->cursor_y + d, window_copy_rows(data) - 1);
      data->scroll_offset = 0;
    } else
      data->scroll_offset -= d;
  }
  data->cursor_drag = CURSORDRAG_NONE;
  window_copy_column_back(wme);
  // The exit comes before the marks, selection and redraw, as the mode's entry is not to be used
  // once the mode is reset.
  if (scroll_exit && data->scroll_offset == 0 && !window_copy_has_selection(data)) {
    window_pane_reset_mode(wp);
    return;
  }
  if (data->search_marks != nullptr && !data->search_timed_out)
    window_copy_search_remark(wme);
  window_copy_update_selection(wme, 0, 0);
  window_pane_scrollbar_show(wp, 1);
  window_copy_redraw_screen(wme);
}
