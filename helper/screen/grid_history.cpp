// The grid's array of lines: making and freeing the grid and its lines, and the history lines
// scroll into (stamping, growing, collecting, clearing and removing it).
#include "helper/screen/grid.h"

#include <cassert>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <malloc.h>

#include "helper/base/xmalloc.h"
#include "helper/screen/grid_internal.h"
#include "helper/screen/grid_slab.h"

struct grid *grid_create(unsigned int sx, unsigned int sy, unsigned int hlimit) {
  auto *gd = static_cast<struct grid *>(xcalloc(1, sizeof(struct grid)));
  gd->sx = sx;
  gd->sy = sy;
  gd->flags = hlimit != 0 ? GRID_HISTORY : 0;
  gd->hlimit = hlimit;
  if (gd->sy != 0)
    gd->linedata = static_cast<struct grid_line *>(xcalloc(gd->sy, sizeof *gd->linedata));
  return gd;
}

void grid_destroy(struct grid *gd) {
  grid_slab_bulk_free();
  grid_free_lines(gd, 0, gd->hsize + gd->sy);
  grid_slab_close(&gd->slab);
  grid_slab_give_back();
  free(gd->spare_cells);
  free(gd->linedata);
  free(gd);
}

void grid_check_is_clear(struct grid *gd) {
  assert(gd != nullptr);
  assert((gd->linedata != nullptr) == (gd->sy != 0 || gd->hsize != 0));
  [[maybe_unused]] static const struct grid_line zero = {};
  for (unsigned int yy = 0; yy < gd->hsize + gd->sy; yy++)
    assert(memcmp(&gd->linedata[yy], &zero, sizeof zero) == 0);
}

void grid_free_line(struct grid *gd, unsigned int py) {
  struct grid_line *gl = &gd->linedata[py];
  assert(gl->cellused <= gl->cellsize);
  assert(gl->cellsize == 0 || gl->celldata != nullptr || grid_line_is_ascii(gl));
  assert(gl->extdsize == 0 || gl->extddata != nullptr);
  // Only the arrays the line has: a clear of the screen frees every line, most of them with
  // neither array, and the record is zeroed after.
  if (gl->celldata != nullptr)
    grid_free_cells(gl);
  grid_extd_free(gl);
  memset(gl, 0, sizeof *gl);
}

void grid_free_lines(struct grid *gd, unsigned int py, unsigned int ny) {
  for (unsigned int yy = py; yy < py + ny; yy++)
    grid_free_line(gd, yy);
}

void grid_adjust_lines(struct grid *gd, unsigned int lines) {
  gd->linedata = static_cast<struct grid_line *>(
      xreallocarray(gd->linedata, lines == 0 ? 1 : lines, sizeof *gd->linedata));
  gd->linecap = lines == 0 ? 1 : lines;
}

// Seconds since the server started, plus 1 so that 0 means "not stamped".
static uint32_t grid_history_stamp(void) {
  if (current_time == 0)
    return 0;
  return (uint32_t)(current_time - (uint64_t)start_time.tv_sec + 1);
}

constexpr size_t GRID_TRIM_RELEASE_BYTES = 65536;

void grid_collect_history(struct grid *gd, int all) {
  if (gd->hsize == 0 || gd->hsize < gd->hlimit)
    return;
  unsigned int ny = all ? gd->hsize - gd->hlimit : gd->hlimit / 10;
  if (ny < 1)
    ny = 1;
  if (ny > gd->hsize)
    ny = gd->hsize;

  grid_slab_trim_begin();
  grid_free_lines(gd, 0, ny);
  grid_slab_trim_end();
  memmove(&gd->linedata[0], &gd->linedata[ny],
          (gd->hsize + gd->sy - ny) * sizeof *gd->linedata);
  gd->hsize -= ny;
  gd->hcollected += ny;
  if (gd->hscrolled > gd->hsize)
    gd->hscrolled = gd->hsize;
  // The records the trimmed lines leave at the end go back when they are worth whole pages: a
  // full history is trimmed a tenth at a time, and that tenth of a long history's array would
  // otherwise stay resident, unused until the history has grown back. Scrolling grows the array
  // again a quarter at a time; a short history keeps its tail rather than reallocate so often.
  if (ny * sizeof *gd->linedata >= GRID_TRIM_RELEASE_BYTES)
    grid_adjust_lines(gd, gd->hsize + gd->sy);
  else
    memset(&gd->linedata[gd->hsize + gd->sy], 0, ny * sizeof *gd->linedata);
}

