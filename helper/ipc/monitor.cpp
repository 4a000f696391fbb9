/*
 * Expands each monitor's format for its targets and calls the set's callback when the text differs
 * from the value kept from the pass before, as the monitor's flags allow. monitor_add starts a
 * timer whose ticks run monitor_timer_pass; that finds the owner's session, expands the formats
 * and hands each string to monitor_report, which compares, stores and reports it. The set owns its
 * monitors, and they own their targets and values. Callbacks run in the middle of a pass, so the
 * owner is looked up again between monitors and between kinds.
 */
#include "helper/ipc/monitor.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "helper/format/format.h"
#include "helper/base/log.h"
#include "helper/base/osdep.h"
#include "helper/ipc/server_client.h"
#include "helper/session/session.h"
#include "helper/session/window.h"
#include "helper/base/xmalloc.h"

// Orders the map by the text of the names. With plain pointer order, a lookup by a caller's own
// string would miss the entry. It also makes a pass visit monitors alphabetically.
bool monitor_name_less::operator()(const char *a, const char *b) const {
  return strcmp(a, b) < 0;
}

static struct monitor_set *monitor_create(struct client *c, struct session *s,
                                          monitor_change_cb cb, void *data) {
  // The parentheses zero the whole set, so timer_initialised and pass start at 0. The timer itself
  // is set up only by the first monitor_add.
  struct monitor_set *ms = new monitor_set();
  ms->c = c;
  ms->s = s;
  ms->cb = cb;
  ms->data = data;
  return ms;
}

struct monitor_set *monitor_create_client(struct client *c, monitor_change_cb cb, void *data) {
  return monitor_create(c, nullptr, cb, data);
}

struct monitor_set *monitor_create_session(struct session *s, monitor_change_cb cb, void *data) {
  // The reference keeps the session's memory readable for monitor_owner even after the session has
  // ended; monitor_destroy gives it back.
  if (s != nullptr)
    session_add_ref(s, __func__);
  return monitor_create(nullptr, s, cb, data);
}

static void monitor_free_targets(
    std::map<std::pair<unsigned int, int>, struct monitor_target *> &targets) {
  for (auto &it : targets) {
    free(it.second->value);
    delete it.second;
  }
  targets.clear();
}

static void monitor_free(struct monitor *m) {
  monitor_free_targets(m->panes);
  monitor_free_targets(m->windows);
  free(m->value);
  free(m->format);
  free(m->name);
  delete m;
}

void monitor_destroy(struct monitor_set *ms) {
  if (ms == nullptr)
    return;
  if (ms->timer_initialised)
    evtimer_del(&ms->timer);
  for (auto &it : ms->monitors)
    monitor_free(it.second);
  ms->monitors.clear();
  if (ms->s != nullptr)
    session_remove_ref(ms->s, __func__);
  delete ms;
}

// Splits "name:target:format" at the first two colons, so the format may contain more of them:
// "n:%3:f" gives name "n", MONITOR_PANE, id 3 and format "f". Returns 0 on success, with name and
// format allocated for the caller to free, or -1 with both left unwritten. The id is -1 unless the
// target names a single pane or window.
int monitor_parse(const char *description, char **name, int *kind, int *id, char **format) {
  char *copy = xstrdup(description);
  *id = -1;
  char *first = strchr(copy, ':');
  if (first == nullptr) {
    free(copy);
    return -1;
  }
  *first = '\0';
  char *target = first + 1;
  char *second = strchr(target, ':');
  if (second == nullptr) {
    free(copy);
    return -1;
  }
  *second = '\0';

  int n;
  // An empty target means no target. In the sscanf patterns "%%" matches a literal percent sign;
  // "%d" also accepts a minus sign, so n >= 0 is what turns away "%-1".
  if (*target == '\0')
    *kind = MONITOR_NONE;
  else if (strcmp(target, "%*") == 0)
    *kind = MONITOR_ALL_PANES;
  else if (strcmp(target, "@*") == 0)
    *kind = MONITOR_ALL_WINDOWS;
  else if (sscanf(target, "%%%d", &n) == 1 && n >= 0) {
    *kind = MONITOR_PANE;
    *id = n;
  } else if (sscanf(target, "@%d", &n) == 1 && n >= 0) {
    *kind = MONITOR_WINDOW;
    *id = n;
  } else {
    free(copy);
    return -1;
  }
  *name = xstrdup(copy);
  *format = xstrdup(second + 1);
  free(copy);
  return 0;
}

