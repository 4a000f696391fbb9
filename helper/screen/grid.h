// The grid: cell storage of every screen, with the history of lines scrolled off the top. Cells
// are stored in five-byte compact entries when they are plain enough (one byte in a compact
// rendition, or any character in the default one), otherwise in a per-line array of extended
// entries. Line numbers are absolute (history first) unless a function says otherwise; the grid
// view (grid_view.cpp) offers the same in visible coordinates.
#pragma once

#include <cstdint>
#include <cstring>
#include <endian.h>

#include "helper/base/attributes.h"
#include "helper/base/colour.h"
#include "helper/base/utf8.h"
#include "helper/vesk.h"

// Grid flags.
#define GRID_HISTORY 0x1
// Most cells a line holds (its counts are 16 bits): no screen is made wider.
#define GRID_MAXIMUM_WIDTH 65535U

// Cell flags.
#define GRID_FLAG_FG256 0x1
#define GRID_FLAG_BG256 0x2
#define GRID_FLAG_PADDING 0x4
#define GRID_FLAG_EXTENDED 0x8
#define GRID_FLAG_SELECTED 0x10
#define GRID_FLAG_NOPALETTE 0x20
#define GRID_FLAG_CLEARED 0x40
#define GRID_FLAG_TAB 0x80

// Line flags.
#define GRID_LINE_WRAPPED 0x1
#define GRID_LINE_EXTENDED 0x2
#define GRID_LINE_DEAD 0x4
#define GRID_LINE_START_PROMPT 0x8
#define GRID_LINE_SECOND_PROMPT 0x10
#define GRID_LINE_START_COMMAND 0x20
#define GRID_LINE_START_OUTPUT 0x40
#define GRID_LINE_END_OUTPUT 0x80
#define GRID_LINE_HYPERLINK 0x100
// The line's cells are one byte each (grid_line_is_ascii); see grid.cpp.
#define GRID_LINE_ASCII 0x200
// Its cells (bytes or compact entries) are in a block shared with other lines (grid_slab.h), not
// an allocation of their own.
#define GRID_LINE_SLAB 0x400
// Its extended entries and marks are in such a block too.
#define GRID_LINE_EXTD_SLAB 0x800
// The flags that say how a line's cells are stored rather than what the line holds.
#define GRID_LINE_STORAGE (GRID_LINE_ASCII | GRID_LINE_SLAB | GRID_LINE_EXTD_SLAB)
// The semantic prompt marks a clear of the line keeps.
#define GRID_LINE_PROMPT_MARKS 0xf8

// grid_string_cells flags.
#define GRID_STRING_CODES 0x1
#define GRID_STRING_ESCAPE 0x2
#define GRID_STRING_TRIM 0x4
#define GRID_STRING_ALL_CELLS 0x10

// Every attribute an SGR parameter of the text extraction knows.
#define GRID_ATTR_ALL_UNDERSCORE \
  (GRID_ATTR_UNDERSCORE | GRID_ATTR_UNDERSCORE_2 | GRID_ATTR_UNDERSCORE_3 | \
   GRID_ATTR_UNDERSCORE_4 | GRID_ATTR_UNDERSCORE_5)

struct grid_cell {
  struct utf8_data data;
  unsigned short attr;
  unsigned char flags;
  int fg;
  int bg;
  int us;
  unsigned int link;
};

// The packed forms are byte arrays so that their sizes are exactly what the layout says.
struct __attribute__((packed)) grid_extd_entry {
  utf8_char data;  // the tab's width for a TAB cell
  uint16_t attr;
  uint8_t flags;
  int32_t fg;
  int32_t bg;
  int32_t us;
  uint32_t link;
};
static_assert(sizeof(struct grid_extd_entry) == 23);

struct __attribute__((packed)) grid_cell_entry {
  union {
    uint32_t offset;
    struct {
      uint8_t attr;
      uint8_t fg;
      uint8_t bg;
      uint8_t data;
    } data;
  };
  uint8_t flags;
};
static_assert(sizeof(struct grid_cell_entry) == 5);

