// Figures drawn by the server itself: borders, boxes and copies of another screen.
#include "helper/screen/screen_write.h"

#include <cstring>

#include "helper/screen/box_lines.h"
#include "helper/screen/screen_write_internal.h"
#include "helper/screen/screen_services.h"

// ---- Lines, boxes and copies ---------------------------------------------------------------

static void screen_write_border_cell(int lines, int cell_type, struct grid_cell *gc) {
  // Both tables are indexed by cell type, so their order must match the CELL_ constants. With the
  // charset attribute set, the letters in the first are line-drawing codes: x is a vertical line
  // and q a horizontal one, where the second table has | and -.
  static const char single[] = " xqlkmjwvtun~";
  static const char simple[] = " |-+++++++++.";
  // Each table holds 13 characters, so a type outside 0 to 12 would read past them. It falls back
  // to entry 0, a space in both.
  if (cell_type < 0 || cell_type > 12)
    cell_type = 0;
  switch (lines) {
  case BOX_LINES_DEFAULT:
  case BOX_LINES_SINGLE:
    utf8_set(&gc->data, (unsigned char)single[cell_type]);
    // The styles handled here set or clear the charset bit explicitly, because callers set it
    // beforehand and reuse one cell for several pieces.
    gc->attr |= GRID_ATTR_CHARSET;
    break;
  case BOX_LINES_DOUBLE:
    utf8_copy(&gc->data, screen_services.border_double(cell_type));
    gc->attr &= ~GRID_ATTR_CHARSET;
    break;
  case BOX_LINES_HEAVY:
    utf8_copy(&gc->data, screen_services.border_heavy(cell_type));
    gc->attr &= ~GRID_ATTR_CHARSET;
    break;
  case BOX_LINES_SIMPLE:
    utf8_set(&gc->data, (unsigned char)simple[cell_type]);
    gc->attr &= ~GRID_ATTR_CHARSET;
    break;
  case BOX_LINES_ROUNDED:
    utf8_copy(&gc->data, screen_services.border_rounded(cell_type));
    gc->attr &= ~GRID_ATTR_CHARSET;
    break;
  case BOX_LINES_PADDED:
    utf8_set(&gc->data, ' ');
    gc->attr &= ~GRID_ATTR_CHARSET;
    break;
  default:
    break;
  }
}

// Draws rightwards from the cursor, relying on each cell written to move it on, then puts it back.
// With nx 5 that is one left end, three middle cells and one right end; left and right choose a
// join or plain line for the ends.
void screen_write_hline(struct screen_write_ctx *ctx, unsigned int nx, int left, int right,
                        int lines, const struct grid_cell *border_gc) {
  struct screen *s = ctx->s;
  unsigned int cx = s->cx, cy = s->cy;
  struct grid_cell gc;
  memcpy(&gc, border_gc != nullptr ? border_gc : &grid_default_cell, sizeof gc);
  gc.attr |= GRID_ATTR_CHARSET;

  screen_write_border_cell(lines, left ? CELL_LEFTJOIN : CELL_LEFTRIGHT, &gc);
  screen_write_cell(ctx, &gc);
  screen_write_border_cell(lines, CELL_LEFTRIGHT, &gc);
  // Written as i + 1 < nx because nx - 1 would wrap round to a huge count when nx is 0.
  for (unsigned int i = 1; i + 1 < nx; i++)
    screen_write_cell(ctx, &gc);
  if (nx > 1) {
    screen_write_border_cell(lines, right ? CELL_RIGHTJOIN : CELL_LEFTRIGHT, &gc);
    screen_write_cell(ctx, &gc);
  }
  screen_write_place_cursor(ctx, (int)cx, (int)cy);
}

// Takes no line style: the pieces are charset letters, w for a top join, v for a bottom join and x
// between.
void screen_write_vline(struct screen_write_ctx *ctx, unsigned int ny, int top, int bottom,
                        const struct grid_cell *border_gc) {
  struct screen *s = ctx->s;
  unsigned int cx = s->cx, cy = s->cy;
  struct grid_cell gc;
  memcpy(&gc, border_gc != nullptr ? border_gc : &grid_default_cell, sizeof gc);
  gc.attr |= GRID_ATTR_CHARSET;

  screen_write_putc(ctx, &gc, top ? 'w' : 'x');
  for (unsigned int i = 1; i + 1 < ny; i++) {
    // Writing a cell moves the cursor along the row, so each further cell of the column needs its
    // own placement.
    screen_write_place_cursor(ctx, (int)cx, (int)(cy + i));
    screen_write_putc(ctx, &gc, 'x');
  }
  if (ny > 1) {
    screen_write_place_cursor(ctx, (int)cx, (int)(cy + ny - 1));
    screen_write_putc(ctx, &gc, bottom ? 'v' : 'x');
  }
  screen_write_place_cursor(ctx, (int)cx, (int)cy);
}

// The top or bottom edge of a box nx wide from the cursor: its corners and the line between.
static void screen_write_box_edge(struct screen_write_ctx *ctx, int lines, struct grid_cell *gc,
                                  unsigned int nx, int left, int right) {
  // The caller's cell is changed in place and comes back holding the last piece drawn, which is
  // why the box sets it again before drawing its sides.
  screen_write_border_cell(lines, left, gc);
  screen_write_cell(ctx, gc);
  screen_write_border_cell(lines, CELL_LEFTRIGHT, gc);
  for (unsigned int i = 1; i + 1 < nx; i++)
    screen_write_cell(ctx, gc);
  if (nx > 1) {
    screen_write_border_cell(lines, right, gc);
    screen_write_cell(ctx, gc);
  }
}

