#include "helper/session/window_size.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <unordered_map>
#include <vector>

#include "helper/base/log.h"
#include "helper/format/options.h"
#include "helper/tty/client_record.h"
#include "helper/session/layout.h"
#include "helper/session/session.h"
#include "helper/session/window.h"
#include "helper/session/records_services.h"
#include "helper/tty/tty.h"

static unsigned int window_size_clamp(unsigned int v) {
  if (v == 0)
    return 1;
  return v > WINDOW_MAXIMUM ? WINDOW_MAXIMUM : v;
}

static int client_is_live(struct client *c) {
  return c->session != nullptr && !(c->flags & CLF_UNATTACHEDFLAGS);
}

// Whether a client's size counts: an ignore-size client only when no other client could count,
// a control client only once it has given a size.
static int clients_is_usable(struct client *c) {
  if (!client_is_live(c))
    return 0;
  if (c->flags & CLF_IGNORE_SIZE) {
    struct client *loop;
    TAILQ_FOREACH(loop, records_services.client_list(), entry) {
      if (loop != c && client_is_live(loop) && !(loop->flags & CLF_IGNORE_SIZE))
        return 0;
    }
  }
  if ((c->flags & CLF_CONTROL) && !(c->flags & (CLF_CONTROL_SIZE | CLF_WINDOW_SIZES)))
    return 0;
  return 1;
}

static void client_size(struct client *c, struct window *w, unsigned int *sx, unsigned int *sy) {
  // A control client can give each window a size of its own.
  if (w != nullptr && (c->flags & CLF_CONTROL) &&
      records_services.control_client_window_size(c, w->id, sx, sy) && *sx != 0 && *sy != 0)
    return;
  unsigned int lines = records_services.status_lines(c);
  *sx = c->tty.sx;
  *sy = c->tty.sy > lines ? c->tty.sy - lines : 0;
}

// The clients that could count towards a window's size, in the order of the clients' list, while
// every window's size is worked out: a window looks only at the clients whose session holds it
// rather than at every client. Null outside that walk, and once a resize (whose events may change
// sessions and windows) has made the lists stale.
static const std::unordered_map<struct window *, std::vector<struct client *>> *size_candidates;
// The clients whose current window each window is, for the same walk.
static const std::unordered_map<struct window *, std::vector<struct client *>> *size_viewers;
static const std::vector<struct client *> no_clients;

static const std::vector<struct client *> *candidates_of(
    const std::unordered_map<struct window *, std::vector<struct client *>> *map,
    struct window *w) {
  if (map == nullptr || w == nullptr)
    return nullptr;
  auto it = map->find(w);
  return it != map->end() ? &it->second : &no_clients;
}

// Visits the clients of the list, or only the given candidates (a subset of the list in its order
// holding every client the caller's checks could let through).
template <typename F>
static void for_each_client(const std::vector<struct client *> *candidates, F f) {
  if (candidates != nullptr) {
    for (struct client *loop : *candidates)
      f(loop);
    return;
  }
  struct client *loop;
  TAILQ_FOREACH(loop, records_services.client_list(), entry)
  f(loop);
}

