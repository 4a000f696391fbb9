// Copy and view mode selection: starting, extending, anchoring and converting it, drawing it onto
// the mode screen, the mouse drag, taking its text and copying it to a paste buffer, the terminal
// clipboard or a command's standard input.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <event2/bufferevent.h>
#include <strings.h>
#include <string>

#include "helper/base/log.h"
#include "helper/base/xmalloc.h"
#include "helper/ipc/events.h"
#include "helper/format/format.h"
#include "helper/format/options.h"
#include "helper/ipc/job.h"
#include "helper/ipc/server_client.h"
#include "helper/mode/window_copy.h"
#include "helper/mode/window_mode.h"
#include "helper/screen/grid_reader.h"
#include "helper/screen/input_keys.h"
#include "helper/cmd/cmd.h"
#include "helper/screen/screen_write.h"
#include "helper/session/paste.h"
#include "helper/session/session.h"
#include "helper/session/window.h"
#include "helper/format/style.h"
#include "helper/tty/tty_acs.h"

// Either sign is enough: a drawn selection on the mode screen, or a line direction set by the line
// and word commands.
int window_copy_has_selection(struct window_copy_data *data) {
  return data->screen.sel != nullptr || data->line_select != LINE_SEL_NONE;
}

// Both ends begin on the cursor and the end is set to follow it. The call to
// window_copy_set_selection synchronizes straight away, so with a word or line unit the anchors
// and drag point must already hold usable values.
void window_copy_start_selection(struct window_mode_entry *wme) {
  struct window_copy_data *data = window_copy_entry_data(wme);
  data->sel_start_x = data->cursor_x;
  data->sel_start_y = window_copy_cursor_line(data);
  data->sel_end_x = data->sel_start_x;
  data->sel_end_y = data->sel_start_y;
  data->cursor_drag = CURSORDRAG_ENDSEL;
  window_copy_set_selection(wme, 1, 0);
}

// Moves the end that follows the cursor to it, by the selection unit.
static void window_copy_synchronize_cursor(struct window_mode_entry *wme, int no_reset) {
  struct window_copy_data *data = window_copy_entry_data(wme);
  unsigned int xx = data->cursor_x, yy = window_copy_cursor_line(data);
  // No end follows the cursor, so the selection stays where it is while the cursor moves;
  // window_copy_drag_stop relies on this.
  if (data->cursor_drag == CURSORDRAG_NONE)
    return;
  unsigned int *fx, *fy;
  if (data->cursor_drag == CURSORDRAG_SEL) {
    fx = &data->sel_start_x;
    fy = &data->sel_start_y;
  } else {
    fx = &data->sel_end_x;
    fy = &data->sel_end_y;
  }
  // One end moves and the other is left alone. The word and line units below instead rewrite both
  // ends from the anchors, which is what no_reset avoids.
  if (data->select_unit == SEL_CHAR || no_reset) {
    *fx = xx;
    *fy = yy;
    return;
  }
  struct grid *gd = data->backing->grid;
  if (data->select_unit == SEL_WORD) {
    struct grid_reader gr;
    // The cursor is before the drag point, so the start goes back to the beginning of the cursor's
    // word and the end returns to the anchor's end. The word first selected stays covered
    // whichever way the cursor goes.
    if (yy < data->drag_y || (yy == data->drag_y && xx < data->drag_x)) {
      grid_reader_start(&gr, gd, xx, yy);
      grid_reader_cursor_previous_word(&gr, data->word_separators, 0, 1);
      grid_reader_get_cursor(&gr, &xx, &yy);
      data->sel_start_x = xx;
      data->sel_start_y = yy;
      data->sel_end_x = data->anchor_end_x;
      data->sel_end_y = data->anchor_end_y;
    } else {
      grid_reader_start(&gr, gd, xx, yy);
      if (!(xx < window_copy_find_length(wme, yy) && grid_reader_in_set(&gr, " \t") == 0 &&
            0)) {
        // A blank in the next cell means the cursor is already on the last character of its word.
        // Searching for a word end from there would run on into the following word, so the cursor
        // position is used as it is. The two range tests keep the lookup inside the row and its
        // text.
        int next_blank = 0;
        if (xx + 1 < gd->sx && xx < window_copy_find_length(wme, yy)) {
          struct grid_reader nr;
          grid_reader_start(&nr, gd, xx + 1, yy);
          next_blank = grid_reader_in_set(&nr, " \t");
        }
        if (!next_blank) {
          // With mode_keys 1 the end cell belongs to the selection, as window_copy_get_selection
          // adds one to it. The reader therefore steps back from the word end to rest on the last
          // character.
          if (data->mode_keys == 1) {
            if (!grid_reader_in_set(&gr, " \t"))
              grid_reader_cursor_right(&gr, 0, 0, 0);
            grid_reader_cursor_next_word_end(&gr, data->word_separators);
            grid_reader_cursor_left(&gr, 1);
          } else
            grid_reader_cursor_next_word_end(&gr, data->word_separators);
          grid_reader_get_cursor(&gr, &xx, &yy);
        }
      }
      data->sel_start_x = data->anchor_start_x;
      data->sel_start_y = data->anchor_start_y;
      data->sel_end_x = xx;
      data->sel_end_y = yy;
    }
    return;
  }
  // Line unit.
  if (yy < data->drag_y) {
    // Above the drag point the selection runs from column 0 of the cursor's row down to the end of
    // the line first selected.
    data->sel_start_x = 0;
    data->sel_start_y = yy;
    data->sel_end_x = data->anchor_end_x;
    data->sel_end_y = data->anchor_end_y;
  } else {
    // A wrapped line can span several rows. If the anchor covers rows 10 to 12 and the cursor is
    // on row 11, the end stays on row 12, so the line is not cut.
    yy = std::max(yy, data->anchor_end_y);
    data->sel_start_x = data->anchor_start_x;
    data->sel_start_y = data->anchor_start_y;
    data->sel_end_x = window_copy_find_length(wme, yy);
    data->sel_end_y = yy;
  }
}

