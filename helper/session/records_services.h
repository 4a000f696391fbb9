// What the records (sessions, windows, panes and their layouts) ask of the server above them: the
// redraws and status lines they mark, the events they fire, the clients that show them, the
// status line, menus and prompts drawn over a pane, the command targets they name, the arguments
// of the layout commands, and what a pane's output hands on to control clients and to files. They
// call through this table and never those modules themselves. The server's floor fills it as the
// program loads (ipc/records_services_install.cpp), before `main` makes any record.
#pragma once

#include <cstddef>

#include "helper/vesk.h"

struct args;
struct client;
struct client_file;
struct clients;
struct cmd_find_state;
struct cmdq_item;
struct event_payload;
struct evbuffer;
struct menu_data;
struct redraw_scene;
struct session;
struct sort_state;
struct window;
struct window_pane;
struct winlink;

struct records_services {
  // The server's clients, and what a record marks of theirs to redraw.
  struct clients *(*client_list)(void);
  void (*release_client)(struct client *c);
  void (*redraw_session_status)(struct session *s);
  void (*redraw_window_status)(struct window *w);
  void (*redraw_window_whole)(struct window *w);
  void (*redraw_borders)(struct window *w);
  void (*lock_session_clients)(struct session *s);
  void (*unzoom_window)(struct window *w);
  void (*pane_exited)(struct window_pane *wp, int notify);
  void (*pane_kill)(struct window_pane *wp);
  // The marked pane.
  struct cmd_find_state *(*marked_pane_state)(void);
  void (*marked_pane_clear)(void);
  int (*marked_pane_valid)(void);
  // The drawing of a client's whole screen: what it keeps of a window.
  void (*scene_forget_window)(struct window *w);
  void (*scene_invalidate)(struct window *w);
  int (*status_border_cell_type)(struct redraw_scene *scene, struct window_pane *wp,
                                 unsigned int x);
  // The status line, the menus and the prompts over a pane.
  void (*show_message)(struct client *c, int delay, int ignore_styles, int ignore_keys,
                       int no_freeze, const char *fmt, ...) __attribute__((format(printf, 6, 7)));
  void (*status_refresh_cache)(struct session *s);
  unsigned int (*status_lines)(struct client *c);
  void (*menu_drop)(struct window *w);
  void (*menu_fit)(struct menu_data *md, struct window *w);
  void (*pane_clear_prompt)(struct window_pane *wp);
  // The events a record fires, with what they carry.
  void (*fire_event)(const char *name, struct event_payload *ep);
  void (*fire_session_event)(const char *name, struct session *s);
  void (*fire_winlink_event)(const char *name, struct winlink *wl);
  void (*fire_window_event)(const char *name, struct window *w);
  void (*fire_pane_event)(const char *name, struct window_pane *wp);
  struct event_payload *(*payload_new)(void);
  void (*payload_string)(struct event_payload *ep, const char *name, const char *fmt, ...)
      __attribute__((format(printf, 3, 4)));
  void (*payload_int)(struct event_payload *ep, const char *name, int value);
  void (*payload_uint)(struct event_payload *ep, const char *name, unsigned int value);
  void (*payload_session)(struct event_payload *ep, const char *name, struct session *s);
  void (*payload_window)(struct event_payload *ep, const char *name, struct window *w);
  void (*payload_pane)(struct event_payload *ep, const char *name, struct window_pane *wp);
  void (*payload_target)(struct event_payload *ep, struct cmd_find_state *fs);
  // Command targets named by a record, and the sessions in order.
  int (*target_of_session)(struct cmd_find_state *fs, struct session *s, int flags);
  int (*target_of_winlink)(struct cmd_find_state *fs, struct winlink *wl, int flags);
  int (*target_of_window)(struct cmd_find_state *fs, struct window *w, int flags);
  int (*target_of_pane)(struct cmd_find_state *fs, struct window_pane *wp, int flags);
  struct session **(*sessions_in_order)(unsigned int *n, const struct sort_state *ss);
  // The commands' arguments and queue, as the layout and pane functions read them.
  int (*arg_given)(struct args *args, u_char flag);
  long long (*arg_number)(struct args *args, u_char flag, long long minval, long long maxval,
                          char **cause);
  long long (*percentage_of)(const char *value, long long minval, long long maxval,
                             long long curval, char **cause);
  long long (*arg_percentage)(struct args *args, u_char flag, long long minval, long long maxval,
                              long long curval, struct cmdq_item *item, char **cause);
  char *(*argv_string)(int argc, char **argv);
  void (*argv_free)(int argc, char **argv);
  struct client *(*item_client)(struct cmdq_item *item);
  void (*item_resume)(struct cmdq_item *item);
  // Where a pane's output goes besides its screen: control clients, files and the editor.
  void (*control_pane_output)(struct client *c, struct window_pane *wp);
  int (*control_client_window_size)(struct client *c, unsigned int id, unsigned int *sx,
                                    unsigned int *sy);
  int (*pane_drain_for_clients)(struct window_pane *wp);
  struct client_file *(*read_client_file)(struct client *c, const char *path,
                                          void (*cb)(struct client *c, const char *path, int error,
                                                     int closed, struct evbuffer *buffer,
                                                     void *data),
                                          void *cbdata);
  void (*cancel_client_file)(struct client_file *cf);
  void (*editor_finished)(struct window_pane *wp);
};

extern struct records_services records_services;

// A new event payload naming a pane (its target, when it has one, and the pane itself) or a
// window (its target and the window), for the records' own events to add to.
struct event_payload *records_pane_payload(struct window_pane *wp);
struct event_payload *records_window_payload(struct window *w);
