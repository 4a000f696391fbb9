/*
 * Draws a client's view of its current window from a cached scene, which lists, for each kind of
 * cell and each row, the runs that can be drawn in one go. redraw_client compares the cached scene
 * with the window's generation, a hash of its layout and the view's offset and size, rebuilds it
 * on a difference, then draws the spans that its flags select, followed by menu, status area and
 * overlay. A scene holds positions and pane pointers, not text, so contents and colours are read
 * at drawing time. A change to the cells that the hash does not cover must be announced through
 * redraw_invalidate_scene.
 */
#include "helper/ipc/screen_redraw.h"

#include <cstring>
#include <map>

#include "helper/base/log.h"
#include "helper/ipc/client.h"
#include "helper/ipc/server_client.h"
#include "helper/session/mode_services.h"
#include "helper/screen/screen.h"
#include "helper/screen/screen_write.h"
#include "helper/session/session.h"
#include "helper/session/window.h"
#include "helper/status/window_prompt.h"
#include "helper/status/menu.h"
#include "helper/status/status.h"
#include "helper/tty/tty.h"
#include "helper/tty/tty_acs.h"
#include "helper/tty/tty_draw.h"
#include "helper/tty/tty_services.h"

// Scene generations by window id: a window's generation only grows; a window not in the map is
// at generation 0.
static std::map<unsigned int, uint64_t> redraw_generations;

// Uses find rather than the index operator, which would add an entry for every window merely asked
// about and so change what redraw_tracked_windows counts.
static uint64_t redraw_generation(struct window *w) {
  auto it = redraw_generations.find(w->id);
  return it == redraw_generations.end() ? 0 : it->second;
}

// The geometry a scene depends on, so that a layout change that did not increase the window's
// generation still rebuilds it.
static uint64_t redraw_layout_signature(struct window *w) {
  uint64_t h = 1469598103934665603ULL;
  // Multiplying after each exclusive or makes the result depend on order, so two panes trading
  // places in the list give another signature. The unsigned product wraps by definition.
  auto mix = [&h](uint64_t v) {
    h ^= v;
    h *= 1099511628211ULL;
  };
  mix(w->sx);
  mix(w->sy);
  mix(w->flags);
  for (struct window_pane *wp : w->panes) {
    mix(wp->id);
    // Offsets are signed and may be negative; going through 32 bits turns -1 into 4294967295
    // instead of extending the sign over all 64.
    mix((uint64_t)(uint32_t)wp->xoff);
    mix((uint64_t)(uint32_t)wp->yoff);
    mix(wp->sx);
    mix(wp->sy);
    // Hidden panes add no cells to a scene, so a pane shown or hidden at the same size must still
    // change the signature.
    mix((uint64_t)window_pane_is_visible(wp));
  }
  return h;
}

// For a window not yet in the map the index operator creates an entry at 0 and raises it to 1, so
// a scene built at generation 0 no longer matches.
void redraw_invalidate_scene(struct window *w) { redraw_generations[w->id]++; }

// For a window that lives on, this would take its generation back to 0, where an old scene built
// at 0 could match again.
void redraw_forget_window(struct window *w) { redraw_generations.erase(w->id); }

size_t redraw_tracked_windows(void) { return redraw_generations.size(); }

void redraw_invalidate_all_scenes(void) {
  for (auto &it : redraw_generations)
    it.second++;
  // Windows not yet in the map count as generation 0: mark every client's scene stale too.
  struct client *c;
  TAILQ_FOREACH(c, &clients, entry) {
    // Counting up from 0 will not reach this value, so redraw_client's generation test fails and
    // the scene is rebuilt.
    if (c->scene != nullptr)
      c->scene->generation = UINT64_MAX;
  }
}

// Deleting null does nothing, which redraw_client relies on when a client has no scene yet.
void redraw_free_scene(struct redraw_scene *scene) { delete scene; }

// The argument is a mask of the directions in which lines leave the cell: as the cases show, 1 is
// left, 2 right, 4 up and 8 down. So 5, left and up, is a bottom right corner, and adding right
// makes 7, a bottom join. A cell with no direction, 0, counts as outside.
int redraw_border_cell_type(uint32_t dirs) {
  switch (dirs) {
  case 1:
  case 2:
  case 3:
    return CELL_LEFTRIGHT;
  case 4:
  case 8:
  case 12:
    return CELL_TOPBOTTOM;
  case 5:
    return CELL_BOTTOMRIGHT;
  case 6:
    return CELL_BOTTOMLEFT;
  case 7:
    return CELL_BOTTOMJOIN;
  case 9:
    return CELL_TOPRIGHT;
  case 10:
    return CELL_TOPLEFT;
  case 11:
    return CELL_TOPJOIN;
  case 13:
    return CELL_RIGHTJOIN;
  case 14:
    return CELL_LEFTJOIN;
  case 15:
    return CELL_JOIN;
  default:
    return CELL_OUTSIDE;
  }
}

