// Copy and view mode's own record and the functions its files share: the mode itself
// (window_copy.cpp), drawing (window_copy_draw.cpp), motion (window_copy_motion.cpp), selection
// and copying (window_copy_select.cpp), search (window_copy_search.cpp) and the commands
// (window_copy_cmd.cpp).
#pragma once

#include <event2/event.h>
#include <event2/event_struct.h>

#include "helper/base/utf8.h"
#include "helper/screen/screen.h"
#include "helper/vesk.h"

struct input_ctx;
struct mouse_event;
struct window_mode_entry;

// Regular-expression lines joined over wrapped rows stop at this many columns.
#define WINDOW_COPY_SEARCH_MAX_LINE 2000
// Marking that runs longer than this stops, and the search is timed out for the mode.
#define WINDOW_COPY_SEARCH_TIMEOUT 10000
// A count over the whole backing gives up after this long and reports a lower bound.
#define WINDOW_COPY_SEARCH_ALL_TIMEOUT 200
// The clock the search's time limits read, in milliseconds from any fixed point: the monotonic
// clock, or a fake that a test puts in its place to walk a search past either limit.
extern unsigned long long (*window_copy_search_clock)(void);
// The refresh and drag repeat timers.
#define WINDOW_COPY_REFRESH_MS 50
#define WINDOW_COPY_DRAG_REPEAT_MS 50

enum window_copy_cursor_drag { CURSORDRAG_NONE, CURSORDRAG_ENDSEL, CURSORDRAG_SEL };
enum window_copy_line_sel { LINE_SEL_NONE, LINE_SEL_LEFT_RIGHT, LINE_SEL_RIGHT_LEFT };
enum window_copy_sel_unit { SEL_CHAR, SEL_WORD, SEL_LINE };
enum window_copy_search_type { WINDOW_COPY_OFF, WINDOW_COPY_SEARCHUP, WINDOW_COPY_SEARCHDOWN };
enum window_copy_jump_type {
  WINDOW_COPY_JUMPOFF = 0,
  WINDOW_COPY_JUMPFORWARD = 3,
  WINDOW_COPY_JUMPBACKWARD = 4,
  WINDOW_COPY_JUMPTOFORWARD = 5,
  WINDOW_COPY_JUMPTOBACKWARD = 6,
};
enum window_copy_numbering { NUMBERING_DEFAULT, NUMBERING_ABSOLUTE, NUMBERING_RELATIVE,
                             NUMBERING_HYBRID };

struct window_copy_data {
  struct screen screen;
  struct screen *backing;
  int backing_written;
  struct input_ctx *input;

  unsigned int source_added;
  unsigned int source_collected;
  unsigned int source_generation;

  int view_mode;
  unsigned int scroll_offset;

  unsigned int sel_start_x, sel_start_y;
  unsigned int sel_end_x, sel_end_y;
  enum window_copy_cursor_drag cursor_drag;
  int mode_keys;  // 0 emacs, 1 vi
  enum window_copy_line_sel line_select;
  int rectangle;
  int scroll_exit;
  int hide_position;
  int line_numbers;  // 0 forced off, 1 follows copy-mode-line-numbers, 2 forced on
  enum window_copy_sel_unit select_unit;
  unsigned int recentre_step;
  unsigned int recentre_line;
  const char *word_separators;
  unsigned int drag_x, drag_y;
  unsigned int anchor_start_x, anchor_start_y, anchor_end_x, anchor_end_y;

  unsigned int cursor_x, cursor_y;
  unsigned int last_x, last_width;
  unsigned int mark_x, mark_y;
  int show_mark;

  enum window_copy_search_type search_type;
  int search_direction;
  int search_regex;
  char *search_text;
  unsigned char *search_marks;
  int search_count;
  int search_more;
  int search_all;
  int search_x, search_y, search_offset;
  unsigned char search_gen;
  int search_timed_out;

  enum window_copy_jump_type jump_type;
  struct utf8_data *jump_char;

  struct event drag_timer;
  int drag_timer_set;  // assigned to the event loop (there is none in some tests)
  struct event refresh_timer;
  int refresh_timer_set;
  int refresh_active;
  int gutter_shown;  // the gutter as last drawn, so a change redraws every row
  unsigned long long cells_drawn;  // cells the drawn rows wrote so far: the work drawing has done
};

// Arms a mode timer for ms milliseconds; nothing without an event loop.
void window_copy_timer_add(struct event *ev, int *set, event_callback_fn cb, void *arg,
                           unsigned int ms);
void window_copy_timer_del(struct event *ev, int *set);

// Mode callbacks shared by copy and view mode.
void window_copy_command(struct window_mode_entry *wme, struct client *c, struct session *s,
                         struct winlink *wl, struct args *args, struct mouse_event *m);

// The backing and the view (window_copy.cpp).
unsigned int window_copy_hsize(struct window_copy_data *data);
unsigned int window_copy_top_line(struct window_copy_data *data);
unsigned int window_copy_cursor_line(struct window_copy_data *data);
int window_copy_is_copy_mode(struct window_mode_entry *wme);
void window_copy_refresh_copy(struct window_mode_entry *wme, int at_bottom);
void window_copy_refresh_start(struct window_mode_entry *wme);
void window_copy_refresh_stop(struct window_mode_entry *wme);
int window_copy_refresh_possible(struct window_mode_entry *wme);
void window_copy_size_changed(struct window_mode_entry *wme);
struct window_copy_data *window_copy_pane_data(struct window_pane *wp);
// The data of a copy or view mode entry.
struct window_copy_data *window_copy_entry_data(struct window_mode_entry *wme);

