// Copy and view mode drawing: the rows with their line-number gutter, the cursor line, mark and
// search match styles, the position indicator, and how the cursor and the view move on screen.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "helper/base/log.h"
#include "helper/base/xmalloc.h"
#include "helper/format/format.h"
#include "helper/format/format_draw.h"
#include "helper/format/options.h"
#include "helper/mode/window_copy.h"
#include "helper/screen/screen_write.h"
#include "helper/session/window.h"
#include "helper/format/style.h"

// A line_numbers of 2 shows the gutter whatever the option says, 0 hides it, and other values
// leave the choice to copy-mode-line-numbers. View mode goes without one in every case.
int window_copy_gutter_shown(struct window_mode_entry *wme) {
  auto *data = static_cast<struct window_copy_data *>(wme->data);
  if (data->view_mode || data->line_numbers == 0)
    return 0;
  return data->line_numbers == 2 ||
         options_get_number(wme->wp->window->options, "copy-mode-line-numbers") != 0;
}

// Option value 0 still needs an answer here, because line_numbers 2 can show the gutter while the
// option is 0; it then gets the same numbering as 1.
enum window_copy_numbering window_copy_numbering(struct window_mode_entry *wme) {
  switch (options_get_number(wme->wp->window->options, "copy-mode-line-numbers")) {
  case 0:
  case 1:
    return NUMBERING_DEFAULT;
  case 2:
    return NUMBERING_ABSOLUTE;
  case 3:
    return NUMBERING_RELATIVE;
  case 4:
    return NUMBERING_HYBRID;
  default:
    fatalx("bad line number mode");
  }
}

unsigned int window_copy_gutter_width(struct window_mode_entry *wme) {
  if (!window_copy_gutter_shown(wme))
    return 0;
  auto *data = static_cast<struct window_copy_data *>(wme->data);
  // The sum is made in 64 bits so that it can't wrap. With 1990 history lines and 24 rows, n is
  // 2015, which has 4 digits, so the gutter is 5 columns wide including the blank after the
  // number. Short histories still get 4 columns, and the width grows as the history gains digits.
  unsigned long long n = (unsigned long long)screen_hsize(data->backing) +
                         screen_size_y(data->backing) + 1;
  unsigned int digits = 1;
  while (n >= 10) {
    n /= 10;
    digits++;
  }
  return std::max(3u, digits) + 1;
}

unsigned int window_copy_text_width(struct window_mode_entry *wme) {
  auto *data = static_cast<struct window_copy_data *>(wme->data);
  unsigned int sx = screen_size_x(&data->screen), g = window_copy_gutter_width(wme);
  // The result is at least 1, so callers can subtract 1 without wrapping. A screen of 80 with a
  // gutter of 5 leaves 75 columns; a screen of 5 with the same gutter gives 1.
  return sx > g + 1 ? sx - g : 1;
}

// Turns a screen column into a text column: a position on the gutter counts as column 0, and one
// beyond the text is held at the last text column.
unsigned int window_copy_mouse_column(struct window_mode_entry *wme, unsigned int c) {
  unsigned int g = window_copy_gutter_width(wme);
  if (c < g)
    return 0;
  return std::min(c - g, window_copy_text_width(wme) - 1);
}

// The screen column a text column is drawn at.
static unsigned int window_copy_screen_column(struct window_mode_entry *wme, unsigned int x) {
  auto *data = static_cast<struct window_copy_data *>(wme->data);
  unsigned int g = window_copy_gutter_width(wme), sx = screen_size_x(&data->screen);
  // A cursor past the text width is put in the last screen column, the same cell where
  // window_copy_write_line draws its '$'.
  if (x < window_copy_text_width(wme) && x + g < sx)
    return x + g;
  return sx != 0 ? sx - 1 : 0;
}

unsigned int window_copy_find_length(struct window_mode_entry *wme, unsigned int py) {
  auto *data = static_cast<struct window_copy_data *>(wme->data);
  struct grid *gd = data->backing->grid;
  // py counts from the oldest history line, not from the top of the view. Lines past the end of
  // the grid count as empty.
  if (py >= gd->hsize + gd->sy)
    return 0;
  return grid_line_length(gd, py);
}