// Places a selection end on the screen; returns -1 above the view, 1 below, 0 in it.
static int window_copy_adjust_selection(struct window_mode_entry *wme, unsigned int *selx,
                                        unsigned int *sely) {
  struct window_copy_data *data = window_copy_entry_data(wme);
  // Takes a row counted from the top of the history and turns it into a view row. With top 100 and
  // 5 rows, 102 becomes row 2, 90 becomes row 0 at column 0, and 120 becomes row 4 at the last
  // column. A rectangle keeps its columns, since they bound each of its rows.
  unsigned int top = window_copy_top_line(data), rows = screen_size_y(&data->screen);
  unsigned int sx = *selx, sy = *sely;
  int relpos;
  if (sy < top) {
    relpos = -1;
    if (!data->rectangle)
      sx = 0;
    sy = 0;
  } else if (sy > top + rows - 1) {
    relpos = 1;
    if (!data->rectangle)
      sx = screen_size_x(data->backing) - 1;
    sy = rows - 1;
  } else {
    relpos = 0;
    sy -= top;
  }
  *selx = sx;
  *sely = sy;
  return relpos;
}

// Synchronizes the ends first, then clamps local copies of them to the view, so the stored ends
// keep their place in the history. Returns 1 when the selection was drawn and 0 when it lies
// wholly outside the view.
int window_copy_set_selection(struct window_mode_entry *wme, int may_redraw, int no_reset) {
  struct window_copy_data *data = window_copy_entry_data(wme);
  struct window_pane *wp = wme->wp;
  struct screen *s = &data->screen;
  window_copy_synchronize_cursor(wme, no_reset);

  unsigned int sx = data->sel_start_x, sy = data->sel_start_y;
  int startrelpos = window_copy_adjust_selection(wme, &sx, &sy);
  unsigned int endsx = data->sel_end_x, endsy = data->sel_end_y;
  int endrelpos = window_copy_adjust_selection(wme, &endsx, &endsy);
  // Both ends are off the same side, so no selected cell is in view. One end above and one below
  // is different: the selection then covers the whole view and is drawn.
  if (startrelpos == endrelpos && startrelpos != 0) {
    screen_hide_selection(s);
    return 0;
  }

  // The style option may contain formats, so it is expanded against this pane; the tree is needed
  // only for that call.
  struct format_tree *ft = format_create_defaults(nullptr, nullptr, nullptr, nullptr, wp);
  struct grid_cell gc;
  style_apply(&gc, wp->options, "copy-mode-selection-style", ft);
  gc.flags |= GRID_FLAG_NOPALETTE;
  format_free(ft);

  // Stored columns count from the start of the text, screen columns from the edge of the pane:
  // with a gutter of 4, text column 10 is drawn at 14. The left limit stays within the screen, and
  // the zero test stops the unsigned width from wrapping.
  unsigned int g = window_copy_gutter_width(wme);
  unsigned int left = std::min(g, screen_size_x(s) != 0 ? screen_size_x(s) - 1 : 0);
  screen_set_selection(s, sx + g, sy, endsx + g, endsy, (unsigned int)data->rectangle, left,
                       data->mode_keys, &gc);

  // A sideways move changes the columns of every row in a rectangle, so all rows between the
  // cursor and the fixed end are redrawn. With the cursor on row 2 and that end on row 6, this is
  // 5 rows from row 2.
  if (data->rectangle && may_redraw) {
    unsigned int ssy = data->cursor_drag == CURSORDRAG_SEL ? endsy : sy;
    unsigned int cy = data->cursor_y;
    if (cy < ssy)
      window_copy_redraw_lines(wme, cy, ssy - cy + 1);
    else
      window_copy_redraw_lines(wme, ssy, cy - ssy + 1);
  }
  return 1;
}

// Never starts a selection: with none present it returns 0 and leaves the ends alone. Cursor
// movement can therefore call it freely.
int window_copy_update_selection(struct window_mode_entry *wme, int may_redraw, int no_reset) {
  struct window_copy_data *data = window_copy_entry_data(wme);
  if (data->screen.sel == nullptr && data->line_select == LINE_SEL_NONE)
    return 0;
  return window_copy_set_selection(wme, may_redraw, no_reset);
}