namespace {

// The canvas on which a scene is composed: one cell for each position of the view, row by row. Its
// methods take window coordinates and leave out what falls outside the view, whose top left corner
// is ox, oy.
struct builder {
  struct window *w;
  unsigned int ox, oy, sx, sy;
  std::vector<struct redraw_cell> cells;

  struct redraw_cell *cell_at(int wx, int wy) {
    // The test is made on signed values before subtracting, since a position left of the view
    // would wrap to a huge unsigned number. With ox 10, column 12 is view column 2 and column 9
    // gives null.
    if (wx < (int)ox || wy < (int)oy)
      return nullptr;
    unsigned int x = (unsigned int)wx - ox, y = (unsigned int)wy - oy;
    if (x >= sx || y >= sy)
      return nullptr;
    return &cells[(size_t)y * sx + x];
  }

  // A border cell is accepted up to one column and row past the window.
  void set_border(int x, int y, struct window_pane *wp, bool above, bool below, uint32_t bits) {
    if (x < 0 || y < 0 || x > (int)w->sx || y > (int)w->sy)
      return;
    struct redraw_cell *rc = cell_at(x, y);
    if (rc == nullptr)
      return;
    // The first pane to reach an empty cell turns it into a border; later ones add to it, so
    // neighbours share the cell. Pane and scrollbar cells are left as they are.
    if (rc->kind == REDRAW_OUTSIDE || rc->kind == REDRAW_FILL) {
      memset(rc, 0, sizeof *rc);
      rc->kind = REDRAW_BORDER;
    } else if (rc->kind != REDRAW_BORDER) {
      return;
    }
    // The flags say where the pane lies relative to the cell: wp holds the pane above it and below
    // the pane beneath it. Vertical edges pass neither and are sorted into left and right by
    // column.
    if (above)
      rc->wp = wp;
    if (below)
      rc->below = wp;
    if (bits & (REDRAW_DIR_UP | REDRAW_DIR_DOWN)) {
      if (x < wp->xoff)
        rc->right = wp;
      else
        rc->left = wp;
    }
    // Directions from adjoining panes add up. Where two panes stand side by side under a top
    // border, the left one gives left and down, 9, and the right one right and down, 10; together
    // they are 11, a top join.
    rc->dirs |= bits;
    rc->cell_type = redraw_border_cell_type(rc->dirs);
  }
};

// Tells whether b, the cell just right of a, can join a's span. A span keeps only its first cell,
// so a field used in drawing must either be equal in both or advance by one column, as px does for
// panes and status lines. In a scrollbar px is the bar's height, so there it must be equal.
bool redraw_continues(const struct redraw_cell &a, const struct redraw_cell &b) {
  if (a.kind != b.kind)
    return false;
  switch (a.kind) {
  case REDRAW_OUTSIDE:
  case REDRAW_FILL:
    return true;
  case REDRAW_PANE:
    return a.wp == b.wp && a.py == b.py && b.px == a.px + 1;
  case REDRAW_PANE_STATUS:
    return a.wp == b.wp && a.cell_type == b.cell_type && b.px == a.px + 1;
  case REDRAW_BORDER:
    return a.wp == b.wp && a.below == b.below && a.left == b.left && a.right == b.right &&
           a.cell_type == b.cell_type && a.dirs == b.dirs;
  case REDRAW_SCROLLBAR:
    return a.wp == b.wp && a.py == b.py && a.px == b.px && a.cell_type == b.cell_type;
  default:
    return false;
  }
}

}  // namespace