int clients_calculate_size(int type, int current, struct client *c, struct session *s,
                           struct window *w, skip_client_cb skip_client, unsigned int *sx,
                           unsigned int *sy, unsigned int *xpixel, unsigned int *ypixel) {
  // Candidates stand for the whole list only where no given client must be looked at too.
  const std::vector<struct client *> *candidates =
      c == nullptr ? candidates_of(size_candidates, w) : nullptr;
  if (type == WINDOW_SIZE_LARGEST) {
    *sx = 0;
    *sy = 0;
  } else if (type == WINDOW_SIZE_MANUAL && w != nullptr) {
    *sx = w->manual_sx;
    *sy = w->manual_sy;
    log_debug("%s: manual size %ux%u", __func__, *sx, *sy);
  } else {
    *sx = UINT_MAX;
    *sy = UINT_MAX;
  }
  *xpixel = 0;
  *ypixel = 0;

  int only_latest = 0;
  if (type == WINDOW_SIZE_LATEST && w != nullptr) {
    unsigned int n = 0;
    for_each_client(candidates, [&](struct client *loop) {
      if (clients_is_usable(loop) && session_has(loop->session, w))
        n++;
    });
    only_latest = n > 1;
  }

  if (type != WINDOW_SIZE_MANUAL) {
    for_each_client(candidates, [&](struct client *loop) {
      const char *name = loop->name != nullptr ? loop->name : "unknown";
      if (loop != c) {
        if (!clients_is_usable(loop)) {
          log_debug("%s: ignoring %s (1)", __func__, name);
          return;
        }
        if (skip_client(loop, type, current, s, w)) {
          log_debug("%s: skipping %s (1)", __func__, name);
          return;
        }
      }
      if (only_latest && loop != w->latest) {
        log_debug("%s: %s is not latest", __func__, name);
        return;
      }
      unsigned int cx, cy;
      client_size(loop, w, &cx, &cy);
      if (type == WINDOW_SIZE_LARGEST) {
        *sx = std::max(*sx, cx);
        *sy = std::max(*sy, cy);
      } else {
        *sx = std::min(*sx, cx);
        *sy = std::min(*sy, cy);
      }
      if (loop->tty.xpixel > *xpixel && loop->tty.ypixel > *ypixel) {
        *xpixel = loop->tty.xpixel;
        *ypixel = loop->tty.ypixel;
      }
      log_debug("%s: after %s (%ux%u), size is %ux%u", __func__, name, cx, cy, *sx, *sy);
    });
    if (*sx != UINT_MAX && *sy != UINT_MAX)
      log_debug("%s: calculated size %ux%u", __func__, *sx, *sy);
    else
      log_debug("%s: no calculated size", __func__);
  }

  // Per-window sizes of control clients cap the window whatever the type.
  if (w != nullptr) {
    for_each_client(candidates, [&](struct client *loop) {
      if (loop != c && (!clients_is_usable(loop) || skip_client(loop, type, current, s, w)))
        return;
      unsigned int cx, cy;
      if (!(loop->flags & CLF_CONTROL) || !(loop->flags & CLF_WINDOW_SIZES) ||
          !records_services.control_client_window_size(loop, w->id, &cx, &cy))
        return;
      log_debug("%s: %s size for @%u is %ux%u", __func__, loop->name, w->id, cx, cy);
      if (cx != 0 && cx < *sx)
        *sx = cx;
      if (cy != 0 && cy < *sy)
        *sy = cy;
    });
  }

  switch (type) {
  case WINDOW_SIZE_MANUAL:
    log_debug("%s: type is manual", __func__);
    return w != nullptr;
  case WINDOW_SIZE_LARGEST:
    log_debug("%s: type is largest", __func__);
    return *sx != 0 && *sy != 0;
  case WINDOW_SIZE_LATEST:
    log_debug("%s: type is latest", __func__);
    return *sx != UINT_MAX && *sy != UINT_MAX;
  default:
    log_debug("%s: type is smallest", __func__);
    return *sx != UINT_MAX && *sy != UINT_MAX;
  }
}

static int default_window_size_skip_client(struct client *loop, int, int, struct session *s,
                                           struct window *w) {
  if (w != nullptr)
    return !session_has(loop->session, w);
  return loop->session != s;
}

void default_window_size(struct client *c, struct session *s, struct window *w, unsigned int *sx,
                         unsigned int *sy, unsigned int *xpixel, unsigned int *ypixel, int type) {
  if (type == -1)
    type = (int)options_get_number(global_w_options, "window-size");

  if (type == WINDOW_SIZE_LATEST && c != nullptr && clients_is_usable(c)) {
    client_size(c, w, sx, sy);
    *xpixel = c->tty.xpixel;
    *ypixel = c->tty.ypixel;
    log_debug("%s: using %ux%u from %s", __func__, *sx, *sy, c->name);
  } else {
    struct client *given = (c != nullptr && !(c->flags & CLF_CONTROL)) ? c : nullptr;
    if (!clients_calculate_size(type, 0, given, s, w, default_window_size_skip_client, sx, sy,
                                xpixel, ypixel)) {
      struct options *oo = s != nullptr ? s->options : global_s_options;
      const char *value = options_get_string(oo, "default-size");
      if (sscanf(value, "%ux%u", sx, sy) != 2) {
        *sx = 80;
        *sy = 24;
      }
      log_debug("%s: using %ux%u from default-size", __func__, *sx, *sy);
    }
  }
  *sx = window_size_clamp(*sx);
  *sy = std::min(window_size_clamp(*sy), window_maximum_rows(*sx));
  log_debug("%s: resulting size is %ux%u", __func__, *sx, *sy);
}

static int recalculate_size_skip_client(struct client *loop, int, int current, struct session *,
                                        struct window *w) {
  if (loop->session->curw == nullptr)
    return 1;
  if (current)
    return loop->session->curw->window != w;
  return !session_has(loop->session, w);
}

// Every client showing the window works out again which part of it it shows.
static void update_window_offsets(struct window *w) {
  const std::vector<struct client *> *viewers = candidates_of(size_viewers, w);
  if (viewers == nullptr) {
    tty_update_window_offset(w);
    return;
  }
  for (struct client *c : *viewers)
    tty_update_client_offset(c);
}

