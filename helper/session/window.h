// Windows, winlinks and panes. A window is a set of panes laid out in one rectangle and shared by
// every session that links it; a winlink is its place in one session; a pane is one program on a
// pseudo-terminal with the screen its output builds. window.cpp holds windows and winlinks (and
// the simple active-pane rules), window_pane.cpp the panes and their pty output, window_float.cpp
// the z-order, floating panes and visible ranges. Everything runs on the server's one thread.
#pragma once

#include <cstdint>
#include <ctime>
#include <ctime>
#include <event2/event.h>
#include <event2/event_struct.h>
#include <map>
#include <sys/time.h>
#include <sys/types.h>
#include <vector>

#include "helper/base/colour.h"
#include "helper/screen/grid.h"
#include "helper/screen/screen.h"
#include "helper/format/style.h"
#include "helper/vesk.h"

struct bufferevent;
struct input_ctx;
struct layout_cell;
struct mouse_event;
struct pane_reader;
struct redraw_scene;
struct spawn_editor_state;
struct window_mode_entry;

// Largest window and pane dimension that commands, peers and terminals may ask for.
#define WINDOW_MAXIMUM 10000
// Most cells a window or a floating pane may hold. A full redraw of a pane (a page in copy mode,
// a clear of its screen) touches each of its cells while every other client waits: at 10000 by
// 10000 one key held the whole server for seconds. This is several times the largest terminal a
// person uses (an 8K display in a 6-pixel font is about 1280 by 540).
#define WINDOW_MAXIMUM_CELLS 2000000U
// The most rows a window or floating pane sx columns wide may have.
inline unsigned int window_maximum_rows(unsigned int sx) {
  unsigned int rows = WINDOW_MAXIMUM_CELLS / (sx < 1 ? 1 : sx);
  return rows < WINDOW_MAXIMUM ? rows : WINDOW_MAXIMUM;
}
// Cell size in pixels when a client's terminal has not told it.
#define DEFAULT_XPIXEL 16
#define DEFAULT_YPIXEL 32

struct window {
  unsigned int id;
  struct client *latest;  // the client that most recently used the window
  char *name;

  struct event name_event;
  int name_event_set;
  struct timeval name_time;

  struct timeval activity_time;
  struct timeval creation_time;

  // Alerts: queued for this loop pass's check, and the "monitor-silence" timer.
  int alerts_queued;
  struct event alerts_timer;
  int alerts_timer_set;

  struct window_pane *active;
  struct window_pane *modal;
  struct window_pane *before_modal;  // the active pane when the modal pane appeared
  struct window_pane *zoom_pane;
  std::vector<struct window_pane *> last_panes;  // previously active, most recent first
  std::vector<struct window_pane *> z_order;     // every pane, the top first
  std::vector<struct window_pane *> panes;       // in layout order

  struct menu_data *menu = nullptr;  // the menu open on the window
  unsigned int menu_last_x = 0;       // where the last menu opened on it was put
  unsigned int menu_last_y = 0;
  int lastlayout;  // the preset layout last applied, -1 none
  struct layout_cell *layout_root;
  struct layout_cell *saved_layout_root;  // the tiled layout set aside while zoomed
  char *old_layout;

  unsigned int sx;
  unsigned int sy;
  unsigned int manual_sx;
  unsigned int manual_sy;
  unsigned int xpixel;  // cell size in pixels, as the programs' size reports give it
  unsigned int ypixel;

  // A size decided but not applied yet (WINDOW_RESIZE).
  unsigned int new_sx;
  unsigned int new_sy;
  unsigned int new_xpixel;
  unsigned int new_ypixel;

  // Where the next floating pane without a position is placed.
  int next_float_x;
  int next_float_y;

  // Cells drawn where no pane is: inside the window and outside it (fill-character).
  struct grid_cell fill_inside;
  struct grid_cell fill_outside;

