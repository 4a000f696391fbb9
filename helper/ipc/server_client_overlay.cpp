// A client's overlay: a popup or menu drawn over its view of the window. The overlay says which
// parts of each row it leaves free, which screen's cursor and modes apply while it shows, how it
// is drawn and what it does with keys; it ends when its key callback finishes it, at a key it has
// no use for, when the terminal is resized without a resize callback, when its timer fires, when
// another overlay replaces it, or when the client goes.
#include <event2/event.h>

#include "helper/base/log.h"
#include "helper/ipc/client.h"
#include "helper/ipc/proc.h"
#include "helper/ipc/server_client.h"
#include "helper/ipc/server_fn.h"
#include "helper/session/session.h"
#include "helper/session/window.h"
#include "helper/tty/tty.h"
#include "helper/tty/tty_services.h"

static void server_client_overlay_timer(evutil_socket_t, short, void *data) {
  server_client_clear_overlay(static_cast<struct client *>(data));
}

void server_client_set_overlay(struct client *c, unsigned int delay, overlay_check_cb checkcb,
                               overlay_mode_cb modecb, overlay_draw_cb drawcb,
                               overlay_key_cb keycb, overlay_free_cb freecb,
                               overlay_resize_cb resizecb, void *data) {
  if (c->overlay_draw != nullptr)
    server_client_clear_overlay(c);

  if (!event_initialized(&c->overlay_timer))
    evtimer_assign(&c->overlay_timer, proc_event_base, server_client_overlay_timer, c);
  if (delay != 0) {
    struct timeval tv = {(time_t)(delay / 1000), (suseconds_t)((delay % 1000) * 1000L)};
    evtimer_add(&c->overlay_timer, &tv);
  }

  c->overlay_check = checkcb;
  c->overlay_mode = modecb;
  c->overlay_draw = drawcb;
  c->overlay_key = keycb;
  c->overlay_free = freecb;
  c->overlay_resize = resizecb;
  c->overlay_data = data;

  // Without a check everything underneath is covered: nothing else is drawn. Without a mode
  // there is no cursor to show.
  if (c->overlay_check == nullptr)
    c->tty.flags |= TTYF_FROZEN;
  if (c->overlay_mode == nullptr)
    c->tty.flags |= TTYF_HIDE_CURSOR;
  if (c->session != nullptr && c->session->curw != nullptr)
    window_update_focus(c->session->curw->window);
  server_redraw_client(c);
}

void server_client_clear_overlay(struct client *c) {
  if (c->overlay_draw == nullptr)
    return;
  if (event_initialized(&c->overlay_timer))
    evtimer_del(&c->overlay_timer);
  if (c->overlay_free != nullptr)
    c->overlay_free(c, c->overlay_data);

  c->overlay_check = nullptr;
  c->overlay_mode = nullptr;
  c->overlay_draw = nullptr;
  c->overlay_key = nullptr;
  c->overlay_free = nullptr;
  c->overlay_resize = nullptr;
  c->overlay_data = nullptr;

  c->tty.flags &= ~(TTYF_FROZEN | TTYF_HIDE_CURSOR);
  if (c->session != nullptr && c->session->curw != nullptr)
    window_update_focus(c->session->curw->window);
  server_redraw_client(c);
}
