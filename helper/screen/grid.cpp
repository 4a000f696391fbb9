// The grid's cells: storing and reading them (compact, inline or with an extended entry) one at a
// time and in runs, growing lines, and clearing and moving cells and lines. The room of extended
// entries is in grid_extd.cpp, packing lines for the history in grid_pack.cpp, the array of lines
// and the history in grid_history.cpp.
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

// Room for n more extended entries in the line, made at once where they do not fit. A line that
// takes its first extended entries (a line of coloured text, a line cleared in a colour) gets room
// for a whole line of them rather than growing a few times on the way across; the room goes when
// the line leaves for the history.
static void grid_extd_make_room(struct grid *gd, struct grid_line *gl, size_t n) {
  if (grid_extd_room(gl) >= (size_t)gl->extdsize + n || !grid_extd_full(gl, n))
    return;
  size_t grown = grid_extd_grown(gl);
  if (gl->extdsize == 0 && grown < gd->sx)
    grown = gd->sx;
  grown = grown < gl->extdsize + n ? gl->extdsize + n : grown;
  if (!grid_extd_start_in_slab(gd, gl, grown))
    grid_extd_resize(gl, grown);
}

// New cells x0 to x1 - 1 of a line, cleared in a background only an extended entry holds (24-bit
// or a theme's): each gets a new entry, as grid_reset_cell gives it, with room made once for all
// of them. A line cleared in such a colour (a status line in the theme's colours, a program
// clearing its screen in 24-bit colour) took the allocator's question and a check for room for
// every cell.
static void grid_fill_cleared_extended(struct grid *gd, struct grid_line *gl, unsigned int x0,
                                       unsigned int x1, unsigned int bg) {
  size_t n = x1 - x0;
  grid_extd_make_room(gd, gl, n);
  struct grid_cell gc;
  memcpy(&gc, &grid_cleared_template, sizeof gc);
  gc.bg = (int)bg;
  struct grid_extd_entry style = grid_extd_style(&gc);
  style.data = grid_pack_char(&gc.data);
  const unsigned char flags = (gc.flags & ~GRID_FLAG_CLEARED) | GRID_FLAG_EXTENDED;
  uint16_t end = gl->extdend;
  for (unsigned int x = x0; x < x1; x++) {
    struct grid_cell_entry *gce = &gl->celldata[x];
    memcpy(gce, &grid_cleared_entry, sizeof *gce);
    gce->offset = gl->extdsize++;
    gce->flags = flags | GRID_FLAG_CLEARED;
    end = grid_extd_end(end, x);
    memcpy(&gl->extddata[gce->offset], &style, sizeof style);
  }
  gl->extdend = end;
  if (n != 0)
    gl->flags |= GRID_LINE_EXTENDED;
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
  if (bg & (COLOUR_FLAG_RGB | COLOUR_FLAG_THEME)) {
    grid_fill_cleared_extended(gd, gl, old, n, bg);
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
  if (rendition_extended)
    grid_extd_make_room(gd, gl, slen);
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

