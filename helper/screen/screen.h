// A screen: the terminal state a pane's program writes into, and the drawing surface of every
// mode, status line, menu and popup. Only the screen writer changes it (screen_write.cpp).
#pragma once

#include <cstdint>

#include "helper/screen/grid.h"
#include "helper/vesk.h"

struct hyperlinks;
struct screen_write_cline;

// Mode bits.
#define MODE_CURSOR 0x1
#define MODE_INSERT 0x2
#define MODE_KCURSOR 0x4
#define MODE_KKEYPAD 0x8
#define MODE_WRAP 0x10
#define MODE_MOUSE_STANDARD 0x20
#define MODE_MOUSE_BUTTON 0x40
#define MODE_CURSOR_BLINKING 0x80
#define MODE_MOUSE_UTF8 0x100
#define MODE_MOUSE_SGR 0x200
#define MODE_BRACKETPASTE 0x400
#define MODE_FOCUSON 0x800
#define MODE_MOUSE_ALL 0x1000
#define MODE_ORIGIN 0x2000
#define MODE_CRLF 0x4000
#define MODE_KEYS_EXTENDED 0x8000
#define MODE_CURSOR_VERY_VISIBLE 0x10000
#define MODE_CURSOR_BLINKING_SET 0x20000
#define MODE_KEYS_EXTENDED_2 0x40000
#define MODE_THEME_UPDATES 0x80000
#define MODE_SYNC 0x100000
// The whole screen in reverse video (DECSCNM): passed on to the client's terminal.
#define MODE_REVERSE_SCREEN 0x200000

// Covers 24 bits, 0x1 to 0x800000, two more than the modes defined above use.
// screen_mode_to_string names this exact value "ALL".
#define ALL_MODES 0xffffff
// The modes that choose which mouse events are reported. MODE_MOUSE_UTF8 and MODE_MOUSE_SGR are
// left out because they choose how a report is encoded.
#define ALL_MOUSE_MODES (MODE_MOUSE_STANDARD | MODE_MOUSE_BUTTON | MODE_MOUSE_ALL)

// Cursor shapes.
enum screen_cursor_style {
  SCREEN_CURSOR_DEFAULT,
  SCREEN_CURSOR_BLOCK,
  SCREEN_CURSOR_UNDERLINE,
  SCREEN_CURSOR_BAR,
};

// Titles kept by the title stack.
#define SCREEN_TITLE_STACK_MAX 10

// A selection from column sx of row sy to column ex of row ey. With rectangle set, the columns
// bound every row alike instead of running on from line to line.
struct screen_sel {
  int hidden;
  int rectangle;
  int modekeys;  // 0 emacs: the end cell is excluded; otherwise vi: included
  unsigned int sx;
  unsigned int sy;
  unsigned int ex;
  unsigned int ey;
  // Columns to the left of this one stay unselected: from 2 to 5 with a limit of 3 and modekeys 0,
  // only columns 3 and 4 are selected.
  unsigned int left_limit;
  struct grid_cell cell;
};

struct screen_title_entry {
  char *text;
  struct screen_title_entry *next;
};

struct screen {
  char *title;
  char *path;
  struct screen_title_entry *titles;  // newest first
  // Entries in titles, held to SCREEN_TITLE_STACK_MAX: an eleventh push drops the oldest entry.
  unsigned int title_count;

  struct grid *grid;
  // Counts from 0 and may equal the width while a wrap is pending, as 5 does on a screen of 5
  // columns. Code that uses it as a cell index must allow for that.
  unsigned int cx;
  // A row of the visible screen; the cursor's line in the grid is grid->hsize + cy.
  unsigned int cy;

  enum screen_cursor_style cursor_style;
  enum screen_cursor_style default_cursor_style;
  int cursor_colour;
  int default_cursor_colour;

  unsigned int rupper;
  unsigned int rlower;

  int mode;
  int default_mode;

  int saved_cx;
  int saved_cy;
  struct grid *saved_grid;
  struct grid_cell saved_cell;
  int saved_flags;

  uint8_t *tabs;  // one bit per column
  struct screen_sel *sel;
  struct screen_write_cline *write_list;
  struct screen_write_cline **write_rows;  // row y's queue is write_rows[y]
  struct hyperlinks *hyperlinks;

  int progress_state;
  int progress_value;
};

// The size is kept in the grid alone, so these macros need s->grid to be set and follow it when it
// is swapped or resized.
#define screen_size_x(s) ((s)->grid->sx)
#define screen_size_y(s) ((s)->grid->sy)
#define screen_hsize(s) ((s)->grid->hsize)
#define screen_hlimit(s) ((s)->grid->hlimit)

// Column x is bit x % 8 of byte x / 8: column 20 is bit 4 of byte 2. Nothing checks the range, so
// x must lie within the columns tabs was allocated for.
static inline bool screen_is_tab(const struct screen *s, unsigned int x) {
  return (s->tabs[x >> 3] >> (x & 7)) & 1;
}
static inline void screen_set_tab(struct screen *s, unsigned int x) {
  s->tabs[x >> 3] |= (uint8_t)(1 << (x & 7));
}
// The complement is computed as an int, and the cast cuts it back to one byte. Column 10 gives the
// mask 0xfb for byte 1, which keeps the other seven stops.
static inline void screen_clear_tab(struct screen *s, unsigned int x) {
  s->tabs[x >> 3] &= (uint8_t) ~(1 << (x & 7));
}

void screen_init(struct screen *s, unsigned int sx, unsigned int sy, unsigned int hlimit);
void screen_reinit(struct screen *s, int check);
void screen_free(struct screen *s);
void screen_reset_tabs(struct screen *s);
void screen_reset_hyperlinks(struct screen *s);
void screen_set_cursor_style(unsigned int style, enum screen_cursor_style *cstyle, int *mode);
void screen_set_default_cursor(struct screen *s, struct options *oo);
void screen_set_cursor_colour(struct screen *s, int colour);
// Returns 1 when the title is taken and 0 when it is refused, which leaves the old title in place.
int screen_set_title(struct screen *s, const char *title, int neutralise);
int screen_set_path(struct screen *s, const char *path, int neutralise);
void screen_push_title(struct screen *s);
void screen_pop_title(struct screen *s);
void screen_set_progress_bar(struct screen *s, int state, int value);
void screen_resize(struct screen *s, unsigned int sx, unsigned int sy, int reflow);
// With eat_empty set, a shrinking screen first drops lines below the cursor and moves only the
// remainder into the history; without it, the lines go to the history from the top.
void screen_resize_cursor(struct screen *s, unsigned int sx, unsigned int sy, int reflow,
                          int eat_empty, int cursor);
void screen_set_selection(struct screen *s, unsigned int sx, unsigned int sy, unsigned int ex,
                          unsigned int ey, unsigned int rectangle, unsigned int left_limit,
                          int modekeys, struct grid_cell *gc);
void screen_clear_selection(struct screen *s);
void screen_hide_selection(struct screen *s);
int screen_check_selection(struct screen *s, unsigned int px, unsigned int py);
int screen_select_cell(struct screen *s, struct grid_cell *dst, const struct grid_cell *src);
int screen_alternate_on(struct screen *s, struct grid_cell *gc, int cursor);
int screen_alternate_off(struct screen *s, struct grid_cell *gc, int cursor);
const char *screen_mode_to_string(int mode);
const char *screen_print(struct screen *s, int line);