unsigned int window_copy_line_end(struct window_mode_entry *wme, unsigned int py) {
  auto *data = static_cast<struct window_copy_data *>(wme->data);
  unsigned int len = window_copy_find_length(wme, py);
  // With mode_keys 1 the cursor stops on the last cell, otherwise it may stand just after it: a
  // line of 10 cells gives 9 or 10. An empty line gives 0 in both cases.
  if (data->mode_keys == 1 && len > 0)
    return len - 1;
  return len;
}

// The styles are resolved once per drawing pass and shared by its rows. The format tree belongs to
// this struct from window_copy_styles_start until window_copy_finish_rows frees it, so each start
// needs one finish.
struct window_copy_styles {
  struct format_tree *ft;
  struct grid_cell position, match, current_match, mark, current_line, number, current_number;
  int current_line_default;
};

static void window_copy_style(struct grid_cell *gc, struct window_pane *wp, const char *name,
                              struct format_tree *ft) {
  style_apply(gc, wp->options, name, ft);
  gc->flags |= GRID_FLAG_NOPALETTE;
}

static void window_copy_styles_start(struct window_mode_entry *wme,
                                     struct window_copy_styles *st) {
  struct window_pane *wp = wme->wp;
  st->ft = format_create_defaults(nullptr, nullptr, nullptr, nullptr, wp);
  window_copy_style(&st->position, wp, "copy-mode-position-style", st->ft);
  window_copy_style(&st->match, wp, "copy-mode-match-style", st->ft);
  window_copy_style(&st->current_match, wp, "copy-mode-current-match-style", st->ft);
  window_copy_style(&st->mark, wp, "copy-mode-mark-style", st->ft);
  window_copy_style(&st->current_line, wp, "copy-mode-current-line-style", st->ft);
  window_copy_style(&st->number, wp, "copy-mode-line-number-style", st->ft);
  window_copy_style(&st->current_number, wp, "copy-mode-current-line-number-style", st->ft);
  const char *cls = options_get_string(wp->options, "copy-mode-current-line-style");
  // The option's text is compared, not the resolved style: any other spelling, even one that
  // resolves to the same look, counts as a styled line.
  st->current_line_default = strcmp(cls, "default") == 0;
}

static void window_copy_swap_colours(struct grid_cell *gc) {
  int fg = gc->fg;
  gc->fg = gc->bg;
  gc->bg = fg;
}

// Replaces the cell's attributes and colours but keeps its character. The swap exchanges
// foreground and background so that the mark's own cell stands out from the rest of its line.
static void window_copy_apply_style(struct grid_cell *gc, const struct grid_cell *style,
                                    int swap) {
  gc->attr = style->attr;
  gc->fg = style->fg;
  gc->bg = style->bg;
  gc->us = style->us;
  gc->flags |= GRID_FLAG_NOPALETTE;
  if (swap)
    window_copy_swap_colours(gc);
}

// The number of the match under the cursor (the cell before it after an emacs forward search).
static unsigned int window_copy_cursor_match(struct window_copy_data *data) {
  unsigned int at;
  unsigned int cx = data->cursor_x;
  // Such a search leaves the cursor just after the match: for a match in columns 4 to 6 the cursor
  // is at 7, so column 6 is looked up.
  if (data->mode_keys == 0 && data->search_direction == 1 && cx > 0)
    cx--;
  // 0 stands for no match. Cells whose mark is 0 are not styled as matches, so this result can't
  // make one look current.
  if (window_copy_search_mark_at(data, cx, data->cursor_y, &at) != 0)
    return 0;
  return data->search_marks[at];
}