// A character of more than one byte in the default rendition (no attribute, flag, colour or link),
// as most text in other scripts is, is kept in its compact entry rather than in an extended one:
// flags GRID_FLAG_EXTENDED alone and offset the packed character with this bit set, which no
// packed character (its width field at most 3) and no offset into a line's entries has.
#define GRID_INLINE_CHAR 0x80000000u
// Whether the entry is such a character.
static inline bool grid_entry_is_inline(const struct grid_cell_entry *gce) {
  return (gce->flags & GRID_FLAG_EXTENDED) && (gce->offset & GRID_INLINE_CHAR);
}
// Whether the entry has an entry of the line's extended data.
static inline bool grid_entry_has_extd(const struct grid_cell_entry *gce) {
  return (gce->flags & GRID_FLAG_EXTENDED) && !(gce->offset & GRID_INLINE_CHAR);
}

// Where a line's semantic prompt marks found the cursor, and the status its command ended with.
struct grid_line_marks {
  uint16_t prompt_x;
  uint16_t command_x;
  uint16_t output_x;
  uint16_t end_x;
  uint8_t exit_status;
};

// A line's cells are compact entries (celldata), with extended entries beside them (extddata),
// or, for a history line holding only default-style characters and cleared cells, one byte a
// cell (asciidata, GRID_LINE_ASCII): the character, or 0 for a cleared cell. Either way cells
// from cellused to cellsize are cleared. Only grid.cpp writes cells; readers outside it go
// through grid_get_cell or check GRID_LINE_ASCII first.
// The record is kept to 32 bytes, as the history holds one per line: the few lines with prompt
// marks keep them in front of their extended entries, in the same allocation (extddata is
// non-null then even with extdsize 0). Only grid.cpp allocates or frees extddata; marks are read
// and written through grid_line_get_marks and grid_line_edit_marks.
// A history line keeps its arrays at their exact size in the grid's shared blocks where they fit
// (GRID_LINE_SLAB, GRID_LINE_EXTD_SLAB): cells and entries may be changed there in place, but an
// array that must grow or be freed goes through grid.cpp, which knows where it lives.
struct grid_line {
  union {
    struct grid_cell_entry *celldata;
    unsigned char *asciidata;
  };
  struct grid_extd_entry *extddata;
  uint16_t cellused;
  uint16_t cellsize;
  uint32_t extdsize;
  uint32_t time;
  uint16_t flags;
  // While the extended entries are known to be in cell order, each used: one past the rightmost
  // cell that has one (GRID_EXTD_UNORDERED once that is not known). A line leaving the screen
  // then need not check the order cell by cell. In what would be the record's padding.
  uint16_t extdend;
};
static_assert(sizeof(struct grid_line) == 32);
#define GRID_EXTD_UNORDERED 0xffff

struct grid {
  int flags;
  unsigned int sx;
  unsigned int sy;
  unsigned int hscrolled;
  unsigned int hsize;
  unsigned int hlimit;
  unsigned int hadded;
  unsigned int hcollected;
  unsigned int hgeneration;
  struct grid_line *linedata;
  // How many lines linedata is known to have room for, so that a scroll need not ask the
  // allocator; 0 when not known. Whatever reallocates linedata goes through grid_adjust_lines.
  unsigned int linecap;
  struct grid_slab *slab;  // where the lines this grid packs put their bytes
  // The entries array of the last line packed into bytes, kept for the next line that needs one:
  // a line scrolled into the history gives its array to the line that scrolls in.
  struct grid_cell_entry *spare_cells;
  unsigned int spare_size;  // how many entries spare_cells is known to have room for
};

extern const struct grid_cell grid_default_cell;
extern const struct grid_cell grid_padding_template;
extern const struct grid_cell grid_cleared_template;

