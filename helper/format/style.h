// Drawing styles parsed from style texts ("bg=red,bold,align=right", ...).
#pragma once

#include <vector>

#include "helper/vesk.h"

enum style_align {
  STYLE_ALIGN_DEFAULT,
  STYLE_ALIGN_LEFT,
  STYLE_ALIGN_CENTRE,
  STYLE_ALIGN_RIGHT,
  STYLE_ALIGN_ABSOLUTE_CENTRE
};

enum style_list {
  STYLE_LIST_OFF,
  STYLE_LIST_ON,
  STYLE_LIST_FOCUS,
  STYLE_LIST_LEFT_MARKER,
  STYLE_LIST_RIGHT_MARKER
};

enum style_range_type {
  STYLE_RANGE_NONE,
  STYLE_RANGE_LEFT,
  STYLE_RANGE_RIGHT,
  STYLE_RANGE_PANE,
  STYLE_RANGE_WINDOW,
  STYLE_RANGE_SESSION,
  STYLE_RANGE_USER,
  STYLE_RANGE_CONTROL
};

enum style_default_type {
  STYLE_DEFAULT_BASE,
  STYLE_DEFAULT_PUSH,
  STYLE_DEFAULT_POP,
  STYLE_DEFAULT_SET
};

// The cell part of a style; the grid's own cell record takes its place once the grid exists.
struct style_cell {
  unsigned short attr;
  unsigned char flags;
  int fg;
  int bg;
  int us;
  unsigned int link;
};

struct style {
  struct style_cell gc;
  int ignore;
  int dim;
  int fill;
  enum style_align align;
  enum style_list list;
  enum style_range_type range_type;
  unsigned int range_argument;
  char range_string[16];
  int width;
  int width_percentage;
  int pad;
  enum style_default_type default_type;
  unsigned int link;
};

// The base cell that option styles are parsed over (default colours, underscore colour 8).
extern const struct style_cell style_default_cell;

void style_set(struct style *sy, const struct style_cell *gc);
int style_parse(struct style *sy, const struct style_cell *base, const char *in);
int style_parse_colour(struct style *sy, const struct style_cell *base, const char *in);
void style_copy(struct style *dst, struct style *src);
const char *style_tostring(struct style *sy);
// The URI of the style's link, or none.
const char *style_link(struct style *sy);

// Lays the style an option holds (formats expanded with ft, or a tree of no context) over a cell:
// colours other than "default" replace the cell's, attributes are added; nothing else changes.
void style_add(struct grid_cell *gc, struct options *oo, const char *name,
               struct format_tree *ft);
// The same over the default cell.
void style_apply(struct grid_cell *gc, struct options *oo, const char *name,
                 struct format_tree *ft);
// A pane's scrollbar style from pane-scrollbars-style: the table default when the value does not
// parse, at least one column wide and with no negative padding.
void style_set_scrollbar_style_from_option(struct style *sb_style, struct options *oo);

// A clickable range of a drawn line: columns start to end (exclusive) from where drawing began.
struct style_range {
  enum style_range_type type;
  unsigned int argument;
  char string[16];
  unsigned int start;
  unsigned int end;
};

// The first range of a drawn line's list that covers column x, or none (also for no list).
const struct style_range *style_ranges_get_range(const std::vector<struct style_range> *srs,
                                                 unsigned int x);