static void monitor_timer(int, short, void *arg);

void monitor_add(struct monitor_set *ms, const char *name, int kind, int id, const char *format,
                 unsigned int flags) {
  auto it = ms->monitors.find(name);
  if (it != ms->monitors.end()) {
    struct monitor *old = it->second;
    // The map's key is the monitor's own name string, so the entry goes before monitor_free
    // releases that string.
    ms->monitors.erase(it);
    monitor_free(old);
  }
  struct monitor *m = new monitor();
  m->name = xstrdup(name);
  m->format = xstrdup(format);
  m->kind = kind;
  m->id = id;
  m->flags = flags;
  ms->monitors.emplace(m->name, m);

  if (!ms->timer_initialised) {
    evtimer_assign(&ms->timer, osdep_event_base(), monitor_timer, ms);
    ms->timer_initialised = 1;
  }
  // Adding a pending timer again would restart its second, so a monitor added to a running set
  // leaves the tick alone. The timer is not pending for a new set, or after monitor_remove has
  // emptied it.
  if (!evtimer_pending(&ms->timer, nullptr)) {
    struct timeval tv = {1, 0};
    evtimer_add(&ms->timer, &tv);
  }
}

void monitor_remove(struct monitor_set *ms, const char *name) {
  auto it = ms->monitors.find(name);
  if (it != ms->monitors.end()) {
    struct monitor *m = it->second;
    ms->monitors.erase(it);
    monitor_free(m);
  }
  if (ms->monitors.empty() && ms->timer_initialised)
    evtimer_del(&ms->timer);
}

unsigned int monitor_get_fire_count(struct monitor_set *ms, const char *name) {
  auto it = ms->monitors.find(name);
  return it == ms->monitors.end() ? 0 : it->second->fire_count;
}

time_t monitor_get_fire_time(struct monitor_set *ms, const char *name) {
  auto it = ms->monitors.find(name);
  return it == ms->monitors.end() ? 0 : it->second->fire_time;
}

// Compares a new value with the stored one, reports as the flags ask and keeps the new one.
// Takes ownership of value.
static void monitor_report(struct monitor_set *ms, struct monitor *m, struct session *s,
                           struct winlink *wl, struct window_pane *wp, char *value, char **stored) {
  int report;
  char *last = *stored;
  // Without a stored value this is the first one, reported only with MONITOR_REPORT_FIRST.
  // MONITOR_ONLY_TRUE silences false values, but they are still stored: going 1, 0, 1 reports the
  // second 1, because the 0 in between was kept.
  if (last == nullptr) {
    report = (m->flags & MONITOR_REPORT_FIRST) &&
             (!(m->flags & MONITOR_ONLY_TRUE) || format_true(value));
  } else if (strcmp(last, value) == 0) {
    free(value);
    return;
  } else
    report = !(m->flags & MONITOR_ONLY_TRUE) || format_true(value);
  *stored = value;

  // The new value is already stored here, and the old one is freed only after the callback, so a
  // callback that wants to keep rd.last must copy it.
  if (report) {
    log_debug("%s: %s changed to %s", "monitor_report", m->name, value);
    m->fire_count++;
    m->fire_time = (time_t)current_time;
    struct monitor_report_data rd = {m->name, value, last, ms->c, s, wl, wp};
    ms->cb(&rd, ms->data);
  }
  free(last);
}

