#include "helper/screen/grid.h"

#include <cassert>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <endian.h>
#include <malloc.h>
#include <string>

#include "helper/base/colour.h"
#include "helper/base/compat.h"
#include "helper/screen/grid_slab.h"
#include "helper/screen/hyperlinks.h"
#include "helper/base/log.h"
#include "helper/screen/screen.h"
#include "helper/base/xmalloc.h"
#include "helper/screen/grid_internal.h"

const struct grid_cell grid_default_cell = {{{' '}, 0, 1, 1}, 0, 0, 8, 8, 8, 0};
const struct grid_cell grid_padding_template = {{{'!'}, 0, 0, 0}, 0, GRID_FLAG_PADDING, 8, 8, 8,
                                                0};
const struct grid_cell grid_cleared_template = {{{' '}, 0, 1, 1}, 0, GRID_FLAG_CLEARED, 8, 8, 8,
                                                0};

static const struct grid_cell_entry grid_cleared_entry = {
    {.data = {0, 8, 8, ' '}}, GRID_FLAG_CLEARED};

static inline bool grid_bg_is_default(unsigned int bg) {
  return bg == 8 || bg == 9;
}

static int grid_check_y(struct grid *gd, const char *from, unsigned int py) {
  if (py >= gd->hsize + gd->sy) {
    log_debug("%s: y out of range: %u", from, py);
    return -1;
  }
  return 0;
}

static bool grid_need_extended(const struct grid_cell_entry *gce, const struct grid_cell *gc) {
  // The character first: every character of more than one byte comes here.
  if (gc->data.size > 1 || gc->data.width > 1)
    return true;
  if (grid_entry_has_extd(gce))
    return true;
  if (gc->attr > 0xff)
    return true;
  if ((gc->fg & (COLOUR_FLAG_RGB | COLOUR_FLAG_THEME)) ||
      (gc->bg & (COLOUR_FLAG_RGB | COLOUR_FLAG_THEME)))
    return true;
  if (gc->us != 8)
    return true;
  if (gc->link != 0)
    return true;
  if (gc->flags & GRID_FLAG_TAB)
    return true;
  return false;
}

// Whether a cell of this rendition with a character of more than one byte is kept inline
// (GRID_INLINE_CHAR): the default rendition, nothing else.
static inline bool grid_rendition_inline(const struct grid_cell *gc) {
  return gc->attr == 0 && (gc->flags & ~GRID_FLAG_CLEARED) == 0 && gc->fg == 8 && gc->bg == 8 &&
         gc->us == 8 && gc->link == 0;
}

// Stores the packed character uc inline in a cell that has no extended entry. The caller marks the
// line GRID_LINE_EXTENDED, as for any cell that is not one byte in a compact rendition: readers
// that measure a line by its cells or look for wide characters check that flag.
static inline void grid_store_inline(struct grid_cell_entry *gce, utf8_char uc) {
  gce->offset = uc | GRID_INLINE_CHAR;
  gce->flags = GRID_FLAG_EXTENDED;
}

constexpr size_t GRID_EXTD_ROOM_AT = 12;
static_assert(sizeof(struct grid_line_marks) <= GRID_EXTD_ROOM_AT);
static_assert(GRID_EXTD_ROOM_AT + sizeof(uint32_t) <= GRID_MARKS_ROOM);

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

// How many extended entries the line's array has room for.
static size_t grid_extd_room(const struct grid_line *gl) {
  unsigned char *base = grid_extd_base(gl);
  if (base == nullptr)
    return 0;
  uint32_t room;
  memcpy(&room, base + GRID_EXTD_ROOM_AT, sizeof room);
  return room;
}

