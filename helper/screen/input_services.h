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
  void *(*pane_new_data)(struct window_pane *wp, size_t *size);
  void (*pane_mark_data_used)(struct window_pane *wp, size_t size);
  void (*window_note_activity)(struct window *w);
  void (*pane_leave_modes)(struct window_pane *wp);
  int (*pane_theme)(struct window_pane *wp);
  int (*pane_fg)(struct window_pane *wp);
  int (*pane_bg)(struct window_pane *wp);
  int (*pane_control_client_fg)(struct window_pane *wp);
  int (*pane_visible)(struct window_pane *wp);
  void (*window_rename)(struct window *w, const char *new_name);
  int (*session_holds_window)(struct session *s, struct window *w);

  // Redraw requests and alerts.
  void (*redraw_borders)(struct window *w);
  void (*redraw_window_status)(struct window *w);
  void (*queue_alert)(struct window *w, int flags);

  // Paste buffers; paste_push takes data.
  struct paste_buffer *(*paste_top)(const char **name);
  const char *(*paste_data)(struct paste_buffer *pb, size_t *size);
  void (*paste_push)(const char *prefix, char *data, size_t size);

  // Terminal output and mouse positions.
  void (*pane_default_colours)(struct grid_cell *gc, struct window_pane *wp, int *dim);
  int (*mouse_position)(struct window_pane *wp, struct mouse_event *m, unsigned int *xp,
                        unsigned int *yp, int last);
};

extern struct pane_services pane_services;
// The stand-ins the table starts with, for a test to go back to.
extern const struct pane_services pane_services_stand_ins;
