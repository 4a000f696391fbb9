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
  struct clients *(*clients)(void);
  void (*server_client_unref)(struct client *c);
  void (*server_status_session)(struct session *s);
  void (*server_status_window)(struct window *w);
  void (*server_redraw_window)(struct window *w);
  void (*server_redraw_window_borders)(struct window *w);
  void (*server_lock_session)(struct session *s);
  void (*server_unzoom_window)(struct window *w);
  void (*server_destroy_pane)(struct window_pane *wp, int notify);
  void (*server_kill_pane)(struct window_pane *wp);
  // The marked pane.
  struct cmd_find_state *(*server_marked_state)(void);
  void (*server_clear_marked)(void);
  int (*server_check_marked)(void);
  // The drawing of a client's whole screen: what it keeps of a window.
  void (*redraw_forget_window)(struct window *w);
  void (*redraw_invalidate_scene)(struct window *w);
  int (*redraw_get_status_border_cell_type)(struct redraw_scene *scene, struct window_pane *wp,
                                            unsigned int x);
  // The status line, the menus and the prompts over a pane.
  void (*status_message_set)(struct client *c, int delay, int ignore_styles, int ignore_keys,
                             int no_freeze, const char *fmt, ...)
      __attribute__((format(printf, 6, 7)));
  void (*status_update_cache)(struct session *s);
  unsigned int (*status_line_size)(struct client *c);
  void (*menu_destroy)(struct window *w);
  void (*menu_resize)(struct menu_data *md, struct window *w);
  void (*window_pane_clear_prompt)(struct window_pane *wp);
  // The events a record fires, with what they carry.
  void (*events_fire)(const char *name, struct event_payload *ep);
  void (*events_fire_session)(const char *name, struct session *s);
  void (*events_fire_winlink)(const char *name, struct winlink *wl);
  void (*events_fire_window)(const char *name, struct window *w);
  void (*events_fire_pane)(const char *name, struct window_pane *wp);
  struct event_payload *(*event_payload_create)(void);
  void (*event_payload_set_string)(struct event_payload *ep, const char *name, const char *fmt, ...)
      __attribute__((format(printf, 3, 4)));
  void (*event_payload_set_int)(struct event_payload *ep, const char *name, int value);
  void (*event_payload_set_uint)(struct event_payload *ep, const char *name, unsigned int value);
  void (*event_payload_set_session)(struct event_payload *ep, const char *name, struct session *s);
  void (*event_payload_set_window)(struct event_payload *ep, const char *name, struct window *w);
  void (*event_payload_set_pane)(struct event_payload *ep, const char *name,
                                 struct window_pane *wp);
  void (*event_payload_set_target)(struct event_payload *ep, struct cmd_find_state *fs);
  // Command targets named by a record, and the sessions in order.
  int (*cmd_find_from_session)(struct cmd_find_state *fs, struct session *s, int flags);
  int (*cmd_find_from_winlink)(struct cmd_find_state *fs, struct winlink *wl, int flags);
  int (*cmd_find_from_window)(struct cmd_find_state *fs, struct window *w, int flags);
  int (*cmd_find_from_pane)(struct cmd_find_state *fs, struct window_pane *wp, int flags);
  struct session **(*sort_get_sessions)(unsigned int *n, const struct sort_state *ss);
  // The commands' arguments and queue, as the layout and pane functions read them.
  int (*args_has)(struct args *args, u_char flag);
  long long (*args_strtonum)(struct args *args, u_char flag, long long minval, long long maxval,
                             char **cause);
  long long (*args_string_percentage)(const char *value, long long minval, long long maxval,
                                      long long curval, char **cause);
  long long (*args_percentage_and_expand)(struct args *args, u_char flag, long long minval,
                                          long long maxval, long long curval,
                                          struct cmdq_item *item, char **cause);
  char *(*cmd_stringify_argv)(int argc, char **argv);
  void (*cmd_free_argv)(int argc, char **argv);
  struct client *(*cmdq_get_client)(struct cmdq_item *item);
  void (*cmdq_continue)(struct cmdq_item *item);
  // Where a pane's output goes besides its screen: control clients, files and the editor.
  void (*control_write_output)(struct client *c, struct window_pane *wp);
  int (*control_get_window_size)(struct client *c, unsigned int id, unsigned int *sx,
                                 unsigned int *sy);
  int (*server_client_drain_pane)(struct window_pane *wp);
  struct client_file *(*file_read)(struct client *c, const char *path,
                                   void (*cb)(struct client *c, const char *path, int error,
                                              int closed, struct evbuffer *buffer, void *data),
                                   void *cbdata);
  void (*file_cancel)(struct client_file *cf);
  void (*spawn_editor_finish)(struct window_pane *wp);
};

extern struct records_services records_services;
