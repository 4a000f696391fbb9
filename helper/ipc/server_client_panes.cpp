// The parts of the server loop that concern panes and window sizes: pending window sizes applied,
// queued pane size changes sent to the programs, and pane output drained up to the slowest
// reader before reading is turned on again. Also the move of a client between sessions.
#include <event2/buffer.h>
#include <event2/bufferevent.h>

#include "helper/cmd/key_bindings.h"
#include "helper/base/log.h"
#include "helper/ipc/control.h"
#include "helper/ipc/events.h"
#include "helper/ipc/server.h"
#include "helper/ipc/server_client.h"
#include "helper/tty/tty.h"
#include "helper/ipc/server_fn.h"
#include "helper/session/alerts.h"
#include "helper/session/names.h"
#include "helper/session/session.h"
#include "helper/session/window.h"
#include "helper/session/window_size.h"

// Milliseconds between two size changes sent to one pane's program, and the shorter wait before
// the final size when a change was undone.
#define PANE_RESIZE_MS 250
#define PANE_RESIZE_UNDO_MS 10

void server_client_set_session(struct client *c, struct session *s) {
  struct session *old = c->session;
  if (s != nullptr && c->session != nullptr && c->session != s)
    c->last_session = c->session;
  else if (s == nullptr)
    c->last_session = nullptr;
  c->session = s;
  c->flags |= CLF_FOCUSED;

  if (s != nullptr) {
    // A client that shows a session may press a key at any moment: its bindings are made now,
    // once its session's panes have started, rather than when the first key arrives.
    key_bindings_load_defaults();
    server_client_update_latest(c);
    session_update_activity(s, nullptr);
    gettimeofday(&s->last_attached_time, nullptr);
    if (s->curw != nullptr)
      s->curw->flags &= ~WINLINK_ALERTFLAGS;
    alerts_check_session(s);
    status_timer_start(c);
    c->flags |= CLF_REDRAW_ALL;
  }
  recalculate_sizes();
  // The part of the window the client's terminal shows.
  if (s != nullptr)
    tty_update_client_offset(c);
  // The session the client left may have been the last one holding it.
  server_check_unattached();
  server_update_socket();
  if (old != s)
    events_fire_client("client-session-changed", c);
}

static void server_client_check_window_resize(struct window *w) {
  if (!(w->flags & WINDOW_RESIZE))
    return;
  for (struct winlink *wl : w->winlinks) {
    if (wl->session->attached != 0 && wl->session->curw == wl) {
      log_debug("%s: resizing window @%u", __func__, w->id);
      resize_window(w, w->new_sx, w->new_sy, (int)w->new_xpixel, (int)w->new_ypixel);
      return;
    }
  }
}

static void server_client_resize_timer(int, short, void *data) {
  struct window_pane *wp = static_cast<struct window_pane *>(data);
  log_debug("%s: %%%u resize timer expired", __func__, wp->id);
  evtimer_del(&wp->resize_timer);
}

static void server_client_check_pane_resize(struct window_pane *wp) {
  if (wp->resize_queue.empty())
    return;
  if (!wp->resize_timer_set) {
    evtimer_assign(&wp->resize_timer, proc_event_base, server_client_resize_timer, wp);
    wp->resize_timer_set = 1;
  }
  if (evtimer_pending(&wp->resize_timer, nullptr))
    return;

  log_debug("%s: %%%u needs to be resized", __func__, wp->id);
  for (struct window_pane_resize &r : wp->resize_queue)
    log_debug("queued resize: %ux%u -> %ux%u", r.osx, r.osy, r.sx, r.sy);

  int ms = PANE_RESIZE_MS;
  auto &q = wp->resize_queue;
  if (q.size() == 1) {
    window_pane_send_resize(wp, q.front().sx, q.front().sy);
    q.clear();
  } else if (q.front().osx == q.back().sx && q.front().osy == q.back().sy) {
    // The size went back to where it was: the program sees one change now and the final size
    // shortly after, so that it redraws at all.
    struct window_pane_resize last = q.back();
    window_pane_send_resize(wp, last.osx, last.osy);
    window_pane_clear_resizes(wp, &last);
    ms = PANE_RESIZE_UNDO_MS;
  } else {
    window_pane_send_resize(wp, q.back().sx, q.back().sy);
    q.clear();
  }

  struct timeval tv = {ms / 1000, (ms % 1000) * 1000};
  evtimer_add(&wp->resize_timer, &tv);
}

