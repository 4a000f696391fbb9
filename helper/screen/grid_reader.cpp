/*
 * Moves a cursor over a grid's lines, history and screen alike, by cell, line, word, character
 * searched for or indentation. A position is a column and a line counted from the oldest history
 * line. It is kept in the reader, which must be started before any motion and read back
 * afterwards. Motions change only that position and leave the grid as it is. A line flagged as
 * wrapped continues on the next, and many motions treat such a run as one long line.
 */
#include "helper/screen/grid_reader.h"

#include <cstring>

// Whitespace of the word motions; a tab or wide blank counts the columns it covers.
static const char *const grid_reader_whitespace = "\t ";

// Needs a grid with at least one line, as the subtraction is unsigned: 100 history lines and a
// screen of 24 give 123.
static unsigned int grid_reader_last_line(struct grid_reader *gr) {
  return gr->gd->hsize + gr->gd->sy - 1;
}

static bool grid_reader_line_wrapped(struct grid_reader *gr, unsigned int py) {
  return (grid_get_line(gr->gd, py)->flags & GRID_LINE_WRAPPED) != 0;
}

// Keeps the pointer, so the grid must outlive the reader. The position is taken unchecked, and cy
// is not adjusted when history is collected: trimming 10 lines leaves the same cy on text 10 lines
// further down.
void grid_reader_start(struct grid_reader *gr, struct grid *gd, unsigned int cx, unsigned int cy) {
  gr->gd = gd;
  gr->cx = cx;
  gr->cy = cy;
}

void grid_reader_get_cursor(struct grid_reader *gr, unsigned int *cx, unsigned int *cy) {
  *cx = gr->cx;
  *cy = gr->cy;
}

unsigned int grid_reader_line_length(struct grid_reader *gr) {
  return grid_line_length(gr->gd, gr->cy);
}

int grid_reader_in_set(struct grid_reader *gr, const char *set) {
  return (int)grid_in_set(gr->gd, gr->cx, gr->cy, set);
}

static bool grid_reader_is_padding(struct grid_reader *gr) {
  struct grid_cell gc;
  grid_get_cell(gr->gd, gr->cx, gr->cy, &gc);
  return (gc.flags & GRID_FLAG_PADDING) != 0;
}

// The cursor may come to rest on px itself, one past the last column allowed; only a further move
// with wrap set goes to the next line.
void grid_reader_cursor_right(struct grid_reader *gr, int wrap, int all, int length) {
  unsigned int px;
  if (all)
    px = gr->gd->sx;
  else if (length)
    px = grid_reader_line_length(gr);
  else
    px = grid_line_limit(gr->gd, gr->cy);

  if (wrap && gr->cx >= px && gr->cy < grid_reader_last_line(gr)) {
    gr->cx = 0;
    gr->cy++;
  } else if (gr->cx < px) {
    gr->cx++;
    // Stops on a whole character: with a wide one at column 4 and its padding at 5, a move from 4
    // ends at 6.
    while (gr->cx < px && grid_reader_is_padding(gr))
      gr->cx++;
  }
}

// Padding is left first, so the step counts from the character it belongs to: from padding at 5
// behind a character at 4, the cursor ends at 3. At column 0 without wrap, it goes up only into a
// line that continues into this one.
void grid_reader_cursor_left(struct grid_reader *gr, int wrap) {
  while (gr->cx > 0 && grid_reader_is_padding(gr))
    gr->cx--;
  if (gr->cx == 0 && gr->cy > 0 && (wrap || grid_reader_line_wrapped(gr, gr->cy - 1))) {
    gr->cy--;
    gr->cx = grid_reader_line_length(gr);
  } else if (gr->cx > 0) {
    gr->cx--;
  }
}

void grid_reader_cursor_down(struct grid_reader *gr) {
  if (gr->cy < grid_reader_last_line(gr))
    gr->cy++;
  // The column is kept from the old line and may fall inside a wide character here, so it backs up
  // to that character's first cell.
  while (gr->cx > 0 && grid_reader_is_padding(gr))
    gr->cx--;
}

void grid_reader_cursor_up(struct grid_reader *gr) {
  if (gr->cy > 0)
    gr->cy--;
  while (gr->cx > 0 && grid_reader_is_padding(gr))
    gr->cx--;
}

