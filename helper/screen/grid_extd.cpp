// A line's extended entries and marks: their room and how it grows, the spare array kept for the
// next line, taking back entries no cell uses, and the exact-size homes lines take when they
// leave the screen for the history. The writes of cells that claim entries stay in grid.cpp.
#include "helper/screen/grid.h"

#include <cassert>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "helper/base/log.h"
#include "helper/base/xmalloc.h"
#include "helper/screen/grid_internal.h"
#include "helper/screen/grid_slab.h"

static inline void grid_extd_set_room(unsigned char *base, size_t n) {
  uint32_t room = (uint32_t)n;
  memcpy(base + GRID_EXTD_ROOM_AT, &room, sizeof room);
}

// The extended entries of the last history line that was given an array of its exact size, kept
// for the next line to take its first extended entry: each line of mixed text that scrolls
// through the screen would otherwise free an array and allocate one of the same size. One for
// the process, whose grids are written one at a time, and only a small one.
static unsigned char *grid_extd_spare;
constexpr size_t GRID_EXTD_SPARE_MAX = 256;

// Room for n extended entries, the entries and marks the line has kept; new marks are zero.
void grid_extd_resize(struct grid_line *gl, size_t n) {
  unsigned char *base = grid_extd_base(gl);
  bool fresh = base == nullptr;
  if (n > UINT32_MAX || n > (SIZE_MAX - GRID_MARKS_ROOM) / sizeof *gl->extddata)
    fatalx("too many extended entries");
  if (gl->flags & GRID_LINE_EXTD_SLAB) {
    // A share of a block cannot be resized: the entries move to an allocation of their own.
    size_t keep = grid_extd_room(gl) < n ? grid_extd_room(gl) : n;
    auto *own = static_cast<unsigned char *>(xmalloc(GRID_MARKS_ROOM + n * sizeof *gl->extddata));
    memcpy(own, base, GRID_MARKS_ROOM + keep * sizeof *gl->extddata);
    grid_slab_free(base);
    gl->flags &= ~GRID_LINE_EXTD_SLAB;
    grid_extd_set_room(own, n);
    gl->extddata = reinterpret_cast<struct grid_extd_entry *>(own + GRID_MARKS_ROOM);
    return;
  }
  if (fresh && n != 0 && grid_extd_spare != nullptr) {
    uint32_t room;
    memcpy(&room, grid_extd_spare + GRID_EXTD_ROOM_AT, sizeof room);
    if (room >= n) {
      base = grid_extd_spare;
      grid_extd_spare = nullptr;
      memset(base, 0, GRID_MARKS_ROOM);
      grid_extd_set_room(base, room);
      gl->extddata = reinterpret_cast<struct grid_extd_entry *>(base + GRID_MARKS_ROOM);
      return;
    }
  }
  base = static_cast<unsigned char *>(xrealloc(base, GRID_MARKS_ROOM + n * sizeof *gl->extddata));
  if (fresh)
    memset(base, 0, GRID_MARKS_ROOM);
  grid_extd_set_room(base, n);
  gl->extddata = reinterpret_cast<struct grid_extd_entry *>(base + GRID_MARKS_ROOM);
}

// Frees the line's extended entries and its marks.
void grid_extd_free(struct grid_line *gl) {
  if (gl->extddata == nullptr)
    return;
  if (gl->flags & GRID_LINE_EXTD_SLAB)
    grid_slab_free(grid_extd_base(gl));
  else
    free(grid_extd_base(gl));
  gl->extddata = nullptr;
  gl->flags &= ~GRID_LINE_EXTD_SLAB;
}

// The same for a line given a new array: the old one is kept as the spare if there is none.
static void grid_extd_replace(struct grid_line *gl) {
  unsigned char *base = grid_extd_base(gl);
  if (base != nullptr && grid_extd_spare == nullptr && !(gl->flags & GRID_LINE_EXTD_SLAB)) {
    uint32_t room;
    memcpy(&room, base + GRID_EXTD_ROOM_AT, sizeof room);
    if (room != 0 && room <= GRID_EXTD_SPARE_MAX) {
      grid_extd_spare = base;
      gl->extddata = nullptr;
      return;
    }
  }
  grid_extd_free(gl);
}

