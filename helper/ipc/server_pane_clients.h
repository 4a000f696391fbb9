// Which clients see a pane: where a change of the pane is drawn on each client, and which client
// a question of the pane's program goes to. The pane's writer and parser reach these through
// screen/screen_services.h.
#pragma once

#include "helper/vesk.h"

struct client;
struct input_requests;
struct tty_ctx;

// Whether and where a change of a pane is drawn on one client: 0 skips the client, -1 stops the
// command for every client (a redraw of the pane is due anyway), 1 draws.
int server_pane_set_client(struct tty_ctx *ttyctx, struct client *c);
// Of the clients that see the pane's window and whose terminal has started, the one most
// recently active; null when there is none.
struct client *server_pane_asking_client(struct window_pane *wp,
                                         int (*started)(struct client *));
// The questions that wait for the client's answer.
struct input_requests *server_client_requests(struct client *c);