  // pane-scrollbars (0 off, 1 modal, 2 on, 3 auto-hide) and pane-scrollbars-position (0 right,
  // 1 left), kept here because every redraw and hit test reads them.
  int pane_scrollbars;
  int pane_scrollbars_pos;

  int flags;
  struct options *options;  // the window's tree (parent: global_w_options)
  int references;
  std::vector<struct winlink *> winlinks;  // one per session link, in link order
};

// Window flags.
#define WINDOW_BELL 0x1
#define WINDOW_ACTIVITY 0x2
#define WINDOW_SILENCE 0x4
#define WINDOW_ZOOMED 0x8
#define WINDOW_WASZOOMED 0x10
#define WINDOW_RESIZE 0x20
#define WINDOW_ALERTFLAGS (WINDOW_BELL | WINDOW_ACTIVITY | WINDOW_SILENCE)

// Winlink flags: the alerts, and the mark of a winlink in its session's last-window stack.
#define WINLINK_BELL 0x1
#define WINLINK_ACTIVITY 0x2
#define WINLINK_SILENCE 0x4
#define WINLINK_ALERTFLAGS (WINLINK_BELL | WINLINK_ACTIVITY | WINLINK_SILENCE)
#define WINLINK_VISITED 0x8

// A window's place in one session: its index there and the session's alerts for it.
struct winlink {
  int idx;
  struct session *session;
  struct window *window;
  int flags;
};

// Pane flags.
#define PANE_REDRAW 0x1
#define PANE_FOCUSED 0x4
#define PANE_VISITED 0x8  // in the window's last-panes stack
#define PANE_ZOOMED 0x10
#define PANE_INPUTOFF 0x40
#define PANE_CHANGED 0x80  // the window name is checked again (automatic renaming)
#define PANE_EXITED 0x100
#define PANE_STATUSREADY 0x200
#define PANE_STATUSDRAWN 0x400  // kept dead by remain-on-exit
#define PANE_EMPTY 0x800
#define PANE_STYLECHANGED 0x1000  // default colours are recomputed before the next draw
#define PANE_THEMECHANGED 0x2000  // the pane reports its theme again
#define PANE_UNSEENCHANGES 0x4000
#define PANE_REDRAWSCROLLBAR 0x8000
#define PANE_DESTROYING 0x10000
#define PANE_COMMANDRUNNING 0x20000  // between semantic prompt marks C and D
#define PANE_ACTIVITY 0x40000  // "pane-activity" fired since the flag was last cleared
#define PANE_CLICKCLOSE 0x80000
#define PANE_KEYSDIRECT 0x100000
#define PANE_OVERZOOM 0x200000
#define PANE_ESCAPECLOSE 0x400000
// The pane's mode heard of a style change; the default colours are still recomputed at the next
// draw. A mode hears of each change once, whether or not any client draws the pane.
#define PANE_STYLEPENDING 0x800000

// Parts of one terminal row that nothing above covers: start column and width (0 = empty).
struct visible_range {
  unsigned int px;
  unsigned int nx;
};
struct visible_ranges {
  std::vector<struct visible_range> ranges;
  unsigned int used;
};

// One queued size change: the program is told about them by the server loop.
struct window_pane_resize {
  unsigned int sx;
  unsigned int sy;
  unsigned int osx;
  unsigned int osy;
};

// A reader's absolute position in the pane's output.
struct window_pane_offset {
  size_t used;
};

struct window_pane {
  unsigned int id;
  unsigned int active_point;
  struct window *window;
  struct options *options;  // the pane's tree (parent: its window's); none reads the global tree

  struct layout_cell *layout_cell;
  struct layout_cell *saved_layout_cell;

  unsigned int sx;
  unsigned int sy;
  int xoff;
  int yoff;

  int flags;

  int argc;
  char **argv;
  char *shell;
  char *cwd;

  pid_t pid;
  char tty[32];
  int status;  // the wait status once PANE_STATUSREADY is set
  struct timeval dead_time;
  struct cmdq_item *wait_item;  // a command waiting for the program to end
  struct spawn_editor_state *editor;

