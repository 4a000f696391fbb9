// Lines built again in another grid: rewrapped to a new width (with the positions carried between
// wrapped and unwrapped lines), copied into another grid, and two grids compared.
#include "helper/screen/grid.h"

#include <climits>
#include <string>

#include "helper/screen/grid_internal.h"

// ---- Reflow --------------------------------------------------------------------------------

// The columns a cell takes: a wide character's padding is already counted in its width.
static unsigned int grid_reflow_width(const struct grid_cell *gc) {
  return (gc->flags & GRID_FLAG_PADDING) ? 0 : gc->data.width;
}

// Whether a cell goes on the next line, width columns of this one taken: padding always stays with
// its wide character, and a character wider than the whole line takes a line of its own rather
// than leave an empty one before it.
static bool grid_reflow_overflows(const struct grid_cell *gc, unsigned int width, unsigned int sx) {
  return !(gc->flags & GRID_FLAG_PADDING) && width != 0 && width + gc->data.width > sx;
}

// Appends n zeroed lines to the reflow's target grid; returns the first of them. The target grows
// a line or a few at a time, so its array grows ahead: grown by exactly what each line needs, a
// long history reflowed into narrow lines was copied once per line.
static struct grid_line *grid_reflow_add(struct grid *gd, unsigned int n) {
  unsigned int sy = gd->sy + n;
  grid_reserve_lines(gd, sy);
  struct grid_line *gl = &gd->linedata[gd->sy];
  memset(gl, 0, n * sizeof *gl);
  gd->sy = sy;
  return gl;
}

static void grid_reflow_dead(struct grid_line *gl) {
  memset(gl, 0, sizeof *gl);
  gl->flags = GRID_LINE_DEAD;
}

static struct grid_line *grid_reflow_move(struct grid *gd, struct grid_line *from) {
  struct grid_line *to = grid_reflow_add(gd, 1);
  memcpy(to, from, sizeof *to);
  grid_reflow_dead(from);
  return to;
}

// Pulls cells from the lines after yy onto the target line while they fit.
static void grid_reflow_join(struct grid *target, struct grid *gd, unsigned int sx,
                             unsigned int yy, unsigned int width, int already) {
  unsigned int to;
  if (!already) {
    to = target->sy;
    grid_reflow_move(target, &gd->linedata[yy]);
  } else {
    to = target->sy - 1;
  }
  unsigned int at = target->linedata[to].cellused;

  unsigned int lines = 0, want = 0;
  struct grid_line *from = nullptr;
  int wrapped = 1;
  bool copied = false;
  struct grid_cell gc;
  for (;;) {
    if (yy + 1 + lines == gd->hsize + gd->sy)
      break;
    unsigned int line = yy + 1 + lines;
    struct grid_line *gl = &gd->linedata[line];
    if (!(gl->flags & GRID_LINE_WRAPPED))
      wrapped = 0;
    if (gl->cellused == 0) {
      if (!wrapped)
        break;
      lines++;
      continue;
    }

    grid_get_cell1(gl, 0, &gc);
    if (grid_reflow_overflows(&gc, width, sx))
      break;
    width += grid_reflow_width(&gc);
    grid_set_cell(target, at++, to, &gc);
    copied = true;
    from = gl;

    for (want = 1; want < gl->cellused; want++) {
      grid_get_cell1(gl, want, &gc);
      if (grid_reflow_overflows(&gc, width, sx))
        break;
      width += grid_reflow_width(&gc);
      grid_set_cell(target, at++, to, &gc);
    }
    lines++;

    if (!wrapped || want != gl->cellused || width == sx)
      break;
  }
  if (!copied || from == nullptr)
    return;

  unsigned int left = from->cellused - want;
  if (left != 0) {
    grid_move_cells(gd, 0, want, yy + lines, left, 8);  // which leaves its entries unordered
    from->cellsize = from->cellused = (uint16_t)left;
    lines--;
  } else if (!wrapped) {
    target->linedata[to].flags &= ~GRID_LINE_WRAPPED;
  }

  for (unsigned int i = yy + 1; i < yy + 1 + lines; i++) {
    grid_free_cells(&gd->linedata[i]);
    grid_extd_free(&gd->linedata[i]);
    grid_reflow_dead(&gd->linedata[i]);
  }

  if (gd->hscrolled > to + lines)
    gd->hscrolled -= lines;
  else if (gd->hscrolled > to)
    gd->hscrolled = to;
}

