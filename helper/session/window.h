// Windows and panes. The records grow with the windows and panes modules; what exists so far is
// what the screen writer reads and keeps of them.
#pragma once

#include <cstdint>
#include <ctime>
#include <event2/event.h>
#include <event2/event_struct.h>
#include <sys/types.h>
#include <vector>

#include "helper/base/colour.h"
#include "helper/screen/screen.h"
#include "helper/vesk.h"

struct window {
  unsigned int id;
  char *name;
  unsigned int sx;
  unsigned int sy;
  unsigned int xpixel;  // cell size in pixels, as the programs' size reports give it
  unsigned int ypixel;
  int flags;
  struct window_pane *active;
  struct options *options;  // the window's tree (parent: global_w_options)
  std::vector<struct window_pane *> panes;    // in layout order
  std::vector<struct winlink *> winlinks;     // one per session link
  int references;
};

// Window flags.
#define WINDOW_ZOOMED 0x8

// Winlink alert flags.
#define WINLINK_BELL 0x1
#define WINLINK_ACTIVITY 0x2
#define WINLINK_SILENCE 0x4
#define WINLINK_ALERTFLAGS (WINLINK_BELL | WINLINK_ACTIVITY | WINLINK_SILENCE)

// A window's place in one session: its index there and the session's alerts for it.
struct winlink {
  int idx;
  struct session *session;
  struct window *window;
  int flags;
};

// Pane flags.
#define PANE_REDRAW 0x1
#define PANE_ZOOMED 0x10
#define PANE_INPUTOFF 0x40
#define PANE_UNSEENCHANGES 0x4000
#define PANE_CHANGED 0x80          // the window name is checked again (automatic renaming)
#define PANE_STYLECHANGED 0x1000   // default colours are recomputed before the next draw
#define PANE_THEMECHANGED 0x2000   // the pane reports its theme again
#define PANE_REDRAWSCROLLBAR 0x8000
#define PANE_COMMANDRUNNING 0x20000  // between semantic prompt marks C and D
#define PANE_ACTIVITY 0x40000        // "pane-activity" fired since the flag was last cleared

struct bufferevent;
struct input_ctx;

struct window_pane {
  unsigned int id;
  struct window *window;
  int flags;
  struct options *options;  // the pane's tree (parent: its window's); none reads the global tree
  int fd;  // the pty, -1 when closed
  struct bufferevent *event;  // reads and writes the pty
  pid_t pid;
  int references;

  struct input_ctx *ictx;  // the parser of the program's output, owned
  uint64_t output_generation;
  time_t last_output_time;
  time_t last_prompt_time;
  time_t command_start_time;
  time_t command_end_time;
  int command_status;  // of the last command the prompt marks reported; -1 none
  int last_theme;      // last theme reported to the program
  int control_fg;      // colours a control client reported; -1 none
  int control_bg;

  int xoff;
  int yoff;
  unsigned int sx;
  unsigned int sy;

  struct colour_palette palette;

  struct screen *screen;  // the current screen: a mode's while one is active, else &base
  struct screen base;

  // Synchronized update (mode 2026): the timer that ends it, and the lines changed meanwhile
  // with the screen height the set was made for.
  struct event sync_timer;
  int sync_timer_set;
  uint8_t *dirty_lines;
  unsigned int dirty_size;
};

void window_add_ref(struct window *w, const char *from);
void window_remove_ref(struct window *w, const char *from);
void window_pane_add_ref(struct window_pane *wp, const char *from);
void window_pane_remove_ref(struct window_pane *wp, const char *from);