  uint64_t output_generation;
  time_t last_output_time;
  time_t last_prompt_time;
  time_t command_start_time;
  time_t command_end_time;
  int command_status;  // of the last command the prompt marks reported; -1 none
  int last_theme;      // last theme reported to the program
  int control_fg;      // colours a control client reported; -1 none
  int control_bg;

  int fd;  // the pty, -1 when closed
  // Writes to the pty; its input buffer holds the pty's output read so far. The output is read
  // by this while the reader is parked (or there is none), else through the reader's pipe.
  struct bufferevent *event;
  struct pane_reader *reader = nullptr;
  struct event *read_event = nullptr;    // the reader's pipe, added while the pane is read
  struct event *parked_event = nullptr;  // the reader's news that it has parked
  struct event *reader_idle_event = nullptr;  // lets a reader parked for long go
  int read_threaded = 0;  // the reader runs, or has parked with output left in its pipe
  int reader_parked = 0;  // the reader has parked; the loop reads the pty once the pipe is empty
  int read_ended = 0;     // the pipe has given its end of file
  int read_on = 0;        // whether the pane is to be read (off while its readers are behind)
  struct window_pane_offset offset;  // the parser's position
  size_t base_offset;  // absolute offset of the first byte still in the input buffer

  std::vector<struct window_pane_resize> resize_queue;
  struct event resize_timer;
  int resize_timer_set;

  struct input_ctx *ictx;

  struct colour_palette palette;

  int pipe_fd;
  struct bufferevent *pipe_event;
  struct window_pane_offset pipe_offset;

  struct screen *screen;  // the current screen: a mode's while one is active, else &base
  struct screen base;
  struct screen status_screen;
  char *status_text;  // the last expansion of pane-border-format
  std::vector<struct style_range> status_ranges;

  // A prompt shown in the pane (window_prompt.cpp), none without one.
  struct prompt *prompt;
  struct window_pane_prompt_state *prompt_state;

  // window-style and window-active-style over the pane's own colours, with their dim values;
  // rebuilt when PANE_STYLECHANGED is set.
  struct grid_cell cached_style;
  int cached_style_dim;
  struct grid_cell cached_active_style;
  int cached_active_style_dim;

  // pane-border-style and pane-active-border-style as last expanded; the redraw clears the
  // valid flags when they may have changed.
  struct grid_cell border_gc;
  int border_gc_set;
  struct grid_cell active_border_gc;
  int active_border_gc_set;

  // The scrollbar: its style (width and pad are its columns), whether a modal or auto-hide
  // scrollbar is shown, whether the mouse is over it, and the timer that hides it.
  struct style scrollbar_style;
  int sb_shown;
  int sb_hover;
  struct event sb_timer;
  int sb_timer_set;

  std::vector<struct window_mode_entry *> modes;  // the current mode first
  // The last copy-mode search, so that copy mode entered again can repeat it.
  char *searchstr;
  int searchregex;
  struct visible_ranges ranges;  // scratch for window_visible_ranges

  int references;

  // Synchronized update (mode 2026): the timer that ends it, and the lines changed meanwhile
  // with the screen height the set was made for.
  struct event sync_timer;
  int sync_timer_set;
  uint8_t *dirty_lines;
  unsigned int dirty_size;
};

