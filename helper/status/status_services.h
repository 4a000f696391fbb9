// What the status line, the menus, the popups and the prompts ask of the server above them: the
// server's clients and their references, the redraws they mark, the overlays they put over a
// client's screen, the server's message log, the jobs a popup runs, and the events a prompt in a
// pane fires. They call through this table and never those modules themselves. The server's floor
// fills it as the program loads (ipc/status_services_install.cpp), before `main` draws any status
// line.
#pragma once

#include "helper/base/job_start.h"
#include "helper/tty/client_record.h"

struct bufferevent;
struct cmd_find_state;
struct environ;
struct event_payload;
struct session;
struct visible_ranges;
struct window;
struct window_pane;

struct status_services {
  // The server's clients, and what is marked of theirs to redraw.
  struct clients *(*client_list)(void);
  void (*release_client)(struct client *c);
  void (*redraw_client_whole)(struct client *c);
  void (*redraw_window_whole)(struct window *w);
  void (*redraw_menu)(struct window *w);
  // The overlays over a client's screen.
  void (*overlay_set)(struct client *c, unsigned int delay, overlay_check_cb checkcb,
                      overlay_mode_cb modecb, overlay_draw_cb drawcb, overlay_key_cb keycb,
                      overlay_free_cb freecb, overlay_resize_cb resizecb, void *data);
  void (*overlay_clear)(struct client *c);
  void (*overlay_visible_ranges)(unsigned int x, unsigned int y, unsigned int sx, unsigned int sy,
                                 unsigned int px, unsigned int py, unsigned int nx,
                                 struct visible_ranges *r);
  // The server's message log.
  void (*log_server_message)(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
  // The jobs a popup runs.
  struct job *(*run_job)(const char *cmd, int argc, char **argv, struct environ *e,
                         struct session *s, const char *cwd, job_update_cb updatecb,
                         job_complete_cb completecb, job_free_cb freecb, void *data, int flags,
                         int sx, int sy);
  void (*free_job)(struct job *job);
  void (*resize_job)(struct job *job, unsigned int sx, unsigned int sy);
  int (*job_exit_status)(struct job *job);
  void *(*job_user_data)(struct job *job);
  struct bufferevent *(*job_buffer_event)(struct job *job);
  // The events a prompt in a pane fires, with what they carry.
  void (*fire_event)(const char *name, struct event_payload *ep);
  struct event_payload *(*payload_new)(void);
  void (*payload_string)(struct event_payload *ep, const char *name, const char *fmt, ...)
      __attribute__((format(printf, 3, 4)));
  void (*payload_window)(struct event_payload *ep, const char *name, struct window *w);
  void (*payload_pane)(struct event_payload *ep, const char *name, struct window_pane *wp);
  void (*payload_target)(struct event_payload *ep, struct cmd_find_state *fs);
};

extern struct status_services status_services;