static void window_copy_write_line(struct window_mode_entry *wme, struct screen_write_ctx *ctx,
                                   struct window_copy_styles *st, unsigned int py) {
  auto *data = static_cast<struct window_copy_data *>(wme->data);
  struct window_pane *wp = wme->wp;
  struct screen *s = &data->screen;
  struct grid *gd = data->backing->grid;
  unsigned int sx = screen_size_x(s);
  unsigned int g = window_copy_gutter_width(wme), tw = window_copy_text_width(wme);
  unsigned int hsize = screen_hsize(data->backing);
  unsigned int line = hsize - data->scroll_offset + py;
  unsigned int cursor_line = window_copy_cursor_line(data);

  screen_write_cursormove(ctx, 0, (int)py, 0);
  if (g != 0) {
    unsigned int n;
    switch (window_copy_numbering(wme)) {
    case NUMBERING_ABSOLUTE:
      n = line + 1;
      break;
    case NUMBERING_RELATIVE:
      n = py > data->cursor_y ? py - data->cursor_y : data->cursor_y - py;
      break;
    case NUMBERING_HYBRID:
      n = py == data->cursor_y ? line + 1
                               : (py > data->cursor_y ? py - data->cursor_y : data->cursor_y - py);
      break;
    default:
      // This is the distance from the first line below the history, which sits on row
      // scroll_offset. With an offset of 3 the rows from the top read 3, 2, 1, 0, 1.
      n = py > data->scroll_offset ? py - data->scroll_offset : data->scroll_offset - py;
      break;
    }
    char number[32];
    snprintf(number, sizeof number, "%*u ", (int)(g - 1), n);
    const struct grid_cell *ngc = py == data->cursor_y ? &st->current_number : &st->number;
    screen_write_nputs(ctx, (ssize_t)std::min(g, sx), ngc, "%s", number);
  }

  unsigned int match = data->search_marks != nullptr ? window_copy_cursor_match(data) : 0;
  // Past the cells its line holds a row is empty; unless a style paints empty cells there, it is
  // cleared to its end instead of written cell by cell, so a row costs what it shows and not the
  // pane's width.
  unsigned int end = tw;
  int painted = s->sel != nullptr || data->search_marks != nullptr ||
                (line == cursor_line && !st->current_line_default) ||
                (data->show_mark && line == data->mark_y);
  if (!painted)
    end = grid_line_drawn_width(gd, line, tw);
  struct grid_cell gc;
  for (unsigned int x = 0; x < end && g + x < sx; x++) {
    if (line >= gd->hsize + gd->sy)
      break;
    data->cells_drawn++;
    grid_get_cell(gd, x, line, &gc);
    // Padding belongs to a wide character or tab on its left. If that was just written, the
    // writer's cursor is already past this column and nothing is needed; otherwise the column
    // would keep old content, so a blank is written.
    if (gc.flags & GRID_FLAG_PADDING) {
      if (s->cx <= g + x) {
        screen_write_cursormove(ctx, (int)(g + x), (int)py, 0);
        screen_write_putc(ctx, &grid_default_cell, ' ');
      }
      continue;
    }
    // A wide character that would cross the right edge of the text becomes a blank: with 75 text
    // columns, a character of width 2 in column 74 doesn't fit.
    if (gc.data.width > 1 && x + gc.data.width > tw) {
      screen_write_cursormove(ctx, (int)(g + x), (int)py, 0);
      screen_write_putc(ctx, &grid_default_cell, ' ');
      continue;
    }
    // Styles are laid on in the order current line, mark, match. The current line style only adds
    // attributes and leaves the cell's colour where its own is 8, while the two later ones replace
    // what is there.
    if (line == cursor_line && !st->current_line_default) {
      if (st->current_line.fg != 8)
        gc.fg = st->current_line.fg;
      if (st->current_line.bg != 8)
        gc.bg = st->current_line.bg;
      gc.attr |= st->current_line.attr;
    }
    int on_mark = data->show_mark && line == data->mark_y;
    if (on_mark)
      window_copy_apply_style(&gc, &st->mark, x == data->mark_x);
    unsigned int at;
    // Search marks are looked up by screen row py, not by grid line, so they go stale when the
    // view moves. Passing the swap on keeps the mark's cell visible inside a match.
    if (data->search_marks != nullptr && window_copy_search_mark_at(data, x, py, &at) == 0 &&
        data->search_marks[at] != 0) {
      const struct grid_cell *mgc =
          data->search_marks[at] == match ? &st->current_match : &st->match;
      window_copy_apply_style(&gc, mgc, on_mark && x == data->mark_x);
    }
    screen_write_cursormove(ctx, (int)(g + x), (int)py, 0);
    if (gc.flags & GRID_FLAG_TAB) {
      // The width is saved first because utf8_set turns the cell into a single space. That space
      // is then repeated over the tab's columns, stopping at the screen edge.
      unsigned int width = gc.data.width;
      gc.flags &= ~GRID_FLAG_TAB;
      utf8_set(&gc.data, ' ');
      for (unsigned int i = 0; i < width && g + x + i < sx; i++)
        screen_write_cell(ctx, &gc);
      continue;
    }
    screen_write_cell(ctx, &gc);
  }
  if (s->cx < sx && s->cy == py)
    screen_write_clearendofline(ctx, 8);

  // The indicator is drawn over the text of row 0, so it must come after the cells, and row 0 must
  // be drawn again whenever the scroll offset changes.
  if (py == 0 && s->rupper < s->rlower && !data->hide_position) {
    const char *fmt = options_get_string(wp->options, "copy-mode-position-format");
    char *expanded = format_expand(st->ft, fmt);
    if (*expanded != '\0') {
      screen_write_cursormove(ctx, (int)g, 0, 0);
      format_draw(ctx, &st->position, tw, expanded, nullptr, 0);
    }
    free(expanded);
  }
  if (py == data->cursor_y && data->cursor_x >= tw && sx != 0) {
    screen_write_cursormove(ctx, (int)(sx - 1), (int)py, 0);
    screen_write_putc(ctx, &grid_default_cell, '$');
  }
}

