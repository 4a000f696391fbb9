// Drawing primitives on a client terminal: cursor movement with the cheapest sequence, the scroll
// region and margins, attribute and colour changes with fallbacks for terminals that know fewer
// colours, the writing of characters with the terminal's cursor tracked, and the drawing of a
// stretch of a screen row.
#pragma once

#include <cstddef>

#include "helper/tty/tty.h"

// Bytes of character data collected into one run before it is written.
#define TTY_DRAW_RUN_MAX 1000

void tty_cursor(struct tty *tty, unsigned int cx, unsigned int cy);
// A pane's default colours (dim: whether the pane is drawn dimmed), from its styles and the
// window's, for the terminal to draw it with.
void tty_default_colours(struct grid_cell *gc, struct window_pane *wp, int *dim);
void tty_set_region(struct tty *tty, unsigned int rupper, unsigned int rlower);
void tty_region_off(struct tty *tty);
void tty_set_margin(struct tty *tty, unsigned int rleft, unsigned int rright);
void tty_margin_off(struct tty *tty);
void tty_attributes(struct tty *tty, const struct grid_cell *gc,
                    const struct tty_style_defaults *defaults);
void tty_default_attributes(struct tty *tty, unsigned int bg,
                            const struct tty_style_defaults *defaults);
void tty_reset(struct tty *tty);
void tty_putc(struct tty *tty, unsigned char ch);
void tty_putn(struct tty *tty, const void *buf, size_t len, unsigned int width);
void tty_repeat_space(struct tty *tty, unsigned int n);
void tty_cell(struct tty *tty, const struct grid_cell *gc,
              const struct tty_style_defaults *defaults);
const struct grid_cell *tty_check_codeset(struct tty *tty, const struct grid_cell *gc);
int tty_fake_bce(const struct tty *tty, const struct grid_cell *defaults, unsigned int bg);

void tty_draw_line(struct tty *tty, struct screen *s, unsigned int px, unsigned int py,
                   unsigned int nx, unsigned int atx, unsigned int aty,
                   const struct tty_style_defaults *defaults);
void tty_draw_line_clear(struct tty *tty, unsigned int px, unsigned int py, unsigned int nx,
                         const struct grid_cell *defaults, unsigned int bg, int wrapped);

// The visible ranges of a span of one terminal row: what the client's overlay leaves free.
struct visible_ranges *tty_check_overlay_range(struct tty *tty, unsigned int px,
                                               unsigned int py, unsigned int nx);
int tty_ranges_is_empty(struct visible_ranges *r);
