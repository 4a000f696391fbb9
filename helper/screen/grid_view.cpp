// The grid in visible coordinates: line 0 is the first visible line (absolute line hsize). Scroll,
// insert and delete of a terminal are composed here from the grid's line and cell moves.
#include "helper/screen/grid.h"

static inline unsigned int grid_view_y(struct grid *gd, unsigned int py) {
  return gd->hsize + py;
}

void grid_view_clear_history(struct grid *gd, unsigned int bg) {
  unsigned int last = 0;
  for (unsigned int yy = 0; yy < gd->sy; yy++) {
    if (grid_get_line(gd, grid_view_y(gd, yy))->cellused != 0)
      last = yy + 1;
  }
  if (last == 0) {
    grid_view_clear(gd, 0, 0, gd->sx, gd->sy, bg);
    return;
  }
  for (unsigned int yy = 0; yy < last; yy++) {
    grid_collect_history(gd, 0);
    grid_scroll_history(gd, bg);
  }
  if (last < gd->sy)
    grid_view_clear(gd, 0, 0, gd->sx, gd->sy - last, bg);
  gd->hscrolled = 0;
}

void grid_view_clear(struct grid *gd, unsigned int px, unsigned int py, unsigned int nx,
                     unsigned int ny, unsigned int bg) {
  grid_clear(gd, px, grid_view_y(gd, py), nx, ny, bg);
}

void grid_view_scroll_region_up(struct grid *gd, unsigned int rupper, unsigned int rlower,
                                unsigned int bg) {
  if (gd->flags & GRID_HISTORY) {
    grid_collect_history(gd, 0);
    if (rupper == 0 && rlower == gd->sy - 1)
      grid_scroll_history(gd, bg);
    else
      grid_scroll_history_region(gd, grid_view_y(gd, rupper), grid_view_y(gd, rlower), bg);
    return;
  }
  rupper = grid_view_y(gd, rupper);
  rlower = grid_view_y(gd, rlower);
  grid_move_lines(gd, rupper, rupper + 1, rlower - rupper, bg);
}

void grid_view_scroll_region_down(struct grid *gd, unsigned int rupper, unsigned int rlower,
                                  unsigned int bg) {
  rupper = grid_view_y(gd, rupper);
  rlower = grid_view_y(gd, rlower);
  grid_move_lines(gd, rupper + 1, rupper, rlower - rupper, bg);
}

void grid_view_insert_lines(struct grid *gd, unsigned int py, unsigned int ny, unsigned int bg) {
  unsigned int sy = grid_view_y(gd, gd->sy);
  py = grid_view_y(gd, py);
  // Inserting as many lines as remain moves nothing: they are all vacated.
  if (py + ny >= sy)
    grid_clear(gd, 0, py, gd->sx, sy - py, bg);
  else
    grid_move_lines(gd, py + ny, py, sy - py - ny, bg);
}

void grid_view_insert_lines_region(struct grid *gd, unsigned int rlower, unsigned int py,
                                   unsigned int ny, unsigned int bg) {
  rlower = grid_view_y(gd, rlower);
  py = grid_view_y(gd, py);
  unsigned int ny2 = rlower + 1 - py - ny;
  grid_move_lines(gd, py + ny, py, ny2, bg);
  if (ny > ny2)
    grid_clear(gd, 0, py + ny2, gd->sx, ny - ny2, bg);
}

void grid_view_delete_lines(struct grid *gd, unsigned int py, unsigned int ny, unsigned int bg) {
  unsigned int sy = grid_view_y(gd, gd->sy);
  py = grid_view_y(gd, py);
  grid_move_lines(gd, py, py + ny, sy - py - ny, bg);
  grid_clear(gd, 0, sy - ny, gd->sx, ny, bg);
}

void grid_view_delete_lines_region(struct grid *gd, unsigned int rlower, unsigned int py,
                                   unsigned int ny, unsigned int bg) {
  rlower = grid_view_y(gd, rlower);
  py = grid_view_y(gd, py);
  unsigned int ny2 = rlower + 1 - py - ny;
  grid_move_lines(gd, py, py + ny, ny2, bg);
  if (ny > ny2)
    grid_clear(gd, 0, py + ny2, gd->sx, ny - ny2, bg);
}

void grid_view_insert_cells(struct grid *gd, unsigned int px, unsigned int py, unsigned int nx,
                            unsigned int bg) {
  py = grid_view_y(gd, py);
  unsigned int sx = gd->sx;
  if (px >= sx - 1)
    grid_clear(gd, px, py, 1, 1, bg);
  else if (px + nx >= sx)
    grid_clear(gd, px, py, sx - px, 1, bg);  // nothing is left to move: all is vacated
  else {
    // The move blanks only the cells it moved away from: with more inserted than moved, the
    // cells between those and the moved ones would keep what was pushed off the line.
    grid_move_cells(gd, px + nx, px, py, sx - px - nx, bg);
    grid_clear(gd, px, py, nx, 1, bg);
  }
}

void grid_view_delete_cells(struct grid *gd, unsigned int px, unsigned int py, unsigned int nx,
                            unsigned int bg) {
  py = grid_view_y(gd, py);
  unsigned int sx = gd->sx;
  grid_move_cells(gd, px, px + nx, py, sx - px - nx, bg);
  grid_clear(gd, sx - nx, py, nx, 1, bg);
}

char *grid_view_string_cells(struct grid *gd, unsigned int px, unsigned int py, unsigned int nx) {
  return grid_string_cells(gd, px, grid_view_y(gd, py), nx, nullptr, 0, nullptr);
}
