// The client record: one client of the server with its terminal (struct tty), its status line and
// what the server keeps for it. It sits on the terminal's floor because the terminal's code reads
// its client at every step; the server's functions over clients are in ipc/server_client.h, the
// status line's in status/status.h, and both include this.
#pragma once

#include <cstdint>
#include <event2/event.h>
#include <event2/event_struct.h>
#include <map>
#include <sys/queue.h>
#include <sys/time.h>
#include <sys/types.h>
#include <vector>

#include "helper/base/client_flags.h"
#include "helper/screen/input.h"
#include "helper/screen/input_keys.h"
#include "helper/screen/screen.h"
#include "helper/screen/style_record.h"
#include "helper/tty/tty.h"
#include "helper/vesk.h"

// The messages of the helper's protocol (ipc/proc.h).
enum msgtype : int;

// A client's open files by stream number (ipc/file.h).
struct client_file;
typedef std::map<int, struct client_file *> client_files;

// The most status lines a client shows (the "status" option's largest value).
#define STATUS_LINES_LIMIT 5

struct status_line_entry {
  char *expanded;
  std::vector<struct style_range> ranges;
};

struct status_line {
  struct event timer;
  struct screen screen;
  struct screen *active;
  int references;
  struct grid_cell style;
  struct status_line_entry entries[STATUS_LINES_LIMIT];
};

enum client_exit_type {
  CLIENT_EXIT_RETURN,
  CLIENT_EXIT_SHUTDOWN,
  CLIENT_EXIT_DETACH,
};

struct client;
struct key_event;
struct key_table;
struct cmdq_item;
struct window_pane;
struct screen;
struct visible_ranges;
typedef struct visible_ranges *(*overlay_check_cb)(struct client *, void *, unsigned int,
                                                   unsigned int, unsigned int);
typedef struct screen *(*overlay_mode_cb)(struct client *, void *, unsigned int *,
                                          unsigned int *);
typedef void (*overlay_draw_cb)(struct client *, void *);
typedef int (*overlay_key_cb)(struct client *, void *, struct key_event *);
typedef void (*overlay_free_cb)(struct client *, void *);
typedef void (*overlay_resize_cb)(struct client *, void *);

struct client {
  const char *name;
  struct peer *peer;
  struct cmdq_list *queue;

  uint32_t pause_age;  // milliseconds, for a control client's "pause-after"
  pid_t pid;
  int fd;
  int out_fd;
  int retval;

  struct timeval creation_time;
  struct timeval activity_time;
  struct timeval last_activity_time;

  struct environ *environ;

  char *title;
  char *path;
  const char *cwd;

  char *term_name;
  int term_features;
  int term_removed_features;
  char *term_type;  // what the terminal called itself in its version report
  char **term_caps;
  unsigned int term_ncaps;
  char *ttyname;

  struct tty tty;
  struct redraw_scene *scene;  // the cached drawing plan of the current window
  size_t written;     // bytes queued for the terminal
  size_t discarded;   // bytes thrown away because the terminal could not keep up
  size_t redraw;      // bytes the last redraw queued; no new redraw until they are written

  // Theme: 0 unknown, 1 light, 2 dark; and the ten theme colours resolved for this client.
  int theme;
  int theme_colours[10];

  // The window the client pans around (null when following the cursor) and its offsets.
  struct window *pan_window;
  unsigned int pan_ox;
  unsigned int pan_oy;

  // The overlay (a popup or menu of the client): which parts of a row it leaves free, the screen
  // whose modes and cursor apply, how it is drawn, what it does with keys, and how it ends. An
  // overlay exists while its draw callback is set.
  overlay_check_cb overlay_check;
  overlay_mode_cb overlay_mode;
  overlay_draw_cb overlay_draw;
  overlay_key_cb overlay_key;
  overlay_free_cb overlay_free;
  overlay_resize_cb overlay_resize;
  void *overlay_data;
  struct event overlay_timer;

  // Key tables: the table keys are looked up in, the key being repeated and the timer that
  // ends the repeat.
  struct key_table *keytable;
  key_code last_key;
  struct event repeat_timer;

  // Clicks: the first press of a possible double or triple click, and the timer that turns
  // two presses into a double click.
  struct event click_timer;
  unsigned int click_button;
  unsigned int click_where;
  int click_wp;
  struct mouse_event click_event;

  // When the current paste began (bracketed, or assumed from fast typing).
  struct timeval paste_time;

  // The active pane's progress bar as last sent to the terminal.
  int progress_bar_state;
  int progress_bar_value;

  uint64_t flags;

  enum client_exit_type exit_type;
  enum msgtype exit_msgtype;
  char *exit_session;
  char *exit_message;

  struct session *session;
  struct session *last_session;

  // The status line, its message (none without one) and its prompt (none without one).
  struct status_line status;
  char *message_string;
  struct event message_timer;
  int message_ignore_keys;
  int message_ignore_styles;
  struct prompt *prompt;
  unsigned int prompt_cursor;  // the column the last drawing of the prompt left

  // Only for control clients (control.h): their output queue, pane states and subscriptions.
  struct control_client_state *control_state;

  int references;
  // Refused by the access list: the client is told so and nothing it sends is acted on.
  int denied;

  struct event exit_timer;
  client_files *files;

  // Pane questions forwarded to this client's terminal, oldest first (input_request.cpp).
  struct input_requests input_requests;

  TAILQ_ENTRY(client) entry;
};
TAILQ_HEAD(clients, client);
