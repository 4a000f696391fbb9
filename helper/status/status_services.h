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
  struct clients *(*clients)(void);
  void (*server_client_unref)(struct client *c);
  void (*server_redraw_client)(struct client *c);
  void (*server_redraw_window)(struct window *w);
  void (*server_redraw_window_menu)(struct window *w);
  // The overlays over a client's screen.
  void (*server_client_set_overlay)(struct client *c, unsigned int delay, overlay_check_cb checkcb,
                                    overlay_mode_cb modecb, overlay_draw_cb drawcb,
                                    overlay_key_cb keycb, overlay_free_cb freecb,
                                    overlay_resize_cb resizecb, void *data);
  void (*server_client_clear_overlay)(struct client *c);
  void (*server_client_overlay_range)(unsigned int x, unsigned int y, unsigned int sx,
                                      unsigned int sy, unsigned int px, unsigned int py,
                                      unsigned int nx, struct visible_ranges *r);
  // The server's message log.
  void (*server_add_message)(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
  // The jobs a popup runs.
  struct job *(*job_run)(const char *cmd, int argc, char **argv, struct environ *e,
                         struct session *s, const char *cwd, job_update_cb updatecb,
                         job_complete_cb completecb, job_free_cb freecb, void *data, int flags,
                         int sx, int sy);
  void (*job_free)(struct job *job);
  void (*job_resize)(struct job *job, unsigned int sx, unsigned int sy);
  int (*job_get_status)(struct job *job);
  void *(*job_get_data)(struct job *job);
  struct bufferevent *(*job_get_event)(struct job *job);
  // The events a prompt in a pane fires, with what they carry.
  void (*events_fire)(const char *name, struct event_payload *ep);
  struct event_payload *(*event_payload_create)(void);
  void (*event_payload_set_string)(struct event_payload *ep, const char *name, const char *fmt, ...)
      __attribute__((format(printf, 3, 4)));
  void (*event_payload_set_window)(struct event_payload *ep, const char *name, struct window *w);
  void (*event_payload_set_pane)(struct event_payload *ep, const char *name,
                                 struct window_pane *wp);
  void (*event_payload_set_target)(struct event_payload *ep, struct cmd_find_state *fs);
};

extern struct status_services status_services;