void grid_reader_cursor_start_of_line(struct grid_reader *gr, int wrap) {
  if (wrap) {
    // The flag sits on the line that continues, so going up asks the line above, while going down
    // asks the current one.
    while (gr->cy > 0 && grid_reader_line_wrapped(gr, gr->cy - 1))
      gr->cy--;
  }
  gr->cx = 0;
}

void grid_reader_cursor_end_of_line(struct grid_reader *gr, int wrap, int all) {
  if (wrap) {
    while (gr->cy < grid_reader_last_line(gr) && grid_reader_line_wrapped(gr, gr->cy))
      gr->cy++;
  }
  gr->cx = all ? gr->gd->sx : grid_reader_line_length(gr);
}

// The end of the cursor's line as the word motions see it.
static unsigned int grid_reader_word_end(struct grid_reader *gr) {
  // A wrapped line ends at its last column, so 80 columns give 79 and column 80 is beyond it. Any
  // other line gives its length, which lets the cursor stand one past its text.
  if (grid_reader_line_wrapped(gr, gr->cy))
    return gr->gd->sx - 1;
  return grid_reader_line_length(gr);
}

// Moves to the next line while the cursor is beyond the line's end; false at the end of the grid.
static bool grid_reader_handle_wrap(struct grid_reader *gr, unsigned int *xx) {
  // Callers run this after each step and before they look at a cell, as it also refreshes *xx for
  // the new line. An empty line has end 0, so the cursor stops on it at column 0.
  while (gr->cx > *xx) {
    if (gr->cy == grid_reader_last_line(gr))
      return false;
    gr->cx = 0;
    gr->cy++;
    *xx = grid_reader_word_end(gr);
  }
  return true;
}

void grid_reader_cursor_next_word(struct grid_reader *gr, const char *separators) {
  unsigned int xx = grid_reader_word_end(gr);
  if (!grid_reader_handle_wrap(gr, &xx))
    return;

  if (!grid_reader_in_set(gr, grid_reader_whitespace)) {
    if (grid_reader_in_set(gr, separators)) {
      // The starting cell is already known to belong to the run, so the cursor steps before
      // testing.
      do
        gr->cx++;
      while (grid_reader_handle_wrap(gr, &xx) && grid_reader_in_set(gr, separators) &&
             !grid_reader_in_set(gr, grid_reader_whitespace));
    } else {
      do
        gr->cx++;
      while (grid_reader_handle_wrap(gr, &xx) &&
             !(grid_reader_in_set(gr, separators) ||
               grid_reader_in_set(gr, grid_reader_whitespace)));
    }
  }
  int width;
  while (grid_reader_handle_wrap(gr, &xx) &&
         (width = grid_reader_in_set(gr, grid_reader_whitespace)) != 0)
    gr->cx += (unsigned int)width;
}

// Ends one past the word: in "foo bar", from column 0 it stops at 3. Leading whitespace is
// skipped, so a second call goes on to the next word.
void grid_reader_cursor_next_word_end(struct grid_reader *gr, const char *separators) {
  unsigned int xx = grid_reader_word_end(gr);
  while (grid_reader_handle_wrap(gr, &xx)) {
    if (grid_reader_in_set(gr, grid_reader_whitespace)) {
      gr->cx++;
    } else if (grid_reader_in_set(gr, separators)) {
      do
        gr->cx++;
      while (grid_reader_handle_wrap(gr, &xx) && grid_reader_in_set(gr, separators) &&
             !grid_reader_in_set(gr, grid_reader_whitespace));
      return;
    } else {
      do
        gr->cx++;
      while (grid_reader_handle_wrap(gr, &xx) &&
             !(grid_reader_in_set(gr, grid_reader_whitespace) ||
               grid_reader_in_set(gr, separators)));
      return;
    }
  }
}