// Splits line yy at cell at into as many lines as it needs at width sx.
static void grid_reflow_split(struct grid *target, struct grid *gd, unsigned int sx,
                              unsigned int yy, unsigned int at) {
  struct grid_line *gl = &gd->linedata[yy];
  int flags = gl->flags;
  struct grid_cell gc;

  unsigned int lines;
  if (!(gl->flags & GRID_LINE_EXTENDED)) {
    lines = 1 + (gl->cellused - 1) / sx;
  } else {
    lines = 2;
    unsigned int width = 0;
    for (unsigned int i = at; i < gl->cellused; i++) {
      grid_get_cell1(gl, i, &gc);
      if (grid_reflow_overflows(&gc, width, sx)) {
        lines++;
        width = 0;
      }
      width += grid_reflow_width(&gc);
    }
  }

  unsigned int first = target->sy;
  grid_reflow_add(target, lines);
  unsigned int line = first + 1;
  unsigned int width = 0, xx = 0;
  for (unsigned int i = at; i < gl->cellused; i++) {
    grid_get_cell1(gl, i, &gc);
    if (grid_reflow_overflows(&gc, width, sx)) {
      target->linedata[line].flags |= GRID_LINE_WRAPPED;
      line++;
      width = 0;
      xx = 0;
    }
    width += grid_reflow_width(&gc);
    grid_set_cell(target, xx, line, &gc);
    xx++;
  }
  if (flags & GRID_LINE_WRAPPED)
    target->linedata[line].flags |= GRID_LINE_WRAPPED;

  gl->cellsize = gl->cellused = (uint16_t)at;
  if (gl->extdsize != 0)
    gl->extdend = GRID_EXTD_UNORDERED;  // the cells cut off may have used entries
  gl->flags |= GRID_LINE_WRAPPED;
  memcpy(&target->linedata[first], gl, sizeof *gl);
  grid_reflow_dead(gl);

  if (yy <= gd->hscrolled)
    gd->hscrolled += lines - 1;

  if (width < sx && (flags & GRID_LINE_WRAPPED))
    grid_reflow_join(target, gd, sx, yy, width, 1);
}

void grid_reflow(struct grid *gd, unsigned int sx) {
  struct grid *target = grid_create(gd->sx, 0, 0);
  struct grid_cell gc;

  for (unsigned int yy = 0; yy < gd->hsize + gd->sy; yy++) {
    struct grid_line *gl = &gd->linedata[yy];
    if (gl->flags & GRID_LINE_DEAD)
      continue;

    unsigned int width = 0, at = 0;
    if (!(gl->flags & GRID_LINE_EXTENDED)) {
      width = gl->cellused;
      at = width > sx ? sx : width;
    } else {
      for (unsigned int i = 0; i < gl->cellused; i++) {
        grid_get_cell1(gl, i, &gc);
        if (i != 0 && at == 0 && grid_reflow_overflows(&gc, width, sx))
          at = i;
        width += grid_reflow_width(&gc);
      }
    }

    // A line of one character wider than the new width has nothing to split.
    if (width == sx || (width > sx && at == 0)) {
      grid_reflow_move(target, gl);
      continue;
    }
    if (width < sx) {
      if (gl->flags & GRID_LINE_WRAPPED)
        grid_reflow_join(target, gd, sx, yy, width, 0);
      else
        grid_reflow_move(target, gl);
      continue;
    }
    grid_reflow_split(target, gd, sx, yy, at);
  }

  if (target->sy < gd->sy)
    grid_reflow_add(target, gd->sy - target->sy);
  gd->hsize = target->sy - gd->sy;
  if (gd->hscrolled > gd->hsize)
    gd->hscrolled = gd->hsize;
  free(gd->linedata);
  gd->linedata = target->linedata;
  gd->linecap = target->linecap;
  free(target);
  // Lines split or joined above were built cell by cell as on the screen; those in the history
  // are packed as a scrolled line is, or a resize would leave the history five bytes a cell.
  for (unsigned int yy = 0; yy < gd->hsize; yy++)
    grid_pack_line(gd, &gd->linedata[yy]);
  gd->hgeneration++;
}

