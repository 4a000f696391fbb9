/*
 * Keeps the state of one screen around its grid: cursor, scroll region, modes, tab stops, titles,
 * selection, hyperlinks and the alternate screen. A screen goes through screen_init once and
 * screen_reinit whenever it is reset; screen_free releases what it owns. Size changes run through
 * screen_resize_cursor, which changes the height first, then rewraps for the width, carrying the
 * cursor as an absolute line (history plus row) until the end. Going to the alternate screen sets
 * the visible rows aside in a second grid, and coming back uses the same resize path to fit them
 * to the current size.
 */
#include "helper/screen/screen.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "helper/base/colour.h"
#include "helper/base/compat.h"
#include "helper/screen/hyperlinks.h"
#include "helper/base/log.h"
#include "helper/base/osdep.h"
#include "helper/screen/screen_write_queue.h"
#include "helper/screen/screen_services.h"
#include "helper/screen/style_record.h"
#include "helper/base/xmalloc.h"

// Leaves the list empty and the count at zero, so it can run again on the same screen.
static void screen_free_titles(struct screen *s) {
  while (s->titles != nullptr) {
    struct screen_title_entry *next = s->titles->next;
    free(s->titles->text);
    free(s->titles);
    s->titles = next;
  }
  s->title_count = 0;
}

// Zeroes the whole record first, so it must not be given a screen that still owns memory: the
// pointers would be lost. The zeroing is also what lets screen_reinit free the tabs and selection
// and test saved_grid on a new screen.
void screen_init(struct screen *s, unsigned int sx, unsigned int sy, unsigned int hlimit) {
  memset(s, 0, sizeof *s);
  if (sx > GRID_MAXIMUM_WIDTH)
    sx = GRID_MAXIMUM_WIDTH;
  s->grid = grid_create(sx, sy, hlimit);
  s->title = xstrdup("");
  s->cursor_style = SCREEN_CURSOR_DEFAULT;
  s->default_cursor_style = SCREEN_CURSOR_DEFAULT;
  s->cursor_colour = -1;
  s->default_cursor_colour = -1;
  s->mode = MODE_CURSOR;
  s->default_mode = 0;
  screen_reinit(s, 1);
}

// Resets the screen but keeps its size, title, path and history. The check argument asks for
// grid_check_is_clear before the visible lines are cleared.
void screen_reinit(struct screen *s, int check) {
  s->cx = 0;
  s->cy = 0;
  s->rupper = 0;
  s->rlower = screen_size_y(s) - 1;

  // Of the old modes only MODE_CRLF survives a reset; cursor and wrap are always turned on.
  s->mode = MODE_CURSOR | MODE_WRAP | (s->mode & MODE_CRLF);
  if (global_options != nullptr &&
      screen_services.option_number(global_options, "extended-keys") == 2)
    s->mode = (s->mode & ~MODE_KEYS_EXTENDED_2) | MODE_KEYS_EXTENDED;

  if (s->saved_grid != nullptr)
    screen_alternate_off(s, nullptr, 0);
  // Leaving the alternate screen without the cursor does not touch the saved position, so it is
  // forgotten here; otherwise a later screen_alternate_off could restore it.
  s->saved_cx = -1;
  s->saved_cy = -1;

  screen_reset_tabs(s);
  if (check)
    grid_check_is_clear(s->grid);
  // Starts at hsize, the first visible line, so the history is left alone.
  grid_clear_lines(s->grid, s->grid->hsize, s->grid->sy, 8);

  screen_clear_selection(s);
  screen_free_titles(s);
  s->progress_state = 0;
  s->progress_value = 0;
  screen_reset_hyperlinks(s);
}

void screen_reset_hyperlinks(struct screen *s) {
  if (s->hyperlinks == nullptr)
    s->hyperlinks = hyperlinks_init();
  else
    hyperlinks_reset(s->hyperlinks);
}

