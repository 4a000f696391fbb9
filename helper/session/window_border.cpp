// What the redraw draws where no pane content is: the fill cells inside and outside the window,
// the characters and styles of pane borders, and the pane status lines (pane-border-format drawn
// over the pane's top or bottom border).
#include <cstdlib>
#include <cstring>

#include "helper/base/log.h"
#include "helper/base/utf8.h"
#include "helper/format/format.h"
#include "helper/format/format_draw.h"
#include "helper/format/options.h"
#include "helper/tty/client_record.h"
#include "helper/screen/screen.h"
#include "helper/screen/screen_write.h"
#include "helper/session/session.h"
#include "helper/session/window.h"
#include "helper/session/records_services.h"
#include "helper/format/style.h"
#include "helper/tty/tty_acs.h"

// pane-border-lines choices.
#define PANE_LINES_SINGLE 0
#define PANE_LINES_DOUBLE 1
#define PANE_LINES_HEAVY 2
#define PANE_LINES_SIMPLE 3
#define PANE_LINES_NUMBER 4
#define PANE_LINES_SPACES 5
#define PANE_LINES_NONE 6

// pane-border-status choices.
#define PANE_STATUS_OFF 0
#define PANE_STATUS_TOP 1
#define PANE_STATUS_BOTTOM 2
#define PANE_STATUS_TOP_FLOATING 3
#define PANE_STATUS_BOTTOM_FLOATING 4

// Border characters by cell type: the terminal's line-drawing set and plain ASCII.
static const char window_border_single[] = " xqlkmjwvtun~";
static const char window_border_simple[] = " |-+++++++++.";
// Both strings above hold one character for each type, 0 to 12, so a new type needs a character in
// each of them as well as a higher count here.
#define WINDOW_BORDER_TYPES 13

// Fill cells.

static void window_set_fill_cell(struct window *w, int inside, struct grid_cell *out) {
  // The fallback: '~' from the line-drawing set, the same character that window_border_single
  // gives for type 12.
  struct grid_cell start;
  memcpy(&start, &grid_default_cell, sizeof start);
  start.attr |= GRID_ATTR_CHARSET;
  utf8_set(&start.data, '~');

  struct format_tree *ft = format_create(nullptr, nullptr, FORMAT_WINDOW | w->id, FORMAT_NO_JOBS);
  if (w->active != nullptr)
    format_defaults(ft, nullptr, nullptr, nullptr, w->active);
  else
    format_defaults_window(ft, w);
  // One option string serves both cells, since the format can test is_inside or is_outside.
  // window_set_fill_cells expands it once for each.
  format_add(ft, "is_inside", "%d", inside);
  format_add(ft, "is_outside", "%d", !inside);
  char *expanded = format_expand(ft, options_get_string(w->options, "fill-character"));
  format_free(ft);

  struct screen s;
  screen_init(&s, 1, 1, 0);
  struct screen_write_ctx ctx;
  screen_write_start(&ctx, &s);
  format_draw(&ctx, &grid_default_cell, 1, expanded, nullptr, 0);
  screen_write_stop(&ctx);
  // A wide character does not fit the one cell and is not drawn at all: the blank left behind
  // is not what was asked for.
  unsigned int width = format_width(expanded);
  free(expanded);

  struct grid_cell gc;
  grid_get_cell(s.grid, 0, 0, &gc);
  // Text of more than one character falls back too: "ab" has width 2, so '~' is used rather than a
  // lone 'a'.
  if (width <= 1 && gc.data.width == 1 && !(gc.flags & GRID_FLAG_PADDING))
    memcpy(out, &gc, sizeof *out);
  else
    memcpy(out, &start, sizeof *out);
  screen_free(&s);
}

void window_set_fill_cells(struct window *w) {
  window_set_fill_cell(w, 1, &w->fill_inside);
  window_set_fill_cell(w, 0, &w->fill_outside);
}

// Lays the fill over a cell the caller has already set up. The character is replaced, attributes
// and flags are added, and a colour of 8 in the fill leaves the caller's colour alone: with fg 8
// and bg 4, gc keeps its fg and gets bg 4.
void window_get_fill_cell(struct window *w, int inside, struct grid_cell *gc) {
  const struct grid_cell *fill = inside ? &w->fill_inside : &w->fill_outside;
  gc->data = fill->data;
  gc->attr |= fill->attr;
  gc->flags |= fill->flags;
  if (fill->fg != 8)
    gc->fg = fill->fg;
  if (fill->bg != 8)
    gc->bg = fill->bg;
  if (fill->us != 8)
    gc->us = fill->us;
}

