// What the grid's files share: reading a cell from a line, and the storage of lines that the
// reflow takes apart and builds again. Only the grid's own files include this; reading a cell is
// inline, as it sits on every read of the grid.
#pragma once

#include <cstring>

#include "helper/base/colour.h"
#include "helper/screen/grid.h"

inline void grid_default_rendition(struct grid_cell *gc, unsigned char flags) {
  gc->flags = flags;
  gc->attr = 0;
  gc->fg = gc->bg = gc->us = 8;
  gc->link = 0;
}

inline void grid_get_cell1(struct grid_line *gl, unsigned int px, struct grid_cell *gc) {
  if (grid_line_is_ascii(gl)) {
    unsigned char c = px < gl->cellused ? gl->asciidata[px] : 0;
    grid_default_rendition(gc, c != 0 ? 0 : GRID_FLAG_CLEARED);
    utf8_set(&gc->data, c != 0 ? c : ' ');
    return;
  }
  struct grid_cell_entry *gce = &gl->celldata[px];
  if (gce->flags & GRID_FLAG_EXTENDED) {
    if (gce->offset & GRID_INLINE_CHAR) {
      grid_default_rendition(gc, 0);
      utf8_to_data(gce->offset & ~GRID_INLINE_CHAR, &gc->data);
      return;
    }
    if (gce->offset >= gl->extdsize) {
      memcpy(gc, &grid_default_cell, sizeof *gc);
      return;
    }
    struct grid_extd_entry *gee = &gl->extddata[gce->offset];
    gc->flags = gee->flags;
    gc->attr = gee->attr;
    gc->fg = gee->fg;
    gc->bg = gee->bg;
    gc->us = gee->us;
    gc->link = gee->link;
    if (gc->flags & GRID_FLAG_TAB)
      grid_set_tab(gc, gee->data);
    else
      utf8_to_data(gee->data, &gc->data);
    return;
  }
  gc->flags = gce->flags & ~(GRID_FLAG_FG256 | GRID_FLAG_BG256 | GRID_FLAG_EXTENDED);
  gc->attr = gce->data.attr;
  gc->fg = gce->data.fg;
  if (gce->flags & GRID_FLAG_FG256)
    gc->fg |= COLOUR_FLAG_256;
  gc->bg = gce->data.bg;
  if (gce->flags & GRID_FLAG_BG256)
    gc->bg |= COLOUR_FLAG_256;
  gc->us = 8;
  gc->link = 0;
  utf8_set(&gc->data, gce->data.data);
}

// A line's extended entries follow its marks in one allocation, the marks in the first
// GRID_MARKS_ROOM bytes and, after them, how many entries the allocation has room for (asking the
// allocator would be a call for every new extended cell); extddata points past them. A line with
// neither has no allocation.
constexpr size_t GRID_MARKS_ROOM = 16;

inline unsigned char *grid_extd_base(const struct grid_line *gl) {
  if (gl->extddata == nullptr)
    return nullptr;
  return reinterpret_cast<unsigned char *>(gl->extddata) - GRID_MARKS_ROOM;
}

// Frees the line's extended entries and its marks.
void grid_extd_free(struct grid_line *gl);
// Frees a line's cells, compact entries or bytes, wherever they are; not its extended entries.
void grid_free_cells(struct grid_line *gl);
// A line leaving the screen for the history gives back the room it does not use.
void grid_pack_line(struct grid *gd, struct grid_line *gl);
// Room for n lines; the array grows ahead.
void grid_reserve_lines(struct grid *gd, unsigned int n);
// Room for the n bytes of a line being packed: in the grid's open block, or an allocation of their
// own for a long line.
unsigned char *grid_bytes_alloc(struct grid *gd, struct grid_line *gl, size_t n);
// Gives the line the marks in head and n extended entries in a home of their exact size.
void grid_extd_settle(struct grid *gd, struct grid_line *gl, const unsigned char *head,
                      const struct grid_extd_entry *entries, size_t n);