// Frees what the screen holds but not the record itself, which belongs to the caller. A screen
// freed while on the alternate screen still has its saved grid, so both grids are destroyed.
void screen_free(struct screen *s) {
  free(s->sel);
  s->sel = nullptr;
  free(s->tabs);
  s->tabs = nullptr;
  free(s->path);
  s->path = nullptr;
  free(s->title);
  s->title = nullptr;
  if (s->write_list != nullptr)
    screen_write_free_list(s);
  if (s->saved_grid != nullptr)
    grid_destroy(s->saved_grid);
  s->saved_grid = nullptr;
  grid_destroy(s->grid);
  s->grid = nullptr;
  screen_free_titles(s);
  if (s->hyperlinks != nullptr)
    hyperlinks_free(s->hyperlinks);
  s->hyperlinks = nullptr;
}

// Replaces the tab bitmap with one for the current width, one bit per column: 80 columns take 10
// bytes and get stops at 8, 16 and so on up to 72. Custom stops are lost. The grid's width must
// already be the new one when this is called.
void screen_reset_tabs(struct screen *s) {
  free(s->tabs);
  unsigned int sx = screen_size_x(s);
  s->tabs = static_cast<uint8_t *>(calloc((sx + 7) / 8, 1));
  if (s->tabs == nullptr)
    fatal("bit_alloc failed");
  for (unsigned int i = 8; i < sx; i += 8)
    screen_set_tab(s, i);
}

// Odd styles blink and even ones are steady: 3 is a blinking underline, 4 a steady one. Style 0
// leaves the blinking bit as it was, and a style above 6 changes nothing.
void screen_set_cursor_style(unsigned int style, enum screen_cursor_style *cstyle, int *mode) {
  switch (style) {
  case 0:
    *cstyle = SCREEN_CURSOR_DEFAULT;
    break;
  case 1:
  case 3:
  case 5:
    *cstyle = style == 1 ? SCREEN_CURSOR_BLOCK
              : style == 3 ? SCREEN_CURSOR_UNDERLINE
                           : SCREEN_CURSOR_BAR;
    *mode |= MODE_CURSOR_BLINKING;
    break;
  case 2:
  case 4:
  case 6:
    *cstyle = style == 2 ? SCREEN_CURSOR_BLOCK
              : style == 4 ? SCREEN_CURSOR_UNDERLINE
                           : SCREEN_CURSOR_BAR;
    *mode &= ~MODE_CURSOR_BLINKING;
    break;
  }
}

// Takes the default cursor from the options. An empty colour, one that does not parse, or a parsed
// foreground of 8 all give -1, no colour of its own.
void screen_set_default_cursor(struct screen *s, struct options *oo) {
  struct style sy;
  screen_services.style_from_cell(&sy, screen_services.default_style_cell());
  const char *colour = screen_services.option_string(oo, "cursor-colour");
  if (*colour != '\0' &&
      screen_services.parse_style(&sy, screen_services.default_style_cell(), colour) == 0)
    s->default_cursor_colour = sy.gc.fg == 8 ? -1 : sy.gc.fg;
  else
    s->default_cursor_colour = -1;

  s->default_mode = 0;
  long long c = screen_services.option_number(oo, "cursor-style");
  // The range is tested before the cast, so a negative or huge number cannot turn into a valid
  // style. When it is out of range the earlier default style stays, with default_mode already
  // cleared.
  if (c >= 0 && c <= 6)
    screen_set_cursor_style((unsigned int)c, &s->default_cursor_style, &s->default_mode);
}

void screen_set_cursor_colour(struct screen *s, int colour) {
  s->cursor_colour = colour;
}

// Returns 0 and keeps the old title when clean_name gives nothing. The old title is freed only
// after the new one is made, so the argument may point into it.
int screen_set_title(struct screen *s, const char *title, int neutralise) {
  char *clean = clean_name(title, neutralise);
  if (clean == nullptr)
    return 0;
  free(s->title);
  s->title = clean;
  return 1;
}

int screen_set_path(struct screen *s, const char *path, int neutralise) {
  char *clean = clean_name(path, neutralise);
  if (clean == nullptr)
    return 0;
  free(s->path);
  s->path = clean;
  return 1;
}