// Border characters.

void window_get_border_cell(struct window_pane *wp, int lines, int cell_type,
                            struct grid_cell *gc) {
  // Keeps the index within the 13 characters of the tables; an unknown type is drawn as type 0, a
  // blank in both strings. From here on just the character and the charset bit of gc change, so
  // the caller's colours stay.
  if (cell_type < 0 || cell_type >= WINDOW_BORDER_TYPES)
    cell_type = 0;
  unsigned int idx;
  switch (lines) {
  case PANE_LINES_DOUBLE:
    // Callers reuse one cell for many columns, so a charset bit set by an earlier column has to be
    // cleared, or this character would be read as a line-drawing one.
    gc->attr &= ~GRID_ATTR_CHARSET;
    utf8_copy(&gc->data, tty_acs_double_borders(cell_type));
    break;
  case PANE_LINES_HEAVY:
    gc->attr &= ~GRID_ATTR_CHARSET;
    utf8_copy(&gc->data, tty_acs_heavy_borders(cell_type));
    break;
  case PANE_LINES_SIMPLE:
    gc->attr &= ~GRID_ATTR_CHARSET;
    utf8_set(&gc->data, (unsigned char)window_border_simple[cell_type]);
    break;
  case PANE_LINES_NUMBER:
    if (cell_type == 12) {
      gc->attr |= GRID_ATTR_CHARSET;
      utf8_set(&gc->data, '~');
      break;
    }
    gc->attr &= ~GRID_ATTR_CHARSET;
    // idx is set only when window_pane_index succeeds, so '*' stands in for no pane or a pane
    // without a number. Just the last digit fits the cell: pane 12 shows '2'.
    if (wp == nullptr || window_pane_index(wp, &idx) != 0)
      utf8_set(&gc->data, '*');
    else
      utf8_set(&gc->data, (unsigned char)('0' + idx % 10));
    break;
  case PANE_LINES_SPACES:
  case PANE_LINES_NONE:
    gc->attr &= ~GRID_ATTR_CHARSET;
    utf8_set(&gc->data, ' ');
    break;
  // Takes PANE_LINES_SINGLE and also values that no case above names.
  default:
    gc->attr |= GRID_ATTR_CHARSET;
    utf8_set(&gc->data, (unsigned char)window_border_single[cell_type]);
    break;
  }
}

void window_pane_get_border_cell(struct window_pane *wp, int cell_type, struct grid_cell *gc) {
  window_get_border_cell(wp, window_pane_get_pane_lines(wp), cell_type, gc);
}

void window_pane_get_border_style(struct window_pane *wp, struct client *c,
                                  struct grid_cell *gc) {
  struct session *s = c != nullptr ? c->session : nullptr;
  struct winlink *wl = s != nullptr ? s->curw : nullptr;
  // Active is judged by the client's current window. Without a client or a session the pane gets
  // its inactive style.
  int active = wl != nullptr && wl->window->active == wp;

  struct grid_cell *cached = active ? &wp->active_border_gc : &wp->border_gc;
  int *valid = active ? &wp->active_border_gc_set : &wp->border_gc_set;
  // Each of the two styles is expanded once and then served from the pane. Nothing here resets the
  // flag, so a changed style option shows only after the flag has been cleared elsewhere.
  if (!*valid) {
    struct format_tree *ft = format_create_defaults(nullptr, c, s, wl, wp);
    style_apply(cached, wp->options, active ? "pane-active-border-style" : "pane-border-style",
                ft);
    format_free(ft);
    *valid = 1;
  }
  memcpy(gc, cached, sizeof *gc);
}

// Pane status lines.