// Composes the view in layers, as order decides what wins: background, then each visible pane's
// content, borders and scrollbar, then the pane status lines over the finished borders. The cells
// are then cut into spans. The caller owns the scene and releases it with redraw_free_scene.
struct redraw_scene *redraw_build_scene(struct client *c, struct window *w, unsigned int ox,
                                        unsigned int oy, unsigned int sx, unsigned int sy) {
  log_debug("%s: building @%u scene (%ux%u %u,%u; generation %llu)", c->name, w->id, sx, sy, ox,
            oy, (unsigned long long)redraw_generation(w));

  builder b{w, ox, oy, sx, sy, {}};
  b.cells.resize((size_t)sx * sy);
  for (unsigned int y = 0; y < sy; y++) {
    for (unsigned int x = 0; x < sx; x++) {
      struct redraw_cell &rc = b.cells[(size_t)y * sx + x];
      memset(&rc, 0, sizeof rc);
      // In a view 100 columns wide at offset 0 over an 80-column window, columns 0 to 79 start as
      // fill and 80 to 99 as outside.
      rc.kind = (x + ox < w->sx && y + oy < w->sy) ? REDRAW_FILL : REDRAW_OUTSIDE;
    }
  }

  for (struct window_pane *wp : w->panes) {
    if (!window_pane_is_visible(wp))
      continue;
    for (unsigned int py = 0; py < wp->sy; py++) {
      for (unsigned int px = 0; px < wp->sx; px++) {
        int wx = wp->xoff + (int)px, wy = wp->yoff + (int)py;
        if (wx >= (int)w->sx || wy >= (int)w->sy)
          continue;
        struct redraw_cell *rc = b.cell_at(wx, wy);
        if (rc == nullptr)
          continue;
        // Content replaces whatever the cell held, including a border drawn for an earlier pane,
        // so where visible panes overlap the later one in the list shows.
        memset(rc, 0, sizeof *rc);
        rc->kind = REDRAW_PANE;
        rc->wp = wp;
        rc->px = px;
        rc->py = py;
      }
    }

    // The scrollbar's columns: beside the content, widening the border box on its side, or
    // over the content's first or last columns.
    int sb_total = 0, sb_overlay = 0, sb_left = w->pane_scrollbars_pos == PANE_SCROLLBARS_LEFT;
    if (window_pane_scrollbar_visible(wp)) {
      int width = wp->scrollbar_style.width, pad = wp->scrollbar_style.pad;
      sb_total = width + pad;
      sb_overlay = window_pane_scrollbar_overlay(wp);
      // A bar drawn over the content cannot be wider than the pane, so the pad is dropped first.
      // Width 1 and pad 2 in a pane 2 columns wide make 3, which is too many, and the total
      // becomes 1.
      if (sb_overlay && sb_total > (int)wp->sx)
        sb_total = width < (int)wp->sx ? width : (int)wp->sx;
      if (sb_total < 0)
        sb_total = 0;
    }

    // The border box lies one cell outside the pane. At offset 0 with 40 columns, left is -1 and
    // right is 40; a bar of 2 columns beside the content on the right moves right to 42.
    int left = wp->xoff - 1, right = wp->xoff + (int)wp->sx;
    int top = wp->yoff - 1, bottom = wp->yoff + (int)wp->sy;
    if (sb_total > 0 && !sb_overlay) {
      if (sb_left)
        left -= sb_total;
      else
        right += sb_total;
    }
    // Horizontal borders above and below, vertical ones left and right.
    for (int x = left; x <= right; x++) {
      // The end cells of an edge point only inwards, so a corner gets one direction from the
      // horizontal pass and the other from the vertical pass.
      uint32_t bits = (x > left ? REDRAW_DIR_LEFT : 0) | (x < right ? REDRAW_DIR_RIGHT : 0);
      if (wp->yoff >= 1)
        b.set_border(x, top, wp, false, true, bits);
      if (bottom <= (int)w->sy)
        b.set_border(x, bottom, wp, true, false, bits);
    }
    for (int y = top; y <= bottom; y++) {
      uint32_t bits = (y > top ? REDRAW_DIR_UP : 0) | (y < bottom ? REDRAW_DIR_DOWN : 0);
      if (left >= 0)
        b.set_border(left, y, wp, false, false, bits);
      if (right <= (int)w->sx)
        b.set_border(right, y, wp, false, false, bits);
    }

    if (sb_total > 0) {
      int first;
      // With the pane at offset 0, 40 columns wide, and a bar of 2, a bar beside the content on
      // the right takes columns 40 and 41, and an overlaid one takes 38 and 39.
      if (sb_overlay)
        first = sb_left ? wp->xoff : wp->xoff + (int)wp->sx - sb_total;
      else
        first = sb_left ? wp->xoff - sb_total : wp->xoff + (int)wp->sx;
      int side = (sb_left ? REDRAW_SB_LEFT : REDRAW_SB_RIGHT) | (sb_overlay ? REDRAW_SB_OVER : 0);
      for (unsigned int py = 0; py < wp->sy; py++) {
        int wy = wp->yoff + (int)py;
        for (int wx = first; wx < first + sb_total; wx++) {
          if (wx < 0 || wx >= (int)w->sx || wy >= (int)w->sy)
            continue;
          struct redraw_cell *rc = b.cell_at(wx, wy);
          if (rc == nullptr)
            continue;
          memset(rc, 0, sizeof *rc);
          rc->kind = REDRAW_SCROLLBAR;
          rc->wp = wp;
          rc->py = py;
          // A scrollbar cell uses px for the bar's full height, not a column;
          // redraw_draw_scrollbar reads it back to size the slider. The side and overlay bits
          // travel in cell_type.
          rc->px = wp->sy;
          rc->cell_type = side;
        }
      }
    }
  }

  // A pane's status line covers its top or bottom border from two columns right of its left
  // edge to its right border column.
  for (struct window_pane *wp : w->panes) {
    if (!window_pane_is_visible(wp))
      continue;
    // This needs a pass of its own after all borders are set: set_border passes over a status
    // cell, so lines from panes handled later would be missing from its cell type.
    int status = window_pane_get_pane_status(wp);
    if (status == 0)
      continue;
    int row = status == 1 ? wp->yoff - 1 : wp->yoff + (int)wp->sy;
    // For a pane at offset 10 with 20 columns, x runs from 12 to 30, the right border column, and
    // px from 0 to 18.
    for (int x = wp->xoff + 2; x <= wp->xoff + (int)wp->sx; x++) {
      struct redraw_cell *rc = b.cell_at(x, row);
      if (rc == nullptr || rc->kind != REDRAW_BORDER || x > (int)w->sx || row > (int)w->sy)
        continue;
      // The border type is saved across the clearing, so the status line can still learn through
      // redraw_get_status_border_cell_type which line it covers.
      int type = rc->cell_type;
      memset(rc, 0, sizeof *rc);
      rc->kind = REDRAW_PANE_STATUS;
      rc->wp = wp;
      rc->px = (unsigned int)(x - wp->xoff - 2);
      rc->cell_type = type;
    }
  }

  auto *scene = new redraw_scene;
  scene->c = c;
  scene->w = w;
  // The generation, layout, size and offset recorded here are what redraw_client later compares to
  // decide whether the scene still holds.
  scene->generation = redraw_generation(w);
  scene->layout = redraw_layout_signature(w);
  scene->sx = sx;
  scene->sy = sy;
  scene->ox = ox;
  scene->oy = oy;
  for (auto &list : scene->lines)
    list.resize(sy);
  for (unsigned int y = 0; y < sy; y++) {
    unsigned int x = 0;
    while (x < sx) {
      const struct redraw_cell &first = b.cells[(size_t)y * sx + x];
      unsigned int width = 1;
      // Each cell is compared with its direct left neighbour, not with the first of the span,
      // because px must grow by one at every step.
      while (x + width < sx &&
             redraw_continues(b.cells[(size_t)y * sx + x + width - 1],
                              b.cells[(size_t)y * sx + x + width]))
        width++;
      // The span's x counts from the view's left edge, while the copied first cell carries its
      // position inside the pane; later columns are found by adding an offset to px.
      scene->lines[first.kind][y].push_back({x, width, first});
      x += width;
    }
  }
  log_debug("%s: finished building @%u scene", c->name, w->id);
  return scene;
}