// Saves a copy, so the current title stays in place. The list has the newest entry first, and
// title_count must match its length: the loop below relies on a full count meaning a list that is
// not empty.
void screen_push_title(struct screen *s) {
  log_debug("%s: %u", "screen_push_title", s->title_count);
  while (s->title_count >= SCREEN_TITLE_STACK_MAX) {
    // Drop the oldest, the last of the list.
    struct screen_title_entry **last = &s->titles;
    while ((*last)->next != nullptr)
      last = &(*last)->next;
    free((*last)->text);
    free(*last);
    *last = nullptr;
    s->title_count--;
  }
  auto *entry = static_cast<struct screen_title_entry *>(xcalloc(1, sizeof(struct screen_title_entry)));
  entry->text = xstrdup(s->title);
  entry->next = s->titles;
  s->titles = entry;
  s->title_count++;
}

void screen_pop_title(struct screen *s) {
  if (s->titles == nullptr)
    return;
  log_debug("%s: %u", "screen_pop_title", s->title_count);
  struct screen_title_entry *entry = s->titles;
  s->titles = entry->next;
  free(s->title);
  // The text moves from the entry to the screen without a copy, so only the entry is freed. With
  // an empty stack the function has already returned and the title is unchanged.
  s->title = entry->text;
  free(entry);
  s->title_count--;
}

void screen_set_progress_bar(struct screen *s, int state, int value) {
  s->progress_state = state;
  // In state 3, or with a negative value, the last progress value is kept.
  if (state != 3 && value >= 0)
    s->progress_value = value;
}

// The usual resize: rows below the cursor may be dropped when shrinking, and the cursor is
// followed through a reflow.
void screen_resize(struct screen *s, unsigned int sx, unsigned int sy, int reflow) {
  screen_resize_cursor(s, sx, sy, reflow, 1, 1);
}

// Changes the height only. cy is the cursor's absolute line and is altered only when lines above
// it are deleted; when lines move into or out of the history, hsize changes instead and the caller
// works out the new row from it.
static void screen_resize_y(struct screen *s, unsigned int sy, int eat_empty, unsigned int *cy) {
  struct grid *gd = s->grid;
  unsigned int oldy = screen_size_y(s), old_total = gd->hsize + oldy;

  if (sy < oldy) {
    unsigned int needed = oldy - sy, available = 0;
    if (eat_empty) {
      // Rows below the cursor go first, whatever they hold. From 24 rows to 20 with the cursor on
      // row 22, one row is below it, so available is 1 and 3 are still needed.
      available = oldy - 1 - s->cy;
      if (available > needed)
        available = needed;
      if (available > 0)
        grid_view_delete_lines(gd, oldy - available, available, 8);
      needed -= available;
    }
    if (gd->flags & GRID_HISTORY) {
      // No line is moved: raising hsize by 3 turns the top three visible rows into history, and
      // the cursor's row becomes 19, the new last one.
      gd->hscrolled += needed;
      gd->hsize += needed;
    } else if (needed > 0) {
      // Without history the top rows are deleted for good, but never more than lie above the
      // cursor, so its own line survives.
      unsigned int top = s->cy < needed ? s->cy : needed;
      if (top > 0) {
        grid_view_delete_lines(gd, 0, top, 8);
        *cy -= top;
      }
    }
    unsigned int new_total = gd->hsize + sy;
    // The surplus lines must be freed before the array is shortened, or their cells would be lost.
    for (unsigned int i = new_total; i < old_total; i++)
      grid_free_line(gd, i);
    grid_adjust_lines(gd, new_total);
  } else if (sy > oldy) {
    unsigned int needed = sy - oldy, available = 0;
    if (gd->flags & GRID_HISTORY) {
      // Growing takes rows back from the history first, at most the hscrolled ones. From 20 rows
      // to 24 with hscrolled at 3, three lines return and one new line is added at the bottom.
      available = gd->hscrolled < needed ? gd->hscrolled : needed;
      gd->hscrolled -= available;
      gd->hsize -= available;
    }
    unsigned int new_total = gd->hsize + sy;
    grid_adjust_lines(gd, new_total);
    // The added records must be zeroed after the array has grown, so that they read as empty
    // lines. When the history supplied every row, the length is 0.
    memset(&gd->linedata[old_total], 0, (new_total - old_total) * sizeof *gd->linedata);
  }

  gd->sy = sy;
  // Any scroll region set before is replaced by the whole new height.
  s->rupper = 0;
  s->rlower = sy - 1;
}

