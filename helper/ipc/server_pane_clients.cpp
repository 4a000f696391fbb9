/*
 * Decides, for a change in a pane, whether a given client gets it drawn at once and at which
 * offsets, and picks the client that answers a question from the pane's program. When drawing at
 * once would clash with a pending redraw or an open menu, the pane is flagged and redrawn later
 * instead.
 */
#include "helper/ipc/server_pane_clients.h"

#include <sys/time.h>

#include "helper/base/log.h"
#include "helper/ipc/server_client.h"
#include "helper/session/session.h"
#include "helper/session/window.h"
#include "helper/status/menu.h"
#include "helper/status/status.h"
#include "helper/tty/tty.h"

// Two rectangles overlap when each starts before the other ends, on both axes. Touching edges do
// not count: a menu at column 10, 20 wide, does not cover a pane starting at column 30.
static bool server_pane_under_menu(struct window_pane *wp) {
  struct menu_data *md = wp->window->menu;
  if (md == nullptr)
    return false;
  long mx = menu_x(md), my = menu_y(md);
  return wp->xoff < mx + (long)menu_width(md) && mx < wp->xoff + (long)wp->sx &&
         wp->yoff < my + (long)menu_height(md) && my < wp->yoff + (long)wp->sy;
}

int server_pane_set_client(struct tty_ctx *ttyctx, struct client *c) {
  auto *wp = static_cast<struct window_pane *>(ttyctx->arg);

  // Hidden panes need only a session that holds the window; the offsets below are left unset on
  // this path.
  if (ttyctx->flags & TTY_CTX_ALLOW_HIDDEN)
    return session_has(c->session, wp->window) ? 1 : 0;
  if (c->session->curw == nullptr || c->session->curw->window != wp->window)
    return 0;
  if (wp->flags & PANE_REDRAW)
    return -1;
  if (c->flags & CLF_REDRAW_WINDOW) {
    log_debug("%s: adding %%%u to deferred redraw", c->name, wp->id);
    // With the flag set, later changes stop at the test above until the pane is redrawn.
    wp->flags |= (PANE_REDRAW | PANE_REDRAWSCROLLBAR);
    return -1;
  }
  // A menu open over the pane stays on top: the pane is redrawn whole and the menu after it.
  if (server_pane_under_menu(wp)) {
    wp->flags |= PANE_REDRAW;
    return -1;
  }

  // The context is reused from client to client, so the flag is cleared as well as set.
  if (tty_window_offset(&c->tty, &ttyctx->wox, &ttyctx->woy, &ttyctx->wsx, &ttyctx->wsy))
    ttyctx->flags |= TTY_CTX_LARGER;
  else
    ttyctx->flags &= ~TTY_CTX_LARGER;
  ttyctx->xoff = ttyctx->rxoff = (unsigned int)wp->xoff;
  ttyctx->yoff = ttyctx->ryoff = (unsigned int)wp->yoff;
  // Status lines at the top push the pane down on the terminal, while ryoff keeps the place within
  // the window: a pane at row 5 under one status line gets yoff 6 and ryoff 5.
  if (status_at_line(c) == 0)
    ttyctx->yoff += status_line_size(c);
  return 1;
}

struct client *server_pane_asking_client(struct window_pane *wp,
                                         int (*started)(struct client *)) {
  struct client *c = nullptr, *loop;
  TAILQ_FOREACH(loop, &clients, entry) {
    if (loop->flags & (CLF_EXIT | CLF_SUSPENDED | CLF_DEAD))
      continue;
    if (loop->session == nullptr || !session_has(loop->session, wp->window))
      continue;
    if (!started(loop))
      continue;
    // On equal times the client earlier in the list stays.
    if (c == nullptr || timercmp(&loop->activity_time, &c->activity_time, >))
      c = loop;
  }
  return c;
}

// The result points into the client and is valid only as long as the client is.
struct input_requests *server_client_requests(struct client *c) {
  return &c->input_requests;
}