// Picks the session to evaluate against, or null to skip the pass: the client's current session,
// the set's own session while a lookup by id still finds that same object, or, for a set with
// neither, the first in the sessions map.
static struct session *monitor_owner(struct monitor_set *ms) {
  if (ms->c != nullptr)
    return ms->c->session;
  if (ms->s != nullptr) {
    struct session *s = session_find_by_id(ms->s->id);
    return s == ms->s ? s : nullptr;
  }
  return sessions.empty() ? nullptr : sessions.begin()->second;
}

static struct monitor_target *monitor_get_target(
    std::map<std::pair<unsigned int, int>, struct monitor_target *> &targets, unsigned int id,
    int index) {
  auto it = targets.find({id, index});
  if (it != targets.end())
    return it->second;
  struct monitor_target *mt = new monitor_target();
  mt->id = id;
  mt->index = index;
  targets.emplace(std::make_pair(id, index), mt);
  return mt;
}

static char *monitor_expand(struct monitor_set *ms, struct session *s, struct winlink *wl,
                            struct window_pane *wp, const char *format) {
  struct format_tree *ft = format_create(nullptr, nullptr, FORMAT_NONE, FORMAT_NO_JOBS);
  format_defaults(ft, ms->c, s, wl, wp);
  char *value = format_expand(ft, format);
  format_free(ft);
  return value;
}

static int monitor_next_pass(struct monitor_set *ms) {
  // Numbers run from 1 to INT32_MAX and then start at 1 again. They never take the value 0, which
  // a new target holds until it is marked.
  if (ms->pass <= 0 || ms->pass == INT32_MAX)
    ms->pass = 1;
  else
    ms->pass++;
  return ms->pass;
}

static void monitor_drop_stale(
    std::map<std::pair<unsigned int, int>, struct monitor_target *> &targets, int pass) {
  for (auto it = targets.begin(); it != targets.end();) {
    if (it->second->pass != pass) {
      free(it->second->value);
      delete it->second;
      it = targets.erase(it);
    } else
      ++it;
  }
}

// Reports every monitor of an all-panes kind for pane wp, or of an all-windows kind for winlink
// wl, against one tree for that target, and marks the target as seen in pass.
static void monitor_report_all(struct monitor_set *ms, enum monitor_kind kind, struct session *s,
                               struct winlink *wl, struct window_pane *wp, int pass) {
  struct format_tree *ft = format_create(nullptr, nullptr, FORMAT_NONE, FORMAT_NO_JOBS);
  format_defaults(ft, ms->c, s, wl, wp);
  for (auto &it : ms->monitors) {
    struct monitor *m = it.second;
    if (m->kind != kind)
      continue;
    // The winlink index is part of the key, so a window linked at indexes 0 and 3 has two separate
    // values, as have its panes.
    struct monitor_target *mt =
        kind == MONITOR_ALL_PANES ? monitor_get_target(m->panes, wp->id, wl->idx)
                                  : monitor_get_target(m->windows, wl->window->id, wl->idx);
    mt->pass = pass;
    monitor_report(ms, m, s, wl, wp, format_expand(ft, m->format), &mt->value);
  }
  format_free(ft);
}

// Forgets the targets of every monitor of an all-panes or all-windows kind not seen in pass.
static void monitor_drop_stale_all(struct monitor_set *ms, enum monitor_kind kind, int pass) {
  for (auto &it : ms->monitors) {
    if (it.second->kind == kind)
      monitor_drop_stale(kind == MONITOR_ALL_PANES ? it.second->panes : it.second->windows, pass);
  }
}