// Whether line py holds nothing at all: only blanks in the default colours, not wrapped.
static bool screen_line_is_blank(struct grid *gd, unsigned int py) {
  const struct grid_line *gl = grid_get_line(gd, py);
  if (gl->flags & GRID_LINE_WRAPPED)
    return false;
  struct grid_cell gc;
  // Only the cells in use are read, so a line with none counts as blank.
  for (unsigned int x = 0; x < gl->cellused; x++) {
    grid_get_cell(gd, x, py, &gc);
    if (gc.data.size != 1 || gc.data.data[0] != ' ' || !grid_cells_look_equal(&gc, &grid_default_cell))
      return false;
  }
  return true;
}

// Rewrapping into more lines pushes the top ones into the history; blank lines below the cursor
// make room first, so that lines go into the history only when the content no longer fits.
static void screen_reflow_trim(struct screen *s, unsigned int old_hsize, unsigned int cy) {
  struct grid *gd = s->grid;
  if (gd->hsize <= old_hsize)
    return;
  unsigned int grown = gd->hsize - old_hsize, total = gd->hsize + gd->sy, n = 0;
  while (n < grown && total - 1 - n > cy && screen_line_is_blank(gd, total - 1 - n))
    n++;
  if (n == 0)
    return;
  grid_free_lines(gd, total - n, n);
  grid_adjust_lines(gd, total - n);
  gd->hsize -= n;
  // hscrolled must not exceed hsize: screen_resize_y subtracts up to hscrolled from the unsigned
  // hsize, which would wrap.
  if (gd->hscrolled > gd->hsize)
    gd->hscrolled = gd->hsize;
}

static void screen_reflow(struct screen *s, unsigned int new_x, unsigned int *cx, unsigned int *cy,
                          int cursor) {
  unsigned int old_hsize = s->grid->hsize;
  unsigned int wx = 0, wy = 0;
  if (cursor) {
    // The position has to be taken before the reflow, while the old wrapping still exists;
    // afterwards it is turned back into a column and line under the new wrapping.
    grid_wrap_position(s->grid, *cx, *cy, &wx, &wy);
    log_debug("%s: cursor %u,%u is %u,%u", "screen_reflow", *cx, *cy, wx, wy);
  }
  grid_reflow(s->grid, new_x);
  if (cursor) {
    grid_unwrap_position(s->grid, cx, cy, wx, wy);
    screen_reflow_trim(s, old_hsize, *cy);
    log_debug("%s: new cursor is %u,%u", "screen_reflow", *cx, *cy);
  } else {
    *cx = 0;
    *cy = s->grid->hsize;
  }
}

// Each size is raised to at least 1 and the width is capped. With cursor 0 a reflow puts the
// cursor at the top left instead of following it; eat_empty 0 keeps the rows below the cursor from
// being dropped first.
void screen_resize_cursor(struct screen *s, unsigned int sx, unsigned int sy, int reflow,
                          int eat_empty, int cursor) {
  unsigned int cx = s->cx, cy = s->grid->hsize + s->cy;
  bool had_list = s->write_list != nullptr;
  // The write list is dropped before the size changes and made again at the end, only if there was
  // one.
  if (had_list)
    screen_write_free_list(s);

  log_debug("%s: new size %ux%u, now %ux%u (cursor %u,%u = %u,%u)", "screen_resize_cursor", sx,
            sy, screen_size_x(s), screen_size_y(s), s->cx, s->cy, cx, cy);

  if (sx < 1)
    sx = 1;
  if (sx > GRID_MAXIMUM_WIDTH)
    sx = GRID_MAXIMUM_WIDTH;
  if (sy < 1)
    sy = 1;

  if (sx != screen_size_x(s)) {
    s->grid->sx = sx;
    screen_reset_tabs(s);
  } else {
    // With the width unchanged there is nothing to rewrap.
    reflow = 0;
  }
  if (sy != screen_size_y(s))
    screen_resize_y(s, sy, eat_empty, &cy);

  if (reflow)
    screen_reflow(s, sx, &cx, &cy, cursor);

  if (cy >= s->grid->hsize) {
    s->cx = cx;
    s->cy = cy - s->grid->hsize;
  } else {
    s->cx = 0;
    s->cy = 0;
  }
  // A narrower screen without reflow, or a character wider than the new width, can leave the
  // remembered column beyond the last one: it goes back inside the line (the column equal to the
  // width stays: it is the pending wrap).
  if (s->cx > screen_size_x(s))
    s->cx = screen_size_x(s) - 1;
  log_debug("%s: cursor finished at %u,%u = %u,%u", "screen_resize_cursor", s->cx, s->cy, cx,
            cy);

  if (had_list)
    screen_write_make_list(s);
}