// The column x is counted along the pane's status line, from 0, not across the window. With no
// scene, or a column that no span in the view covers, a plain horizontal line is the answer.
int redraw_get_status_border_cell_type(struct redraw_scene *scene, struct window_pane *wp,
                                       unsigned int x) {
  if (scene == nullptr)
    return CELL_LEFTRIGHT;
  for (auto &line : scene->lines[REDRAW_PANE_STATUS]) {
    for (const struct redraw_span &span : line) {
      if (span.cell.wp != wp)
        continue;
      if (x >= span.cell.px && x < span.cell.px + span.width)
        return span.cell.cell_type;
    }
  }
  return CELL_LEFTRIGHT;
}

// The pane whose border style a border cell takes: the active pane when it adjoins the cell,
// else the pane above, below, left or right of it.
static struct window_pane *redraw_border_pane(struct redraw_scene *scene,
                                              const struct redraw_cell *rc) {
  struct window_pane *list[4] = {rc->wp, rc->below, rc->left, rc->right};
  struct window_pane *active = scene->w->active;
  for (struct window_pane *wp : list) {
    if (wp != nullptr && wp == active)
      return wp;
  }
  for (struct window_pane *wp : list) {
    if (wp != nullptr)
      return wp;
  }
  // With no pane around the cell, redraw_draw_span falls back to the window's own border cell.
  return nullptr;
}