void recalculate_size(struct window *w, int now) {
  if (w->active == nullptr)
    return;
  log_debug("%s: @%u is %ux%u", __func__, w->id, w->sx, w->sy);

  int type = (int)options_get_number(w->options, "window-size");
  int current = (int)options_get_number(w->options, "aggressive-resize");
  unsigned int sx, sy, xpixel, ypixel;
  int changed = clients_calculate_size(type, current, nullptr, nullptr, w,
                                       recalculate_size_skip_client, &sx, &sy, &xpixel, &ypixel);
  if (changed && !now) {
    if (w->flags & WINDOW_RESIZE) {
      if (sx == w->new_sx && sy == w->new_sy)
        changed = 0;
    } else if (sx == w->sx && sy == w->sy)
      changed = 0;
  }
  // The window keeps its size, but a client's may have changed: its view of the window is
  // worked out again either way.
  if (!changed) {
    log_debug("%s: @%u no size change", __func__, w->id);
    update_window_offsets(w);
    return;
  }

  log_debug("%s: @%u new size %ux%u", __func__, w->id, sx, sy);
  if (now || type == WINDOW_SIZE_MANUAL)
    resize_window(w, sx, sy, (int)xpixel, (int)ypixel);
  else {
    w->new_sx = sx;
    w->new_sy = sy;
    w->new_xpixel = xpixel;
    w->new_ypixel = ypixel;
    w->flags |= WINDOW_RESIZE;
    update_window_offsets(w);
  }
}

void recalculate_sizes(void) {
  recalculate_sizes_now(0);
}

void recalculate_sizes_now(int now) {
  for (auto &it : sessions) {
    it.second->attached = 0;
    records_services.status_refresh_cache(it.second);
  }

  struct client *c;
  TAILQ_FOREACH(c, records_services.client_list(), entry) {
    if (!client_is_live(c))
      continue;
    struct session *s = c->session;
    s->attached++;
    if (clients_is_usable(c)) {
      if ((c->flags & CLF_CONTROL) || c->tty.sy <= s->statuslines)
        c->flags |= CLF_STATUS_OFF;
      else
        c->flags &= ~CLF_STATUS_OFF;
    }
  }

  // Which clients each window could take its size from and which show it, found in one walk of
  // the clients: a walk of every client for every window made ending many sessions or clients at
  // once cost the square of their number.
  std::unordered_map<struct window *, std::vector<struct client *>> candidates, viewers;
  TAILQ_FOREACH(c, records_services.client_list(), entry) {
    if (c->session == nullptr)
      continue;
    if (c->session->curw != nullptr)
      viewers[c->session->curw->window].push_back(c);
    for (auto &it : c->session->windows) {
      std::vector<struct client *> &list = candidates[it.second->window];
      if (list.empty() || list.back() != c)
        list.push_back(c);
    }
  }
  size_candidates = &candidates;
  size_viewers = &viewers;

  // A copy: resizing fires events whose sinks may create or destroy windows.
  std::vector<struct window *> all;
  for (auto &it : windows)
    all.push_back(it.second);
  for (struct window *w : all) {
    if (window_find_by_id(w->id) == w)
      recalculate_size(w, now);
  }
  size_candidates = nullptr;
  size_viewers = nullptr;
}

void resize_window(struct window *w, unsigned int sx, unsigned int sy, int xpixel, int ypixel) {
  // What a resize's events do may change which clients show which windows: the rest of a walk
  // over every window looks at the clients themselves again.
  size_candidates = nullptr;
  size_viewers = nullptr;
  unsigned int osx = w->sx, osy = w->sy;
  records_services.unzoom_window(w);

  sx = window_size_clamp(sx);
  sy = std::min(window_size_clamp(sy), window_maximum_rows(sx));

  // A layout that cannot shrink further leaves the window larger than asked.
  layout_resize(w, sx, sy);
  struct layout_cell *root = w->layout_root;
  if (root != nullptr && !(root->flags & LAYOUT_CELL_FLOATING)) {
    sx = std::max(sx, root->sx);
    sy = std::max(sy, root->sy);
  }
  window_resize(w, sx, sy, xpixel, ypixel);
  log_debug("%s: @%u resized to %ux%u; layout %ux%u", __func__, w->id, sx, sy,
            root != nullptr ? root->sx : 0, root != nullptr ? root->sy : 0);

  records_services.redraw_window_whole(w);
  records_services.fire_window_event("window-layout-changed", w);

  struct event_payload *ep = records_window_payload(w);
  records_services.payload_uint(ep, "width", sx);
  records_services.payload_uint(ep, "height", sy);
  records_services.payload_uint(ep, "old_width", osx);
  records_services.payload_uint(ep, "old_height", osy);
  records_services.fire_event("window-resized", ep);

  w->flags &= ~WINDOW_RESIZE;
}