// Room for n extended entries, the entries and marks the line has kept; new marks are zero.
static void grid_extd_resize(struct grid_line *gl, size_t n) {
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

// The room a line's extended entries grow to. The array grows by doubling, so a line of coloured
// text is not one reallocation per cell; it starts at 44 entries, which with the marks is the most
// the allocator still serves from its per-thread cache (1,032 bytes), and most lines of mixed text
// fit. History lines are compacted to their exact size when they leave the screen. Twice what the
// line holds even below that: a line that took back its unused entries and is still more than
// half full (grid_extd_full) must get room for as many again.
static inline size_t grid_extd_grown(const struct grid_line *gl) {
  return gl->extdsize < 22 ? 44 : (size_t)gl->extdsize * 2;
}

// Where a new entry, the last of the line's, is taken for a cell at x, given the line's extdend:
// the entries stay in cell order only if no cell at or right of x has one.
static inline uint16_t grid_extd_end(uint16_t end, unsigned int x) {
  return x < end ? (uint16_t)GRID_EXTD_UNORDERED : (uint16_t)(x + 1);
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
[[gnu::noinline]] static bool grid_extd_full(struct grid_line *gl, size_t n) {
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

// Gives the cell at x an entry of its line's extended data: a new one at the end, or the one it
// has.
static inline void grid_claim_extended(struct grid_line *gl, struct grid_cell_entry *gce,
                                       unsigned int x) {
  if (!grid_entry_has_extd(gce)) {
    if (grid_extd_room(gl) < (size_t)gl->extdsize + 1 && grid_extd_full(gl, 1))
      grid_extd_resize(gl, grid_extd_grown(gl));
    gce->offset = gl->extdsize++;
    gl->extdend = grid_extd_end(gl->extdend, x);
  } else if (gce->offset >= gl->extdsize) {
    fatalx("offset too big");
  }
}

// The extended entry a cell of this rendition takes, but for its character, as
// grid_store_extended_cell makes it: a run's cells copy it and set only the character.
static inline struct grid_extd_entry grid_extd_style(const struct grid_cell *gc) {
  struct grid_extd_entry style;
  style.data = 0;
  style.attr = gc->attr;
  style.flags = gc->flags & ~GRID_FLAG_CLEARED;
  style.fg = gc->fg;
  style.bg = gc->bg;
  style.us = gc->us;
  style.link = gc->link;
  return style;
}

static struct grid_extd_entry *grid_store_extended_cell(struct grid_line *gl, unsigned int x,
                                                        const struct grid_cell *gc) {
  struct grid_cell_entry *gce = &gl->celldata[x];
  unsigned char flags = gc->flags & ~GRID_FLAG_CLEARED;
  grid_claim_extended(gl, gce, x);
  gce->flags = flags | GRID_FLAG_EXTENDED;
  gl->flags |= GRID_LINE_EXTENDED;
  if (gc->link != 0)
    gl->flags |= GRID_LINE_HYPERLINK;

  struct grid_extd_entry *gee = &gl->extddata[gce->offset];
  gee->data = (gc->flags & GRID_FLAG_TAB) ? gc->data.width : grid_pack_char(&gc->data);
  gee->attr = gc->attr;
  gee->flags = flags;
  gee->fg = gc->fg;
  gee->bg = gc->bg;
  gee->us = gc->us;
  gee->link = gc->link;
  return gee;
}

static void grid_reset_cell(struct grid *gd, unsigned int px, unsigned int py, unsigned int bg,
                            int moved) {
  struct grid_line *gl = &gd->linedata[py];
  struct grid_cell_entry *gce = &gl->celldata[px];
  bool had_extended = grid_entry_has_extd(gce);
  uint32_t offset = gce->offset;

  memcpy(gce, &grid_cleared_entry, sizeof *gce);
  if (had_extended && !moved && offset < gl->extdsize) {
    gce->flags = GRID_FLAG_CLEARED | GRID_FLAG_EXTENDED;
    gce->offset = offset;
    struct grid_extd_entry *gee = &gl->extddata[offset];
    gee->data = utf8_build_one(' ');
    gee->attr = 0;
    gee->flags = grid_cleared_template.flags & ~GRID_FLAG_CLEARED;
    gee->fg = 8;
    gee->bg = (int)bg;
    gee->us = 8;
    gee->link = 0;
    return;
  }
  if (bg != 8) {
    if (bg & (COLOUR_FLAG_RGB | COLOUR_FLAG_THEME)) {
      struct grid_cell gc;
      memcpy(&gc, &grid_cleared_template, sizeof gc);
      gc.bg = (int)bg;
      grid_store_extended_cell(gl, px, &gc);
      gce->flags |= GRID_FLAG_CLEARED;
    } else {
      if (bg & COLOUR_FLAG_256)
        gce->flags |= GRID_FLAG_BG256;
      gce->data.bg = bg & 0xff;
    }
  }
}

#define GRID_ENTRY_DEFAULT_STYLE 0x00080800u
#define GRID_ENTRY_CLEARED_WORD (GRID_ENTRY_DEFAULT_STYLE | ((uint32_t)' ' << 24))

static void grid_compact_line(struct grid *gd, struct grid_line *gl);
static bool grid_extd_start_in_slab(struct grid *gd, struct grid_line *gl, size_t n);

// The five words of eight entries of one style with no character. A flood stores nearly all its
// runs in the style of the run before, so the words of the last style asked for are kept.
static const uint64_t *grid_compact_run_words(uint32_t style, uint8_t flags) {
  static struct {
    uint64_t key;  // the entry, with the top bit set once word holds its words
    uint64_t word[5];
  } last;
  const uint64_t entry = (uint64_t)style | (uint64_t)flags << 32;
  if (last.key != (entry | 1ull << 63)) {
    for (unsigned int k = 0; k < 5; k++) {
      uint64_t w = 0;
      for (unsigned int j = 0; j < 8; j++)
        w |= (entry >> (8 * ((8 * k + j) % 5)) & 0xff) << (8 * j);
      last.word[k] = w;
    }
    last.key = entry | 1ull << 63;
  }
  return last.word;
}

void grid_store_compact_eights(unsigned char *to, uint32_t style, uint8_t flags, const char *s,
                               size_t n) {
  static_assert(sizeof(struct grid_cell_entry) == 5);
  const uint64_t *base = grid_compact_run_words(style, flags);
  for (size_t i = 0; i < n; i += 8, to += 8 * sizeof(struct grid_cell_entry)) {
    // Character j of the eight is byte 5 j + 3 of their forty: the words are the style's with
    // the characters put in where they fall.
    uint64_t c;
    memcpy(&c, s + i, sizeof c);
    c = le64toh(c);
    const uint64_t w[5] = {
        base[0] | (c & 0xff) << 24,
        base[1] | (c >> 8 & 0xff) | (c >> 16 & 0xff) << 40,
        base[2] | (c >> 24 & 0xff) << 16 | (c >> 32 & 0xff) << 56,
        base[3] | (c >> 40 & 0xff) << 32,
        base[4] | (c >> 48 & 0xff) << 8 | (c >> 56) << 48,
    };
    for (unsigned int k = 0; k < 5; k++) {
      const uint64_t le = htole64(w[k]);
      memcpy(to + 8 * k, &le, sizeof le);
    }
  }
}

// A row of 256 cleared entries, to fill cells from and compare cells with a run at a time.
static const struct grid_cell_entry *grid_cleared_row(void) {
  static struct grid_cell_entry row[256];
  if (row[0].flags != GRID_FLAG_CLEARED) {
    for (auto &e : row)
      e = grid_cleared_entry;
  }
  return row;
}

// Room for the n bytes of a line being packed: in the grid's open block, or an allocation of
// their own for a long line.
unsigned char *grid_bytes_alloc(struct grid *gd, struct grid_line *gl, size_t n) {
  if (n <= GRID_SLAB_MAX_BYTES) {
    gl->flags |= GRID_LINE_SLAB;
    return grid_slab_alloc(&gd->slab, n);
  }
  gl->flags &= ~GRID_LINE_SLAB;
  return static_cast<unsigned char *>(xmalloc(n));
}

// Frees a line's cells, compact entries or bytes, wherever they are; not its extended entries.
void grid_free_cells(struct grid_line *gl) {
  if (gl->flags & GRID_LINE_SLAB)
    grid_slab_free(gl->asciidata);
  else
    free(gl->celldata);
  gl->celldata = nullptr;
  gl->flags &= ~GRID_LINE_SLAB;
}

// What each of the five words of eight packed entries holds when the eight are default-style
// characters (0), which of their bytes say so (1: all but the characters), and what they hold
// when the eight are cleared cells (2).
static constexpr uint64_t grid_pack_run_word(unsigned int k, int what) {
  uint64_t w = 0;
  for (unsigned int j = 0; j < 8; j++) {
    const unsigned int at = (8 * k + j) % 5;  // attribute, foreground, background, character, flags
    uint64_t b = 0;
    if (what == 1)
      b = at == 3 ? 0x00 : 0xff;
    else if (at == 1 || at == 2)
      b = 8;
    else if (what == 2 && at == 3)
      b = ' ';
    else if (what == 2 && at == 4)
      b = GRID_FLAG_CLEARED;
    w |= b << (8 * j);
  }
  return w;
}
static constexpr uint64_t grid_pack_run_expect[5] = {
    grid_pack_run_word(0, 0), grid_pack_run_word(1, 0), grid_pack_run_word(2, 0),
    grid_pack_run_word(3, 0), grid_pack_run_word(4, 0)};
static constexpr uint64_t grid_pack_run_mask[5] = {
    grid_pack_run_word(0, 1), grid_pack_run_word(1, 1), grid_pack_run_word(2, 1),
    grid_pack_run_word(3, 1), grid_pack_run_word(4, 1)};
static constexpr uint64_t grid_pack_run_cleared[5] = {
    grid_pack_run_word(0, 2), grid_pack_run_word(1, 2), grid_pack_run_word(2, 2),
    grid_pack_run_word(3, 2), grid_pack_run_word(4, 2)};

// A line of default-style characters (never 0) and cleared cells becomes one byte a cell, in its
// own array: the character, or 0 for a cleared cell. Returns false, the line unchanged, for any
// other line. Entries are read as raw bytes: attribute, foreground, background, character, flags.
// The line's marks, if any, stay where they are.
static bool grid_line_pack_bytes(struct grid *gd, struct grid_line *gl) {
  if (gl->extdsize != 0)
    return false;
  // A line that took a character of more than one byte nearly always still holds it, inline:
  // found by its flag before the line is read as bytes.
  if (gl->flags & GRID_LINE_EXTENDED) {
    for (unsigned int px = 0; px < gl->cellused; px++) {
      if (gl->celldata[px].flags & GRID_FLAG_EXTENDED)
        return false;
    }
  }
  const unsigned char *raw = reinterpret_cast<const unsigned char *>(gl->celldata);
  // The cells past the last used must all be cleared: compared with a row of cleared entries.
  const struct grid_cell_entry *cleared_row = grid_cleared_row();
  for (unsigned int px = gl->cellused; px < gl->cellsize; px += 256) {
    const unsigned int n = gl->cellsize - px < 256 ? gl->cellsize - px : 256;
    if (memcmp(&gl->celldata[px], cleared_row, n * sizeof *gl->celldata) != 0)
      return false;
  }
  unsigned char stack[512];
  unsigned char *bytes = gl->cellused <= sizeof stack
                             ? stack
                             : static_cast<unsigned char *>(xmalloc(gl->cellused));
  // Every cell is looked at without a branch, eight bytes at a time (its five and three of the
  // next, ignored; the last cell is read alone so as not to read past the array), and whether one
  // did not fit is known at the end: most lines that come here do fit.
  const unsigned char *r = raw;
  const unsigned int used = gl->cellused;
  constexpr uint64_t entry_mask = 0xffffffffffull;      // the five bytes of an entry
  constexpr uint64_t style_mask = 0xff00ffffffull;      // all but the character
  constexpr uint64_t character = GRID_ENTRY_DEFAULT_STYLE;  // flags 0
  constexpr uint64_t cleared = (uint64_t)GRID_FLAG_CLEARED << 32 | GRID_ENTRY_CLEARED_WORD;
  uint64_t misfit = 0;
  auto take = [&](unsigned int px, uint64_t e) {
    const unsigned char c = (unsigned char)(e >> 24);
    const bool is_character = (e & style_mask) == character && c != 0;
    misfit |= (uint64_t)!(is_character | (e == cleared));
    bytes[px] = is_character ? c : 0;
  };
  // Eight cells are forty bytes, five words: a run of eight default-style characters is checked
  // with one mask a word and its characters copied out, a run of eight cleared cells by comparing
  // the words whole; a run with anything else (both, a colour) is taken a cell at a time.
  static_assert(sizeof(struct grid_cell_entry) == 5);
  unsigned int px = 0;
  for (; px + 8 <= used && misfit == 0; px += 8, r += 8 * sizeof(struct grid_cell_entry)) {
    uint64_t differ = 0;
    for (unsigned int k = 0; k < 5; k++) {
      uint64_t w;
      memcpy(&w, r + 8 * k, sizeof w);
      differ |= (le64toh(w) ^ grid_pack_run_expect[k]) & grid_pack_run_mask[k];
    }
    unsigned char *out = bytes + px;
    for (unsigned int i = 0; i < 8; i++)
      out[i] = r[5 * i + 3];
    uint64_t chars;
    memcpy(&chars, out, sizeof chars);
    const uint64_t zero_byte = (chars - 0x0101010101010101ull) & ~chars & 0x8080808080808080ull;
    if ((differ | zero_byte) == 0)
      continue;
    // Whether the eight are all cleared is asked only of a run that is not eight characters, so
    // that the runs of a line of text cost one comparison a word rather than two.
    uint64_t not_cleared = 0;
    for (unsigned int k = 0; k < 5; k++) {
      uint64_t w;
      memcpy(&w, r + 8 * k, sizeof w);
      not_cleared |= le64toh(w) ^ grid_pack_run_cleared[k];
    }
    if (not_cleared == 0) {
      memset(out, 0, 8);
      continue;
    }
    for (unsigned int i = 0; i < 8; i++) {
      const unsigned char *cell = r + 5 * i;
      uint32_t word;
      memcpy(&word, cell, sizeof word);
      take(px + i, (uint64_t)cell[4] << 32 | le32toh(word));
    }
  }
  // A line that does not fit (colour, bold) is known at its first such run; the rest of a line
  // that has fitted so far is taken a cell at a time.
  if (misfit == 0) {
    for (; px + 1 < used; px++, r += sizeof(struct grid_cell_entry)) {
      uint64_t e;
      memcpy(&e, r, sizeof e);
      take(px, le64toh(e) & entry_mask);
    }
    if (px < used) {
      uint32_t word;
      memcpy(&word, r, sizeof word);
      take(px, (uint64_t)r[4] << 32 | le32toh(word));
    }
  }
  bool fits = misfit == 0;
  unsigned char *packed = nullptr;
  if (fits) {
    // New room rather than the old array shrunk in place: the room a shrink leaves behind each
    // history line is too small for the next screen line and would stay unused.
    if (gd->spare_cells == nullptr && !(gl->flags & GRID_LINE_SLAB)) {
      gd->spare_cells = gl->celldata;
      gd->spare_size = gl->cellsize;
      gl->celldata = nullptr;
    } else {
      grid_free_cells(gl);
    }
    if (gl->cellused != 0) {
      packed = grid_bytes_alloc(gd, gl, gl->cellused);
      memcpy(packed, bytes, gl->cellused);
    }
  }
  if (bytes != stack)
    free(bytes);
  if (!fits)
    return false;
  gl->asciidata = packed;
  gl->flags |= GRID_LINE_ASCII;
  return true;
}

// A line's entries into an array of their exact size: a share of the grid's open block, or an
// allocation of its own for a long line. The full array goes to the line that scrolls in next, as
// a line packed into bytes gives it, so that a flood of coloured lines allocates and frees none.
// Apart, so that the way of plain text through grid_pack_line stays inline where lines scroll.
static __attribute__((noinline)) void grid_pack_entries(struct grid *gd, struct grid_line *gl) {
  if (gl->flags & GRID_LINE_SLAB)
    return;  // exact already: it has been in the history before
  size_t size = gl->cellsize * sizeof *gl->celldata;
  if (size <= GRID_SLAB_MAX_BYTES) {
    unsigned char *cells = grid_slab_alloc(&gd->slab, size);
    memcpy(cells, gl->celldata, size);
    if (gd->spare_cells == nullptr) {
      gd->spare_cells = gl->celldata;
      gd->spare_size = gl->cellsize;  // known; the next line asks the allocator if it wants more
    } else {
      free(gl->celldata);
    }
    gl->celldata = reinterpret_cast<struct grid_cell_entry *>(cells);
    gl->flags |= GRID_LINE_SLAB;
    return;
  }
  size_t usable = malloc_usable_size(gl->celldata);
  if (usable >= size + 4 * sizeof *gl->celldata) {
    auto *cells = static_cast<struct grid_cell_entry *>(xmemdup(gl->celldata, size));
    if (gd->spare_cells == nullptr) {
      gd->spare_cells = gl->celldata;
      gd->spare_size = (unsigned int)(usable / sizeof *gl->celldata);
    } else {
      free(gl->celldata);
    }
    gl->celldata = cells;
  }
}

// A line leaving the screen for the history gives back the room it does not use. Most history
// is plain text: a line of default-style characters and cleared cells keeps one byte a cell
// instead of five; any other line keeps its entries in an array of its exact size.
void grid_pack_line(struct grid *gd, struct grid_line *gl) {
  grid_compact_line(gd, gl);
  if (grid_line_is_ascii(gl) || gl->cellsize == 0)
    return;
  if (!grid_line_pack_bytes(gd, gl))
    grid_pack_entries(gd, gl);
}

struct grid_cell_entry grid_ascii_entry(const struct grid_line *gl, unsigned int px) {
  struct grid_cell_entry gce = grid_cleared_entry;
  if (px < gl->cellused && gl->asciidata[px] != 0) {
    gce.flags = 0;
    gce.data.data = gl->asciidata[px];
  }
  return gce;
}

// Back to compact entries, before anything changes a cell of the line.
static void grid_expand_line(struct grid_line *gl) {
  struct grid_cell_entry *cells = nullptr;
  if (gl->cellsize != 0)
    cells = static_cast<struct grid_cell_entry *>(
        xreallocarray(nullptr, gl->cellsize, sizeof(struct grid_cell_entry)));
  for (unsigned int px = 0; px < gl->cellsize; px++)
    cells[px] = grid_ascii_entry(gl, px);
  grid_free_cells(gl);
  gl->celldata = cells;
  gl->flags &= ~GRID_LINE_ASCII;
}

// Sets n entries to the cleared entry, copied from a row of them rather than one at a time.
static void grid_fill_cleared(struct grid_cell_entry *to, unsigned int n) {
  const struct grid_cell_entry *row = grid_cleared_row();
  while (n > 0) {
    unsigned int now = n < 256 ? n : 256;
    memcpy(to, row, now * sizeof *to);
    to += now;
    n -= now;
  }
}

// Grows a line to at least n cells: a quarter, a half, then the full width, so short lines stay
// short.
static void grid_grow_line_slow(struct grid *gd, unsigned int py, unsigned int n,
                                unsigned int bg) {
  struct grid_line *gl = &gd->linedata[py];
  if (grid_line_is_ascii(gl))
    grid_expand_line(gl);
  if (n <= gl->cellsize)
    return;
  if (n < gd->sx / 4)
    n = gd->sx / 4;
  else if (n < gd->sx / 2)
    n = gd->sx / 2;
  else if (gd->sx > n)
    n = gd->sx;
  if (n > UINT16_MAX)
    n = UINT16_MAX;
  size_t room = 0;
  if (gl->flags & GRID_LINE_SLAB) {
    // A share of a block cannot grow: the cells move to an array of their own, the width of the
    // grid as any the screen allocates.
    room = n < gd->sx ? gd->sx : n;
    if (room > UINT16_MAX)
      room = UINT16_MAX;
    auto *cells = static_cast<struct grid_cell_entry *>(
        xreallocarray(nullptr, room, sizeof *gl->celldata));
    memcpy(cells, gl->celldata, gl->cellsize * sizeof *cells);
    grid_free_cells(gl);
    gl->celldata = cells;
  }
  // A spare array is known to hold at least as many entries as its line had, which is nearly
  // always enough for the line that takes it: the allocator need not be asked.
  if (gl->celldata == nullptr && gd->spare_cells != nullptr) {
    gl->celldata = gd->spare_cells;
    room = gd->spare_size;
    gd->spare_cells = nullptr;
  }
  // The array takes the whole width at once, so that a line written from left to right is one
  // allocation rather than three; cellsize still grows by the steps above, as it is what reads
  // of the line give back. History lines give back the room they do not use (grid_pack_line).
  if (room < n && gl->celldata != nullptr)
    room = malloc_usable_size(gl->celldata) / sizeof *gl->celldata;
  if (room < n) {
    size_t want = n < gd->sx ? gd->sx : n;
    if (want > UINT16_MAX)
      want = UINT16_MAX;
    gl->celldata = static_cast<struct grid_cell_entry *>(
        xreallocarray(gl->celldata, want, sizeof *gl->celldata));
  }
  unsigned int old = gl->cellsize;
  gl->cellsize = (uint16_t)n;
  // New cells are never extended, so with the default background each is the cleared entry.
  if (bg == 8) {
    grid_fill_cleared(gl->celldata + old, n - old);
    return;
  }
  memset(gl->celldata + old, 0, (n - old) * sizeof *gl->celldata);
  for (unsigned int xx = old; xx < n; xx++)
    grid_reset_cell(gd, xx, py, bg, 0);
}

// Every stored cell asks this; nearly always the line has the room already.
static inline void grid_grow_line(struct grid *gd, unsigned int py, unsigned int n,
                                  unsigned int bg) {
  const struct grid_line *gl = &gd->linedata[py];
  if (__builtin_expect(n <= gl->cellsize && !grid_line_is_ascii(gl), 1))
    return;
  grid_grow_line_slow(gd, py, n, bg);
}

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

int grid_cells_look_equal(const struct grid_cell *a, const struct grid_cell *b) {
  int flags1 = a->flags & ~GRID_FLAG_CLEARED, flags2 = b->flags & ~GRID_FLAG_CLEARED;
  return a->fg == b->fg && a->bg == b->bg && a->attr == b->attr && flags1 == flags2 &&
         a->link == b->link;
}

int grid_cells_equal(const struct grid_cell *a, const struct grid_cell *b) {
  if (!grid_cells_look_equal(a, b))
    return 0;
  if (a->data.width != b->data.width || a->data.size != b->data.size)
    return 0;
  return memcmp(a->data.data, b->data.data, a->data.size) == 0;
}

struct grid_line *grid_get_line(struct grid *gd, unsigned int line) {
  return &gd->linedata[line];
}

const struct grid_line *grid_peek_line(struct grid *gd, unsigned int py) {
  if (grid_check_y(gd, "grid_peek_line", py) != 0)
    return nullptr;
  return &gd->linedata[py];
}

unsigned int grid_line_drawn_width(struct grid *gd, unsigned int py, unsigned int limit) {
  if (py >= gd->hsize + gd->sy)
    return 0;
  const struct grid_line *gl = &gd->linedata[py];
  unsigned int used = gl->cellused < limit ? gl->cellused : limit;
  // A line in bytes holds characters in the default colours only, and nothing past its used cells.
  if (grid_line_is_ascii(gl))
    return used;
  // Past the used cells only a clear in a colour leaves anything to draw.
  unsigned int px = gl->cellsize < limit ? gl->cellsize : limit;
  while (px > used &&
         memcmp(&gl->celldata[px - 1], &grid_cleared_entry, sizeof grid_cleared_entry) == 0)
    px--;
  return px;
}

uint64_t grid_line_time(const struct grid_line *gl) {
  if (gl->time == 0)
    return 0;
  return (uint64_t)start_time.tv_sec + gl->time - 1;
}

void grid_empty_line(struct grid *gd, unsigned int py, unsigned int bg) {
  memset(&gd->linedata[py], 0, sizeof gd->linedata[py]);
  if (!grid_bg_is_default(bg))
    grid_grow_line(gd, py, gd->sx, bg);
}

// The default rendition with the given flags, for cells stored without one of their own (bytes
// of a packed line, inline characters); the character is the caller's to set.
void grid_get_cell(struct grid *gd, unsigned int px, unsigned int py, struct grid_cell *gc) {
  if (grid_check_y(gd, "grid_get_cell", py) != 0 || px >= gd->linedata[py].cellsize) {
    memcpy(gc, &grid_default_cell, sizeof *gc);
    return;
  }
  grid_get_cell1(&gd->linedata[py], px, gc);
}

void grid_set_cell(struct grid *gd, unsigned int px, unsigned int py, const struct grid_cell *gc) {
  if (grid_check_y(gd, "grid_set_cell", py) != 0)
    return;
  grid_grow_line(gd, py, px + 1, 8);
  struct grid_line *gl = &gd->linedata[py];
  if (px + 1 > gl->cellused)
    gl->cellused = (uint16_t)(px + 1);
  struct grid_cell_entry *gce = &gl->celldata[px];
  if (!grid_need_extended(gce, gc))
    grid_store_cell(gce, gc, gc->data.data[0]);
  else if (!grid_entry_has_extd(gce) && grid_rendition_inline(gc)) {
    grid_store_inline(gce, grid_pack_char(&gc->data));
    gl->flags |= GRID_LINE_EXTENDED;
  } else
    grid_store_extended_cell(gl, px, gc);
}

void grid_set_padding(struct grid *gd, unsigned int px, unsigned int py, unsigned int bg) {
  if (grid_check_y(gd, "grid_set_padding", py) != 0)
    return;
  grid_grow_line(gd, py, px + 1, 8);
  struct grid_line *gl = &gd->linedata[py];
  struct grid_cell_entry *gce = &gl->celldata[px];
  if (!grid_entry_has_extd(gce) && !(bg & (COLOUR_FLAG_RGB | COLOUR_FLAG_THEME))) {
    // Every wide character has one: the compact entry grid_set_cell would store, made directly.
    if (px + 1 > gl->cellused)
      gl->cellused = (uint16_t)(px + 1);
    gce->flags = GRID_FLAG_PADDING | ((bg & COLOUR_FLAG_256) ? GRID_FLAG_BG256 : 0);
    gce->data.attr = 0;
    gce->data.fg = 8;
    gce->data.bg = bg & 0xff;
    gce->data.data = (unsigned char)grid_padding_template.data.data[0];
    return;
  }
  struct grid_cell gc;
  memcpy(&gc, &grid_padding_template, sizeof gc);
  gc.bg = (int)bg;
  grid_set_cell(gd, px, py, &gc);
}

void grid_set_cells(struct grid *gd, unsigned int px, unsigned int py, const struct grid_cell *gc,
                    const char *s, size_t slen) {
  if (grid_check_y(gd, "grid_set_cells", py) != 0)
    return;
  grid_grow_line(gd, py, px + (unsigned int)slen, 8);
  struct grid_line *gl = &gd->linedata[py];
  if (px + slen > gl->cellused)
    gl->cellused = (uint16_t)(px + slen);
  // Whether the rendition alone needs extended cells is the same for the whole run; cells that
  // do not are one compact entry with the character put in.
  static const struct grid_cell_entry plain = {};
  bool rendition_extended = grid_need_extended(&plain, gc);
  struct grid_cell_entry compact;
  grid_store_cell(&compact, gc, 0);
  bool over_extended = false;
  if (!rendition_extended && (gl->flags & GRID_LINE_EXTENDED)) {
    // Text after wide or joined characters on the same line mostly lands on cells that are not
    // extended either.
    for (size_t i = 0; i < slen; i++)
      over_extended |= grid_entry_has_extd(&gl->celldata[px + i]);
  }
  if (!rendition_extended && !over_extended) {
    // No cell written is extended: every cell is the same entry with its character put in.
    grid_store_compact_run(gl, px, &compact, s, slen);
    return;
  }
  if (gc->flags & GRID_FLAG_TAB) {
    for (size_t i = 0; i < slen; i++) {
      struct grid_cell_entry *gce = &gl->celldata[px + i];
      if (rendition_extended || grid_entry_has_extd(gce)) {
        struct grid_cell one;
        memcpy(&one, gc, sizeof one);
        utf8_set(&one.data, (unsigned char)s[i]);
        grid_store_extended_cell(gl, px + (unsigned int)i, &one);
      } else {
        *gce = compact;
        gce->data.data = (unsigned char)s[i];
      }
    }
    return;
  }

  // The extended entry every character of the run gets, but for the character itself, as
  // grid_store_extended_cell makes it; room for the run's new entries is made once.
  unsigned char flags = gc->flags & ~GRID_FLAG_CLEARED;
  struct grid_extd_entry style = grid_extd_style(gc);
  if (rendition_extended && grid_extd_room(gl) < (size_t)gl->extdsize + slen &&
      grid_extd_full(gl, slen)) {
    // A line that takes its first extended entries from a run, as a line of coloured text does,
    // gets room for a whole line of them at once rather than growing a few times on the way
    // across; the room goes when the line leaves for the history.
    size_t grown = grid_extd_grown(gl);
    if (gl->extdsize == 0 && grown < gd->sx)
      grown = gd->sx;
    grown = grown < gl->extdsize + slen ? gl->extdsize + slen : grown;
    if (!grid_extd_start_in_slab(gd, gl, grown))
      grid_extd_resize(gl, grown);
  }
  if (rendition_extended) {
    // Room for an entry for every cell of the run was made above: a cell takes the entry it has
    // or the next one, with no check for room each time.
    uint16_t end = gl->extdend;
    for (size_t i = 0; i < slen; i++) {
      struct grid_cell_entry *gce = &gl->celldata[px + i];
      if (!grid_entry_has_extd(gce)) {
        gce->offset = gl->extdsize++;
        end = grid_extd_end(end, px + (unsigned int)i);
      } else if (gce->offset >= gl->extdsize) {
        fatalx("offset too big");
      }
      gce->flags = flags | GRID_FLAG_EXTENDED;
      style.data = utf8_build_one((unsigned char)s[i]);
      memcpy(&gl->extddata[gce->offset], &style, sizeof style);
    }
    gl->extdend = end;
    if (slen != 0) {
      gl->flags |= GRID_LINE_EXTENDED;
      if (gc->link != 0)
        gl->flags |= GRID_LINE_HYPERLINK;
    }
    return;
  }
  bool stored_extended = false;
  for (size_t i = 0; i < slen; i++) {
    struct grid_cell_entry *gce = &gl->celldata[px + i];
    if (!grid_entry_has_extd(gce)) {
      *gce = compact;
      gce->data.data = (unsigned char)s[i];
      continue;
    }
    grid_claim_extended(gl, gce, px + (unsigned int)i);
    gce->flags = flags | GRID_FLAG_EXTENDED;
    style.data = utf8_build_one((unsigned char)s[i]);
    memcpy(&gl->extddata[gce->offset], &style, sizeof style);
    stored_extended = true;
  }
  if (stored_extended) {
    gl->flags |= GRID_LINE_EXTENDED;
    if (gc->link != 0)
      gl->flags |= GRID_LINE_HYPERLINK;
  }
}

// Whether every cell in the rendition of gc needs an extended entry, whatever its character.
static bool grid_rendition_extended(const struct grid_cell *gc) {
  static const struct grid_cell_entry plain = {};
  struct grid_cell one;
  memcpy(&one, gc, sizeof one);
  utf8_set(&one.data, ' ');
  return grid_need_extended(&plain, &one);
}

void grid_set_chars(struct grid *gd, unsigned int px, unsigned int py, const struct grid_cell *gc,
                    const struct grid_char *chars, size_t n) {
  if (grid_check_y(gd, "grid_set_chars", py) != 0 || n == 0)
    return;
  // What every cell of the run shares: the compact entry a plain character takes, and the
  // extended entry, but for the character, that any other takes (as grid_store_cell and
  // grid_store_extended_cell make them).
  const bool rendition_extended = grid_rendition_extended(gc);
  const bool rendition_inline = grid_rendition_inline(gc);
  struct grid_cell_entry compact;
  grid_store_cell(&compact, gc, 0);
  const uint32_t compact_style = grid_entry_word(&compact) & 0x00ffffffu;
  const unsigned char flags = gc->flags & ~GRID_FLAG_CLEARED;
  struct grid_extd_entry style = grid_extd_style(gc);
  const unsigned int bg = (unsigned int)gc->bg;
  const bool padding_compact = !(bg & (COLOUR_FLAG_RGB | COLOUR_FLAG_THEME));
  // The compact entry of a wide character's padding in this rendition: no attribute, the
  // default foreground, the run's background.
  const uint32_t padding_word =
      htole32(8u << 8 | (bg & 0xff) << 16 |
              (uint32_t)(unsigned char)grid_padding_template.data.data[0] << 24);
  const uint8_t padding_flags = GRID_FLAG_PADDING | ((bg & COLOUR_FLAG_256) ? GRID_FLAG_BG256 : 0);
  // A character of one byte and one column, which a compact entry can hold.
  constexpr utf8_char one_byte = (utf8_char)1 << 24 | (utf8_char)2 << 29;

  struct grid_line *gl = &gd->linedata[py];
  bool stored_extended = false;
  unsigned int x = px;
  // The line's extended entries, how many and the room for them, kept here while the run is
  // stored and given back to the line before anything else reads or changes them: written to
  // the line, they would be read again after the store of every cell. Growing the line leaves
  // them as they are.
  struct grid_extd_entry *extd = gl->extddata;
  uint32_t extdsize = gl->extdsize;
  uint16_t extdend = gl->extdend;
  size_t room = grid_extd_room(gl);
  // The same for its cells and how many it has, as grid_grow_line asks: a line in bytes is
  // taken to have none, so that the first character's growth makes it entries again.
  struct grid_cell_entry *cells = gl->celldata;
  unsigned int size = grid_line_is_ascii(gl) ? 0 : gl->cellsize;
  auto grow = [&](unsigned int want) {
    if (__builtin_expect(want <= size, 1))
      return;
    grid_grow_line_slow(gd, py, want, 8);
    cells = gl->celldata;
    size = gl->cellsize;
  };
  size_t i = 0;
  if (!rendition_extended && rendition_inline && padding_compact) {
    // The default rendition over cells with no extended entry, as text scrolling past the used
    // cells is: every character is a compact entry or an inline one and every padding a compact
    // entry, stored without a branch on which, as mixed text changes from one kind to another
    // every few characters and such branches go wrong as often as not. The cells the line has
    // already are looked at first where the line has any extended entries (on a line with none,
    // a cell claiming one could only end the stores of any other rendition with "offset too
    // big"); those it grows are cleared.
    bool clear = true;
    if (extdsize != 0) {
      unsigned int end = px;
      for (size_t j = 0; j < n; j++)
        end += chars[j].width;
      for (unsigned int xx = px; xx < end && xx < size; xx++)
        clear &= !grid_entry_has_extd(&cells[xx]);
    }
    if (clear) {
      uint32_t any_inline = 0;
      for (; i < n; i++) {
        // Copied first: the stores below are of bytes, which the compiler must otherwise take
        // to change the run, and read each character again after each.
        const struct grid_char c = chars[i];
        const unsigned int wide = c.width == 2;
        // A character with no growth of its own asks for no more than the cells it is in.
        grow(x + c.grow);
        grow(x + 2 * wide);
        // The padding of a wide character goes in its second column; any other's in its first,
        // which the character then takes.
        struct grid_cell_entry *pad = &cells[x + wide];
        memcpy(pad, &padding_word, sizeof padding_word);
        pad->flags = padding_flags;
        // All ones for a character of one byte, chosen by mask: a choice the compiler could make
        // a branch of is not left to it.
        const uint32_t one = -(uint32_t)((c.uc & 0xff000000u) == one_byte);
        const uint32_t word = (htole32(compact_style | (c.uc & 0xff) << 24) & one) |
                              (((uint32_t)c.uc | GRID_INLINE_CHAR) & ~one);
        struct grid_cell_entry *gce = &cells[x];
        memcpy(gce, &word, sizeof word);
        gce->flags = (uint8_t)((compact.flags & one) | (GRID_FLAG_EXTENDED & ~one));
        any_inline |= ~one;
        x += c.width;
      }
      stored_extended = any_inline != 0;
    }
  }
  for (; i < n; i++) {
    const struct grid_char *c = &chars[i];
    if (c->grow != 0)
      grow(x + c->grow);
    if (c->width == 2) {
      // Its padding's column too: a character widened by a selector after it was gathered grew
      // the line only for itself, and its padding grows it again, as storing that would.
      grow(x + 2);
      struct grid_cell_entry *pad = &cells[x + 1];
      if (padding_compact && !grid_entry_has_extd(pad)) {
        memcpy(pad, &padding_word, sizeof padding_word);
        pad->flags = padding_flags;
      } else {
        gl->extdsize = extdsize;
        gl->extdend = extdend;
        grid_set_padding(gd, x + 1, py, bg);
        extd = gl->extddata;
        extdsize = gl->extdsize;
        extdend = gl->extdend;
        room = grid_extd_room(gl);
        cells = gl->celldata;
        size = gl->cellsize;
      }
    }
    struct grid_cell_entry *gce = &cells[x];
    const bool has_extd = grid_entry_has_extd(gce);
    if ((c->uc & 0xff000000u) == one_byte && !rendition_extended && !has_extd) {
      uint32_t word = htole32(compact_style | (c->uc & 0xff) << 24);
      memcpy(gce, &word, sizeof word);
      gce->flags = compact.flags;
    } else if (rendition_inline && !has_extd) {
      grid_store_inline(gce, c->uc);
      stored_extended = true;
    } else {
      // As grid_claim_extended, with the line's figures kept here.
      if (!has_extd) {
        if (room < (size_t)extdsize + 1) {
          gl->extdsize = extdsize;
          gl->extdend = extdend;
          if (grid_extd_full(gl, 1))
            grid_extd_resize(gl, grid_extd_grown(gl));
          extd = gl->extddata;
          extdsize = gl->extdsize;
          extdend = gl->extdend;
          room = grid_extd_room(gl);
        }
        gce->offset = extdsize++;
        extdend = grid_extd_end(extdend, x);
      } else if (gce->offset >= extdsize) {
        fatalx("offset too big");
      }
      gce->flags = flags | GRID_FLAG_EXTENDED;
      // The shared part copied as it is and the character stored over it: a copy of the whole
      // entry made just after the character was put in would read back that fresh store in
      // wider loads, which stalls on every cell.
      struct grid_extd_entry *gee = &extd[gce->offset];
      memcpy(gee, &style, sizeof style);
      memcpy(&gee->data, &c->uc, sizeof gee->data);
      stored_extended = true;
    }
    x += c->width;
  }
  gl->extdsize = extdsize;
  gl->extdend = extdend;
  if (x > gl->cellused)
    gl->cellused = (uint16_t)x;
  if (stored_extended) {
    gl->flags |= GRID_LINE_EXTENDED;
    if (gc->link != 0)
      gl->flags |= GRID_LINE_HYPERLINK;
  }
}

void grid_set_tab(struct grid_cell *gc, unsigned int width) {
  // A tab wider than a character's bytes keeps its width; its text is cut at the byte limit.
  unsigned int size = width > UTF8_SIZE ? UTF8_SIZE : width;
  memset(gc->data.data, 0, sizeof gc->data.data);
  memset(gc->data.data, ' ', size);
  gc->data.have = gc->data.size = (unsigned char)size;
  gc->data.width = (unsigned char)(width > 255 ? 255 : width);
  gc->flags |= GRID_FLAG_TAB;
  gc->flags &= ~GRID_FLAG_PADDING;
}

void grid_clear(struct grid *gd, unsigned int px, unsigned int py, unsigned int nx,
                unsigned int ny, unsigned int bg) {
  if (nx == 0 || ny == 0)
    return;
  if (px == 0 && nx == gd->sx) {
    grid_clear_lines(gd, py, ny, bg);
    return;
  }
  if (grid_check_y(gd, "grid_clear", py) != 0 || grid_check_y(gd, "grid_clear", py + ny - 1) != 0)
    return;

  for (unsigned int yy = py; yy < py + ny; yy++) {
    struct grid_line *gl = &gd->linedata[yy];
    unsigned int ox = nx;
    if (grid_bg_is_default(bg)) {
      unsigned int sx = gd->sx < gl->cellsize ? gd->sx : gl->cellsize;
      if (px >= sx)
        continue;
      if (px + nx > sx)
        ox = sx - px;
    }
    grid_grow_line(gd, yy, px + ox, 8);
    for (unsigned int xx = px; xx < px + ox; xx++)
      grid_reset_cell(gd, xx, yy, bg, 0);
  }
}

void grid_clear_lines(struct grid *gd, unsigned int py, unsigned int ny, unsigned int bg) {
  if (ny == 0)
    return;
  if (grid_check_y(gd, "grid_clear_lines", py) != 0 ||
      grid_check_y(gd, "grid_clear_lines", py + ny - 1) != 0)
    return;
  for (unsigned int yy = py; yy < py + ny; yy++) {
    grid_free_line(gd, yy);
    grid_empty_line(gd, yy, bg);
  }
  if (py != 0)
    gd->linedata[py - 1].flags &= ~GRID_LINE_WRAPPED;
}

void grid_move_lines(struct grid *gd, unsigned int dy, unsigned int py, unsigned int ny,
                     unsigned int bg) {
  if (ny == 0 || py == dy)
    return;
  if (grid_check_y(gd, "grid_move_lines", py) != 0 ||
      grid_check_y(gd, "grid_move_lines", py + ny - 1) != 0 ||
      grid_check_y(gd, "grid_move_lines", dy) != 0 ||
      grid_check_y(gd, "grid_move_lines", dy + ny - 1) != 0)
    return;

  for (unsigned int yy = dy; yy < dy + ny; yy++) {
    if (yy >= py && yy < py + ny)
      continue;
    grid_free_line(gd, yy);
  }
  if (dy != 0)
    gd->linedata[dy - 1].flags &= ~GRID_LINE_WRAPPED;

  memmove(&gd->linedata[dy], &gd->linedata[py], ny * sizeof *gd->linedata);

  for (unsigned int yy = py; yy < py + ny; yy++) {
    if (yy < dy || yy >= dy + ny)
      grid_empty_line(gd, yy, bg);
  }
  if (py != 0 && (py < dy || py >= dy + ny))
    gd->linedata[py - 1].flags &= ~GRID_LINE_WRAPPED;
}

void grid_move_cells(struct grid *gd, unsigned int dx, unsigned int px, unsigned int py,
                     unsigned int nx, unsigned int bg) {
  if (nx == 0 || px == dx)
    return;
  if (grid_check_y(gd, "grid_move_cells", py) != 0)
    return;
  grid_grow_line(gd, py, px + nx, 8);
  grid_grow_line(gd, py, dx + nx, 8);
  struct grid_line *gl = &gd->linedata[py];
  memmove(&gl->celldata[dx], &gl->celldata[px], nx * sizeof *gl->celldata);
  // Cells with entries move past others, and those moved over lose theirs.
  if (gl->extdsize != 0)
    gl->extdend = GRID_EXTD_UNORDERED;
  if (dx + nx > gl->cellused)
    gl->cellused = (uint16_t)(dx + nx);

  for (unsigned int xx = px; xx < px + nx; xx++) {
    if (xx >= dx && xx < dx + nx)
      continue;
    grid_reset_cell(gd, xx, py, bg, 1);
  }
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
static bool grid_extd_start_in_slab(struct grid *gd, struct grid_line *gl, size_t n) {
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
static bool grid_extd_trim(struct grid *gd, struct grid_line *gl) {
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
[[gnu::noinline]] static void grid_compact_entries(struct grid *gd, struct grid_line *gl) {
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

// Most lines have no extended entries: they are answered before the order check sets up.
static void grid_compact_line(struct grid *gd, struct grid_line *gl) {
  if (gl->extdsize != 0)
    grid_compact_entries(gd, gl);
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
