// A cursor over a grid that copy mode moves by characters, lines, words, jumps and indentation.
// Lines are absolute (history first); no motion changes the grid.
#pragma once

#include "helper/screen/grid.h"

struct grid_reader {
  // Borrowed, not owned: whoever made the grid destroys it, and the reader must not be moved after
  // that.
  struct grid *gd;
  // Counts cells, not characters, so a wide character and its padding take two columns. It may
  // equal the line's length, one past the last cell.
  unsigned int cx;
  unsigned int cy;
};

void grid_reader_start(struct grid_reader *gr, struct grid *gd, unsigned int cx, unsigned int cy);
void grid_reader_get_cursor(struct grid_reader *gr, unsigned int *cx, unsigned int *cy);
unsigned int grid_reader_line_length(struct grid_reader *gr);
int grid_reader_in_set(struct grid_reader *gr, const char *set);
void grid_reader_cursor_right(struct grid_reader *gr, int wrap, int all, int length);
void grid_reader_cursor_left(struct grid_reader *gr, int wrap);
void grid_reader_cursor_down(struct grid_reader *gr);
void grid_reader_cursor_up(struct grid_reader *gr);
void grid_reader_cursor_start_of_line(struct grid_reader *gr, int wrap);
void grid_reader_cursor_end_of_line(struct grid_reader *gr, int wrap, int all);
void grid_reader_cursor_next_word(struct grid_reader *gr, const char *separators);
void grid_reader_cursor_next_word_end(struct grid_reader *gr, const char *separators);
// With already 0, column 10 of "foo-bar baz" goes to 8, the start of its own word; with already 1,
// column 8 goes on to 4, the word before.
void grid_reader_cursor_previous_word(struct grid_reader *gr, const char *separators,
                                      int already, int stop_at_eol);
// Returns 1 when the character is found, 0 when it is not.
int grid_reader_cursor_jump(struct grid_reader *gr, const struct utf8_data *jc);
int grid_reader_cursor_jump_back(struct grid_reader *gr, const struct utf8_data *jc);
void grid_reader_cursor_back_to_indentation(struct grid_reader *gr);