// Reuses an existing selection record and shows it again if it was hidden. The points are stored
// in the order given, so the end may lie before the start.
void screen_set_selection(struct screen *s, unsigned int sx, unsigned int sy, unsigned int ex,
                          unsigned int ey, unsigned int rectangle, unsigned int left_limit,
                          int modekeys, struct grid_cell *gc) {
  if (s->sel == nullptr)
    s->sel = static_cast<struct screen_sel *>(xcalloc(1, sizeof *s->sel));
  struct screen_sel *sel = s->sel;
  memcpy(&sel->cell, gc, sizeof sel->cell);
  sel->hidden = 0;
  sel->rectangle = (int)rectangle;
  sel->modekeys = modekeys;
  sel->sx = sx;
  sel->sy = sy;
  sel->ex = ex;
  sel->ey = ey;
  sel->left_limit = left_limit;
}

void screen_clear_selection(struct screen *s) {
  free(s->sel);
  s->sel = nullptr;
}

void screen_hide_selection(struct screen *s) {
  if (s->sel != nullptr)
    s->sel->hidden = 1;
}

// px and py must be in the same coordinates as the stored points. Columns left of left_limit are
// never selected.
int screen_check_selection(struct screen *s, unsigned int px, unsigned int py) {
  struct screen_sel *sel = s->sel;
  if (sel == nullptr || sel->hidden || px < sel->left_limit)
    return 0;

  // A rectangle includes both corners whatever modekeys says, and its corners may come in any
  // order.
  if (sel->rectangle) {
    unsigned int y0 = sel->sy < sel->ey ? sel->sy : sel->ey;
    unsigned int y1 = sel->sy < sel->ey ? sel->ey : sel->sy;
    unsigned int x0 = sel->sx < sel->ex ? sel->sx : sel->ex;
    unsigned int x1 = sel->sx < sel->ex ? sel->ex : sel->sx;
    return py >= y0 && py <= y1 && px >= x0 && px <= x1;
  }

  bool vi = sel->modekeys != 0;
  // The end column is inclusive in vi mode and exclusive in emacs mode; the start column
  // likewise when the selection runs backwards.
  long long ex = vi ? (long long)sel->ex : (sel->ex == 0 ? 0 : (long long)sel->ex - 1);
  // Signed arithmetic lets a start column of 0 become -1, which matches no column. On one row from
  // 3 to 7, vi selects 3 to 7 and emacs 3 to 6; run backwards from 7 to 3, the result is the same
  // in each.
  long long xs = vi ? (long long)sel->sx : (long long)sel->sx - 1;

  if (sel->ey > sel->sy) {
    if (py == sel->sy)
      return px >= sel->sx;
    if (py == sel->ey)
      return (long long)px <= ex;
    return py > sel->sy && py < sel->ey;
  }
  if (sel->ey < sel->sy) {
    if (py == sel->ey)
      return px >= sel->ex;
    if (py == sel->sy)
      return sel->sx != 0 && (long long)px <= xs;
    return py > sel->ey && py < sel->sy;
  }
  if (py != sel->sy)
    return 0;
  if (sel->ex < sel->sx)
    return px >= sel->ex && (long long)px <= xs;
  return px >= sel->sx && (long long)px <= ex;
}