// A pane mode's table (the modes themselves live in helper/mode/). The slots keep this order in
// every mode; a slot a mode does not need is null.
struct window_mode {
  const char *name;
  const char *default_format;
  int flags;
  struct screen *(*init)(struct window_mode_entry *, struct cmdq_item *, struct cmd_find_state *,
                         struct args *);
  void (*free)(struct window_mode_entry *);
  void (*resize)(struct window_mode_entry *, unsigned int, unsigned int);
  void (*update)(struct window_mode_entry *);
  void (*style_changed)(struct window_mode_entry *);
  void (*key)(struct window_mode_entry *, struct client *, struct session *, struct winlink *,
              key_code, struct mouse_event *);
  // The key table the mode's keys are looked up in first; may be absent.
  const char *(*key_table)(struct window_mode_entry *);
  void (*command)(struct window_mode_entry *, struct client *, struct session *,
                  struct winlink *, struct args *, struct mouse_event *);
  void (*formats)(struct window_mode_entry *, struct format_tree *);
  struct screen *(*get_screen)(struct window_mode_entry *);
};
#define WINDOW_MODE_HIDE_STATUS_ZOOMED 0x1  // a zoomed pane in the mode shows no status line
#define WINDOW_MODE_TRANSIENT 0x2
#define WINDOW_MODE_NO_SCROLLBAR_ZOOMED 0x8  // no scrollbars while the window is zoomed

struct window_mode_entry {
  struct window_pane *wp;
  struct window_pane *swp;
  const struct window_mode *mode;
  void *data;
  struct screen *screen;
  unsigned int prefix;
  int kill;
};

// Every window by id, every pane by id.
extern std::map<unsigned int, struct window *> windows;
extern std::map<unsigned int, struct window_pane *> all_window_panes;

// Windows and winlinks (window.cpp).
struct window *window_create(unsigned int sx, unsigned int sy, unsigned int xpixel,
                             unsigned int ypixel);
void window_add_ref(struct window *w, const char *from);
void window_remove_ref(struct window *w, const char *from);
struct window *window_find_by_id(unsigned int id);
struct window *window_find_by_id_str(const char *s);
const char *window_set_name(struct window *w, const char *new_name, int escape);
// Names the window without telling anyone; window_notify_renamed tells of the change later (a new
// window is named before it is linked, but its name is announced only once it is known).
const char *window_set_name_quietly(struct window *w, const char *new_name, int escape);
void window_notify_renamed(struct window *w, const char *old_name);
// A name a program gave its window: "#(" is made harmless so that no format runs a command.
void window_set_name(struct window *w, const char *new_name);
void window_resize(struct window *w, unsigned int sx, unsigned int sy, int xpixel, int ypixel);
void window_update_activity(struct window *w);
unsigned int window_count_panes(struct window *w, int all);
int window_has_pane(struct window *w, struct window_pane *wp);
void window_fire_pane_moved(struct window_pane *wp, struct window *ow, int oidx,
                            struct window *nw, int nidx);

struct winlink *winlink_add(std::map<int, struct winlink *> &wwl, int idx);
void winlink_set_window(struct winlink *wl, struct window *w);
void winlink_remove(std::map<int, struct winlink *> &wwl, struct winlink *wl);
struct winlink *winlink_find_by_index(std::map<int, struct winlink *> &wwl, int idx);
struct winlink *winlink_find_by_window(std::map<int, struct winlink *> &wwl, struct window *w);
struct winlink *winlink_find_by_window_id(std::map<int, struct winlink *> &wwl, unsigned int id);
unsigned int winlink_count(std::map<int, struct winlink *> &wwl);
struct winlink *winlink_next(struct winlink *wl);
struct winlink *winlink_previous(struct winlink *wl);
struct winlink *winlink_next_by_number(struct winlink *wl, struct session *s, int n);
struct winlink *winlink_previous_by_number(struct winlink *wl, struct session *s, int n);
void winlink_stack_push(std::vector<struct winlink *> &stack, struct winlink *wl);
void winlink_stack_remove(std::vector<struct winlink *> &stack, struct winlink *wl);
int winlink_shuffle_up(struct session *s, struct winlink *wl, int before);
void winlink_clear_flags(struct winlink *wl);
const char *window_printable_flags(struct winlink *wl, int escape);