static int server_client_drain_pane_input(struct window_pane *wp) {
  struct evbuffer *evb = bufferevent_get_input(wp->event);
  size_t minimum = wp->offset.used;
  if (wp->pipe_fd != -1 && wp->pipe_offset.used < minimum)
    minimum = wp->pipe_offset.used;

  // Control clients keep their own offsets; one that is behind keeps the bytes it has not
  // written buffered. Reading stops only when every client watching is a control client that
  // cannot take more of this pane.
  int attached_clients = 0, off = 1;
  struct client *c;
  TAILQ_FOREACH(c, &clients, entry) {
    if (c->session == nullptr)
      continue;
    attached_clients++;
    if (!(c->flags & CLF_CONTROL)) {
      off = 0;
      continue;
    }
    int flag;
    struct window_pane_offset *wpo = control_pane_offset(c, wp, &flag);
    if (!flag)
      off = 0;
    if (wpo == nullptr)
      continue;
    size_t new_size;
    window_pane_get_new_data(wp, wpo, &new_size);
    log_debug("%s: %s has %zu bytes used and %zu left for %%%u", __func__, c->name,
              wpo->used - wp->base_offset, new_size, wp->id);
    if (wpo->used < minimum)
      minimum = wpo->used;
  }
  if (attached_clients == 0)
    off = 0;

  if (minimum != wp->base_offset) {
    size_t used = minimum - wp->base_offset;
    size_t length = evbuffer_get_length(evb);
    if (used > length)
      used = length;
    log_debug("%s: %%%u has %zu minimum (of %zu) bytes used", __func__, wp->id, used, length);
    evbuffer_drain(evb, used);
    if (wp->base_offset > SIZE_MAX - used) {
      log_debug("%s: %%%u base offset has wrapped", __func__, wp->id);
      wp->offset.used -= wp->base_offset;
      if (wp->pipe_fd != -1)
        wp->pipe_offset.used -= wp->base_offset;
      TAILQ_FOREACH(c, &clients, entry) {
        if (c->session == nullptr || !(c->flags & CLF_CONTROL))
          continue;
        int flag;
        struct window_pane_offset *wpo = control_pane_offset(c, wp, &flag);
        if (wpo != nullptr)
          wpo->used -= wp->base_offset;
      }
      wp->base_offset = used;
    } else
      wp->base_offset += used;
  }

  return off;
}

// Asked by a pane between the blocks of its parse: the terminals also take what is queued for
// them meanwhile, rather than only once the loop's turn is over.
int server_client_drain_pane(struct window_pane *wp) {
  struct client *c;
  TAILQ_FOREACH(c, &clients, entry) {
    if (c->session != nullptr && !(c->flags & CLF_CONTROL) && (c->flags & CLF_TERMINAL))
      tty_write_queued(&c->tty);
  }
  return server_client_drain_pane_input(wp);
}

static void server_client_check_pane_buffer(struct window_pane *wp) {
  if (wp->event == nullptr)
    return;
  int off = server_client_drain_pane_input(wp);
  log_debug("%s: pane %%%u is %s", __func__, wp->id, off ? "off" : "on");
  window_pane_set_reading(wp, !off);
}

void server_client_check_panes(void) {
  for (auto &it : windows) {
    struct window *w = it.second;
    for (struct window_pane *wp : w->panes) {
      if (wp->fd != -1) {
        server_client_check_pane_resize(wp);
        server_client_check_pane_buffer(wp);
      }
      wp->flags &= ~(PANE_REDRAW | PANE_REDRAWSCROLLBAR | PANE_ACTIVITY);
    }
    check_window_name(w);
  }
  for (auto &it : windows) {
    for (struct window_pane *wp : it.second->panes)
      window_pane_send_theme_update(wp);
  }
}

void server_client_check_window_resizes(void) {
  for (auto &it : windows)
    server_client_check_window_resize(it.second);
}