// A pane's prompt covers the row it is shown on.
static void redraw_draw_pane_prompt(struct client *c, struct window_pane *wp, unsigned int px,
                                    unsigned int nx, unsigned int atx, unsigned int aty) {
  struct screen ps;
  // The prompt is drawn on a temporary screen one row high and then copied, so that any stretch of
  // it, from px on, can go to the terminal when an overlay hides the rest. A pane of width 0 still
  // gets one column.
  screen_init(&ps, wp->sx != 0 ? wp->sx : 1, 1, 0);
  struct screen_write_ctx ctx;
  screen_write_start(&ctx, &ps);
  unsigned int cx = 0;
  struct prompt_area area = {&ctx, &cx, 0, wp->sx, 0};
  prompt_draw(wp->prompt, &area);
  screen_write_stop(&ctx);
  if (px < screen_size_x(&ps)) {
    if (nx > screen_size_x(&ps) - px)
      nx = screen_size_x(&ps) - px;
    struct tty_style_defaults sd = {&grid_default_cell, nullptr, 0, ps.hyperlinks};
    tty_draw_line(&c->tty, &ps, px, 0, nx, atx, aty, &sd);
  }
  screen_free(&ps);
}

// The window's menu over the window, where it falls inside the client's view.
static void redraw_draw_menu(struct client *c, struct menu_data *md, unsigned int ox,
                             unsigned int oy) {
  struct tty *tty = &c->tty;
  struct screen *s = menu_screen(md);
  // The session is used unchecked here; redraw_client has already returned for clients without
  // one.
  unsigned int top = c->session->statusat == 0 ? status_line_size(c) : 0;
  unsigned int px = menu_x(md), py = menu_y(md);
  unsigned int width = menu_width(md), height = menu_height(md);
  if (px + width <= ox || py + height <= oy)
    return;
  // A menu at column 5 and 20 wide, seen from offset 10, skips its first 5 columns and starts at
  // terminal column 0 with 15 left. At column 12 it would skip none and start at column 2.
  unsigned int skipx = px < ox ? ox - px : 0, atx = px < ox ? 0 : px - ox;
  if (atx >= tty->sx)
    return;
  unsigned int nx = width - skipx;
  if (nx > tty->sx - atx)
    nx = tty->sx - atx;
  struct tty_style_defaults sd = {&grid_default_cell, nullptr, 0, s->hyperlinks};
  // Rows above the view are skipped by starting at oy - py, which also keeps the unsigned sum for
  // aty from falling below top.
  for (unsigned int i = py < oy ? oy - py : 0; i < height; i++) {
    unsigned int aty = top + py + i - oy;
    if (aty >= tty->sy)
      break;
    tty_draw_line(tty, s, skipx, i, nx, atx, aty, &sd);
  }
}

// The slider of a pane's scrollbar h rows high: its first row and its height, from the history
// lines above a mode's view, or at the bottom outside a mode. False when there is no view to
// measure.
static bool redraw_scrollbar_slider(struct window_pane *wp, unsigned int h, unsigned int *pos,
                                    unsigned int *height) {
  double sh, sp;
  if (!wp->modes.empty()) {
    unsigned int o, s;
    // A sum of 0 would be divided by below, so it is treated like a failed lookup.
    if (!mode_services.copy_offset(wp, &o, &s) || (double)s + h == 0)
      return false;
    // With h 10, s 90 and o 90, the height is 10 / 100 * 10 = 1 and the position 90 / 100 * 11 =
    // 9.9, cut to 9, the last row. With o 0 the slider is at the top.
    sh = (double)h / ((double)s + h) * h;
    sp = (double)o / ((double)s + h) * (h + 1);
  } else {
    struct screen *s = wp->screen;
    double t = (double)screen_hsize(s) + screen_size_y(s);
    if (t == 0)
      return false;
    sh = (double)h / t * h;
    // The height is cut to a whole number before the subtraction, so the slider ends on the last
    // row: 30 history lines, a 10-row screen and h 10 give 2.5, so height 2 at position 8.
    sp = h - (double)(unsigned int)sh;
  }
  *height = (unsigned int)sh;
  *pos = (unsigned int)sp;
  // A long history can round the slider away: 10 rows out of 1000 lines give 0.1, so height 0 and
  // position 10. These limits turn that into one row at position 9.
  if (*height == 0)
    *height = 1;
  if (h != 0 && *pos >= h)
    *pos = h - 1;
  return true;
}