// Builds the cell to draw from the selection's style and the source's text. It does not test the
// position, which is for screen_check_selection; on 0, dst is untouched.
int screen_select_cell(struct screen *s, struct grid_cell *dst, const struct grid_cell *src) {
  if (s->sel == nullptr || s->sel->hidden)
    return 0;
  memcpy(dst, &s->sel->cell, sizeof *dst);
  if (COLOUR_DEFAULT(dst->fg))
    dst->fg = src->fg;
  if (COLOUR_DEFAULT(dst->bg))
    dst->bg = src->bg;
  utf8_copy(&dst->data, &src->data);
  dst->flags = src->flags;
  // With GRID_ATTR_NOATTR the source's attributes are dropped except the charset bit, which its
  // character needs to be drawn correctly.
  if (dst->attr & GRID_ATTR_NOATTR)
    dst->attr |= (src->attr & GRID_ATTR_CHARSET);
  else
    dst->attr |= src->attr;
  return 1;
}

// Saves only the visible rows; the history stays in the main grid. A second call while already on
// the alternate screen returns 0, so the first saved content is not overwritten.
int screen_alternate_on(struct screen *s, struct grid_cell *gc, int cursor) {
  if (s->saved_grid != nullptr)
    return 0;
  unsigned int sx = screen_size_x(s), sy = screen_size_y(s);
  s->saved_grid = grid_create(sx, sy, 0);
  grid_duplicate_lines(s->saved_grid, 0, s->grid, screen_hsize(s), sy);
  if (cursor) {
    s->saved_cx = (int)s->cx;
    s->saved_cy = (int)s->cy;
  }
  if (gc != nullptr)
    memcpy(&s->saved_cell, gc, sizeof s->saved_cell);
  grid_view_clear(s->grid, 0, 0, sx, sy, 8);
  s->saved_flags = s->grid->flags;
  // With the flag off, a height change on the alternate screen deletes lines rather than adding
  // them to the history.
  s->grid->flags &= ~GRID_HISTORY;
  return 1;
}

// Returns 1 only if a saved grid was put back; the cursor can be restored even without one.
// Entered at 80x24 and now 100x30, the screen goes back to 80x24 without reflow, takes the 24
// saved rows, then is resized to 100x30 with reflow.
int screen_alternate_off(struct screen *s, struct grid_cell *gc, int cursor) {
  unsigned int sx = screen_size_x(s), sy = screen_size_y(s);
  if (s->saved_grid != nullptr)
    screen_resize(s, s->saved_grid->sx, s->saved_grid->sy, 0);

  if (cursor && s->saved_cx != -1 && s->saved_cy != -1) {
    s->cx = (unsigned int)s->saved_cx;
    s->cy = (unsigned int)s->saved_cy;
    if (gc != nullptr)
      memcpy(gc, &s->saved_cell, sizeof *gc);
    // The saved cursor belongs to this one visit to the alternate screen: a later exit from a
    // screen entered without saving it must not restore it into a screen of another size.
    s->saved_cx = -1;
    s->saved_cy = -1;
  }
  // The reflow below starts from the cursor: it must lie inside the screen being reflowed.
  if (s->cx > screen_size_x(s) - 1)
    s->cx = screen_size_x(s) - 1;
  if (s->cy > screen_size_y(s) - 1)
    s->cy = screen_size_y(s) - 1;

  int left = 0;
  if (s->saved_grid != nullptr) {
    grid_duplicate_lines(s->grid, screen_hsize(s), s->saved_grid, 0, s->saved_grid->sy);
    // History must be on again before the resize below, so that lines pushed off the top are kept.
    if (s->saved_flags & GRID_HISTORY)
      s->grid->flags |= GRID_HISTORY;
    screen_resize(s, sx, sy, 1);
    grid_destroy(s->saved_grid);
    s->saved_grid = nullptr;
    left = 1;
  }

  if (s->cx > screen_size_x(s) - 1)
    s->cx = screen_size_x(s) - 1;
  if (s->cy > screen_size_y(s) - 1)
    s->cy = screen_size_y(s) - 1;
  return left;
}

