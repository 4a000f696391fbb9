// What the terminal calls of the server above it: the clients, their redraws, the status line's
// size, the client's current pane, key dispatch, focus, pastes and the client's theme. It asks
// through the table below, which the server fills at start, before it accepts a client
// (server_services_install); until then there are no clients, so nothing is drawn or reported.
#pragma once

#include <cstddef>

#include "helper/screen/records.h"
#include "helper/vesk.h"

struct key_event;
struct mouse_event;

struct tty_services {
  struct window_pane *(*server_client_get_pane)(struct client *c);
  // The server's clients, each with its terminal: the list tty_write goes through, a client whose
  // terminal went away, a client to redraw whole, the lines of its status line.
  struct clients *(*clients)(void);
  void (*server_client_lost)(struct client *c);
  void (*server_redraw_client)(struct client *c);
  unsigned int (*status_line_size)(struct client *c);
  // What the terminal reports back: keys, focus, pastes and its colours.
  int (*server_client_handle_key)(struct client *c, struct key_event *event);
  void (*events_fire_client)(const char *name, struct client *c);
  void (*window_update_focus)(struct window *w);
  void (*paste_add)(const char *prefix, char *data, size_t size);
  void (*server_client_update_theme_colours)(struct client *c);
  void (*session_theme_changed)(struct session *s);
};
extern struct tty_services tty_services;
// The stand-ins the table starts with, for a test to go back to.
extern const struct tty_services tty_services_stand_ins;