// Scrollbar columns from d, w wide, on terminal row aty: the track in the scrollbar style, the
// slider with its colours exchanged, the pad in the pane's default colours.
static void redraw_draw_scrollbar(struct client *c, const struct redraw_span *span,
                                  unsigned int d, unsigned int w, unsigned int aty) {
  struct window_pane *wp = span->cell.wp;
  // The bar's height is stored in the cell's px and the row within it in py, as redraw_build_scene
  // put them there.
  unsigned int h = span->cell.px, row = span->cell.py;
  unsigned int pos, height;
  if (!redraw_scrollbar_slider(wp, h, &pos, &height))
    return;
  const struct style_cell *sc = &wp->scrollbar_style.gc;
  struct grid_cell track, slider, pad;
  memcpy(&track, &grid_default_cell, sizeof track);
  track.fg = sc->fg;
  track.bg = sc->bg;
  track.us = sc->us;
  track.attr = sc->attr;
  memcpy(&slider, &track, sizeof slider);
  slider.fg = track.bg;
  slider.bg = track.fg;
  int dim = 0;
  tty_default_colours(&pad, wp, &dim);
  // A span covers a single row, so the choice between slider and track is made once for all its
  // columns.
  const struct grid_cell *bar = row >= pos && row < pos + height ? &slider : &track;

  unsigned int sbw = wp->scrollbar_style.width > 0 ? (unsigned int)wp->scrollbar_style.width : 0;
  unsigned int sbp = wp->scrollbar_style.pad > 0 ? (unsigned int)wp->scrollbar_style.pad : 0;
  int left = (span->cell.cell_type & REDRAW_SB_LEFT) != 0;
  tty_cursor(&c->tty, d, aty);
  for (unsigned int k = 0; k < w; k++) {
    // Columns are counted from the span's start, not from d, so the pad stays in place when an
    // overlay hides the first ones. The pad lies next to the content: with width 1 and pad 1, a
    // bar on the right has the pad at 0 and the bar at 1, and a bar on the left the reverse.
    unsigned int j = d - span->x + k;
    bool is_pad = left ? (j >= sbw && j < sbw + sbp) : j < sbp;
    tty_cell(&c->tty, is_pad ? &pad : bar, nullptr);
  }
}

// Draws the parts of one span that the client's overlay leaves uncovered, row aty being a terminal
// row.
static void redraw_draw_span(struct client *c, struct redraw_scene *scene,
                             const struct redraw_span *span, unsigned int aty) {
  struct tty *tty = &c->tty;
  struct visible_ranges *r = tty_check_overlay_range(tty, span->x, aty, span->width);
  for (unsigned int i = 0; i < r->used; i++) {
    unsigned int d = r->ranges[i].px, w = r->ranges[i].nx;
    if (w == 0)
      continue;
    // How far the visible part starts into the span: a span at column 10 whose visible range
    // starts at 15 has an offset of 5, so pane content is read from px + 5.
    unsigned int off = d - span->x;
    switch (span->cell.kind) {
    case REDRAW_PANE: {
      struct window_pane *wp = span->cell.wp;
      if (wp->prompt != nullptr && span->cell.py == window_pane_prompt_row(wp, c)) {
        redraw_draw_pane_prompt(c, wp, span->cell.px + off, w, d, aty);
        break;
      }
      struct grid_cell defaults;
      // Default colours are looked up at each drawing rather than kept in the scene, so a change
      // of style needs no rebuild.
      int dim = 0;
      tty_default_colours(&defaults, wp, &dim);
      struct tty_style_defaults sd = {&defaults, &wp->palette, dim, wp->screen->hyperlinks};
      tty_draw_line(tty, wp->screen, span->cell.px + off, span->cell.py, w, d, aty, &sd);
      break;
    }
    case REDRAW_PANE_STATUS: {
      struct window_pane *wp = span->cell.wp;
      struct screen *s = &wp->status_screen;
      unsigned int px = span->cell.px + off;
      // The status screen may be narrower than the span, so columns past its end are skipped and
      // the rest is cut to fit.
      if (px >= screen_size_x(s))
        break;
      if (w > screen_size_x(s) - px)
        w = screen_size_x(s) - px;
      struct tty_style_defaults sd = {&grid_default_cell, nullptr, 0, s->hyperlinks};
      tty_draw_line(tty, s, px, 0, w, d, aty, &sd);
      break;
    }
    case REDRAW_SCROLLBAR:
      redraw_draw_scrollbar(c, span, d, w, aty);
      break;
    case REDRAW_OUTSIDE:
    case REDRAW_FILL:
    case REDRAW_BORDER: {
      // Every cell of such a span looks the same, so one cell is prepared and repeated w times.
      struct grid_cell gc;
      memcpy(&gc, &grid_default_cell, sizeof gc);
      if (span->cell.kind == REDRAW_BORDER) {
        struct window_pane *wp = redraw_border_pane(scene, &span->cell);
        if (wp != nullptr) {
          window_pane_get_border_style(wp, c, &gc);
          window_pane_get_border_cell(wp, span->cell.cell_type, &gc);
        } else
          window_get_border_cell(nullptr, window_get_pane_lines(scene->w), span->cell.cell_type,
                                 &gc);
      } else
        window_get_fill_cell(scene->w, span->cell.kind == REDRAW_FILL, &gc);
      tty_cursor(tty, d, aty);
      for (unsigned int k = 0; k < w; k++)
        tty_cell(tty, &gc, nullptr);
      break;
    }
    default:
      break;
    }
  }
}

