// The records of sessions, windows, winlinks and panes, with a pane's modes and a command's target:
// what each holds. They sit on the pane's floor because the pane's parser and writer read and mark
// the pane and its window as they go, and every floor above (the formats, the terminals, the
// server) reads them field by field; their functions are the records' own (session/window.h,
// session/session.h), which include this.
#pragma once

#include <cstdint>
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
#include "helper/screen/style_record.h"
#include "helper/vesk.h"

struct bufferevent;
struct input_ctx;
struct layout_cell;
struct pane_reader;
struct spawn_editor_state;
struct termios;
struct window_mode_entry;

struct session_name_less {
  bool operator()(const char *a, const char *b) const;
};

struct session_group {
  char *name;
  std::vector<struct session *> sessions;  // in the order they joined
};

struct session {
  unsigned int id;
  char *name;
  char *cwd;
  struct timeval creation_time;
  struct timeval last_attached_time;
  struct timeval activity_time;
  struct timeval last_activity_time;

  struct event lock_timer;
  int lock_timer_set;

  struct winlink *curw;
  std::vector<struct winlink *> lastw;   // previously current winlinks, most recent first
  std::map<int, struct winlink *> windows;  // winlinks by index

  int statusat;  // -1 no status line, 0 at the top, 1 at the bottom
  unsigned int statuslines;

  struct options *options;  // parent: global_s_options
  int flags;
  unsigned int attached;
  struct termios *tio;  // terminal settings given at creation, copied into new panes
  struct environ *environ;
  int references;
};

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

// A target: the session, winlink, window and pane a command acts on or an event is about, as
// target finding (cmd/cmd_find.h) fills it.
struct cmd_find_state {
  int flags;
  struct cmd_find_state *current;
  struct session *s;
  struct winlink *wl;
  struct window *w;
  struct window_pane *wp;
  int idx;
};
