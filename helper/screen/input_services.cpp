// Weak stand-ins for the services of input_services.h. A module that defines one of these
// functions replaces the stand-in at link time; until then a pane behaves as one with no modes,
// no clients and no alerts would.
#include "helper/screen/input_services.h"

#include <cstdlib>
#include <event2/buffer.h>
#include <event2/bufferevent.h>

#include "helper/base/osdep.h"
#include "helper/screen/grid.h"
#include "helper/screen/input_keys.h"
#include "helper/session/session.h"
#include "helper/session/window.h"
#include "helper/status/status.h"

#define VESK_WEAK __attribute__((weak))

// Without readers of their own (control clients, pipes), the pane's pty input buffer is the data.
VESK_WEAK void *window_pane_get_new_data(struct window_pane *wp, size_t *size) {
  if (wp->event == nullptr) {
    *size = 0;
    return nullptr;
  }
  struct evbuffer *evb = bufferevent_get_input(wp->event);
  *size = evbuffer_get_length(evb);
  return evbuffer_pullup(evb, -1);
}

VESK_WEAK void window_pane_update_used_data(struct window_pane *wp, size_t size) {
  if (wp->event != nullptr)
    evbuffer_drain(bufferevent_get_input(wp->event), size);
}

VESK_WEAK void window_pane_reset_mode_all(struct window_pane *) {}

VESK_WEAK int session_has(struct session *s, struct window *w) {
  for (struct winlink *wl : w->winlinks) {
    if (wl->session == s)
      return 1;
  }
  return 0;
}

// The position in the window, less a status line at the top, must fall inside the pane.
VESK_WEAK int cmd_mouse_at(struct window_pane *wp, struct mouse_event *m, unsigned int *xp,
                           unsigned int *yp, int last) {
  unsigned int x = (last ? m->lx : m->x) + m->ox;
  unsigned int y = (last ? m->ly : m->y) + m->oy;
  if (m->statusat == 0 && y >= m->statuslines)
    y -= m->statuslines;
  if (wp->xoff < 0 || wp->yoff < 0)
    return -1;
  if (x < (unsigned int)wp->xoff || x >= (unsigned int)wp->xoff + wp->sx)
    return -1;
  if (y < (unsigned int)wp->yoff || y >= (unsigned int)wp->yoff + wp->sy)
    return -1;
  *xp = x - (unsigned int)wp->xoff;
  *yp = y - (unsigned int)wp->yoff;
  return 0;
}