// The status area: the status lines, or the message or prompt drawn over them; at least one line
// while a message or prompt shows. Written to the terminal when it changed or always is set.
static void redraw_draw_status(struct client *c, int always) {
  struct tty *tty = &c->tty;
  if (c->status.active == nullptr)
    return;  // a client made without a status screen (status_init) shows none
  unsigned int lines = status_line_size(c);
  int changed;
  // A message takes precedence over a prompt, and a prompt over the status lines. The chosen call
  // comes before the early return below because its result is what tells whether anything needs
  // writing.
  if (c->message_string != nullptr)
    changed = status_message_redraw(c);
  else if (c->prompt != nullptr)
    changed = status_prompt_redraw(c);
  else
    changed = status_redraw(c);
  if (c->message_string != nullptr || c->prompt != nullptr) {
    if (lines == 0)
      lines = 1;
  }
  if (lines == 0 || (!changed && !always))
    return;
  if (lines > tty->sy)
    lines = tty->sy;
  struct screen *s = c->status.active;
  int top = c->session != nullptr && c->session->statusat == 0;
  unsigned int width = screen_size_x(s) < tty->sx ? screen_size_x(s) : tty->sx;
  struct tty_style_defaults sd = {&grid_default_cell, nullptr, 0, s->hyperlinks};
  for (unsigned int y = 0; y < lines && y < screen_size_y(s); y++) {
    // At the bottom, 2 lines on a 24-row terminal go to rows 22 and 23; the cap on lines keeps the
    // subtraction from wrapping.
    unsigned int aty = top ? y : tty->sy - lines + y;
    tty_draw_line(tty, s, 0, y, width, 0, aty, &sd);
  }
}

// Rebuilds the status line of every pane that has one in the scene, as wide as its spans.
static void redraw_make_pane_status(struct client *c, struct redraw_scene *scene) {
  std::map<struct window_pane *, unsigned int> widths;
  for (auto &line : scene->lines[REDRAW_PANE_STATUS]) {
    for (const struct redraw_span &span : line) {
      // A pane's status line may be split into several spans where the border type changes, so the
      // furthest end of any of them is its width. A new map entry starts at 0.
      unsigned int end = span.cell.px + span.width;
      if (end > widths[span.cell.wp])
        widths[span.cell.wp] = end;
    }
  }
  for (auto &it : widths)
    window_make_pane_status(it.first, c, it.second, scene);
}

