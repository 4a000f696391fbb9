// What the grid's files share: reading a cell from a line, the storage of lines that the reflow
// takes apart and builds again, and what grid.cpp (cells), grid_extd.cpp (extended entries),
// grid_pack.cpp (history lines packed) and grid_history.cpp (the array of lines) call of each
// other. Only the grid's own files include this; what sits on every cell read or stored is
// inline.
#pragma once

#include <cstdint>
#include <cstring>

#include "helper/base/colour.h"
#include "helper/screen/grid.h"

// The entry of a cleared cell in the default colours.
inline const struct grid_cell_entry grid_cleared_entry = {
    {.data = {0, 8, 8, ' '}}, GRID_FLAG_CLEARED};

// A row of 256 cleared entries, to fill cells from and compare cells with a run at a time.
inline const struct grid_cell_entry *grid_cleared_row(void) {
  static struct grid_cell_entry row[256];
  if (row[0].flags != GRID_FLAG_CLEARED) {
    for (auto &e : row)
      e = grid_cleared_entry;
  }
  return row;
}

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

constexpr size_t GRID_EXTD_ROOM_AT = 12;
static_assert(sizeof(struct grid_line_marks) <= GRID_EXTD_ROOM_AT);
static_assert(GRID_EXTD_ROOM_AT + sizeof(uint32_t) <= GRID_MARKS_ROOM);

// How many extended entries the line's array has room for. Inline: every run of cells stored
// asks it.
inline size_t grid_extd_room(const struct grid_line *gl) {
  unsigned char *base = grid_extd_base(gl);
  if (base == nullptr)
    return 0;
  uint32_t room;
  memcpy(&room, base + GRID_EXTD_ROOM_AT, sizeof room);
  return room;
}

// Room for n extended entries, the entries and marks the line has kept; new marks are zero.
void grid_extd_resize(struct grid_line *gl, size_t n);
// Whether the line's array must grow to take n more entries, once those no cell uses are taken
// back.
bool grid_extd_full(struct grid_line *gl, size_t n);
// A line of a grid with a history takes its first extended entries, room for n, in the grid's
// open block where they fit; whether it did.
bool grid_extd_start_in_slab(struct grid *gd, struct grid_line *gl, size_t n);
// Gives the grid's open block back the room past the line's extended entries, when they are the
// last it handed out; whether the line's room is now their exact size.
bool grid_extd_trim(struct grid *gd, struct grid_line *gl);
// Keeps only the extended entries that cells still reference, in cell order, and the marks.
void grid_compact_entries(struct grid *gd, struct grid_line *gl);

// Most lines have no extended entries: they are answered before the order check sets up.
inline void grid_compact_line(struct grid *gd, struct grid_line *gl) {
  if (gl->extdsize != 0)
    grid_compact_entries(gd, gl);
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