void window_copy_clear_selection(struct window_mode_entry *wme) {
  struct window_copy_data *data = window_copy_entry_data(wme);
  screen_clear_selection(&data->screen);
  data->cursor_drag = CURSORDRAG_NONE;
  data->line_select = LINE_SEL_NONE;
  data->select_unit = SEL_CHAR;
  // The cursor may now stand beyond the last column allowed on its line, so it is pulled back. The
  // rectangle setting survives the clearing and decides which limit applies.
  unsigned int py = window_copy_cursor_line(data);
  unsigned int px = data->rectangle ? window_copy_find_length(wme, py)
                                    : window_copy_line_end(wme, py);
  if (data->cursor_x > px)
    window_copy_update_cursor(wme, px, data->cursor_y);
}

// Swaps which end follows the cursor, then takes the cursor to that end, scrolling if it is out of
// view. The line direction flips too, so that it agrees with the end being moved.
void window_copy_other_end(struct window_mode_entry *wme) {
  struct window_copy_data *data = window_copy_entry_data(wme);
  if (data->screen.sel == nullptr)
    return;
  if (data->line_select == LINE_SEL_LEFT_RIGHT)
    data->line_select = LINE_SEL_RIGHT_LEFT;
  else if (data->line_select == LINE_SEL_RIGHT_LEFT)
    data->line_select = LINE_SEL_LEFT_RIGHT;
  if (data->cursor_drag == CURSORDRAG_ENDSEL)
    data->cursor_drag = CURSORDRAG_SEL;
  else
    data->cursor_drag = CURSORDRAG_ENDSEL;
  unsigned int x, y;
  if (data->cursor_drag == CURSORDRAG_SEL) {
    x = data->sel_start_x;
    y = data->sel_start_y;
  } else {
    x = data->sel_end_x;
    y = data->sel_end_y;
  }
  unsigned int top = window_copy_top_line(data), rows = screen_size_y(&data->screen);
  unsigned int hsize = window_copy_hsize(data);
  if (y < top) {
    data->scroll_offset = hsize - y;
    data->cursor_y = 0;
  } else if (y > top + rows - 1) {
    data->scroll_offset = y >= hsize + rows - 1 ? 0 : hsize + rows - 1 - y;
    data->cursor_y = y - (hsize - data->scroll_offset);
  } else
    data->cursor_y = y - top;
  unsigned int end = data->rectangle ? window_copy_find_length(wme, y)
                                     : window_copy_line_end(wme, y);
  data->cursor_x = std::min(x, end);
  // no_reset is 1 because the cursor has only jumped to an existing end; applying the word or line
  // unit here would recompute both ends from the anchors.
  window_copy_update_selection(wme, 1, 1);
  window_copy_redraw_screen(wme);
}

void window_copy_rectangle_set(struct window_mode_entry *wme, int rectangle) {
  struct window_copy_data *data = window_copy_entry_data(wme);
  data->rectangle = rectangle;
  // The two modes have different column limits, so the cursor is checked against the new one
  // before the selection is updated from it.
  unsigned int py = window_copy_cursor_line(data);
  unsigned int px = rectangle ? window_copy_find_length(wme, py) : window_copy_line_end(wme, py);
  if (data->cursor_x > px)
    window_copy_update_cursor(wme, px, data->cursor_y);
  window_copy_update_selection(wme, 1, 0);
  window_copy_redraw_screen(wme);
}

// Selects the cursor's whole line, including the rows it wraps over, and extends it downwards by
// the prefix. The drag point is taken before the cursor moves, so later dragging is judged from
// where the user was.
void window_copy_select_line(struct window_mode_entry *wme) {
  struct window_copy_data *data = window_copy_entry_data(wme);
  unsigned int np = wme->prefix;
  data->line_select = LINE_SEL_LEFT_RIGHT;
  data->rectangle = 0;
  data->select_unit = SEL_LINE;
  data->drag_x = data->cursor_x;
  data->drag_y = window_copy_cursor_line(data);
  window_copy_cursor_start_of_line(wme);
  data->anchor_start_x = data->cursor_x;
  data->anchor_start_y = window_copy_cursor_line(data);
  // A provisional value: window_copy_start_selection synchronizes by line and reads anchor_end_y.
  // The real last row is known only after the cursor has gone to the end of the line.
  data->anchor_end_y = data->anchor_start_y;
  window_copy_start_selection(wme);
  window_copy_cursor_end_of_line(wme);
  data->anchor_end_y = window_copy_cursor_line(data);
  data->anchor_end_x = window_copy_find_length(wme, data->anchor_end_y);
  // The first line is already selected, so a prefix of 3 moves down twice.
  for (; np > 1; np--) {
    window_copy_cursor_down(wme, 0);
    window_copy_cursor_end_of_line(wme);
  }
  window_copy_update_selection(wme, 1, 0);
}

