// What the terminal output calls of the modules around it: the server's redraw flags, the status
// line's size, the client's current pane, key dispatch and the client's theme. The client's
// current pane is asked through the table below, which the server fills at start, before it
// accepts a client (server_services_install); until then no client has a pane.
#pragma once

#include "helper/session/server_fn.h"
#include "helper/session/session.h"
#include "helper/session/window_size.h"
#include "helper/status/status.h"
#include "helper/vesk.h"

struct key_event;
struct mouse_event;

struct tty_services {
  struct window_pane *(*server_client_get_pane)(struct client *c);
};
extern struct tty_services tty_services;
// The stand-ins the table starts with, for a test to go back to.
extern const struct tty_services tty_services_stand_ins;

struct window_pane *server_client_get_pane(struct client *c);
int server_client_handle_key(struct client *c, struct key_event *event);
int window_pane_key(struct window_pane *wp, struct client *c, struct session *s,
                    struct winlink *wl, key_code key, struct mouse_event *m);
void window_update_focus(struct window *w);
void server_client_update_theme_colours(struct client *c);