// The active pane and the last-panes stack (window.cpp).
int window_set_active_pane(struct window *w, struct window_pane *wp, int notify);
void window_lost_pane(struct window *w, struct window_pane *wp);
void window_redraw_active_switch(struct window *w, struct window_pane *wp);
void window_pane_stack_push(std::vector<struct window_pane *> &stack, struct window_pane *wp);
void window_pane_stack_remove(std::vector<struct window_pane *> &stack, struct window_pane *wp);
int window_pane_index(struct window_pane *wp, unsigned int *i);
int window_pane_last_index(struct window_pane *wp, unsigned int *i);
int window_get_pane_status(struct window *w);

// Zoom and focus (window_zoom.cpp).
int window_zoom(struct window_pane *wp);
int window_unzoom(struct window *w, int notify);
int window_push_zoom(struct window *w, int always, int flag);
int window_pop_zoom(struct window *w);
struct window_pane *window_zoomed_pane(struct window *w);
int window_active_pane_is_over_zoom(struct window *w);
void window_update_focus(struct window *w);
void window_pane_update_focus(struct window_pane *wp);

// Keys, pastes, search, colours and theme reports (window_input.cpp).
int window_pane_key(struct window_pane *wp, struct client *c, struct session *s,
                    struct winlink *wl, key_code key, struct mouse_event *m);
void window_pane_paste(struct window_pane *wp, key_code key, const char *data, size_t size);
unsigned int window_pane_search(struct window_pane *wp, const char *term, int regex, int ignore);
int window_pane_get_bg(struct window_pane *wp);
int window_pane_get_fg(struct window_pane *wp);
int window_pane_get_bg_control_client(struct window_pane *wp);
int window_pane_get_fg_control_client(struct window_pane *wp);
int window_get_bg_client(struct window_pane *wp);
int window_pane_get_theme(struct window_pane *wp);
void window_pane_send_theme_update(struct window_pane *wp);

// Scrollbars (window_scrollbar.cpp).
#define PANE_SCROLLBARS_OFF 0
#define PANE_SCROLLBARS_MODAL 1
#define PANE_SCROLLBARS_ALWAYS 2
#define PANE_SCROLLBARS_AUTOHIDE 3
#define PANE_SCROLLBARS_RIGHT 0
#define PANE_SCROLLBARS_LEFT 1
void window_update_scrollbar_options(struct window *w);
int window_pane_show_scrollbar(struct window_pane *wp);
int window_pane_scrollbar_visible(struct window_pane *wp);
int window_pane_scrollbar_overlay(struct window_pane *wp);
int window_pane_scrollbar_overlay_visible(struct window_pane *wp);
int window_pane_scrollbar_reserve(struct window_pane *wp);
// The pane's outer left column, a scrollbar on its left included.
int window_pane_outer_left(struct window_pane *wp);
void window_pane_scrollbar_redraw(struct window_pane *wp);
void window_pane_scrollbar_show(struct window_pane *wp, int restart_timer);
void window_pane_scrollbar_start_timer(struct window_pane *wp);
void window_pane_scrollbar_hide(struct window_pane *wp);

// Fill cells, borders and pane status lines (window_border.cpp).
void window_set_fill_cells(struct window *w);
void window_get_fill_cell(struct window *w, int inside, struct grid_cell *gc);
void window_get_border_cell(struct window_pane *wp, int lines, int cell_type,
                            struct grid_cell *gc);
void window_pane_get_border_cell(struct window_pane *wp, int cell_type, struct grid_cell *gc);
void window_pane_get_border_style(struct window_pane *wp, struct client *c,
                                  struct grid_cell *gc);
int window_pane_get_pane_status(struct window_pane *wp);
int window_make_pane_status(struct window_pane *wp, struct client *c, unsigned int width,
                            struct redraw_scene *scene);
const struct style_range *window_pane_status_get_range(struct window_pane *wp, unsigned int x,
                                                       unsigned int y);

// Panes by number, direction and position word (window_find.cpp).
struct window_pane *window_pane_at_index(struct window *w, unsigned int idx);
struct window_pane *window_pane_next_by_number(struct window *w, struct window_pane *wp,
                                               unsigned int n);
