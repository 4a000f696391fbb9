// The pane modes: copy and view mode, the clock and the display-panes picker, and what other
// modules call of them.
#pragma once

#include <cstdarg>
#include <cstddef>

#include "helper/vesk.h"

struct mouse_event;
struct window_mode;
struct window_mode_entry;

extern const struct window_mode window_copy_mode;
extern const struct window_mode window_view_mode;
extern const struct window_mode window_clock_mode;
extern const struct window_mode window_panes_mode;
extern const struct window_mode window_buffer_mode;
extern const struct window_mode window_client_mode;
extern const struct window_mode window_customize_mode;
extern const struct window_mode window_switch_mode;
extern const struct window_mode window_tree_mode;

// The clock's big glyphs: 14 glyphs of 5 x 5 cells ("0" to "9", ":", "A", "P", "M").
extern const char window_clock_table[14][5][5];
// Index of a character in window_clock_table, or -1 when it has no glyph.
int window_clock_glyph(char ch);

// View mode: adds a line of text (parse: escape sequences are interpreted).
void window_copy_add(struct window_pane *wp, int parse, const char *fmt, ...)
    __attribute__((format(printf, 3, 4)));
void window_copy_vadd(struct window_pane *wp, int parse, const char *fmt, va_list ap)
    __attribute__((format(printf, 3, 0)));

// What the formats and the scrollbar read of the pane's copy or view mode.
char *window_copy_get_word(struct window_pane *wp, unsigned int x, unsigned int y);
char *window_copy_get_line(struct window_pane *wp, unsigned int y);
char *window_copy_get_hyperlink(struct window_pane *wp, unsigned int x, unsigned int y);
int window_copy_get_current_offset(struct window_pane *wp, unsigned int *offset,
                                   unsigned int *size);
void window_copy_set_line_numbers(struct window_pane *wp, int on);
void window_copy_pageup(struct window_pane *wp, int half_page);
void window_copy_pagedown(struct window_pane *wp, int half_page, int scroll_exit);
void window_copy_scroll(struct window_pane *wp, int sl_mpos, unsigned int my, unsigned int oy,
                        int scroll_exit);
void window_copy_start_drag(struct client *c, struct mouse_event *m);