static bool grid_marks_are_zero(const struct grid_line_marks *m) {
  return m->prompt_x == 0 && m->command_x == 0 && m->output_x == 0 && m->end_x == 0 &&
         m->exit_status == 0;
}

struct grid_line_marks grid_line_get_marks(const struct grid_line *gl) {
  struct grid_line_marks marks = {};
  if (gl->extddata != nullptr)
    memcpy(&marks, grid_extd_base(gl), sizeof marks);
  return marks;
}

struct grid_line_marks *grid_line_edit_marks(struct grid_line *gl) {
  // Marks in a block are not aligned for their record: they move to an allocation of their own.
  if (gl->extddata == nullptr || (gl->flags & GRID_LINE_EXTD_SLAB))
    grid_extd_resize(gl, gl->extdsize);
  return reinterpret_cast<struct grid_line_marks *>(grid_extd_base(gl));
}

void grid_line_set_marks(struct grid_line *gl, const struct grid_line_marks *marks) {
  if (gl->extddata == nullptr && grid_marks_are_zero(marks))
    return;
  *grid_line_edit_marks(gl) = *marks;
}

// Copies of the extended entries the line's cells use, in cell order: on the stack for a line of
// ordinary width. dangling says whether a cell's offset was past the line's entries.
struct grid_extd_gathered {
  static constexpr unsigned int STACK = 256;
  struct grid_extd_entry stack[STACK];
  struct grid_extd_entry *entries = stack;
  unsigned int used = 0;
  bool dangling = false;

  explicit grid_extd_gathered(const struct grid_line *gl) {
    if (gl->cellsize > STACK)
      entries = static_cast<struct grid_extd_entry *>(
          xreallocarray(nullptr, gl->cellsize, sizeof *entries));
    for (unsigned int px = 0; px < gl->cellsize; px++) {
      const struct grid_cell_entry *gce = &gl->celldata[px];
      if (!grid_entry_has_extd(gce))
        continue;
      if (gce->offset >= gl->extdsize)
        dangling = true;
      else
        memcpy(&entries[used++], &gl->extddata[gce->offset], sizeof *entries);
    }
  }
  ~grid_extd_gathered() {
    if (entries != stack)
      free(entries);
  }
  grid_extd_gathered(const grid_extd_gathered &) = delete;
  grid_extd_gathered &operator=(const grid_extd_gathered &) = delete;
};

// Gives the cells with entries the offsets of the entries grid_extd_gathered copied, which
// number used; a dangling cell reads as the default cell, one past the end. Returns the line's
// extdend.
static uint16_t grid_extd_renumber(struct grid_line *gl, unsigned int used) {
  unsigned int next = 0, end = 0;
  bool dangling = false;
  for (unsigned int px = 0; px < gl->cellsize; px++) {
    struct grid_cell_entry *gce = &gl->celldata[px];
    if (!grid_entry_has_extd(gce))
      continue;
    if (gce->offset >= gl->extdsize) {
      gce->offset = used;
      dangling = true;
      continue;
    }
    gce->offset = next++;
    end = px + 1;
  }
  return dangling ? (uint16_t)GRID_EXTD_UNORDERED : (uint16_t)end;
}

// A cell moved over another (deleting characters, inserting them) leaves the entry of the cell it
// covered unused, and new entries are always taken at the end: a line edited that way over and
// over would grow without bound. Whether the line's array must grow to take n more entries: those
// no cell uses are taken back first, the rest kept in cell order in the same array. No entry is
// shared, so only a line with at least as many entries as cells can have any unused, and only
// such a line's cells are read. The array grows anyway when what is left fills more than half of
// it, so that a line edited over and over is read once for every half array of entries it takes.
// Kept out of line: its gathering room on the stack is only wanted when an array is full.
[[gnu::noinline]] bool grid_extd_full(struct grid_line *gl, size_t n) {
  if (gl->extdsize != 0 && gl->extdsize >= gl->cellsize) {
    struct grid_extd_gathered kept(gl);
    // A dangling cell would read the next entry taken: such a line only grows, as before.
    if (!kept.dangling && kept.used < gl->extdsize) {
      gl->extdend = grid_extd_renumber(gl, kept.used);
      memcpy(gl->extddata, kept.entries, kept.used * sizeof *kept.entries);
      gl->extdsize = kept.used;
    }
  }
  const size_t room = grid_extd_room(gl);
  return room < (size_t)gl->extdsize + n || gl->extdsize > room / 2;
}