// Returns a static buffer that the next call overwrites. Bits without a name are skipped; cursor
// and wrap together give "CURSOR,WRAP".
const char *screen_mode_to_string(int mode) {
  static char tmp[1024];
  static const struct {
    int mode;
    const char *name;
  } names[] = {
      {MODE_CURSOR, "CURSOR"},
      {MODE_INSERT, "INSERT"},
      {MODE_KCURSOR, "KCURSOR"},
      {MODE_KKEYPAD, "KKEYPAD"},
      {MODE_WRAP, "WRAP"},
      {MODE_MOUSE_STANDARD, "MOUSE_STANDARD"},
      {MODE_MOUSE_BUTTON, "MOUSE_BUTTON"},
      {MODE_CURSOR_BLINKING, "CURSOR_BLINKING"},
      {MODE_CURSOR_VERY_VISIBLE, "CURSOR_VERY_VISIBLE"},
      {MODE_CURSOR_BLINKING_SET, "CURSOR_BLINKING_SET"},
      {MODE_MOUSE_UTF8, "MOUSE_UTF8"},
      {MODE_MOUSE_SGR, "MOUSE_SGR"},
      {MODE_BRACKETPASTE, "BRACKETPASTE"},
      {MODE_FOCUSON, "FOCUSON"},
      {MODE_MOUSE_ALL, "MOUSE_ALL"},
      {MODE_ORIGIN, "ORIGIN"},
      {MODE_CRLF, "CRLF"},
      {MODE_KEYS_EXTENDED, "KEYS_EXTENDED"},
      {MODE_KEYS_EXTENDED_2, "KEYS_EXTENDED_2"},
      {MODE_THEME_UPDATES, "THEME_UPDATES"},
      {MODE_SYNC, "SYNC"},
      {MODE_REVERSE_SCREEN, "REVERSE_SCREEN"},
  };
  if (mode == 0)
    return "NONE";
  if (mode == ALL_MODES)
    return "ALL";
  tmp[0] = '\0';
  for (const auto &n : names) {
    if (!(mode & n.mode))
      continue;
    if (tmp[0] != '\0')
      strlcat(tmp, ",", sizeof tmp);
    strlcat(tmp, n.name, sizeof tmp);
  }
  return tmp;
}

// Prints one line, counted from the top of the history, or all of them when line is negative. A
// line past the end gives an empty string. The buffer is kept between calls, so the caller must
// not free it.
const char *screen_print(struct screen *s, int line) {
  static const size_t size = 16384;
  static char *buf;
  if (buf == nullptr)
    buf = static_cast<char *>(xmalloc(size));
  struct grid *gd = s->grid;
  std::string out;
  unsigned int first = 0, last = gd->hsize + gd->sy;
  if (line >= 0) {
    first = (unsigned int)line;
    last = first + 1 <= gd->hsize + gd->sy ? first + 1 : first;
  }
  for (unsigned int y = first; y < last; y++) {
    char head[32];
    snprintf(head, sizeof head, "%.4d \"", (int)y);
    std::string piece = head;
    const struct grid_line *gl = &gd->linedata[y];
    for (unsigned int x = 0; x < gl->cellused; x++) {
      struct grid_cell gc;
      grid_get_cell(gd, x, y, &gc);
      // A padding cell carries no text of its own; the wide character before it has already been
      // added.
      if (gc.flags & GRID_FLAG_PADDING)
        continue;
      if (gc.flags & GRID_FLAG_TAB)
        piece += '\t';
      else
        piece.append((const char *)gc.data.data, gc.data.size);
    }
    piece += "\"\n";
    // Stops before the first line that does not fit, so output ends on a whole line and at most
    // size - 1 bytes leave room for the terminating null.
    if (out.size() + piece.size() >= size)
      break;
    out += piece;
  }
  memcpy(buf, out.c_str(), out.size() + 1);
  return buf;
}
