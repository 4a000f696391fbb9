// Drawing styles: what a style text ("bg=red,bold,align=right", ...) describes, and the clickable
// ranges of a drawn line. Plain records: the pane's screen and its records hold them, and the
// format engine parses, prints and draws them (format/style.h).
#pragma once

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

// A clickable range of a drawn line: columns start to end (exclusive) from where drawing began.
struct style_range {
  enum style_range_type type;
  unsigned int argument;
  char string[16];
  unsigned int start;
  unsigned int end;
};