struct grid *grid_create(unsigned int sx, unsigned int sy, unsigned int hlimit);
void grid_destroy(struct grid *gd);
void grid_check_is_clear(struct grid *gd);
void grid_free_line(struct grid *gd, unsigned int py);
void grid_free_lines(struct grid *gd, unsigned int py, unsigned int ny);
void grid_adjust_lines(struct grid *gd, unsigned int lines);
int grid_cells_equal(const struct grid_cell *gca, const struct grid_cell *gcb);
int grid_cells_look_equal(const struct grid_cell *gca, const struct grid_cell *gcb);
int grid_compare(struct grid *ga, struct grid *gb);
struct grid_line *grid_get_line(struct grid *gd, unsigned int line);
static inline bool grid_line_is_ascii(const struct grid_line *gl) {
  return (gl->flags & GRID_LINE_ASCII) != 0;
}
// Whether the cell is the padding after a wide character: grid_get_cell's flags without the rest,
// for the writer, which asks around every run of text it stores.
static inline bool grid_cell_is_padding(const struct grid *gd, unsigned int px, unsigned int py) {
  if (py >= gd->hsize + gd->sy)
    return false;
  const struct grid_line *gl = &gd->linedata[py];
  if (px >= gl->cellsize || grid_line_is_ascii(gl))
    return false;
  const struct grid_cell_entry *gce = &gl->celldata[px];
  if (!grid_entry_has_extd(gce))
    return (gce->flags & GRID_FLAG_PADDING) != 0;  // never for an inline character
  return gce->offset < gl->extdsize && (gl->extddata[gce->offset].flags & GRID_FLAG_PADDING);
}
// The compact entry that cell px of a line in bytes stands for.
struct grid_cell_entry grid_ascii_entry(const struct grid_line *gl, unsigned int px);
const struct grid_line *grid_peek_line(struct grid *gd, unsigned int py);
uint64_t grid_line_time(const struct grid_line *gl);
// The line's marks, all zero on a line that never had any.
struct grid_line_marks grid_line_get_marks(const struct grid_line *gl);
// The line's marks to change, made (all zero) if the line has none yet.
struct grid_line_marks *grid_line_edit_marks(struct grid_line *gl);
// Sets the line's marks; marks all zero make nothing on a line that has none.
void grid_line_set_marks(struct grid_line *gl, const struct grid_line_marks *marks);
void grid_empty_line(struct grid *gd, unsigned int py, unsigned int bg);
void grid_get_cell(struct grid *gd, unsigned int px, unsigned int py, struct grid_cell *gc);
void grid_set_cell(struct grid *gd, unsigned int px, unsigned int py, const struct grid_cell *gc);
void grid_set_padding(struct grid *gd, unsigned int px, unsigned int py, unsigned int bg);
void grid_set_cells(struct grid *gd, unsigned int px, unsigned int py, const struct grid_cell *gc,
                    const char *s, size_t slen);
// One character of a run grid_set_chars stores: its packed form (grid_pack_char) and width, 1 or
// 2, a character of width 2 being followed by its padding cell. Where grow is not 0 the line is
// grown to take that many cells from the character's column, as storing it alone would: a
// character stored with grid_set_cell grows it for itself, a run of ASCII stored with
// grid_set_cells grows it once, at its first character, for the whole run; a character of width 2
// grows it for its padding after that, where it is not grown that far already. How far a line
// grows in a step depends on what it was asked for, so the steps are the ones those calls take.
struct grid_char {
  utf8_char uc;
  uint8_t width;
  uint16_t grow;
};
// Stores the characters side by side from px in the rendition of gc (which must not be a tab),
// leaving the line as grid_set_padding and grid_set_cell (or grid_set_cells) storing them one
// after another from the left would: each character's padding, then the character.
void grid_set_chars(struct grid *gd, unsigned int px, unsigned int py, const struct grid_cell *gc,
                    const struct grid_char *chars, size_t n);
// A character as a cell's extended entry holds it; a long one takes its place in the table of
// long characters (or the replacement when the table is full), as storing the cell would. Inline:
// the writer packs every character it gathers.
inline utf8_char grid_pack_char(const struct utf8_data *ud) {
  if (ud->size >= 1 && ud->size <= 3 && ud->width <= 2)
    return utf8_pack_small(ud->data, ud->size, ud->width);
  utf8_char uc;
  utf8_from_data(ud, &uc);  // the replacement is stored when packing fails
  return uc;
}
void grid_set_tab(struct grid_cell *gc, unsigned int width);
void grid_clear(struct grid *gd, unsigned int px, unsigned int py, unsigned int nx,
                unsigned int ny, unsigned int bg);