void monitor_timer_pass(struct monitor_set *ms) {
  struct session *s = monitor_owner(ms);
  if (s == nullptr)
    return;

  // One bit per kind in use, so that trees are built and sessions walked only for kinds that have
  // monitors: MONITOR_NONE and MONITOR_ALL_PANES together give 1 | 4 = 5.
  int kinds = 0;
  for (auto &it : ms->monitors)
    kinds |= 1 << it.second->kind;

  if (kinds & (1 << MONITOR_NONE)) {
    struct format_tree *ft = format_create(nullptr, nullptr, FORMAT_NONE, FORMAT_NO_JOBS);
    format_defaults(ft, ms->c, s, nullptr, nullptr);
    for (auto &it : ms->monitors) {
      struct monitor *m = it.second;
      if (m->kind != MONITOR_NONE)
        continue;
      monitor_report(ms, m, s, nullptr, nullptr, format_expand(ft, m->format), &m->value);
      // The callback may have ended the session or changed the client's. Leaving by break rather
      // than return still frees the tree.
      if ((s = monitor_owner(ms)) == nullptr)
        break;
    }
    format_free(ft);
  }

  for (auto &it : ms->monitors) {
    struct monitor *m = it.second;
    if ((s = monitor_owner(ms)) == nullptr)
      return;
    if (m->kind == MONITOR_WINDOW) {
      struct window *w = nullptr;
      for (auto &l : s->windows) {
        if ((int)l.second->window->id == m->id)
          w = l.second->window;
      }
      // A window absent from the session is skipped with its stored values kept; the pass numbers
      // below apply only to the all-panes and all-windows kinds.
      if (w == nullptr)
        continue;
      for (auto &l : s->windows) {
        struct winlink *wl = l.second;
        if (wl->window != w)
          continue;
        char *value = monitor_expand(ms, s, wl, nullptr, m->format);
        struct monitor_target *mt = monitor_get_target(m->windows, w->id, wl->idx);
        monitor_report(ms, m, s, wl, nullptr, value, &mt->value);
      }
    } else if (m->kind == MONITOR_PANE) {
      for (auto &l : s->windows) {
        struct winlink *wl = l.second;
        for (struct window_pane *wp : wl->window->panes) {
          // A pane whose fd is -1 is passed over, so its value stays as last seen.
          if ((int)wp->id != m->id || wp->fd == -1)
            continue;
          char *value = monitor_expand(ms, s, wl, wp, m->format);
          struct monitor_target *mt = monitor_get_target(m->panes, wp->id, wl->idx);
          monitor_report(ms, m, s, wl, wp, value, &mt->value);
        }
      }
    }
  }

  if (kinds & (1 << MONITOR_ALL_PANES)) {
    int pass = monitor_next_pass(ms);
    if ((s = monitor_owner(ms)) == nullptr)
      return;
    for (auto &l : s->windows) {
      struct winlink *wl = l.second;
      for (struct window_pane *wp : wl->window->panes)
        monitor_report_all(ms, MONITOR_ALL_PANES, s, wl, wp, pass);
    }
    // Targets not marked during the walk above belong to panes that have gone. Dropping them means
    // a pane that returns is treated as a first value.
    monitor_drop_stale_all(ms, MONITOR_ALL_PANES, pass);
  }

  if (kinds & (1 << MONITOR_ALL_WINDOWS)) {
    int pass = monitor_next_pass(ms);
    if ((s = monitor_owner(ms)) == nullptr)
      return;
    for (auto &l : s->windows)
      monitor_report_all(ms, MONITOR_ALL_WINDOWS, s, l.second, nullptr, pass);
    monitor_drop_stale_all(ms, MONITOR_ALL_WINDOWS, pass);
  }
}

static void monitor_timer(int, short, void *arg) {
  struct monitor_set *ms = (struct monitor_set *)arg;
  log_debug("%s: timer fired", "monitor_timer");
  struct timeval tv = {1, 0};
  // The timer fires once per add, so each tick must arm the next, even when the pass finds no
  // session and returns early.
  evtimer_add(&ms->timer, &tv);
  monitor_timer_pass(ms);
}
