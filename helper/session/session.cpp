#include "helper/session/session.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "helper/base/compat.h"
#include "helper/base/log.h"
#include "helper/base/xmalloc.h"
#include "helper/format/environ.h"
#include "helper/format/options.h"
#include "helper/screen/grid.h"
#include "helper/session/window.h"
#include "helper/session/window_size.h"
#include "helper/session/records_services.h"

bool session_name_less::operator()(const char *a, const char *b) const {
  return strcmp(a, b) < 0;
}

std::map<const char *, struct session *, session_name_less> sessions;
std::map<const char *, struct session_group *, session_name_less> session_groups;
unsigned int next_session_id;

static void session_free_now(int, short, void *arg);
static void session_lock_timer(int, short, void *arg);
static void session_group_remove(struct session *s);
static void session_group_synchronize1(struct session *target, struct session *s);

struct session *session_find(const char *name) {
  auto it = sessions.find(name);
  return it == sessions.end() ? nullptr : it->second;
}

struct session *session_find_by_id_str(const char *s) {
  if (*s != '$')
    return nullptr;
  const char *errstr;
  unsigned int id = (unsigned int)strtonum(s + 1, 0, UINT_MAX, &errstr);
  if (errstr != nullptr)
    return nullptr;
  return session_find_by_id(id);
}

struct session *session_find_by_id(unsigned int id) {
  for (auto &it : sessions) {
    if (it.second->id == id)
      return it.second;
  }
  return nullptr;
}

int session_alive(struct session *s) {
  for (auto &it : sessions) {
    if (it.second == s)
      return 1;
  }
  return 0;
}

struct session *session_create(const char *prefix, const char *name, const char *cwd,
                               struct environ *env, struct options *oo, struct termios *tio) {
  struct session *s = new session();
  s->references = 1;
  s->flags = 0;
  s->cwd = xstrdup(cwd);
  s->environ = env;
  s->options = oo;
  records_services.status_refresh_cache(s);

  if (tio != nullptr) {
    s->tio = static_cast<struct termios *>(xmalloc(sizeof *s->tio));
    memcpy(s->tio, tio, sizeof *s->tio);
  }

  if (name != nullptr) {
    s->name = xstrdup(name);
    s->id = next_session_id++;
  } else {
    // Ids thrown away while a free name is searched are never used again.
    do {
      s->id = next_session_id++;
      free(s->name);
      if (prefix != nullptr)
        xasprintf(&s->name, "%s-%u", prefix, s->id);
      else
        xasprintf(&s->name, "%u", s->id);
    } while (sessions.find(s->name) != sessions.end());
  }
  sessions[s->name] = s;
  log_debug("new session %s $%u", s->name, s->id);

  if (gettimeofday(&s->creation_time, nullptr) != 0)
    fatal("gettimeofday failed");
  session_update_activity(s, &s->creation_time);
  return s;
}

void session_add_ref(struct session *s, const char *from) {
  s->references++;
  log_debug("%s: %s %s, now %d", __func__, s->name, from, s->references);
}

void session_remove_ref(struct session *s, const char *from) {
  s->references--;
  log_debug("%s: %s %s, now %d", __func__, s->name, from, s->references);
  // Freed on the next pass so that code running now may still read the record.
  if (s->references == 0 && proc_event_base != nullptr)
    event_base_once(proc_event_base, -1, EV_TIMEOUT, session_free_now, s, nullptr);
}

static void session_free_now(int, short, void *arg) {
  struct session *s = static_cast<struct session *>(arg);
  log_debug("session %s freed (%d references)", s->name, s->references);
  if (s->references != 0)
    return;
  environ_free(s->environ);
  options_free(s->options);
  free(s->name);
  delete s;
}

void session_destroy(struct session *s, int notify, const char *from) {
  log_debug("session %s destroyed (%s)", s->name, from);
  if (s->curw == nullptr)
    return;
  s->curw = nullptr;

  sessions.erase(s->name);
  if (notify)
    records_services.fire_session_event("session-closed", s);

  free(s->tio);
  s->tio = nullptr;
  if (s->lock_timer_set && event_initialized(&s->lock_timer))
    evtimer_del(&s->lock_timer);

  session_group_remove(s);

  while (!s->lastw.empty())
    winlink_stack_remove(s->lastw, s->lastw.front());
  while (!s->windows.empty()) {
    struct winlink *wl = s->windows.begin()->second;
    records_services.fire_winlink_event("window-unlinked", wl);
    winlink_remove(s->windows, wl);
  }

  free(s->cwd);
  s->cwd = nullptr;
  session_remove_ref(s, __func__);
}