// Writing through the pane sends changes straight to the terminal, which fits only while the pane
// shows this screen with nothing laid beside or over it. Otherwise just the mode's screen is
// updated, ctx->wp stays null and window_copy_finish_rows asks for a full redraw.
static void window_copy_start_writer(struct window_mode_entry *wme,
                                     struct screen_write_ctx *ctx) {
  auto *data = static_cast<struct window_copy_data *>(wme->data);
  struct window_pane *wp = wme->wp;
  if (wp->screen == &data->screen && !window_copy_gutter_shown(wme) &&
      !window_pane_scrollbar_overlay_visible(wp))
    screen_write_start_pane(ctx, wp, nullptr);
  else
    screen_write_start(ctx, &data->screen);
}

static void window_copy_place_cursor(struct window_mode_entry *wme,
                                     struct screen_write_ctx *ctx) {
  auto *data = static_cast<struct window_copy_data *>(wme->data);
  screen_write_cursormove(ctx, (int)window_copy_screen_column(wme, data->cursor_x),
                          (int)data->cursor_y, 0);
}

// Ends drawing rows: the cursor goes back to its place and the pane learns what changed; with the
// gutter, or with no writer on the pane, the whole pane is drawn again from the mode's screen.
static void window_copy_finish_rows(struct window_mode_entry *wme, struct screen_write_ctx *ctx,
                                    struct window_copy_styles *st, int gutter) {
  window_copy_place_cursor(wme, ctx);
  screen_write_stop(ctx);
  format_free(st->ft);
  if (gutter || ctx->wp == nullptr)
    wme->wp->flags |= PANE_REDRAW | PANE_REDRAWSCROLLBAR;
  else
    window_pane_scrollbar_redraw(wme->wp);
}

// Whether copy-mode-current-line-style draws the cursor's row apart, so that moving the cursor
// to another row changes both rows.
static int window_copy_current_line_styled(struct window_mode_entry *wme) {
  const char *cls = options_get_string(wme->wp->options, "copy-mode-current-line-style");
  return strcmp(cls, "default") != 0;
}