void window_copy_select_word(struct window_mode_entry *wme) {
  struct window_copy_data *data = window_copy_entry_data(wme);
  struct session *s = nullptr;
  data->line_select = LINE_SEL_LEFT_RIGHT;
  data->rectangle = 0;
  data->select_unit = SEL_WORD;
  data->drag_x = data->cursor_x;
  data->drag_y = window_copy_cursor_line(data);
  (void)s;
  // Kept in data because window_copy_synchronize_cursor needs the same separators whenever the
  // selection is extended by words.
  data->word_separators = options_get_string(global_s_options, "word-separators");
  window_copy_cursor_previous_word(wme, data->word_separators, 0);
  unsigned int px = data->cursor_x, py = window_copy_cursor_line(data);
  data->anchor_start_x = px;
  data->anchor_start_y = py;
  window_copy_start_selection(wme);

  struct grid *gd = data->backing->grid;
  // Finds the cell after the word's first character. From the last column of a wrapped row, that
  // is column 0 of the next row.
  unsigned int nx = px + 1, ny = py;
  const struct grid_line *gl = grid_peek_line(gd, py);
  if (px == gd->sx - 1 && gl != nullptr && (gl->flags & GRID_LINE_WRAPPED)) {
    nx = 0;
    ny = py + 1;
  }
  // A blank right after the first character means a one-letter word. The selection then stays on
  // that cell, since looking for the next word end would take in the following word as well. Past
  // the text or the grid nothing is read and blank stays 0.
  int blank = 0;
  if (px < window_copy_find_length(wme, py) && ny < gd->hsize + gd->sy && nx < gd->sx) {
    struct grid_reader gr;
    grid_reader_start(&gr, gd, nx, ny);
    blank = grid_reader_in_set(&gr, " \t");
  }
  if (blank)
    window_copy_update_selection(wme, 1, 1);
  else
    window_copy_cursor_next_word_end(wme, data->word_separators, 1);

  data->anchor_end_x = data->cursor_x;
  data->anchor_end_y = window_copy_cursor_line(data);
  // The press may have been on a blank after the word. If the word ends at column 2 and the press
  // was at column 5, the drag point moves to 2; otherwise a cursor at column 3 would count as
  // before it and extend the selection backwards.
  if (data->anchor_end_y < data->drag_y) {
    data->drag_x = data->anchor_end_x;
    data->drag_y = data->anchor_end_y;
  } else if (data->anchor_end_x < data->drag_x)
    data->drag_x = data->anchor_end_x;
}

// The char and word units are only recorded here and take effect when the selection is next
// synchronized. The line unit also widens an existing selection at once. A null unit means char,
// and an unknown one changes nothing.
void window_copy_selection_mode(struct window_mode_entry *wme, const char *unit) {
  struct window_copy_data *data = window_copy_entry_data(wme);
  if (unit == nullptr || strcasecmp(unit, "char") == 0 || strcasecmp(unit, "c") == 0) {
    data->select_unit = SEL_CHAR;
    return;
  }
  if (strcasecmp(unit, "word") == 0 || strcasecmp(unit, "w") == 0) {
    data->word_separators = options_get_string(global_s_options, "word-separators");
    data->select_unit = SEL_WORD;
    return;
  }
  if (strcasecmp(unit, "line") != 0 && strcasecmp(unit, "l") != 0)
    return;
  data->select_unit = SEL_LINE;
  if (data->screen.sel == nullptr)
    return;

  // The drag point becomes the end that is not following the cursor, as later moves are measured
  // from the fixed side.
  if (data->cursor_drag == CURSORDRAG_SEL) {
    data->drag_x = data->sel_end_x;
    data->drag_y = data->sel_end_y;
  } else {
    data->drag_x = data->sel_start_x;
    data->drag_y = data->sel_start_y;
  }
  unsigned int x1 = data->sel_start_x, y1 = data->sel_start_y;
  unsigned int x2 = data->sel_end_x, y2 = data->sel_end_y;
  // The ends may be stored in reverse, so they are put in order before the first is taken to its
  // line start and the last to its line end.
  if (y2 < y1 || (y2 == y1 && x2 < x1)) {
    std::swap(x1, x2);
    std::swap(y1, y2);
  }
  struct grid *gd = data->backing->grid;
  struct grid_reader gr;
  grid_reader_start(&gr, gd, x1, y1);
  grid_reader_cursor_start_of_line(&gr, 1);
  grid_reader_get_cursor(&gr, &x1, &y1);
  grid_reader_start(&gr, gd, x2, y2);
  grid_reader_cursor_end_of_line(&gr, 1, 0);
  grid_reader_get_cursor(&gr, &x2, &y2);
  data->rectangle = 0;
  // The anchors get the same widened range, so that the next synchronize by line starts from these
  // whole lines and does not bring back older anchors.
  data->sel_start_x = data->anchor_start_x = x1;
  data->sel_start_y = data->anchor_start_y = y1;
  data->sel_end_x = data->anchor_end_x = x2;
  data->sel_end_y = data->anchor_end_y = y2;

  if (data->cursor_drag != CURSORDRAG_NONE) {
    unsigned int cy = window_copy_cursor_line(data);
    // A cursor before the fixed end must follow the start, otherwise the end. It is then taken to
    // the matching edge of the widened range, so that cursor and moving end agree.
    if (cy < data->drag_y || (cy == data->drag_y && data->cursor_x < data->drag_x)) {
      data->line_select = LINE_SEL_RIGHT_LEFT;
      data->cursor_drag = CURSORDRAG_SEL;
      window_copy_scroll_to(wme, x1, y1, 1);
    } else {
      data->line_select = LINE_SEL_LEFT_RIGHT;
      data->cursor_drag = CURSORDRAG_ENDSEL;
      window_copy_scroll_to(wme, window_copy_line_end(wme, y2), y2, 1);
    }
  } else {
    // No end follows the cursor, so the cursor stays put and just the widened selection is drawn.
    data->line_select = LINE_SEL_LEFT_RIGHT;
    window_copy_update_selection(wme, 1, 0);
  }
}