// Gives the line the marks in head (GRID_MARKS_ROOM bytes) and n extended entries, either of which
// may be its own, in a home of their exact size: a share of the grid's open block, or an
// allocation of their own if too long for one. The array they leave is kept as the spare or freed.
// The home of exact size for marks and n extended entries (grid_extd_settle), not yet the line's.
static unsigned char *grid_extd_home(struct grid *gd, size_t n) {
  const size_t size = GRID_MARKS_ROOM + n * sizeof(struct grid_extd_entry);
  if (size <= GRID_SLAB_MAX_BYTES)
    return grid_slab_alloc(&gd->slab, size);
  return static_cast<unsigned char *>(xmalloc(size));
}

// Makes a home from grid_extd_home, holding the marks and n entries, the line's.
static void grid_extd_move_in(struct grid_line *gl, unsigned char *base, size_t n) {
  grid_extd_set_room(base, n);
  grid_extd_replace(gl);
  gl->extddata = reinterpret_cast<struct grid_extd_entry *>(base + GRID_MARKS_ROOM);
  if (GRID_MARKS_ROOM + n * sizeof *gl->extddata <= GRID_SLAB_MAX_BYTES)
    gl->flags |= GRID_LINE_EXTD_SLAB;
}

void grid_extd_settle(struct grid *gd, struct grid_line *gl, const unsigned char *head,
                      const struct grid_extd_entry *entries, size_t n) {
  unsigned char *base = grid_extd_home(gd, n);
  memcpy(base, head, GRID_MARKS_ROOM);
  memcpy(base + GRID_MARKS_ROOM, entries, n * sizeof *entries);
  grid_extd_move_in(gl, base, n);
}

// A line of a grid with a history takes its first extended entries, room for n, in the grid's
// open block rather than an allocation of its own, where they fit. A line of coloured text
// written from left to right is the last thing the block handed out until the cursor leaves it,
// so the room it did not use can then be given back (grid_extd_trim), and it goes into the
// history as it is: its entries are written once, not written on the screen and copied again
// into the history. A line that is not trimmed is copied to its exact size in the history, as
// before; one that outgrows its room moves to an allocation of its own (grid_extd_resize).
// Grids without a history (the alternate screen) keep their lines' entries out of the blocks: a
// line that stays there would hold its block.
bool grid_extd_start_in_slab(struct grid *gd, struct grid_line *gl, size_t n) {
  if (gl->extddata != nullptr || gd->hlimit == 0 ||
      GRID_MARKS_ROOM + n * sizeof *gl->extddata > GRID_SLAB_MAX_BYTES)
    return false;
  unsigned char *base = grid_slab_alloc(&gd->slab, GRID_MARKS_ROOM + n * sizeof *gl->extddata);
  memset(base, 0, GRID_MARKS_ROOM);
  grid_extd_set_room(base, n);
  gl->extddata = reinterpret_cast<struct grid_extd_entry *>(base + GRID_MARKS_ROOM);
  gl->flags |= GRID_LINE_EXTD_SLAB;
  return true;
}

// Gives the grid's open block back the room past the line's extended entries, when they are the
// last it handed out; whether the line's room is now their exact size.
bool grid_extd_trim(struct grid *gd, struct grid_line *gl) {
  if (!(gl->flags & GRID_LINE_EXTD_SLAB))
    return false;
  const size_t room = grid_extd_room(gl);
  if (room == gl->extdsize)
    return true;
  if (!grid_slab_shrink(gd->slab, grid_extd_base(gl),
                        GRID_MARKS_ROOM + room * sizeof *gl->extddata,
                        GRID_MARKS_ROOM + gl->extdsize * sizeof *gl->extddata))
    return false;
  grid_extd_set_room(grid_extd_base(gl), gl->extdsize);
  return true;
}