// Draws the top edge, the bottom edge, the sides and then the title over the top edge. The inside
// of the box is not touched, and the cursor ends where it began.
void screen_write_box(struct screen_write_ctx *ctx, unsigned int nx, unsigned int ny, int lines,
                      const struct grid_cell *gcp, const char *title) {
  struct screen *s = ctx->s;
  unsigned int cx = s->cx, cy = s->cy;
  struct grid_cell gc;
  memcpy(&gc, gcp != nullptr ? gcp : &grid_default_cell, sizeof gc);
  gc.attr |= GRID_ATTR_CHARSET;
  gc.flags |= GRID_FLAG_NOPALETTE;

  screen_write_box_edge(ctx, lines, &gc, nx, CELL_TOPLEFT, CELL_TOPRIGHT);
  if (ny > 1) {
    screen_write_place_cursor(ctx, (int)cx, (int)(cy + ny - 1));
    screen_write_box_edge(ctx, lines, &gc, nx, CELL_BOTTOMLEFT, CELL_BOTTOMRIGHT);
  }

  screen_write_border_cell(lines, CELL_TOPBOTTOM, &gc);
  for (unsigned int i = 1; i + 1 < ny; i++) {
    screen_write_place_cursor(ctx, (int)cx, (int)(cy + i));
    screen_write_cell(ctx, &gc);
    if (nx > 1) {
      screen_write_place_cursor(ctx, (int)(cx + nx - 1), (int)(cy + i));
      screen_write_cell(ctx, &gc);
    }
  }

  // The title starts two cells in and gets nx - 4 cells, leaving a corner and one line cell at
  // both ends. With nx 10 it may cover cells 2 to 7.
  if (title != nullptr && nx > 4) {
    // The title is ordinary text; with the charset bit left on, its letters would show as line
    // pieces.
    gc.attr &= ~GRID_ATTR_CHARSET;
    screen_write_place_cursor(ctx, (int)(cx + 2), (int)cy);
    screen_services.draw_format(ctx, &gc, nx - 4, title, nullptr, 0);
  }
  screen_write_place_cursor(ctx, (int)cx, (int)cy);
}

// Here py is a line of the whole source grid, history included, not a row of the visible screen.
// Cells go straight into the target grid and out to clients one by one.
void screen_write_fast_copy(struct screen_write_ctx *ctx, struct screen *src, unsigned int px,
                            unsigned int py, unsigned int nx, unsigned int ny) {
  struct screen *s = ctx->s;
  struct grid *gd = src->grid;
  struct grid_cell gc;
  struct tty_ctx ttyctx;

  if (nx == 0 || ny == 0)
    return;
  unsigned int cx = s->cx, cy = s->cy;
  for (unsigned int yy = py; yy < py + ny; yy++) {
    if (yy >= gd->hsize + gd->sy)
      break;
    s->cx = cx;
    screen_write_init_tty_ctx(ctx, &ttyctx, 0, 0);
    ttyctx.flags &= (TTY_CTX_NO_PANE | TTY_CTX_SYNC);
    for (unsigned int xx = px; xx < px + nx; xx++) {
      if (s->cx >= screen_size_x(s))
        break;
      // A row ends early only when neither line has used cells from here on. If the source uses 3
      // cells and the target 10, both from column 0, columns 3 to 9 are still copied so that
      // blanks replace the old text.
      if (xx >= grid_get_line(gd, yy)->cellused &&
          s->cx >= grid_get_line(s->grid, s->grid->hsize + s->cy)->cellused)
        break;
      grid_get_cell(gd, xx, yy, &gc);
      // A wide character that would stick out of the copied area is left out: at the last column,
      // width 2 gives px + nx + 1.
      if (xx + gc.data.width > px + nx)
        break;
      grid_view_set_cell(s->grid, s->cx, s->cy, &gc);
      ttyctx.cell = &gc;
      ttyctx.ocx = s->cx;
      ttyctx.ocy = s->cy;
      screen_services.draw_on_clients(screen_services.draw_one_cell, &ttyctx);
      s->cx++;
    }
    s->cy++;
    if (s->cy >= screen_size_y(s))
      break;
  }
  // The loops use the screen's own cursor as their write position, so it is put back directly.
  s->cx = cx;
  s->cy = cy;
}

// With the cursor shown, the view keeps about a third of its size before it, then shifts to stay
// inside the source. For a source 90 wide and nx 30, cursor column 50 gives px 40; column 85 gives
// 75, pulled back to 60.
void screen_write_preview(struct screen_write_ctx *ctx, struct screen *src, unsigned int nx,
                          unsigned int ny) {
  struct screen *s = ctx->s;
  unsigned int px = 0, py = 0;
  if (src->mode & MODE_CURSOR) {
    px = src->cx < nx / 3 ? 0 : src->cx - nx / 3;
    if (px + nx > screen_size_x(src))
      px = nx > screen_size_x(src) ? 0 : screen_size_x(src) - nx;
    py = src->cy < ny / 3 ? 0 : src->cy - ny / 3;
    if (py + ny > screen_size_y(src))
      py = ny > screen_size_y(src) ? 0 : screen_size_y(src) - ny;
  }
  unsigned int cx = s->cx, cy = s->cy;
  screen_write_fast_copy(ctx, src, px, src->grid->hsize + py, nx, ny);

  // The copy carries no cursor, so its cell is drawn again in reverse at its offset within the
  // view, for instance 50 - 40 = 10 columns in.
  if (src->mode & MODE_CURSOR) {
    struct grid_cell gc;
    grid_view_get_cell(src->grid, src->cx, src->cy, &gc);
    gc.attr |= GRID_ATTR_REVERSE;
    screen_write_place_cursor(ctx, (int)(cx + (src->cx - px)), (int)(cy + (src->cy - py)));
    screen_write_cell(ctx, &gc);
  }
}