struct window_pane *window_pane_previous_by_number(struct window *w, struct window_pane *wp,
                                                   unsigned int n);
struct window_pane *window_pane_find_up(struct window_pane *wp);
struct window_pane *window_pane_find_down(struct window_pane *wp);
struct window_pane *window_pane_find_left(struct window_pane *wp);
struct window_pane *window_pane_find_right(struct window_pane *wp);
struct window_pane *window_find_string(struct window *w, const char *s);
const char *window_pane_printable_flags(struct window_pane *wp);

// Floating panes, z-order and visible ranges (window_float.cpp).
int window_has_floating_panes(struct window *w);
int window_pane_is_floating(struct window_pane *wp);
int window_pane_is_floating_with_hidden(struct window_pane *wp);
int window_pane_is_visible(struct window_pane *wp);
int window_pane_get_pane_lines(struct window_pane *wp);
int window_get_pane_lines(struct window *w);
int window_pane_contains(struct window_pane *wp, int x, int y);
struct window_pane *window_get_active_at(struct window *w, int x, int y);
int window_pane_floating_overlaps(struct window_pane *wp, struct window_pane *other);
int window_pane_zindex(struct window_pane *wp, unsigned int *out);
struct visible_ranges *window_visible_ranges(struct window_pane *wp, int x, int y, int width,
                                             struct visible_ranges *r);
int window_position_is_visible(struct visible_ranges *r, unsigned int x);

// Panes (window_pane.cpp).
struct window_pane *window_add_pane(struct window *w, struct window_pane *other,
                                    unsigned int hlimit, int flags);
void window_remove_pane(struct window *w, struct window_pane *wp);
void window_destroy_panes(struct window *w);
void window_pane_add_ref(struct window_pane *wp, const char *from);
void window_pane_remove_ref(struct window_pane *wp, const char *from);
struct window_pane *window_pane_find_by_id(unsigned int id);
struct window_pane *window_pane_find_by_id_str(const char *s);
void window_pane_set_event(struct window_pane *wp);
void window_pane_close_pty(struct window_pane *wp);
// Starts or stops reading the pane's output; off while those who take it are behind.
void window_pane_set_reading(struct window_pane *wp, int on);
void window_pane_close_pipe(struct window_pane *wp);
int window_pane_destroy_ready(struct window_pane *wp);
int window_pane_exited(struct window_pane *wp);
void window_pane_wait_finish(struct window_pane *wp);
int window_pane_exit_value(struct window_pane *wp);
void window_pane_resize(struct window_pane *wp, unsigned int sx, unsigned int sy);
void window_pane_send_resize(struct window_pane *wp, unsigned int sx, unsigned int sy);
void window_pane_clear_resizes(struct window_pane *wp, struct window_pane_resize *keep);
void *window_pane_get_new_data(struct window_pane *wp, struct window_pane_offset *wpo,
                               size_t *size);
void window_pane_update_used_data(struct window_pane *wp, struct window_pane_offset *wpo,
                                  size_t size);
// The same for the pane parser, which reads at the pane's own offset.
void *window_pane_get_new_data(struct window_pane *wp, size_t *size);
void window_pane_update_used_data(struct window_pane *wp, size_t size);
int window_pane_set_mode(struct window_pane *wp, struct window_pane *swp,
                         const struct window_mode *mode, struct cmdq_item *item,
                         struct cmd_find_state *fs, struct args *args);
// Leaving a mode entered with -k kills the pane, but only once the server's loop is back between
// commands (window_pane_kill_doomed), so that no caller is left holding a freed pane.
void window_pane_reset_mode(struct window_pane *wp);
void window_pane_reset_mode_all(struct window_pane *wp);
// Kills the panes whose owning mode was left; returns how many.
unsigned int window_pane_kill_doomed(void);
int window_pane_mode(struct window_pane *wp);
int window_pane_start_input(struct window_pane *wp, struct cmdq_item *item, char **cause);
void window_pane_default_cursor(struct window_pane *wp);
