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
  struct window_pane *(*client_pane)(struct client *c);
  // The server's clients, each with its terminal: the list tty_write goes through, a client whose
  // terminal went away, a client to redraw whole, the lines of its status line.
  struct clients *(*client_list)(void);
  void (*client_gone)(struct client *c);
  void (*redraw_client_whole)(struct client *c);
  unsigned int (*status_lines)(struct client *c);
  // What the terminal reports back: keys, focus, pastes and its colours.
  int (*client_key)(struct client *c, struct key_event *event);
  void (*fire_client_event)(const char *name, struct client *c);
  void (*window_focus_changed)(struct window *w);
  void (*paste_push)(const char *prefix, char *data, size_t size);
  void (*client_theme_colours)(struct client *c);
  void (*session_retheme)(struct session *s);
};
extern struct tty_services tty_services;
// The stand-ins the table starts with, for a test to go back to.
extern const struct tty_services tty_services_stand_ins;
