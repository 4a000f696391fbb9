// What the pane parser and the key encoding ask of the modules above them: panes and windows, the
// server's redraw flags, alerts, paste buffers and client terminals. They call through this table
// and never those modules themselves. It starts out with stand-ins that do the least (what a pane
// with no server, no clients and no buffers would see); the server fills it with its own functions
// at start, before it accepts a client (server_services_install), and a test may fill it with
// fakes of its own.
#pragma once

#include <cstddef>

#include "helper/vesk.h"

struct mouse_event;
struct paste_buffer;

struct pane_services {
  // Panes and windows.
  void *(*window_pane_get_new_data)(struct window_pane *wp, size_t *size);
  void (*window_pane_update_used_data)(struct window_pane *wp, size_t size);
  void (*window_update_activity)(struct window *w);
  void (*window_pane_reset_mode_all)(struct window_pane *wp);
  int (*window_pane_get_theme)(struct window_pane *wp);
  int (*window_pane_get_fg)(struct window_pane *wp);
  int (*window_pane_get_bg)(struct window_pane *wp);
  int (*window_pane_get_fg_control_client)(struct window_pane *wp);
  int (*window_pane_is_visible)(struct window_pane *wp);
  void (*window_set_name)(struct window *w, const char *new_name);
  int (*session_has)(struct session *s, struct window *w);

  // Redraw requests and alerts.
  void (*server_redraw_window_borders)(struct window *w);
  void (*server_status_window)(struct window *w);
  void (*alerts_queue)(struct window *w, int flags);

  // Paste buffers; paste_add takes data.
  struct paste_buffer *(*paste_get_top)(const char **name);
  const char *(*paste_buffer_data)(struct paste_buffer *pb, size_t *size);
  void (*paste_add)(const char *prefix, char *data, size_t size);

  // Terminal output and mouse positions.
  void (*tty_default_colours)(struct grid_cell *gc, struct window_pane *wp, int *dim);
  int (*cmd_mouse_at)(struct window_pane *wp, struct mouse_event *m, unsigned int *xp,
                      unsigned int *yp, int last);
};

extern struct pane_services pane_services;
// The stand-ins the table starts with, for a test to go back to.
extern const struct pane_services pane_services_stand_ins;