void grid_clear_lines(struct grid *gd, unsigned int py, unsigned int ny, unsigned int bg);
void grid_move_lines(struct grid *gd, unsigned int dy, unsigned int py, unsigned int ny,
                     unsigned int bg);
void grid_move_cells(struct grid *gd, unsigned int dx, unsigned int px, unsigned int py,
                     unsigned int nx, unsigned int bg);
void grid_duplicate_lines(struct grid *dst, unsigned int dy, struct grid *src, unsigned int sy,
                          unsigned int ny);
void grid_collect_history(struct grid *gd, int all);
void grid_scroll_history(struct grid *gd, unsigned int bg);
void grid_scroll_history_region(struct grid *gd, unsigned int upper, unsigned int lower,
                                unsigned int bg);
void grid_clear_history(struct grid *gd);
void grid_remove_history(struct grid *gd, unsigned int ny);
const char *grid_line_flags_string(int flags);
const char *grid_cell_flags_string(int flags);
const char *grid_cell_attr_string(int attr);

// Reflow and text (grid.cpp as well: they work on the same records).
void grid_reflow(struct grid *gd, unsigned int sx);
void grid_wrap_position(struct grid *gd, unsigned int px, unsigned int py, unsigned int *wx,
                        unsigned int *wy);
void grid_unwrap_position(struct grid *gd, unsigned int *px, unsigned int *py, unsigned int wx,
                          unsigned int wy);
unsigned int grid_line_length(struct grid *gd, unsigned int py);
unsigned int grid_line_limit(struct grid *gd, unsigned int py);
unsigned int grid_in_set(struct grid *gd, unsigned int px, unsigned int py, const char *set);
char *grid_string_cells(struct grid *gd, unsigned int px, unsigned int py, unsigned int nx,
                        struct grid_cell **lastgc, int flags, struct screen *s);

// Grid view: visible line numbers (grid_view.cpp). Reading and writing cells is inline, as the
// screen writer does it for every character.
inline void grid_view_get_cell(struct grid *gd, unsigned int px, unsigned int py,
                               struct grid_cell *gc) {
  grid_get_cell(gd, px, gd->hsize + py, gc);
}
static inline bool grid_view_cell_is_padding(const struct grid *gd, unsigned int px,
                                             unsigned int py) {
  return grid_cell_is_padding(gd, px, gd->hsize + py);
}
inline void grid_view_set_cell(struct grid *gd, unsigned int px, unsigned int py,
                               const struct grid_cell *gc) {
  grid_set_cell(gd, px, gd->hsize + py, gc);
}
inline void grid_view_set_padding(struct grid *gd, unsigned int px, unsigned int py,
                                  unsigned int bg) {
  grid_set_padding(gd, px, gd->hsize + py, bg);
}
// A cell's compact entry for the rendition of gc with the character c; the rendition must fit one
// (no RGB or theme colour, attributes of one byte, the default underline colour, no link).
static inline void grid_store_cell(struct grid_cell_entry *gce, const struct grid_cell *gc,
                                   unsigned char c) {
  gce->flags = (gc->flags & 0x3f & ~(GRID_FLAG_FG256 | GRID_FLAG_BG256 | GRID_FLAG_EXTENDED));
  gce->data.fg = gc->fg & 0xff;
  if (gc->fg & COLOUR_FLAG_256)
    gce->flags |= GRID_FLAG_FG256;
  gce->data.bg = gc->bg & 0xff;
  if (gc->bg & COLOUR_FLAG_256)
    gce->flags |= GRID_FLAG_BG256;
  gce->data.attr = (uint8_t)gc->attr;
  gce->data.data = c;
}
// An entry read as its four data bytes (attribute, foreground, background, character; in that
// order in memory) and its flags, so that whole entries compare at once.
static inline uint32_t grid_entry_word(const struct grid_cell_entry *gce) {
  uint32_t word;
  memcpy(&word, gce, sizeof word);
  return le32toh(word);
}
// Stores the n one-byte characters of s (n a multiple of eight) as entries of the style (the
// entry's first three bytes) and flags from to, eight at a time. Out of line, so that the inline
// callers that store a run stay small enough to be inlined where the writer stores one.
void grid_store_compact_eights(unsigned char *to, uint32_t style, uint8_t flags, const char *s,
                               size_t n);