void session_update_activity(struct session *s, struct timeval *from) {
  if (from == nullptr)
    gettimeofday(&s->activity_time, nullptr);
  else
    memcpy(&s->activity_time, from, sizeof s->activity_time);
  log_debug("session $%u %s activity %lld.%06d", s->id, s->name,
            (long long)s->activity_time.tv_sec, (int)s->activity_time.tv_usec);

  if (s->lock_timer_set)
    evtimer_del(&s->lock_timer);
  else if (proc_event_base != nullptr) {
    evtimer_assign(&s->lock_timer, proc_event_base, session_lock_timer, s);
    s->lock_timer_set = 1;
  }

  if (s->attached != 0 && s->lock_timer_set) {
    long long seconds = options_get_number(s->options, "lock-after-time");
    if (seconds != 0) {
      struct timeval tv = {(time_t)seconds, 0};
      evtimer_add(&s->lock_timer, &tv);
    }
  }
}

static void session_lock_timer(int, short, void *arg) {
  struct session *s = static_cast<struct session *>(arg);
  if (s->attached == 0)
    return;
  log_debug("session %s locked, activity time %lld", s->name,
            (long long)s->activity_time.tv_sec);
  records_services.lock_session_clients(s);
  recalculate_sizes();
}

void session_theme_changed(struct session *s) {
  if (s == nullptr)
    return;
  for (auto &it : s->windows) {
    for (struct window_pane *wp : it.second->window->panes)
      wp->flags |= PANE_THEMECHANGED;
  }
}

void session_update_history(struct session *s) {
  unsigned int limit = (unsigned int)options_get_number(s->options, "history-limit");
  for (auto &it : s->windows) {
    for (struct window_pane *wp : it.second->window->panes) {
      struct grid *gd = wp->base.grid;
      unsigned int osize = gd->hsize;
      gd->hlimit = limit;
      grid_collect_history(gd, 1);
      if (gd->hsize != osize)
        log_debug("%s: %%%u %u -> %u", __func__, wp->id, osize, gd->hsize);
    }
  }
}

struct winlink *session_attach(struct session *s, struct window *w, int idx, char **cause) {
  struct winlink *wl = winlink_add(s->windows, idx);
  if (wl == nullptr) {
    xasprintf(cause, "index in use: %d", idx);
    return nullptr;
  }
  wl->session = s;
  winlink_set_window(wl, w);
  records_services.fire_winlink_event("window-linked", wl);
  session_group_synchronize_from(s);
  return wl;
}

// Moves the current window off a winlink that is going away: the last window, else the previous
// (wrapping), else the next (wrapping).
static void session_move_current(struct session *s, struct winlink *wl) {
  if (!s->lastw.empty() && s->lastw.front() != wl && session_set_current(s, s->lastw.front()) == 0)
    return;
  struct winlink *other = winlink_previous(wl);
  if (other == nullptr)
    other = s->windows.rbegin()->second;
  if (other != wl && session_set_current(s, other) == 0)
    return;
  other = winlink_next(wl);
  if (other == nullptr)
    other = s->windows.begin()->second;
  if (other != wl)
    session_set_current(s, other);
}

int session_detach(struct session *s, struct winlink *wl) {
  if (s->windows.size() == 1 && s->windows.begin()->second == wl)
    return 1;
  if (s->curw == wl)
    session_move_current(s, wl);

  wl->flags &= ~WINLINK_ALERTFLAGS;
  records_services.fire_winlink_event("window-unlinked", wl);
  winlink_stack_remove(s->lastw, wl);
  winlink_remove(s->windows, wl);

  session_group_synchronize_from(s);
  return 0;
}

int session_has(struct session *s, struct window *w) {
  for (struct winlink *wl : w->winlinks) {
    if (wl->session == s)
      return 1;
  }
  return 0;
}

int session_is_linked(struct session *s, struct window *w) {
  struct session_group *sg = session_group_contains(s);
  if (sg != nullptr)
    return w->references != (int)session_group_count(sg);
  return w->references != 1;
}

int session_set_current(struct session *s, struct winlink *wl) {
  if (wl == nullptr)
    return -1;
  if (wl == s->curw)
    return 1;

  struct winlink *old = s->curw;
  winlink_stack_remove(s->lastw, wl);
  winlink_stack_push(s->lastw, s->curw);
  s->curw = wl;

  winlink_clear_flags(wl);
  window_update_activity(wl->window);

  struct event_payload *ep = records_services.payload_new();
  struct cmd_find_state fs;
  records_services.target_of_winlink(&fs, wl, 0);
  records_services.payload_target(ep, &fs);
  records_services.payload_session(ep, "session", s);
  records_services.payload_window(ep, "window", wl->window);
  records_services.payload_window(ep, "new_window", wl->window);
  records_services.payload_int(ep, "window_index", wl->idx);
  records_services.payload_int(ep, "new_window_index", wl->idx);
  if (old != nullptr) {
    records_services.payload_window(ep, "old_window", old->window);
    records_services.payload_int(ep, "old_window_index", old->idx);
  }
  records_services.fire_event("session-window-changed", ep);
  return 0;
}