void window_copy_redraw_lines(struct window_mode_entry *wme, unsigned int py, unsigned int ny) {
  auto *data = static_cast<struct window_copy_data *>(wme->data);
  unsigned int sy = screen_size_y(&data->screen);
  int gutter = window_copy_gutter_shown(wme);
  // Showing or hiding the gutter shifts the text of every row, so the requested range is widened
  // to the whole screen. gutter_shown remembers the state last drawn.
  if (gutter != data->gutter_shown) {
    data->gutter_shown = gutter;
    py = 0;
    ny = sy;
  }
  struct window_copy_styles st;
  window_copy_styles_start(wme, &st);
  struct screen_write_ctx ctx;
  window_copy_start_writer(wme, &ctx);
  for (unsigned int i = py; i < py + ny && i < sy; i++)
    window_copy_write_line(wme, &ctx, &st, i);
  window_copy_finish_rows(wme, &ctx, &st, gutter);
}

void window_copy_redraw_screen(struct window_mode_entry *wme) {
  auto *data = static_cast<struct window_copy_data *>(wme->data);
  window_copy_redraw_lines(wme, 0, screen_size_y(&data->screen));
}

static void window_copy_move_terminal_cursor(struct window_mode_entry *wme) {
  struct screen_write_ctx ctx;
  window_copy_start_writer(wme, &ctx);
  window_copy_place_cursor(wme, &ctx);
  screen_write_stop(&ctx);
}

void window_copy_update_cursor(struct window_mode_entry *wme, unsigned int cx, unsigned int cy) {
  auto *data = static_cast<struct window_copy_data *>(wme->data);
  unsigned int old_cx = data->cursor_x, old_cy = data->cursor_y;
  unsigned int sx = screen_size_x(&data->screen), tw = window_copy_text_width(wme);
  // A rectangle selection may put the cursor beyond the end of a line; otherwise it is pulled back
  // to the line's end.
  if (!data->rectangle) {
    unsigned int hsize = screen_hsize(data->backing);
    unsigned int end = window_copy_line_end(wme, hsize + cy - data->scroll_offset);
    if (cx > end)
      cx = end;
  }
  // The new position is stored before any drawing, because the row writer reads the cursor from
  // data for the '$', the current line and relative numbers.
  data->cursor_x = cx;
  data->cursor_y = cy;

  if (window_copy_gutter_shown(wme)) {
    // With a gutter, only a sideways move inside the text and without a selection leaves the rows
    // as they are. A change of row alters which number is highlighted and, in some modes, the
    // numbers themselves.
    if (data->screen.sel == nullptr && data->line_select == LINE_SEL_NONE && cy == old_cy &&
        old_cx < tw && cx < tw)
      window_copy_move_terminal_cursor(wme);
    else
      window_copy_redraw_screen(wme);
    return;
  }
  if (cy != old_cy && window_copy_current_line_styled(wme)) {
    window_copy_redraw_lines(wme, old_cy, 1);
    window_copy_redraw_lines(wme, cy, 1);
    return;
  }
  // The old row may still show the '$' of a cursor past the edge, and only drawing it again
  // removes that. The new row is drawn below if it now needs one.
  if (old_cx >= sx || old_cx >= tw)
    window_copy_redraw_lines(wme, old_cy, 1);
  if (cx >= sx || cx >= tw)
    window_copy_redraw_lines(wme, cy, 1);
  else
    window_copy_move_terminal_cursor(wme);
}

