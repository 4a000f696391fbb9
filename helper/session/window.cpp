#include "helper/session/window.h"

#include "helper/session/alerts.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "helper/base/log.h"
#include "helper/base/osdep.h"
#include "helper/base/xmalloc.h"
#include "helper/base/compat.h"
#include "helper/format/options.h"
#include "helper/tty/tty_draw.h"
#include "helper/session/alerts.h"
#include "helper/session/layout.h"
#include "helper/session/session.h"
#include "helper/session/records_services.h"
#include "helper/tty/tty.h"
#include "helper/tty/tty_services.h"

std::map<unsigned int, struct window *> windows;
static unsigned int next_window_id;

struct window *window_create(unsigned int sx, unsigned int sy, unsigned int xpixel,
                             unsigned int ypixel) {
  if (xpixel == 0)
    xpixel = DEFAULT_XPIXEL;
  if (ypixel == 0)
    ypixel = DEFAULT_YPIXEL;
  // Whoever asked, the grids of the panes are never made larger than this.
  sx = std::clamp(sx, 1U, (unsigned int)WINDOW_MAXIMUM);
  sy = std::clamp(sy, 1U, window_maximum_rows(sx));

  struct window *w = new window();
  w->name = xstrdup("");
  w->flags = 0;
  w->lastlayout = -1;
  w->sx = w->manual_sx = sx;
  w->sy = w->manual_sy = sy;
  w->xpixel = xpixel;
  w->ypixel = ypixel;
  w->options = options_create(global_w_options);
  w->references = 0;
  w->id = next_window_id++;
  windows[w->id] = w;
  window_update_scrollbar_options(w);
  window_set_fill_cells(w);

  if (gettimeofday(&w->creation_time, nullptr) != 0)
    fatal("gettimeofday failed");
  // The first automatic rename waits as a later one would: until then the pane's process may
  // still be the server's fork that has not run its program yet.
  w->name_time = w->creation_time;
  window_update_activity(w);

  log_debug("%s: @%u create %ux%u (%ux%u)", __func__, w->id, sx, sy, w->xpixel, w->ypixel);
  return w;
}

static void window_destroy(struct window *w) {
  log_debug("window @%u destroyed (%d references)", w->id, w->references);

  // A zoomed window is freed as it is: the tiled layout is not brought back.
  if (w->flags & WINDOW_ZOOMED) {
    w->flags &= ~WINDOW_ZOOMED;
    for (struct window_pane *wp : w->panes) {
      wp->flags &= ~PANE_ZOOMED;
      wp->saved_layout_cell = nullptr;
    }
  }

  windows.erase(w->id);
  records_services.scene_forget_window(w);
  records_services.menu_drop(w);
  if (w->layout_root != nullptr)
    layout_free_cell(w->layout_root, 0);
  if (w->saved_layout_root != nullptr)
    layout_free_cell(w->saved_layout_root, 0);
  free(w->old_layout);

  window_destroy_panes(w);

  if (w->name_event_set)
    evtimer_del(&w->name_event);
  alerts_window_free(w);
  options_free(w->options);
  free(w->name);
  delete w;
}

void window_add_ref(struct window *w, const char *from) {
  w->references++;
  log_debug("%s: @%u %s, now %d", __func__, w->id, from, w->references);
}

void window_remove_ref(struct window *w, const char *from) {
  if (w->references == 1)
    records_services.fire_window_event("window-closed", w);
  w->references--;
  log_debug("%s: @%u %s, now %d", __func__, w->id, from, w->references);
  if (w->references == 0)
    window_destroy(w);
}

struct window *window_find_by_id(unsigned int id) {
  auto it = windows.find(id);
  return it == windows.end() ? nullptr : it->second;
}

struct window *window_find_by_id_str(const char *s) {
  if (*s != '@')
    return nullptr;
  const char *errstr;
  unsigned int id = (unsigned int)strtonum(s + 1, 0, UINT_MAX, &errstr);
  if (errstr != nullptr)
    return nullptr;
  return window_find_by_id(id);
}

const char *window_set_name_quietly(struct window *w, const char *new_name, int escape) {
  char *name = clean_name(new_name, escape);
  if (name == nullptr)
    return nullptr;
  free(w->name);
  w->name = name;
  return w->name;
}

void window_notify_renamed(struct window *w, const char *old_name) {
  struct event_payload *ep = records_window_payload(w);
  records_services.payload_string(ep, "old_name", "%s", old_name);
  records_services.payload_string(ep, "new_name", "%s", w->name);
  records_services.fire_event("window-renamed", ep);
}