// The mouse drag.

static void window_copy_drag_update(struct client *c, struct mouse_event *m);
static void window_copy_drag_release(struct client *c, struct mouse_event *m);

// Looks the pane up by its id for every mouse event, because between two events of one drag the
// pane may have gone or left the mode. Callers do nothing on null.
static struct window_mode_entry *window_copy_drag_entry(struct client *c, struct mouse_event *m) {
  if (c == nullptr)
    return nullptr;
  if (m == nullptr || !m->valid || m->wp < 0)
    return nullptr;
  struct window_pane *wp = window_pane_find_by_id((unsigned int)m->wp);
  if (wp == nullptr || window_copy_pane_data(wp) == nullptr)
    return nullptr;
  return wp->modes.front();
}

static void window_copy_drag_timer(evutil_socket_t, short, void *arg) {
  auto *wme = static_cast<struct window_mode_entry *>(arg);
  struct window_pane *wp = wme->wp;
  // Another mode may have come to the front since the timer was set; scrolling then stops, as the
  // timer is not set again.
  if (wp->modes.empty() || wp->modes.front() != wme)
    return;
  struct window_copy_data *data = window_copy_entry_data(wme);
  // The timer keeps itself going only while the cursor is on the first or last row. On a row
  // between them neither branch runs and the scrolling ends.
  if (data->cursor_y == 0) {
    window_copy_timer_add(&data->drag_timer, &data->drag_timer_set, window_copy_drag_timer, wme,
                          WINDOW_COPY_DRAG_REPEAT_MS);
    window_copy_cursor_up(wme, 1);
  } else if (data->cursor_y == screen_size_y(&data->screen) - 1) {
    window_copy_timer_add(&data->drag_timer, &data->drag_timer_set, window_copy_drag_timer, wme,
                          WINDOW_COPY_DRAG_REPEAT_MS);
    window_copy_cursor_down(wme, 1);
  }
}

// Which end a click grabs: 1 the start, 2 the end, 0 none.
static int window_copy_grab_end(struct window_mode_entry *wme, unsigned int x, unsigned int y) {
  struct window_copy_data *data = window_copy_entry_data(wme);
  if (data->screen.sel == nullptr)
    return 0;
  unsigned int top = window_copy_top_line(data), rows = screen_size_y(&data->screen);
  unsigned int g = window_copy_gutter_width(wme), w = window_copy_text_width(wme) + 1;
  auto visible = [&](unsigned int ly) { return ly >= top && ly < top + rows; };
  // An exact hit on an end wins over the distance test below. When both ends share a cell, the
  // start is taken.
  if (visible(data->sel_start_y) && data->sel_start_y - top == y && data->sel_start_x + g == x)
    return 1;
  if (visible(data->sel_end_y) && data->sel_end_y - top == y && data->sel_end_x + g == x)
    return 2;
  // The cursor's cell counts as grabbable even where the selection is not drawn over it. Any other
  // press outside the selection grabs nothing and leads to a new one.
  int on_cursor = data->cursor_y == y && data->cursor_x + g == x;
  if (!on_cursor && !screen_check_selection(&data->screen, x, y))
    return 0;
  unsigned long long here = (unsigned long long)(top + y) * w + (x >= g ? x - g : 0);
  unsigned long long ps = (unsigned long long)data->sel_start_y * w + data->sel_start_x;
  unsigned long long pe = (unsigned long long)data->sel_end_y * w + data->sel_end_x;
  unsigned long long ds = here > ps ? here - ps : ps - here;
  unsigned long long de = here > pe ? here - pe : pe - here;
  return ds <= de ? 1 : 2;
}

