// The cells of a border and the styles of its lines: the writer draws boxes and lines with them,
// the terminal and the server's borders look their characters up by them.
#pragma once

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
