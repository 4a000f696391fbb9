// Weak stand-ins for the services of tty_services.h. A module that defines one of these functions
// replaces the stand-in at link time.
#include "helper/tty/tty_services.h"

#include <event2/bufferevent.h>

#include "helper/base/colour.h"
#include "helper/ipc/client.h"
#include "helper/ipc/server_client.h"
#include "helper/session/session.h"
#include "helper/session/window.h"
#include "helper/screen/input_keys.h"
#include "helper/screen/screen.h"
#include "helper/tty/tty_keys.h"

#define VESK_WEAK __attribute__((weak))

VESK_WEAK int status_at_line(struct client *) { return -1; }

VESK_WEAK struct window_pane *server_client_get_pane(struct client *c) {
  if (c->session == nullptr || c->session->curw == nullptr)
    return nullptr;
  return c->session->curw->window->active;
}

// Keys go to the pane's program as the key encoding makes them; mouse events only when the
// pane asked for them.
VESK_WEAK int window_pane_key(struct window_pane *wp, struct client *, struct session *,
                              struct winlink *, key_code key, struct mouse_event *m) {
  return input_key_pane(wp, key, m);
}

VESK_WEAK void window_pane_paste(struct window_pane *wp, key_code key, const char *data,
                                 size_t size) {
  if (!wp->modes.empty() || wp->event == nullptr || (wp->flags & PANE_INPUTOFF))
    return;
  key &= KEYC_MASK_KEY;
  if ((key == KEYC_PASTE_START || key == KEYC_PASTE_END) &&
      !(wp->screen->mode & MODE_BRACKETPASTE))
    return;
  bufferevent_write(wp->event, data, size);
}

VESK_WEAK void window_update_focus(struct window *) {}