// Drawing (window_copy_draw.cpp).
int window_copy_gutter_shown(struct window_mode_entry *wme);
enum window_copy_numbering window_copy_numbering(struct window_mode_entry *wme);
unsigned int window_copy_gutter_width(struct window_mode_entry *wme);
unsigned int window_copy_text_width(struct window_mode_entry *wme);
unsigned int window_copy_mouse_column(struct window_mode_entry *wme, unsigned int c);
void window_copy_redraw_lines(struct window_mode_entry *wme, unsigned int py, unsigned int ny);
void window_copy_redraw_screen(struct window_mode_entry *wme);
void window_copy_update_cursor(struct window_mode_entry *wme, unsigned int cx, unsigned int cy);
void window_copy_scroll_up(struct window_mode_entry *wme, unsigned int ny);
void window_copy_scroll_down(struct window_mode_entry *wme, unsigned int ny);
unsigned int window_copy_line_end(struct window_mode_entry *wme, unsigned int py);
unsigned int window_copy_find_length(struct window_mode_entry *wme, unsigned int py);

// Motion (window_copy_motion.cpp).
void window_copy_cursor_up(struct window_mode_entry *wme, int scroll_only);
void window_copy_cursor_down(struct window_mode_entry *wme, int scroll_only);
void window_copy_cursor_left(struct window_mode_entry *wme);
void window_copy_cursor_right(struct window_mode_entry *wme, int all);
void window_copy_cursor_start_of_line(struct window_mode_entry *wme);
void window_copy_cursor_end_of_line(struct window_mode_entry *wme);
void window_copy_cursor_back_to_indentation(struct window_mode_entry *wme);
void window_copy_cursor_next_word(struct window_mode_entry *wme, const char *separators);
void window_copy_cursor_next_word_end(struct window_mode_entry *wme, const char *separators,
                                      int no_reset);
void window_copy_cursor_previous_word(struct window_mode_entry *wme, const char *separators,
                                      int already);
void window_copy_cursor_next_paragraph(struct window_mode_entry *wme);
void window_copy_cursor_previous_paragraph(struct window_mode_entry *wme);
void window_copy_cursor_next_bracket(struct window_mode_entry *wme);
void window_copy_cursor_previous_bracket(struct window_mode_entry *wme);
void window_copy_cursor_prompt(struct window_mode_entry *wme, int direction, int output);
void window_copy_cursor_jump(struct window_mode_entry *wme, enum window_copy_jump_type type,
                             int reverse);
void window_copy_scroll_to(struct window_mode_entry *wme, unsigned int px, unsigned int py,
                           int no_redraw);
void window_copy_goto_line(struct window_mode_entry *wme, const char *linestr);
int window_copy_pageup1(struct window_mode_entry *wme, int half_page);
int window_copy_pagedown1(struct window_mode_entry *wme, int half_page, int scroll_exit);
void window_copy_scroll_keep_row(struct window_mode_entry *wme, unsigned int row);
void window_copy_recentre(struct window_mode_entry *wme);
void window_copy_history_top(struct window_mode_entry *wme);
void window_copy_history_bottom(struct window_mode_entry *wme);
void window_copy_jump_to_mark(struct window_mode_entry *wme);
void window_copy_move_mouse(struct window_mode_entry *wme, struct mouse_event *m);

// Selection and copying (window_copy_select.cpp).
void window_copy_start_selection(struct window_mode_entry *wme);
int window_copy_update_selection(struct window_mode_entry *wme, int may_redraw, int no_reset);
int window_copy_set_selection(struct window_mode_entry *wme, int may_redraw, int no_reset);
void window_copy_clear_selection(struct window_mode_entry *wme);
void window_copy_other_end(struct window_mode_entry *wme);
void window_copy_rectangle_set(struct window_mode_entry *wme, int rectangle);
void window_copy_select_line(struct window_mode_entry *wme);
void window_copy_select_word(struct window_mode_entry *wme);
void window_copy_selection_mode(struct window_mode_entry *wme, const char *unit);
int window_copy_extend_selection(struct window_mode_entry *wme, struct client *c,
                                 struct mouse_event *m, int drag);
char *window_copy_get_selection(struct window_mode_entry *wme, size_t *len);
void window_copy_copy_buffer(struct window_mode_entry *wme, const char *prefix, char *buf,
                             size_t len, int set_paste, int set_clip);
void window_copy_pipe(struct window_mode_entry *wme, struct session *s, const char *cmd);
void window_copy_copy_selection(struct window_mode_entry *wme, const char *prefix,
                                int set_paste, int set_clip);
void window_copy_copy_pipe(struct window_mode_entry *wme, struct session *s, const char *prefix,
                           const char *cmd, int set_paste, int set_clip);
void window_copy_append_selection(struct window_mode_entry *wme);
int window_copy_has_selection(struct window_copy_data *data);
void window_copy_drag_stop(struct window_mode_entry *wme);

// Search (window_copy_search.cpp).
int window_copy_search(struct window_mode_entry *wme, int direction, int regex);
int window_copy_search_marks(struct window_mode_entry *wme, struct screen *ssp, int regex,
                             int visible_only);
void window_copy_search_remark(struct window_mode_entry *wme);
void window_copy_clear_marks(struct window_mode_entry *wme);
int window_copy_search_mark_at(struct window_copy_data *data, unsigned int px, unsigned int py,
                               unsigned int *at);
char *window_copy_match_at_cursor(struct window_copy_data *data);
int window_copy_is_lowercase(const char *text);