// Room for n lines. Scrolling adds one line at a time, so the array grows by a quarter at once
// rather than by one line per scroll.
void grid_reserve_lines(struct grid *gd, unsigned int n) {
  if (n <= gd->linecap)
    return;
  if (gd->linedata != nullptr) {
    size_t room = malloc_usable_size(gd->linedata) / sizeof *gd->linedata;
    if (room >= n) {
      gd->linecap = room > UINT_MAX ? UINT_MAX : (unsigned int)room;
      return;
    }
  }
  size_t want = (size_t)n + n / 4 + 16;
  gd->linedata = static_cast<struct grid_line *>(
      xreallocarray(gd->linedata, want, sizeof *gd->linedata));
  gd->linecap = (unsigned int)want;
}

void grid_scroll_history(struct grid *gd, unsigned int bg) {
  unsigned int yy = gd->hsize + gd->sy;
  // The bottom line, which output scrolling the screen has just finished, keeps only the room
  // its entries use while that is still the end of the open block.
  if (gd->sy != 0 && (gd->linedata[yy - 1].flags & GRID_LINE_EXTD_SLAB))
    (void)grid_extd_trim(gd, &gd->linedata[yy - 1]);
  grid_reserve_lines(gd, yy + 1);
  grid_empty_line(gd, yy, bg);

  gd->hscrolled++;
  grid_pack_line(gd, &gd->linedata[gd->hsize]);
  gd->linedata[gd->hsize].time = grid_history_stamp();
  gd->hsize++;
  gd->hadded++;
}

void grid_scroll_history_region(struct grid *gd, unsigned int upper, unsigned int lower,
                                unsigned int bg) {
  unsigned int yy = gd->hsize + gd->sy;
  grid_reserve_lines(gd, yy + 1);

  // Every visible line moves down one place, so the region moves too.
  memmove(&gd->linedata[gd->hsize + 1], &gd->linedata[gd->hsize],
          gd->sy * sizeof *gd->linedata);
  upper++;
  lower++;

  memcpy(&gd->linedata[gd->hsize], &gd->linedata[upper], sizeof *gd->linedata);
  grid_pack_line(gd, &gd->linedata[gd->hsize]);
  gd->linedata[gd->hsize].time = grid_history_stamp();

  memmove(&gd->linedata[upper], &gd->linedata[upper + 1], (lower - upper) * sizeof *gd->linedata);
  grid_empty_line(gd, lower, bg);

  gd->hscrolled++;
  gd->hsize++;
  gd->hadded++;
}

void grid_clear_history(struct grid *gd) {
  grid_slab_bulk_free();
  grid_free_lines(gd, 0, gd->hsize);
  grid_slab_give_back();
  memmove(&gd->linedata[0], &gd->linedata[gd->hsize], gd->sy * sizeof *gd->linedata);
  gd->hscrolled = 0;
  gd->hsize = 0;
  gd->hgeneration++;
  grid_adjust_lines(gd, gd->sy);
}

void grid_remove_history(struct grid *gd, unsigned int ny) {
  if (gd->hsize < ny)
    return;
  for (unsigned int yy = 0; yy < ny; yy++)
    grid_free_line(gd, gd->hsize + gd->sy - 1 - yy);
  gd->hsize -= ny;
  if (gd->hscrolled > gd->hsize)
    gd->hscrolled = gd->hsize;
  grid_adjust_lines(gd, gd->hsize + gd->sy);
}