const char *window_set_name(struct window *w, const char *new_name, int escape) {
  char *old_name = xstrdup(w->name != nullptr ? w->name : "");
  const char *name = window_set_name_quietly(w, new_name, escape);
  if (name != nullptr)
    window_notify_renamed(w, old_name);
  free(old_name);
  return name;
}

void window_set_name(struct window *w, const char *new_name) {
  window_set_name(w, new_name, 1);
}

void window_resize(struct window *w, unsigned int sx, unsigned int sy, int xpixel, int ypixel) {
  if (xpixel == 0)
    xpixel = DEFAULT_XPIXEL;
  if (ypixel == 0)
    ypixel = DEFAULT_YPIXEL;
  log_debug("%s: @%u resize %ux%u (%ux%u)", __func__, w->id, sx, sy,
            xpixel == -1 ? w->xpixel : (unsigned int)xpixel,
            ypixel == -1 ? w->ypixel : (unsigned int)ypixel);
  w->sx = sx;
  w->sy = sy;
  if (xpixel != -1)
    w->xpixel = (unsigned int)xpixel;
  if (ypixel != -1)
    w->ypixel = (unsigned int)ypixel;
  // A menu open on the window is kept inside it.
  records_services.menu_fit(w->menu, w);
  // The part of the window each client shows depends on the window's size.
  tty_update_window_offset(w);
}

void window_update_activity(struct window *w) {
  gettimeofday(&w->activity_time, nullptr);
  alerts_queue(w, WINDOW_ACTIVITY);
}

unsigned int window_count_panes(struct window *w, int all) {
  unsigned int n = 0;
  for (struct window_pane *wp : w->panes) {
    if (all || !window_pane_is_floating(wp))
      n++;
  }
  return n;
}

void window_fire_pane_moved(struct window_pane *wp, struct window *ow, int oidx,
                            struct window *nw, int nidx) {
  struct event_payload *ep = records_pane_payload(wp);
  records_services.payload_window(ep, "window", nw);
  records_services.payload_window(ep, "old_window", ow);
  records_services.payload_window(ep, "new_window", nw);
  if (oidx != -1)
    records_services.payload_int(ep, "old_window_index", oidx);
  if (nidx != -1) {
    records_services.payload_int(ep, "window_index", nidx);
    records_services.payload_int(ep, "new_window_index", nidx);
  }
  records_services.fire_event("pane-moved", ep);
}

// Winlinks.

struct winlink *winlink_add(std::map<int, struct winlink *> &wwl, int idx) {
  if (idx < 0) {
    // The first free index at or above -idx-1, wrapping past the largest to 0.
    int start = -(idx + 1);  // the same, without negating the smallest int
    int i = start;
    for (;;) {
      if (wwl.find(i) == wwl.end())
        break;
      i = (i == INT_MAX) ? 0 : i + 1;
      if (i == start)
        return nullptr;
    }
    idx = i;
  } else if (wwl.find(idx) != wwl.end())
    return nullptr;

  struct winlink *wl = new winlink();
  wl->idx = idx;
  wwl[idx] = wl;
  return wl;
}

void winlink_set_window(struct winlink *wl, struct window *w) {
  if (wl->window != nullptr) {
    auto &list = wl->window->winlinks;
    list.erase(std::find(list.begin(), list.end(), wl));
    window_remove_ref(wl->window, __func__);
  }
  w->winlinks.push_back(wl);
  wl->window = w;
  window_add_ref(w, __func__);
}

void winlink_remove(std::map<int, struct winlink *> &wwl, struct winlink *wl) {
  struct window *w = wl->window;
  auto it = wwl.find(wl->idx);
  if (it != wwl.end() && it->second == wl)
    wwl.erase(it);
  if (w != nullptr) {
    auto &list = w->winlinks;
    list.erase(std::find(list.begin(), list.end(), wl));
    window_remove_ref(w, __func__);
  }
  delete wl;
}

struct winlink *winlink_find_by_index(std::map<int, struct winlink *> &wwl, int idx) {
  if (idx < 0)
    fatalx("bad index");
  auto it = wwl.find(idx);
  return it == wwl.end() ? nullptr : it->second;
}

struct winlink *winlink_find_by_window(std::map<int, struct winlink *> &wwl, struct window *w) {
  for (auto &it : wwl) {
    if (it.second->window == w)
      return it.second;
  }
  return nullptr;
}

struct winlink *winlink_find_by_window_id(std::map<int, struct winlink *> &wwl,
                                          unsigned int id) {
  for (auto &it : wwl) {
    if (it.second->window->id == id)
      return it.second;
  }
  return nullptr;
}