// Finds a cell of the wanted word, then walks back to that word's start. With already set it steps
// back before looking, so from the b of "foo bar" it reaches column 0; without it, a cursor within
// "bar" goes to column 4.
void grid_reader_cursor_previous_word(struct grid_reader *gr, const char *separators,
                                      int already, int stop_at_eol) {
  int word_is_letters;
  if (already || grid_reader_in_set(gr, grid_reader_whitespace)) {
    for (;;) {
      if (gr->cx > 0) {
        gr->cx--;
        if (!grid_reader_in_set(gr, grid_reader_whitespace)) {
          word_is_letters = !grid_reader_in_set(gr, separators);
          break;
        }
      } else {
        if (gr->cy == 0)
          return;
        gr->cy--;
        gr->cx = grid_reader_line_length(gr);
        // When the line above ends in whitespace, the cursor stays just past its last cell instead
        // of searching on.
        if (stop_at_eol && gr->cx > 0) {
          unsigned int oldx = gr->cx;
          gr->cx--;
          bool at_eol = grid_reader_in_set(gr, grid_reader_whitespace) != 0;
          gr->cx = oldx;
          if (at_eol)
            return;
        }
      }
    }
  } else {
    word_is_letters = !grid_reader_in_set(gr, separators);
  }

  unsigned int oldx, oldy;
  // The walk overshoots by one cell, so the last good position is kept and restored. A word goes
  // on into the line above only if that line wraps.
  do {
    oldx = gr->cx;
    oldy = gr->cy;
    if (gr->cx == 0) {
      if (gr->cy == 0 || !grid_reader_line_wrapped(gr, gr->cy - 1))
        break;
      gr->cy--;
      gr->cx = gr->gd->sx - 1;
    } else {
      gr->cx--;
    }
  } while (!grid_reader_in_set(gr, grid_reader_whitespace) &&
           word_is_letters != grid_reader_in_set(gr, separators));
  gr->cx = oldx;
  gr->cy = oldy;
}

static bool grid_reader_cell_matches(const struct grid_cell *gc, const struct utf8_data *ud) {
  if (gc->flags & GRID_FLAG_PADDING)
    return false;
  // A tab is matched by its flag, whatever bytes its cell holds.
  if ((gc->flags & GRID_FLAG_TAB) && ud->size == 1 && ud->data[0] == '\t')
    return true;
  return gc->data.size == ud->size && memcmp(gc->data.data, ud->data, ud->size) == 0;
}

// The cursor's own cell is tested first, so to find a later match the caller must step off the
// current one. Without a match the cursor stays put.
int grid_reader_cursor_jump(struct grid_reader *gr, const struct utf8_data *jc) {
  struct grid_cell gc;
  unsigned int px = gr->cx, last = grid_reader_last_line(gr);
  for (unsigned int py = gr->cy; py <= last; py++) {
    unsigned int xx = grid_line_length(gr->gd, py);
    for (; px < xx; px++) {
      grid_get_cell(gr->gd, px, py, &gc);
      if (grid_reader_cell_matches(&gc, jc)) {
        gr->cx = px;
        gr->cy = py;
        return 1;
      }
    }
    if (py == last || !grid_reader_line_wrapped(gr, py))
      return 0;
    px = 0;
  }
  return 0;
}

int grid_reader_cursor_jump_back(struct grid_reader *gr, const struct utf8_data *jc) {
  struct grid_cell gc;
  unsigned int xx = gr->cx + 1;
  // Lines and columns are counted from one, so the unsigned loops can end at 0: from column 3, xx
  // is 4 and cells 3 to 0 are read.
  for (unsigned int py = gr->cy + 1; py > 0; py--) {
    for (unsigned int px = xx; px > 0; px--) {
      grid_get_cell(gr->gd, px - 1, py - 1, &gc);
      if (grid_reader_cell_matches(&gc, jc)) {
        gr->cx = px - 1;
        gr->cy = py - 1;
        return 1;
      }
    }
    // The test for the first line must come first, as py - 2 would wrap below zero there.
    if (py == 1 || !grid_reader_line_wrapped(gr, py - 2))
      return 0;
    xx = grid_line_length(gr->gd, py - 2);
  }
  return 0;
}

void grid_reader_cursor_back_to_indentation(struct grid_reader *gr) {
  struct grid_cell gc;
  // The search begins by moving the cursor to the start of the wrapped run, so the old position is
  // saved for a run that is all blank.
  unsigned int oldx = gr->cx, oldy = gr->cy, last = grid_reader_last_line(gr);
  grid_reader_cursor_start_of_line(gr, 1);
  for (unsigned int py = gr->cy; py <= last; py++) {
    unsigned int xx = grid_line_length(gr->gd, py);
    for (unsigned int px = 0; px < xx; px++) {
      grid_get_cell(gr->gd, px, py, &gc);
      bool blank = (gc.data.size == 1 && gc.data.data[0] == ' ') ||
                   (gc.flags & (GRID_FLAG_TAB | GRID_FLAG_PADDING));
      if (!blank) {
        gr->cx = px;
        gr->cy = py;
        return;
      }
    }
    if (!grid_reader_line_wrapped(gr, py))
      break;
  }
  gr->cx = oldx;
  gr->cy = oldy;
}
