// Line-drawing characters: the border sets drawn without the terminal's alternate character set.
#pragma once

#include <cstddef>

#include "helper/base/utf8.h"

// Border cell types, indexes of every border set.
enum cell_type {
  CELL_INSIDE,
  CELL_TOPBOTTOM,
  CELL_LEFTRIGHT,
  CELL_TOPLEFT,
  CELL_TOPRIGHT,
  CELL_BOTTOMLEFT,
  CELL_BOTTOMRIGHT,
  CELL_TOPJOIN,
  CELL_BOTTOMJOIN,
  CELL_LEFTJOIN,
  CELL_RIGHTJOIN,
  CELL_JOIN,
  CELL_OUTSIDE,
};

// Border line styles, in the order of the border-lines options' choices.
enum box_lines {
  BOX_LINES_DEFAULT = -1,
  BOX_LINES_SINGLE,
  BOX_LINES_DOUBLE,
  BOX_LINES_HEAVY,
  BOX_LINES_SIMPLE,
  BOX_LINES_ROUNDED,
  BOX_LINES_PADDED,
  BOX_LINES_NONE,
};

struct tty;

// Whether line drawing must use the terminal's alternate character set.
int tty_acs_needed(struct tty *tty);
// The text to write for an ACS character, or null.
const char *tty_acs_get(struct tty *tty, unsigned char ch);
// The ACS character of a UTF-8 box-drawing character, or -1.
int tty_acs_reverse_get(struct tty *tty, const char *s, size_t slen);

const struct utf8_data *tty_acs_double_borders(int cell_type);
const struct utf8_data *tty_acs_heavy_borders(int cell_type);
const struct utf8_data *tty_acs_rounded_borders(int cell_type);