void window_copy_start_drag(struct client *c, struct mouse_event *m) {
  struct window_mode_entry *wme = window_copy_drag_entry(c, m);
  if (wme == nullptr)
    return;
  unsigned int x, y;
  if (cmd_mouse_at(wme->wp, m, &x, &y, 1) != 0)
    return;
  struct window_copy_data *data = window_copy_entry_data(wme);
  if (y >= screen_size_y(&data->screen))
    return;
  c->tty.mouse_drag_update = window_copy_drag_update;
  c->tty.mouse_drag_release = window_copy_drag_release;

  // This must come before the cursor moves and before x is converted, since the test uses the old
  // cursor position and a column that still includes the gutter.
  int grab = window_copy_grab_end(wme, x, y);
  x = window_copy_mouse_column(wme, x);
  data->line_select = LINE_SEL_NONE;
  data->select_unit = SEL_CHAR;
  window_copy_update_cursor(wme, x, y);
  if (grab != 0) {
    // The grabbed end becomes the one that follows the cursor, so the update moves it to the press
    // and leaves the other end in place.
    data->cursor_drag = grab == 1 ? CURSORDRAG_SEL : CURSORDRAG_ENDSEL;
    window_copy_update_selection(wme, 1, 0);
  } else
    window_copy_start_selection(wme);
  window_copy_redraw_screen(wme);
  // Handles the same event as a first movement, so the selection does not wait for another one and
  // edge scrolling can begin at once.
  window_copy_drag_update(c, m);
}

static void window_copy_drag_update(struct client *c, struct mouse_event *m) {
  struct window_mode_entry *wme = window_copy_drag_entry(c, m);
  if (wme == nullptr)
    return;
  struct window_copy_data *data = window_copy_entry_data(wme);
  // Each event cancels the pending scroll; it is set again below only if the mouse is still on an
  // edge row.
  window_copy_timer_del(&data->drag_timer, &data->drag_timer_set);
  unsigned int x, y;
  if (cmd_mouse_at(wme->wp, m, &x, &y, 0) != 0)
    return;
  unsigned int rows = screen_size_y(&data->screen);
  if (y >= rows)
    y = rows - 1;
  unsigned int old_cx = data->cursor_x, old_cy = data->cursor_y;
  window_copy_update_cursor(wme, window_copy_mouse_column(wme, x), y);
  if (window_copy_update_selection(wme, 1, 0)) {
    // The rows between the old and new cursor positions are those whose selection may have
    // changed. By words, one more row is drawn, as the word's end can lie on the next row.
    unsigned int from = std::min(old_cy, y), to = std::max(old_cy, y);
    if (data->select_unit == SEL_WORD && to + 1 < rows)
      to++;
    window_copy_redraw_lines(wme, from, to - from + 1);
  }
  // Moving sideways along an edge row does not scroll, so text there can be selected precisely.
  // Reaching the row, or an event that leaves the column unchanged, scrolls one line and sets the
  // timer.
  if (y != old_cy || data->cursor_x == old_cx) {
    if (y == 0) {
      window_copy_timer_add(&data->drag_timer, &data->drag_timer_set, window_copy_drag_timer,
                            wme, WINDOW_COPY_DRAG_REPEAT_MS);
      window_copy_cursor_up(wme, 1);
    } else if (y == rows - 1) {
      window_copy_timer_add(&data->drag_timer, &data->drag_timer_set, window_copy_drag_timer,
                            wme, WINDOW_COPY_DRAG_REPEAT_MS);
      window_copy_cursor_down(wme, 1);
    }
  }
}

static void window_copy_drag_release(struct client *c, struct mouse_event *m) {
  struct window_mode_entry *wme = window_copy_drag_entry(c, m);
  if (wme == nullptr)
    return;
  // The last update can set the scroll timer again, so the drag has to be stopped after it.
  if (window_copy_gutter_shown(wme))
    window_copy_drag_update(c, m);
  window_copy_drag_stop(wme);
}

// Leaves the selection in place but detached from the cursor, and ends any edge scrolling.
void window_copy_drag_stop(struct window_mode_entry *wme) {
  struct window_copy_data *data = window_copy_entry_data(wme);
  data->cursor_drag = CURSORDRAG_NONE;
  window_copy_timer_del(&data->drag_timer, &data->drag_timer_set);
}

// Moves the selection's end to the cursor as a plain character selection, starting one if there is
// none. Returns 1 when it handed over to window_copy_start_drag and 0 otherwise. Dragging needs
// both a client and a mouse event.
int window_copy_extend_selection(struct window_mode_entry *wme, struct client *c,
                                 struct mouse_event *m, int drag) {
  struct window_copy_data *data = window_copy_entry_data(wme);
  data->line_select = LINE_SEL_NONE;
  data->rectangle = 0;
  data->select_unit = SEL_CHAR;
  window_copy_update_cursor(wme, data->cursor_x, data->cursor_y);
  if (data->screen.sel == nullptr) {
    if (drag && c != nullptr && m != nullptr) {
      window_copy_start_drag(c, m);
      return 1;
    }
    window_copy_start_selection(wme);
  }
  data->cursor_drag = CURSORDRAG_ENDSEL;
  window_copy_update_selection(wme, 1, 0);
  // A drag keeps the end following the mouse through the client's callbacks. Without one, the end
  // is released so that later cursor movement does not change the selection.
  if (drag && c != nullptr && m != nullptr) {
    c->tty.mouse_drag_update = window_copy_drag_update;
    c->tty.mouse_drag_release = window_copy_drag_release;
    window_copy_drag_update(c, m);
  } else
    data->cursor_drag = CURSORDRAG_NONE;
  return 0;
}

// Taking the text.