// The common path of every redraw here: bring the scene up to date, then draw the kinds that flags
// name, limited to one pane's content and scrollbar when only is set. Suspended clients and those
// without a current window are passed over. The client's own redraw flags are not cleared.
void redraw_client(struct client *c, struct window_pane *only, int flags) {
  struct tty *tty = &c->tty;
  if (c->flags & CLF_SUSPENDED)
    return;
  if (c->session == nullptr || c->session->curw == nullptr)
    return;
  struct window *w = c->session->curw->window;

  log_debug("%s: starting @%u redraw (%#x)", c->name, w->id, (unsigned int)flags);

  unsigned int ox, oy, sx, sy;
  tty_window_offset(tty, &ox, &oy, &sx, &sy);
  unsigned int lines = status_line_size(c);
  // The view is widened to the terminal, so cells beyond a smaller window belong to the scene as
  // outside cells and get painted. An 80-column window on a 100-column terminal gives a scene 100
  // wide.
  if (sx < tty->sx)
    sx = tty->sx;
  if (sy < tty->sy - lines)
    sy = tty->sy - lines;

  struct redraw_scene *scene = c->scene;
  const char *why = nullptr;
  // The null test must come first, since the later ones read the scene. Only the first reason
  // found is logged; any of them leads to the same rebuild.
  if (scene == nullptr)
    why = "missing";
  else if (scene->w != w)
    why = "window changed";
  else if (scene->generation != redraw_generation(w) || scene->layout != redraw_layout_signature(w))
    why = "generation changed";
  else if (scene->ox != ox || scene->oy != oy)
    why = "offset changed";
  else if (scene->sx != sx || scene->sy != sy)
    why = "size changed";
  if (why != nullptr) {
    log_debug("%s: @%u scene invalid: %s", c->name, w->id, why);
    redraw_free_scene(scene);
    c->scene = scene = redraw_build_scene(c, w, ox, oy, sx, sy);
  }

  // Border styles are formats that may have changed since the last redraw.
  for (struct window_pane *wp : w->panes)
    wp->border_gc_set = wp->active_border_gc_set = 0;
  // This comes after the scene check, because the widths are taken from the scene's spans, and
  // before drawing, because redraw_draw_span copies from the panes' status screens.
  if (flags & REDRAW_F_PANE_STATUS)
    redraw_make_pane_status(c, scene);

  tty_sync_start(tty);
  // The cursor is switched off for the duration, since drawing moves it about the terminal.
  tty_update_mode(tty, tty->mode & ~(MODE_CURSOR | MODE_CURSOR_BLINKING |
                                     MODE_CURSOR_VERY_VISIBLE), nullptr);

  // Indexed by the kind of cell, so the entries must stay in the order of the kinds.
  static const int kind_flags[REDRAW_NKINDS] = {
      REDRAW_F_PANE, REDRAW_F_OUTSIDE, REDRAW_F_FILL, REDRAW_F_PANE_STATUS,
      REDRAW_F_BORDER, REDRAW_F_SCROLLBAR, REDRAW_F_MENU,
  };
  // Panes sit below a status line at the top of the terminal.
  unsigned int top = status_at_line(c) == 0 ? lines : 0;
  for (unsigned int y = 0; y < scene->sy; y++) {
    if (y + top >= tty->sy)
      break;
    for (int kind = 0; kind < REDRAW_NKINDS; kind++) {
      if (flags != REDRAW_F_ALL && !(flags & kind_flags[kind]))
        continue;
      for (const struct redraw_span &span : scene->lines[kind][y]) {
        if (only != nullptr && span.cell.wp != only)
          continue;
        // A border cell can also name this pane as the one above it, so matching the pane is not
        // enough; other kinds are left out of a single-pane redraw.
        if (only != nullptr && kind != REDRAW_PANE && kind != REDRAW_SCROLLBAR)
          continue;
        redraw_draw_span(c, scene, &span, y + top);
      }
    }
  }

  // A pane redrawn alone under an open menu is covered by it again.
  if (w->menu != nullptr && (only == nullptr ? (flags & REDRAW_F_MENU) : (flags & REDRAW_F_PANE)))
    redraw_draw_menu(c, w->menu, ox, oy);
  // The status area is written even if unchanged when panes are redrawn too. Testing the pane flag
  // as well covers a window redraw without the overlay, whose flags differ from REDRAW_F_ALL.
  if (flags & REDRAW_F_STATUS)
    redraw_draw_status(c, flags == REDRAW_F_ALL || (flags & REDRAW_F_PANE));
  // A client's overlay (a popup) is drawn last, over everything else.
  if (c->overlay_draw != nullptr && only == nullptr && (flags & REDRAW_F_OVERLAY))
    c->overlay_draw(c, c->overlay_data);

  tty_reset(tty);
  log_debug("%s: finished @%u redraw", c->name, w->id);
}

// Translates the client's redraw flags into kinds to draw. A window redraw takes in everything
// except the overlay, which needs its own flag; otherwise the flags add up. Borders bring the pane
// status lines with them, as those lie on border rows.
void redraw_screen(struct client *c) {
  int flags = 0;
  if (c->flags & CLF_REDRAW_WINDOW) {
    flags = (c->flags & CLF_REDRAW_OVERLAY) ? REDRAW_F_ALL : (REDRAW_F_ALL & ~REDRAW_F_OVERLAY);
  } else {
    if (c->flags & CLF_REDRAW_BORDERS)
      flags |= REDRAW_F_BORDER | REDRAW_F_PANE_STATUS;
    // A status redraw refreshes the status lines of the panes as well as the client's own.
    if (c->flags & CLF_REDRAW_STATUS)
      flags |= REDRAW_F_STATUS | REDRAW_F_PANE_STATUS;
    if (c->flags & CLF_REDRAW_OVERLAY)
      flags |= REDRAW_F_OVERLAY;
    if (c->flags & CLF_REDRAW_MENU)
      flags |= REDRAW_F_MENU;
  }
  if (flags == 0)
    return;
  redraw_client(c, nullptr, flags);
}

// Includes the pane flag, so redraw_client puts an open menu back over the pane afterwards.
void redraw_pane(struct client *c, struct window_pane *wp) {
  redraw_client(c, wp, REDRAW_F_PANE | REDRAW_F_SCROLLBAR);
}

// Leaves the pane's text alone, though a stale scene is still rebuilt first.
void redraw_pane_scrollbar(struct client *c, struct window_pane *wp) {
  redraw_client(c, wp, REDRAW_F_SCROLLBAR);
}