int window_pane_get_pane_status(struct window_pane *wp) {
  struct window *w = wp->window;
  // A mode can ask for the status line to be hidden, but that counts only while its pane is the
  // zoomed one.
  if (!wp->modes.empty() && (wp->modes.front()->mode->flags & WINDOW_MODE_HIDE_STATUS_ZOOMED) &&
      window_zoomed_pane(w) == wp)
    return PANE_STATUS_OFF;
  if (window_pane_is_floating(wp)) {
    if (window_pane_get_pane_lines(wp) == PANE_LINES_NONE)
      return PANE_STATUS_OFF;
    int status = (int)options_get_number(wp->options, "pane-border-status");
    // A floating pane reads its own option and the two floating choices become plain top and
    // bottom, so 3 comes back as 1 and 4 as 2. Callers then have two positions to tell apart.
    if (status == PANE_STATUS_TOP_FLOATING)
      return PANE_STATUS_TOP;
    if (status == PANE_STATUS_BOTTOM_FLOATING)
      return PANE_STATUS_BOTTOM;
    return status;
  }
  return window_get_pane_status(w);
}

// Returns 1 when the new line differs from the one drawn before, and 0 when it is the same or the
// pane has no status line. In the latter case the old screen, text and ranges stay as they were.
int window_make_pane_status(struct window_pane *wp, struct client *c, unsigned int width,
                            struct redraw_scene *scene) {
  if (width == 0 || window_pane_get_pane_status(wp) == PANE_STATUS_OFF)
    return 0;

  struct session *s = c != nullptr ? c->session : nullptr;
  struct winlink *wl = s != nullptr ? s->curw : nullptr;
  struct format_tree *ft = format_create(c, nullptr, FORMAT_PANE | wp->id, FORMAT_STATUS_LINE);
  format_defaults(ft, c, s, wl, wp);
  char *expanded = format_expand_time(ft, options_get_string(wp->options, "pane-border-format"));
  format_free(ft);

  struct screen old;
  // old takes over the previous screen's contents and status_screen is set up afresh, so the two
  // grids can be compared at the end. From here on old is the one to free.
  memcpy(&old, &wp->status_screen, sizeof old);
  screen_init(&wp->status_screen, width, 1, 0);
  wp->status_screen.mode = 0;

  struct grid_cell gc;
  window_pane_get_border_style(wp, c, &gc);
  int lines = window_pane_get_pane_lines(wp);
  struct screen_write_ctx ctx;
  screen_write_start(&ctx, &wp->status_screen);
  for (unsigned int i = 0; i < width; i++) {
    // The border is drawn across the full width first, so it shows wherever the text does not
    // reach.
    window_get_border_cell(wp, lines, records_services.status_border_cell_type(scene, wp, i), &gc);
    screen_write_cell(&ctx, &gc);
  }
  // The last border cell may have left the charset bit set, and the text drawn with gc would then
  // come out as line-drawing characters.
  gc.attr &= ~GRID_ATTR_CHARSET;
  screen_write_cursormove(&ctx, 0, 0, 0);
  // The ranges must describe this text alone, as window_pane_status_get_range searches them for a
  // position on the line.
  wp->status_ranges.clear();
  format_draw(&ctx, &gc, width, expanded, &wp->status_ranges, 0);
  screen_write_stop(&ctx);

  free(wp->status_text);
  // The pane now owns the expanded string, which is freed when the next line is made.
  wp->status_text = expanded;

  int changed = grid_compare(wp->status_screen.grid, old.grid) != 0;
  screen_free(&old);
  return changed;
}

// The pointer returned leads into wp->status_ranges, so it holds only until
// window_make_pane_status clears that list.
const struct style_range *window_pane_status_get_range(struct window_pane *wp, unsigned int x,
                                                       unsigned int y) {
  int status = window_pane_get_pane_status(wp);
  int line;
  if (status == PANE_STATUS_TOP)
    line = wp->yoff - 1;
  else if (status == PANE_STATUS_BOTTOM)
    line = wp->yoff + (int)wp->sy;
  else
    return nullptr;
  // The text starts two columns right of xoff. The comparison is signed and wide because xoff may
  // be negative while x is unsigned.
  if ((int)y != line || (long long)x < (long long)wp->xoff + 2)
    return nullptr;
  // With xoff 10, column 15 is offset 3 in the text. A range from 3 to 6 matches offsets 3, 4 and
  // 5, as its end is exclusive.
  unsigned int at = x - (unsigned int)wp->xoff - 2;
  for (const struct style_range &sr : wp->status_ranges) {
    if (at >= sr.start && at < sr.end)
      return &sr;
  }
  return nullptr;
}