int session_select(struct session *s, int idx) {
  return session_set_current(s, winlink_find_by_index(s->windows, idx));
}

int session_last(struct session *s) {
  if (s->lastw.empty())
    return -1;
  struct winlink *wl = s->lastw.front();
  if (wl == s->curw)
    return 1;
  return session_set_current(s, wl);
}

static struct winlink *session_next_alert(struct winlink *wl) {
  while (wl != nullptr) {
    if (wl->flags & WINLINK_ALERTFLAGS)
      break;
    wl = winlink_next(wl);
  }
  return wl;
}

static struct winlink *session_previous_alert(struct winlink *wl) {
  while (wl != nullptr) {
    if (wl->flags & WINLINK_ALERTFLAGS)
      break;
    wl = winlink_previous(wl);
  }
  return wl;
}

int session_next(struct session *s, int alert) {
  if (s->curw == nullptr)
    return -1;
  struct winlink *wl = winlink_next(s->curw);
  if (alert)
    wl = session_next_alert(wl);
  if (wl == nullptr) {
    wl = s->windows.begin()->second;
    if (alert && (wl = session_next_alert(wl)) == nullptr)
      return -1;
  }
  return session_set_current(s, wl);
}

int session_previous(struct session *s, int alert) {
  if (s->curw == nullptr)
    return -1;
  struct winlink *wl = winlink_previous(s->curw);
  if (alert)
    wl = session_previous_alert(wl);
  if (wl == nullptr) {
    wl = s->windows.rbegin()->second;
    if (alert && (wl = session_previous_alert(wl)) == nullptr)
      return -1;
  }
  return session_set_current(s, wl);
}

void session_renumber_windows(struct session *s) {
  int base_idx = (int)options_get_number(s->options, "base-index");
  if ((long long)s->windows.size() > (long long)INT_MAX + 1 - base_idx)
    return;

  struct cmd_find_state *marked = records_services.marked_pane_state();
  int marked_idx = -1;
  int current_idx = 0;
  long long new_idx = base_idx;  // one past the last may be past the largest int

  std::map<int, struct winlink *> old_wins;
  old_wins.swap(s->windows);
  for (auto &it : old_wins) {
    struct winlink *wl = it.second;
    struct winlink *wl_new = winlink_add(s->windows, (int)new_idx);
    wl_new->session = s;
    winlink_set_window(wl_new, wl->window);
    wl_new->flags |= wl->flags & WINLINK_ALERTFLAGS;
    if (wl == marked->wl)
      marked_idx = wl_new->idx;
    if (wl == s->curw)
      current_idx = wl_new->idx;
    new_idx++;
  }

  // The stack keeps its order; two old entries of one window map to one new winlink, which
  // goes where its first entry was.
  std::vector<struct winlink *> old_lastw;
  old_lastw.swap(s->lastw);
  for (struct winlink *wl : old_lastw) {
    wl->flags &= ~WINLINK_VISITED;
    struct winlink *wl_new = winlink_find_by_window(s->windows, wl->window);
    if (wl_new != nullptr && !(wl_new->flags & WINLINK_VISITED)) {
      s->lastw.push_back(wl_new);
      wl_new->flags |= WINLINK_VISITED;
    }
  }

  if (marked_idx != -1) {
    marked->wl = winlink_find_by_index(s->windows, marked_idx);
    if (marked->wl == nullptr)
      records_services.marked_pane_clear();
  }

  s->curw = winlink_find_by_index(s->windows, current_idx);
  while (!old_wins.empty())
    winlink_remove(old_wins, old_wins.begin()->second);
}

// The neighbour of a session among all sessions in a sort order, wrapping at either end.
static struct session *session_step_session(struct session *s, const struct sort_state *ss,
                                            int next) {
  if (!session_alive(s))
    return nullptr;
  unsigned int n;
  struct session **l = records_services.sessions_in_order(&n, ss);
  unsigned int i = 0;
  while (i < n && l[i] != s)
    i++;
  if (i == n)
    fatalx("session %s not found in sorted list", s->name);
  if (next)
    return l[i + 1 == n ? 0 : i + 1];
  return l[i == 0 ? n - 1 : i - 1];
}

struct session *session_next_session(struct session *s, const struct sort_state *ss) {
  return session_step_session(s, ss, 1);
}

struct session *session_previous_session(struct session *s, const struct sort_state *ss) {
  return session_step_session(s, ss, 0);
}

// Groups.

struct session_group *session_group_find(const char *name) {
  auto it = session_groups.find(name);
  return it == session_groups.end() ? nullptr : it->second;
}

