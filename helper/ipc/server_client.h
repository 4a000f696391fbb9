// The server's side of each connected client: the client record, identification, the messages a
// client process sends, the end of a client and the small services other modules call on one.
#pragma once

#include <event2/event.h>
#include <event2/event_struct.h>
#include <sys/queue.h>
#include <sys/time.h>

#include "helper/ipc/client.h"
#include "helper/ipc/file.h"
#include "helper/ipc/proc.h"
#include "helper/status/status.h"
#include "helper/tty/tty.h"
#include "helper/vesk.h"


enum client_exit_type {
  CLIENT_EXIT_RETURN,
  CLIENT_EXIT_SHUTDOWN,
  CLIENT_EXIT_DETACH,
};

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

  // The overlay (a popup or menu of the client): which parts of a row it leaves free, and how
  // it is drawn; both null without an overlay.
  struct visible_ranges *(*overlay_check)(struct client *, void *, unsigned int, unsigned int,
                                          unsigned int);
  void (*overlay_draw)(struct client *, void *);
  void *overlay_data;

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
  TAILQ_HEAD(, input_request) input_requests;

  TAILQ_ENTRY(client) entry;
};
TAILQ_HEAD(clients, client);

// Every client, in creation order.
extern struct clients clients;

struct client *server_client_create(int fd);
int server_client_how_many(void);
void server_client_lost(struct client *c);
void server_client_unref(struct client *c);
void server_client_handle_message(struct imsg *imsg, void *arg);
void server_client_check_exit(struct client *c, int force);
void server_client_loop(void);
const char *server_client_get_cwd(struct client *c, struct session *s);
void server_client_set_flags(struct client *c, const char *flags);
const char *server_client_get_flags(struct client *c);
void server_client_detach(struct client *c, enum msgtype msgtype);
void server_client_exec(struct client *c, const char *cmd);
int server_client_open(struct client *c, char **cause);
// The drawing half of the loop (server_client_redraw.cpp).
void server_client_check_redraw(struct client *c);
void server_client_reset_state(struct client *c);
void server_client_install_terminal(void);
int server_client_ranges_is_empty(struct visible_ranges *r);
void server_client_ensure_ranges(struct visible_ranges *r, unsigned int n);
// The parts of the row segment px..px+nx-1 on row py that an overlay rectangle leaves visible.
void server_client_overlay_range(unsigned int x, unsigned int y, unsigned int sx, unsigned int sy,
                                 unsigned int px, unsigned int py, unsigned int nx,
                                 struct visible_ranges *r);
// The server loop's passes over windows and panes (server_client_panes.cpp).
void server_client_check_window_resizes(void);
void server_client_check_panes(void);
// Moves the client to another session, or off its session with none.
void server_client_set_session(struct client *c, struct session *s);
int server_client_check_nested(struct client *c);
int server_client_open(struct client *c, char **cause);
void server_client_print(struct client *c, int parse, const char *data, size_t size);
