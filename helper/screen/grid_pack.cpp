// Packing a line that leaves the screen for the history: a line of plain text into one byte a
// cell, any other into entries of its exact size; a packed line's cells read as entries.
#include "helper/screen/grid.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <endian.h>
#include <malloc.h>

#include "helper/base/xmalloc.h"
#include "helper/screen/grid_internal.h"
#include "helper/screen/grid_slab.h"

#define GRID_ENTRY_DEFAULT_STYLE 0x00080800u
#define GRID_ENTRY_CLEARED_WORD (GRID_ENTRY_DEFAULT_STYLE | ((uint32_t)' ' << 24))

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