void grid_wrap_position(struct grid *gd, unsigned int px, unsigned int py, unsigned int *wx,
                        unsigned int *wy) {
  unsigned int ax = 0, ay = 0, yy;
  for (yy = 0; yy < py; yy++) {
    if (gd->linedata[yy].flags & GRID_LINE_WRAPPED) {
      ax += gd->linedata[yy].cellused;
    } else {
      ax = 0;
      ay++;
    }
  }
  if (px >= gd->linedata[yy].cellused)
    ax = UINT_MAX;
  else
    ax += px;
  *wx = ax;
  *wy = ay;
}

void grid_unwrap_position(struct grid *gd, unsigned int *px, unsigned int *py, unsigned int wx,
                          unsigned int wy) {
  unsigned int last = gd->hsize + gd->sy - 1, yy, ay = 0;
  for (yy = 0; yy < last; yy++) {
    if (ay == wy)
      break;
    if (!(gd->linedata[yy].flags & GRID_LINE_WRAPPED))
      ay++;
  }
  if (wx == UINT_MAX) {
    while (yy < last && (gd->linedata[yy].flags & GRID_LINE_WRAPPED))
      yy++;
    wx = gd->linedata[yy].cellused;
  } else {
    while (yy < last && (gd->linedata[yy].flags & GRID_LINE_WRAPPED)) {
      if (wx < gd->linedata[yy].cellused)
        break;
      wx -= gd->linedata[yy].cellused;
      yy++;
    }
  }
  *px = wx;
  *py = yy;
}

// ---- Copies --------------------------------------------------------------------------------

void grid_duplicate_lines(struct grid *dst, unsigned int dy, struct grid *src, unsigned int sy,
                          unsigned int ny) {
  if (dy + ny > dst->hsize + dst->sy)
    ny = dst->hsize + dst->sy - dy;
  if (sy + ny > src->hsize + src->sy)
    ny = src->hsize + src->sy - sy;
  grid_free_lines(dst, dy, ny);

  for (unsigned int yy = 0; yy < ny; yy++) {
    struct grid_line *srcl = &src->linedata[sy + yy];
    struct grid_line *dstl = &dst->linedata[dy + yy];
    memcpy(dstl, srcl, sizeof *dstl);
    if (grid_line_is_ascii(srcl)) {
      dstl->asciidata = nullptr;
      if (srcl->cellused != 0) {
        dstl->asciidata = grid_bytes_alloc(dst, dstl, srcl->cellused);
        memcpy(dstl->asciidata, srcl->asciidata, srcl->cellused);
      }
    } else if (srcl->cellsize != 0) {
      // Copies are of the exact size, in the grid's blocks as packed lines' bytes are.
      const size_t size = srcl->cellsize * sizeof *dstl->celldata;
      dstl->celldata = reinterpret_cast<struct grid_cell_entry *>(
          grid_bytes_alloc(dst, dstl, size));
      memcpy(dstl->celldata, srcl->celldata, size);
    } else {
      dstl->celldata = nullptr;
      dstl->flags &= ~GRID_LINE_SLAB;
    }
    dstl->extddata = nullptr;
    dstl->flags &= ~GRID_LINE_EXTD_SLAB;
    if (srcl->extddata != nullptr)
      grid_extd_settle(dst, dstl, grid_extd_base(srcl), srcl->extddata, srcl->extdsize);
  }
}

int grid_compare(struct grid *ga, struct grid *gb) {
  if (ga->sx != gb->sx || ga->sy != gb->sy)
    return 1;
  for (unsigned int yy = 0; yy < ga->sy; yy++) {
    struct grid_line *gla = &ga->linedata[yy], *glb = &gb->linedata[yy];
    if (gla->cellsize != glb->cellsize)
      return 1;
    for (unsigned int xx = 0; xx < gla->cellsize; xx++) {
      struct grid_cell gca, gcb;
      grid_get_cell(ga, xx, yy, &gca);
      grid_get_cell(gb, xx, yy, &gcb);
      if (!grid_cells_equal(&gca, &gcb))
        return 1;
    }
  }
  return 0;
}