unsigned int winlink_count(std::map<int, struct winlink *> &wwl) {
  return (unsigned int)wwl.size();
}

struct winlink *winlink_next(struct winlink *wl) {
  auto &wwl = wl->session->windows;
  auto it = wwl.upper_bound(wl->idx);
  return it == wwl.end() ? nullptr : it->second;
}

struct winlink *winlink_previous(struct winlink *wl) {
  auto &wwl = wl->session->windows;
  auto it = wwl.lower_bound(wl->idx);
  if (it == wwl.begin())
    return nullptr;
  return (--it)->second;
}

struct winlink *winlink_next_by_number(struct winlink *wl, struct session *s, int n) {
  for (; n > 0; n--) {
    if ((wl = winlink_next(wl)) == nullptr)
      wl = s->windows.begin()->second;
  }
  return wl;
}

struct winlink *winlink_previous_by_number(struct winlink *wl, struct session *s, int n) {
  for (; n > 0; n--) {
    if ((wl = winlink_previous(wl)) == nullptr)
      wl = s->windows.rbegin()->second;
  }
  return wl;
}

void winlink_stack_push(std::vector<struct winlink *> &stack, struct winlink *wl) {
  if (wl == nullptr)
    return;
  winlink_stack_remove(stack, wl);
  stack.insert(stack.begin(), wl);
  wl->flags |= WINLINK_VISITED;
}

void winlink_stack_remove(std::vector<struct winlink *> &stack, struct winlink *wl) {
  if (wl != nullptr && (wl->flags & WINLINK_VISITED)) {
    auto it = std::find(stack.begin(), stack.end(), wl);
    if (it != stack.end())
      stack.erase(it);
    wl->flags &= ~WINLINK_VISITED;
  }
}

int winlink_shuffle_up(struct session *s, struct winlink *wl, int before) {
  if (wl == nullptr || wl->idx == INT_MAX)
    return -1;
  int idx = before ? wl->idx : wl->idx + 1;
  if (idx == INT_MAX)
    return -1;

  int last = idx;
  for (;; last++) {
    if (last == INT_MAX)
      return -1;
    if (s->windows.find(last) == s->windows.end())
      break;
  }
  if (last == idx)
    return idx;

  for (int i = last - 1; i >= idx; i--) {
    if (i < 0)
      fatalx("bad index");
    struct winlink *moved = s->windows[i];
    s->windows.erase(i);
    moved->idx++;
    s->windows[moved->idx] = moved;
  }
  return idx;
}

void winlink_clear_flags(struct winlink *wl) {
  struct window *w = wl->window;
  w->flags &= ~WINDOW_ALERTFLAGS;
  for (struct winlink *loop : w->winlinks) {
    if (loop->flags & WINLINK_ALERTFLAGS) {
      loop->flags &= ~WINLINK_ALERTFLAGS;
      records_services.redraw_session_status(loop->session);
    }
  }
}

const char *window_printable_flags(struct winlink *wl, int escape) {
  struct session *s = wl->session;
  static char flags[32];
  int pos = 0;
  if (wl->flags & WINLINK_ACTIVITY) {
    flags[pos++] = '#';
    if (escape)
      flags[pos++] = '#';
  }
  if (wl->flags & WINLINK_BELL)
    flags[pos++] = '!';
  if (wl->flags & WINLINK_SILENCE)
    flags[pos++] = '~';
  if (wl == s->curw)
    flags[pos++] = '*';
  if (!s->lastw.empty() && wl == s->lastw.front())
    flags[pos++] = '-';
  if (records_services.marked_pane_valid() && wl == records_services.marked_pane_state()->wl)
    flags[pos++] = 'M';
  if (wl->window->modal != nullptr)
    flags[pos++] = 'O';
  if (wl->window->flags & WINDOW_ZOOMED)
    flags[pos++] = 'Z';
  flags[pos] = '\0';
  return flags;
}

const char *window_pane_printable_flags(struct window_pane *wp) {
  struct window *w = wp->window;
  static char flags[32];
  int pos = 0;
  if (wp == w->active)
    flags[pos++] = '*';
  if (!w->last_panes.empty() && wp == w->last_panes.front())
    flags[pos++] = '-';
  if (wp->flags & PANE_ZOOMED)
    flags[pos++] = 'Z';
  if (window_pane_is_floating(wp))
    flags[pos++] = 'F';
  if (wp->flags & PANE_OVERZOOM)
    flags[pos++] = 'A';
  if (wp == w->modal)
    flags[pos++] = 'O';
  flags[pos] = '\0';
  return flags;
}