struct session_group *session_group_new(const char *name) {
  struct session_group *sg = session_group_find(name);
  if (sg != nullptr)
    return sg;
  sg = new session_group();
  sg->name = xstrdup(name);
  session_groups[sg->name] = sg;
  return sg;
}

static void session_group_fire_event(const char *name, struct session_group *sg,
                                     struct session *s) {
  struct event_payload *ep = records_services.payload_new();
  if (session_alive(s)) {
    struct cmd_find_state fs;
    records_services.target_of_session(&fs, s, 0);
    records_services.payload_target(ep, &fs);
  }
  records_services.payload_session(ep, "session", s);
  records_services.payload_string(ep, "group", "%s", sg->name);
  records_services.payload_uint(ep, "group_size", session_group_count(sg));
  records_services.fire_event(name, ep);
}

void session_group_add(struct session_group *sg, struct session *s) {
  if (session_group_contains(s) != nullptr)
    return;
  sg->sessions.push_back(s);
  session_group_fire_event("session-added-to-group", sg, s);
}

static void session_group_remove(struct session *s) {
  struct session_group *sg = session_group_contains(s);
  if (sg == nullptr)
    return;
  session_group_fire_event("session-removed-from-group", sg, s);
  for (auto it = sg->sessions.begin(); it != sg->sessions.end(); ++it) {
    if (*it == s) {
      sg->sessions.erase(it);
      break;
    }
  }
  if (sg->sessions.empty()) {
    session_groups.erase(sg->name);
    free(sg->name);
    delete sg;
  }
}

struct session_group *session_group_contains(struct session *target) {
  for (auto &it : session_groups) {
    for (struct session *s : it.second->sessions) {
      if (s == target)
        return it.second;
    }
  }
  return nullptr;
}

unsigned int session_group_count(struct session_group *sg) {
  return (unsigned int)sg->sessions.size();
}

unsigned int session_group_attached_count(struct session_group *sg) {
  unsigned int n = 0;
  for (struct session *s : sg->sessions)
    n += s->attached;
  return n;
}

void session_group_synchronize_to(struct session *s) {
  struct session_group *sg = session_group_contains(s);
  if (sg == nullptr)
    return;
  for (struct session *target : sg->sessions) {
    if (target != s) {
      session_group_synchronize1(target, s);
      return;
    }
  }
}

void session_group_synchronize_from(struct session *target) {
  struct session_group *sg = session_group_contains(target);
  if (sg == nullptr)
    return;
  // A copy: synchronising fires events whose sinks may change the group.
  std::vector<struct session *> members = sg->sessions;
  for (struct session *s : members) {
    if (s != target && session_alive(s))
      session_group_synchronize1(target, s);
  }
}

// The target session's winlinks become copies of the source's, keeping the target's current
// window and last-window stack where their indexes still exist.
static void session_group_synchronize1(struct session *target, struct session *s) {
  if (target->windows.empty())
    return;

  if (s->curw != nullptr && winlink_find_by_index(target->windows, s->curw->idx) == nullptr)
    session_move_current(s, s->curw);

  std::map<int, struct winlink *> old_windows;
  old_windows.swap(s->windows);

  for (auto &it : target->windows) {
    struct winlink *wl = it.second;
    struct winlink *wl2 = winlink_add(s->windows, wl->idx);
    wl2->session = s;
    winlink_set_window(wl2, wl->window);
    records_services.fire_winlink_event("window-linked", wl2);
    wl2->flags |= wl->flags & WINLINK_ALERTFLAGS;
  }

  if (s->curw != nullptr)
    s->curw = winlink_find_by_index(s->windows, s->curw->idx);
  else if (target->curw != nullptr)
    s->curw = winlink_find_by_index(s->windows, target->curw->idx);
  if (s->curw == nullptr)
    s->curw = s->windows.begin()->second;

  std::vector<struct winlink *> old_lastw;
  old_lastw.swap(s->lastw);
  for (struct winlink *wl : old_lastw) {
    wl->flags &= ~WINLINK_VISITED;
    struct winlink *wl2 = winlink_find_by_index(s->windows, wl->idx);
    if (wl2 != nullptr && !(wl2->flags & WINLINK_VISITED)) {
      s->lastw.push_back(wl2);
      wl2->flags |= WINLINK_VISITED;
    }
  }

  while (!old_windows.empty()) {
    struct winlink *wl = old_windows.begin()->second;
    if (winlink_find_by_window_id(s->windows, wl->window->id) == nullptr)
      records_services.fire_winlink_event("window-unlinked", wl);
    winlink_remove(old_windows, wl);
  }
}

// Targets may carry -1 for "no index": that finds nothing here.
struct winlink *winlink_find_by_index(struct session *s, int idx) {
  return idx < 0 ? nullptr : winlink_find_by_index(s->windows, idx);
}