static void window_copy_copy_line(struct window_mode_entry *wme, std::string &buf,
                                  unsigned int sy, unsigned int sx, unsigned int ex) {
  struct window_copy_data *data = window_copy_entry_data(wme);
  struct grid *gd = data->backing->grid;
  // An empty range, with sx equal to ex, still goes on, because a blank line must add its newline.
  if (sx > ex)
    return;
  const struct grid_line *gl = grid_peek_line(gd, sy);
  if (gl == nullptr)
    return;
  // A wrapped row continues on the next, so its length is taken from the cells in use. The range
  // is then cut to the length: asking for columns 0 to 80 of a 10 character line copies 10.
  int wrapped = (gl->flags & GRID_LINE_WRAPPED) != 0;
  unsigned int xx = (wrapped && gl->cellused <= gd->sx) ? gl->cellused
                                                        : window_copy_find_length(wme, sy);
  if (ex > xx)
    ex = xx;
  if (sx > xx)
    sx = xx;
  struct grid_cell gc;
  for (unsigned int i = sx; i < ex; i++) {
    grid_get_cell(gd, i, sy, &gc);
    // Padding cells only fill out a wide character whose bytes were already taken from the cell
    // before.
    if (gc.flags & GRID_FLAG_PADDING)
      continue;
    if (gc.flags & GRID_FLAG_TAB) {
      buf.push_back('\t');
      continue;
    }
    // Line drawing cells hold a plain byte plus an attribute, so the byte is replaced by the
    // character it stands for. Without a usable replacement the byte itself is copied.
    if (gc.data.size == 1 && (gc.attr & GRID_ATTR_CHARSET)) {
      const char *acs = tty_acs_get(nullptr, gc.data.data[0]);
      if (acs != nullptr && strlen(acs) <= 32) {
        buf.append(acs);
        continue;
      }
    }
    buf.append(reinterpret_cast<const char *>(gc.data.data), gc.data.size);
  }
  // A wrapped row copied right to its end gets no newline, which joins it to the next row as one
  // line of text.
  if (!wrapped || ex != xx)
    buf.push_back('\n');
}

// Without a selection this falls back to the search match under the cursor. The caller must free
// the result; on null, len is not written, which is why callers start it at 0.
char *window_copy_get_selection(struct window_mode_entry *wme, size_t *len) {
  struct window_copy_data *data = window_copy_entry_data(wme);
  if (data->screen.sel == nullptr && data->line_select == LINE_SEL_NONE) {
    char *match = window_copy_match_at_cursor(data);
    if (match != nullptr)
      *len = strlen(match);
    return match;
  }
  unsigned int xx = screen_size_x(&data->screen);
  unsigned int firstsx = data->sel_start_x, firstsy = data->sel_start_y;
  unsigned int lastex = data->sel_end_x, lastey = data->sel_end_y;
  if (lastey < firstsy || (lastey == firstsy && lastex < firstsx)) {
    std::swap(firstsx, lastex);
    std::swap(firstsy, lastey);
  }
  unsigned int n = window_copy_find_length(wme, lastey);
  unsigned int restsx, restex, firstex, lastsx;
  int vi = data->mode_keys == 1;
  if (data->rectangle) {
    // The columns run between the fixed end and the cursor. With the fixed end at 5 and the cursor
    // at 9, columns 5 to 9 are copied with mode_keys 1 and 5 to 8 otherwise. With the cursor on
    // the left, the fixed end's column is included in both cases.
    unsigned int selx = data->cursor_drag == CURSORDRAG_SEL ? data->sel_end_x : data->sel_start_x;
    unsigned int cx = data->cursor_x;
    if (selx < cx) {
      restsx = selx;
      restex = cx + (vi ? 1 : 0);
    } else {
      restsx = cx;
      restex = selx + 1;
    }
    firstsx = lastsx = restsx;
    firstex = restex;
    lastex = restex;
  } else {
    // The end column is limited to the last line's length n, and mode_keys 1 then includes the end
    // cell. Rows before the last run to the full width, which window_copy_copy_line cuts to their
    // text.
    lastex = std::min(lastex, n) + (vi ? 1 : 0);
    firstex = xx;
    restsx = 0;
    restex = xx;
    lastsx = 0;
  }

  std::string buf;
  for (unsigned int i = firstsy; i <= lastey; i++) {
    if (i == firstsy)
      window_copy_copy_line(wme, buf, i, firstsx, i == lastey ? lastex : firstex);
    else if (i == lastey)
      window_copy_copy_line(wme, buf, i, lastsx, lastex);
    else
      window_copy_copy_line(wme, buf, i, restsx, restex);
  }
  if (buf.empty())
    return nullptr;
  const struct grid_line *gl = grid_peek_line(data->backing->grid, lastey);
  int last_wrapped = gl != nullptr && (gl->flags & GRID_LINE_WRAPPED);
  // The last line's newline is normally dropped. It is kept with mode_keys 1 when the selection
  // reaches past the text: with n 10 and the end at 10 or beyond, lastex is 11.
  if ((!vi || lastex <= n) && (!last_wrapped || lastex != n) && buf.back() == '\n')
    buf.pop_back();
  *len = buf.size();
  return xstrdup(buf.c_str());
}