// Stores the one-byte characters of s from px, each cell a copy of entry with its character put in.
static inline void grid_store_compact_run(struct grid_line *gl, unsigned int px,
                                          const struct grid_cell_entry *entry, const char *s,
                                          size_t slen) {
  uint32_t style = grid_entry_word(entry) & 0x00ffffffu;
  unsigned char *to = reinterpret_cast<unsigned char *>(&gl->celldata[px]);
  size_t i = 0;
  if (slen >= 16) {  // a call for one eight costs what it saves
    i = slen & ~(size_t)7;
    grid_store_compact_eights(to, style, entry->flags, s, i);
    to += i * sizeof *entry;
  }
  for (; i < slen; i++, to += sizeof *entry) {
    uint32_t word = htole32(style | (uint32_t)(unsigned char)s[i] << 24);
    memcpy(to, &word, sizeof word);
    to[sizeof word] = entry->flags;
  }
}
// grid_set_cells for its commonest case, made where the writer stores a run so that the case costs
// no call: one-byte characters in a rendition that fits compact entries, on a line with room for
// them and no extended entries. Each cell is the same entry with its character put in. False,
// having done nothing, for anything else.
static inline bool grid_set_cells_compact(struct grid *gd, unsigned int px, unsigned int py,
                                          const struct grid_cell *gc, const char *s,
                                          size_t slen) {
  if (py >= gd->hsize + gd->sy)
    return false;
  struct grid_line *gl = &gd->linedata[py];
  if (px + slen > gl->cellsize || (gl->flags & (GRID_LINE_ASCII | GRID_LINE_EXTENDED)) ||
      gc->data.size > 1 || gc->data.width > 1 || gc->attr > 0xff ||
      ((gc->fg | gc->bg) & (COLOUR_FLAG_RGB | COLOUR_FLAG_THEME)) || gc->us != 8 ||
      gc->link != 0 || (gc->flags & GRID_FLAG_TAB))
    return false;
  if (px + slen > gl->cellused)
    gl->cellused = (uint16_t)(px + slen);
  struct grid_cell_entry entry;
  grid_store_cell(&entry, gc, 0);
  grid_store_compact_run(gl, px, &entry, s, slen);
  return true;
}
inline void grid_view_set_cells(struct grid *gd, unsigned int px, unsigned int py,
                                const struct grid_cell *gc, const char *s, size_t slen) {
  if (!grid_set_cells_compact(gd, px, gd->hsize + py, gc, s, slen))
    grid_set_cells(gd, px, gd->hsize + py, gc, s, slen);
}
inline void grid_view_set_chars(struct grid *gd, unsigned int px, unsigned int py,
                                const struct grid_cell *gc, const struct grid_char *chars,
                                size_t n) {
  grid_set_chars(gd, px, gd->hsize + py, gc, chars, n);
}
void grid_view_clear_history(struct grid *gd, unsigned int bg);
void grid_view_clear(struct grid *gd, unsigned int px, unsigned int py, unsigned int nx,
                     unsigned int ny, unsigned int bg);
void grid_view_scroll_region_up(struct grid *gd, unsigned int rupper, unsigned int rlower,
                                unsigned int bg);
void grid_view_scroll_region_down(struct grid *gd, unsigned int rupper, unsigned int rlower,
                                  unsigned int bg);
void grid_view_insert_lines(struct grid *gd, unsigned int py, unsigned int ny, unsigned int bg);
void grid_view_insert_lines_region(struct grid *gd, unsigned int rlower, unsigned int py,
                                   unsigned int ny, unsigned int bg);
void grid_view_delete_lines(struct grid *gd, unsigned int py, unsigned int ny, unsigned int bg);
void grid_view_delete_lines_region(struct grid *gd, unsigned int rlower, unsigned int py,
                                   unsigned int ny, unsigned int bg);
void grid_view_insert_cells(struct grid *gd, unsigned int px, unsigned int py, unsigned int nx,
                            unsigned int bg);
void grid_view_delete_cells(struct grid *gd, unsigned int px, unsigned int py, unsigned int nx,
                            unsigned int bg);
char *grid_view_string_cells(struct grid *gd, unsigned int px, unsigned int py, unsigned int nx);
