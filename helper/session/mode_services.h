// What the server asks of the pane modes above it: the modes it starts itself (view mode, to show
// text) or tells apart, and what the formats and the scrollbar read of a pane's copy or view mode.
// The modes put their own functions here as the program loads (mode/mode_services.cpp), before
// `main` runs; nothing below the modes calls one of them but through this table.
#pragma once

#include "helper/vesk.h"

struct window_mode;

struct mode_services {
  const struct window_mode *copy_mode_table;
  const struct window_mode *view_mode_table;
  const struct window_mode *tree_mode_table;
  // View mode: adds a line of text (parse: escape sequences are interpreted).
  void (*view_add_line)(struct window_pane *wp, int parse, const char *fmt, ...)
      __attribute__((format(printf, 3, 4)));
  char *(*copy_word_at)(struct window_pane *wp, unsigned int x, unsigned int y);
  char *(*copy_line_at)(struct window_pane *wp, unsigned int y);
  char *(*copy_hyperlink_at)(struct window_pane *wp, unsigned int x, unsigned int y);
  int (*copy_offset)(struct window_pane *wp, unsigned int *offset, unsigned int *size);
};

extern struct mode_services mode_services;