// After the view moved by n lines: the rows still on screen are moved instead of drawn again, and
// only the rows that the move uncovered or that show something tied to a row (the position
// indicator, the selection's edge) are drawn. Every row is drawn when the move would not save
// anything or a row's content depends on its distance from the cursor or the view.
static void window_copy_scroll_rows(struct window_mode_entry *wme, int into_history,
                                    unsigned int n) {
  auto *data = static_cast<struct window_copy_data *>(wme->data);
  unsigned int rows = screen_size_y(&data->screen);
  int gutter = window_copy_gutter_shown(wme);
  // The cursor keeps its screen row while the text moves under it, so a styled line would be
  // carried away by the move. Excluding n >= rows also keeps the subtractions from rows below from
  // wrapping.
  if (window_copy_current_line_styled(wme) || gutter != data->gutter_shown || n >= rows ||
      (gutter && window_copy_numbering(wme) != NUMBERING_ABSOLUTE)) {
    window_copy_redraw_screen(wme);
    return;
  }

  int selected = window_copy_has_selection(data);
  std::vector<unsigned int> lines;
  if (into_history) {
    for (unsigned int i = 0; i < n; i++)
      lines.push_back(i);
    // Row n holds what row 0 held: the old position indicator (a scroll by more than one line
    // comes only with a selection), or the selection's old edge.
    if (selected || n == 1)
      lines.push_back(n);
  } else {
    // Row 0 gets the position indicator back.
    lines.push_back(0);
    if (rows > 1)
      lines.push_back(1);
    if (rows > 3)
      lines.push_back(rows - 2);
    // The selection's old edge, which moved up with its row.
    if (selected)
      lines.push_back(rows - n - 1);
    // With 24 rows, n of 3 and a selection, the list becomes 0, 1, 22, 20, 21, 22, 23. Sorting and
    // removing duplicates leaves 0, 1 and 20 to 23, each drawn once.
    for (unsigned int i = rows - n; i < rows; i++)
      lines.push_back(i);
  }
  std::sort(lines.begin(), lines.end());
  lines.erase(std::unique(lines.begin(), lines.end()), lines.end());

  struct window_copy_styles st;
  window_copy_styles_start(wme, &st);
  struct screen_write_ctx ctx;
  if (gutter)
    screen_write_start(&ctx, &data->screen);
  else
    window_copy_start_writer(wme, &ctx);
  screen_write_cursormove(&ctx, 0, 0, 0);
  // The rows are shifted before any is written, since the list holds row positions as they are
  // after the move.
  if (into_history)
    screen_write_insertline(&ctx, n, 8);
  else
    screen_write_deleteline(&ctx, n, 8);
  for (unsigned int py : lines)
    window_copy_write_line(wme, &ctx, &st, py);
  window_copy_finish_rows(wme, &ctx, &st, gutter);
}

// The caller has already changed scroll_offset. Search marks and the selection are brought up to
// date first, as the rows are drawn from both.
static void window_copy_after_scroll(struct window_mode_entry *wme, int into_history,
                                     unsigned int n) {
  auto *data = static_cast<struct window_copy_data *>(wme->data);
  window_pane_scrollbar_show(wme->wp, 1);
  if (data->search_marks != nullptr && !data->search_timed_out)
    window_copy_search_remark(wme);
  window_copy_update_selection(wme, 0, 0);
  window_copy_scroll_rows(wme, into_history, n);
}

// The view moves toward the bottom: the rows move up and newer lines come in below.
void window_copy_scroll_up(struct window_mode_entry *wme, unsigned int ny) {
  auto *data = static_cast<struct window_copy_data *>(wme->data);
  // A request beyond the bottom is cut short: with an offset of 3, asking for 5 moves 3. At the
  // bottom nothing is drawn.
  if (ny > data->scroll_offset)
    ny = data->scroll_offset;
  if (ny == 0)
    return;
  data->scroll_offset -= ny;
  window_copy_after_scroll(wme, 0, ny);
}

// The view moves into the history: the rows move down and older lines come in above.
void window_copy_scroll_down(struct window_mode_entry *wme, unsigned int ny) {
  auto *data = static_cast<struct window_copy_data *>(wme->data);
  unsigned int hsize = screen_hsize(data->backing);
  if (ny > hsize)
    return;
  // Keeps scroll_offset at or below hsize, which the row to line mapping needs to avoid wrapping.
  // With 100 history lines and an offset of 95, asking for 10 moves 5.
  if (ny > hsize - data->scroll_offset)
    ny = hsize - data->scroll_offset;
  if (ny == 0)
    return;
  data->scroll_offset += ny;
  window_copy_after_scroll(wme, 1, ny);
}