// Whether the line's extended entries are in cell order, each used by a cell. The order is checked
// without a branch per cell: in mixed text whether a cell is extended is as good as random.
static bool grid_extd_in_order(const struct grid_line *gl) {
  uint32_t next = 0, misplaced = 0;
  const struct grid_cell_entry *cells = gl->celldata;
  auto check = [&](const struct grid_cell_entry *gce) {
    uint32_t extended = (uint32_t)grid_entry_has_extd(gce);
    misplaced |= extended & (uint32_t)(gce->offset != next);
    next += extended;
  };
  // Four cells a turn: the check of each is a few instructions, as many as the loop's own.
  unsigned int px = 0;
  for (; px + 4 <= gl->cellsize; px += 4) {
    check(&cells[px]);
    check(&cells[px + 1]);
    check(&cells[px + 2]);
    check(&cells[px + 3]);
  }
  for (; px < gl->cellsize; px++)
    check(&cells[px]);
  return misplaced == 0 && next == gl->extdsize;
}

// Keeps only the extended entries that cells still reference, in cell order, and the marks.
// Every history line with anything but plain text comes through here: a line in order is
// answered from a check of its cells, only others are gathered and renumbered.
[[gnu::noinline]] void grid_compact_entries(struct grid *gd, struct grid_line *gl) {
  // A line written once from left to right, as most output is, already has its entries in cell
  // order, none unused: it keeps them as they are and only gives back the room it does not use.
  // Its cells are checked only where what was done to it since does not tell.
  bool in_order;
  if (gl->extdend != GRID_EXTD_UNORDERED) {
    in_order = true;
    assert(grid_extd_in_order(gl));
  } else {
    in_order = grid_extd_in_order(gl);
    if (in_order)
      gl->extdend = gl->cellsize;
  }
  if (in_order) {
    const uint32_t next = gl->extdsize;
    if (grid_extd_trim(gd, gl))
      return;  // exact and in a block already
    // The entries are copied out and the array they leave kept for the next line, which would
    // take the same again; a long line's that cannot be kept shrinks in place instead.
    const size_t room = grid_extd_room(gl);
    if (room == next && GRID_MARKS_ROOM + next * sizeof *gl->extddata > GRID_SLAB_MAX_BYTES)
      return;
    if (GRID_MARKS_ROOM + next * sizeof *gl->extddata > GRID_SLAB_MAX_BYTES &&
        (grid_extd_spare != nullptr || room > GRID_EXTD_SPARE_MAX)) {
      grid_extd_resize(gl, next);
      return;
    }
    grid_extd_settle(gd, gl, grid_extd_base(gl), gl->extddata, next);
    return;
  }

  // The entries cells use are gathered straight into their new home, counted first so that it
  // has their exact size. Cells whose entry had gone (never, but possible) read as the default
  // cell, as before.
  unsigned int used = 0;
  for (unsigned int px = 0; px < gl->cellsize; px++) {
    const struct grid_cell_entry *gce = &gl->celldata[px];
    used += grid_entry_has_extd(gce) && gce->offset < gl->extdsize;
  }
  if (used == 0) {
    gl->extdend = grid_extd_renumber(gl, used);
    struct grid_line_marks marks = grid_line_get_marks(gl);
    grid_extd_free(gl);
    gl->extdsize = 0;
    grid_line_set_marks(gl, &marks);
    return;
  }
  unsigned char *base = grid_extd_home(gd, used);
  memcpy(base, grid_extd_base(gl), GRID_MARKS_ROOM);
  auto *to = reinterpret_cast<struct grid_extd_entry *>(base + GRID_MARKS_ROOM);
  for (unsigned int px = 0; px < gl->cellsize; px++) {
    const struct grid_cell_entry *gce = &gl->celldata[px];
    if (grid_entry_has_extd(gce) && gce->offset < gl->extdsize)
      memcpy(to++, &gl->extddata[gce->offset], sizeof *to);
  }
  gl->extdend = grid_extd_renumber(gl, used);
  grid_extd_move_in(gl, base, used);
  gl->extdsize = used;
}