static void window_copy_set_clipboard(struct window_mode_entry *wme, const char *buf,
                                      size_t len) {
  struct window_pane *wp = wme->wp;
  if (options_get_number(global_options, "set-clipboard") == 0)
    return;
  int gutter = window_copy_gutter_shown(wme);
  // Read before the screen is written to, as the writing may change the flag.
  int had_redraw = (wp->flags & PANE_REDRAW) != 0;
  struct screen_write_ctx ctx;
  screen_write_start_pane(&ctx, wp, nullptr);
  screen_write_setselection(&ctx, "", (unsigned char *)const_cast<char *>(buf),
                            (unsigned int)len);
  screen_write_stop(&ctx);
  if (gutter) {
    wp->flags &= ~PANE_REDRAW;
    if (had_redraw)
      wp->flags |= PANE_REDRAW;
    wp->flags |= PANE_REDRAW;
  }
  events_fire_pane("pane-set-clipboard", wp);
}

// Takes ownership of buf: it goes to the paste buffers or is freed, so callers must not touch it
// afterwards. The clipboard comes first because it still needs the bytes.
void window_copy_copy_buffer(struct window_mode_entry *wme, const char *prefix, char *buf,
                             size_t len, int set_paste, int set_clip) {
  if (set_clip)
    window_copy_set_clipboard(wme, buf, len);
  if (set_paste)
    paste_add(prefix, buf, len);
  else
    free(buf);
}

// Sends the text to the command without storing it in a paste buffer. A missing or empty command
// falls back to the copy-command option, and if that is empty too, nothing runs.
void window_copy_pipe(struct window_mode_entry *wme, struct session *s, const char *cmd) {
  size_t len = 0;
  char *buf = window_copy_get_selection(wme, &len);
  if (cmd == nullptr || *cmd == '\0')
    cmd = options_get_string(global_options, "copy-command");
  if (cmd != nullptr && *cmd != '\0' && buf != nullptr) {
    struct job *job = job_run(cmd, 0, nullptr, nullptr, s, nullptr, nullptr, nullptr, nullptr,
                              nullptr, JOB_NOWAIT, -1, -1);
    // bufferevent_write copies the bytes into its own output buffer, so buf can be freed before
    // the command has read them.
    if (job != nullptr)
      bufferevent_write(job_get_event(job), buf, len);
  }
  free(buf);
}

void window_copy_copy_selection(struct window_mode_entry *wme, const char *prefix,
                                int set_paste, int set_clip) {
  size_t len = 0;
  char *buf = window_copy_get_selection(wme, &len);
  if (buf != nullptr)
    window_copy_copy_buffer(wme, prefix, buf, len, set_paste, set_clip);
}

void window_copy_copy_pipe(struct window_mode_entry *wme, struct session *s, const char *prefix,
                           const char *cmd, int set_paste, int set_clip) {
  size_t len = 0;
  char *buf = window_copy_get_selection(wme, &len);
  if (buf == nullptr)
    return;
  if (cmd == nullptr || *cmd == '\0')
    cmd = options_get_string(global_options, "copy-command");
  if (cmd != nullptr && *cmd != '\0') {
    struct job *job = job_run(cmd, 0, nullptr, nullptr, s, nullptr, nullptr, nullptr, nullptr,
                              nullptr, JOB_NOWAIT, -1, -1);
    // The command gets its input before window_copy_copy_buffer, which gives buf away. A job that
    // fails to start does not stop the copy.
    if (job != nullptr)
      bufferevent_write(job_get_event(job), buf, len);
  }
  window_copy_copy_buffer(wme, prefix, buf, len, set_paste, set_clip);
}

void window_copy_append_selection(struct window_mode_entry *wme) {
  size_t len = 0;
  char *buf = window_copy_get_selection(wme, &len);
  if (buf == nullptr)
    return;
  // The clipboard receives just the new selection, while the paste buffer below gets the old text
  // followed by the new.
  window_copy_set_clipboard(wme, buf, len);
  const char *bufname = nullptr;
  struct paste_buffer *pb = paste_get_top(&bufname);
  std::string joined;
  if (pb != nullptr) {
    size_t bufsize = 0;
    const char *old = paste_buffer_data(pb, &bufsize);
    // The old text is copied out because the buffer it belongs to is about to be replaced.
    // Appending "two" to "one" gives 6 bytes, stored in 7 with the terminator.
    joined.assign(old, bufsize);
  }
  joined.append(buf, len);
  free(buf);
  char *data = static_cast<char *>(xmalloc(joined.size() + 1));
  memcpy(data, joined.data(), joined.size());
  data[joined.size()] = '\0';
  // The top buffer is rewritten under its own name. If paste_set fails, the new data still belongs
  // to this function and is freed here; with no buffer to extend, a new one is added.
  if (pb != nullptr && bufname != nullptr) {
    if (paste_set(data, joined.size(), bufname, nullptr) != 0)
      free(data);
  } else
    paste_add(nullptr, data, joined.size());
}
