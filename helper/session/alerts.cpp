#include "helper/session/alerts.h"

#include <event2/event.h>
#include <vector>

#include "helper/base/log.h"
#include "helper/base/osdep.h"
#include "helper/format/options.h"
#include "helper/tty/client_record.h"
#include "helper/session/session.h"
#include "helper/session/window.h"
#include "helper/session/records_services.h"
#include "helper/tty/tty.h"
#include "helper/tty/tty_term.h"

// The session has been told about an alert in the check under way.
#define SESSION_ALERTED 0x1

// Values of the "*-action" options and the "visual-*" options.
enum { ALERT_NONE, ALERT_ANY, ALERT_CURRENT, ALERT_OTHER };
enum { VISUAL_OFF, VISUAL_ON, VISUAL_BOTH };

// Windows with alerts waiting for the check, each holding a reference.
static std::vector<struct window *> alerts_list;
static struct event *alerts_event;
static int alerts_fired;

static int alerts_action_applies(struct winlink *wl, const char *name) {
  struct session *s = wl->session;
  switch (options_get_number(s->options, name)) {
  case ALERT_ANY:
    return 1;
  case ALERT_CURRENT:
    return wl == s->curw;
  case ALERT_OTHER:
    return wl != s->curw;
  default:
    return 0;
  }
}

// A pane's output queues activity for its window each time it is read, so the options asked then
// are found by name only when another window asks or the options trees have changed.
static struct options_number_cache alerts_monitor_bell, alerts_monitor_activity,
    alerts_monitor_silence;

static int alerts_enabled(struct window *w, int flags) {
  if ((flags & WINDOW_BELL) &&
      options_get_number_cached(&alerts_monitor_bell, w->options, "monitor-bell"))
    return 1;
  if ((flags & WINDOW_ACTIVITY) &&
      options_get_number_cached(&alerts_monitor_activity, w->options, "monitor-activity"))
    return 1;
  if ((flags & WINDOW_SILENCE) &&
      options_get_number_cached(&alerts_monitor_silence, w->options, "monitor-silence") != 0)
    return 1;
  return 0;
}

// Rings the bell or shows the message on every client of the winlink's session.
static void alerts_set_message(struct winlink *wl, const char *type, const char *option) {
  int visual = (int)options_get_number(wl->session->options, option);
  struct client *c;
  TAILQ_FOREACH(c, records_services.client_list(), entry) {
    if (c->session != wl->session || (c->flags & CLF_CONTROL))
      continue;
    if ((visual == VISUAL_OFF || visual == VISUAL_BOTH) && c->tty.term != nullptr)
      tty_putcode(&c->tty, TTYC_BEL);
    if (visual == VISUAL_OFF)
      continue;
    if (c->session->curw == wl)
      records_services.show_message(c, -1, 1, 0, 0, "%s in current window", type);
    else
      records_services.show_message(c, -1, 1, 0, 0, "%s in window %d", type, wl->idx);
  }
}

static void alerts_clear_alerted(struct window *w) {
  for (struct winlink *wl : w->winlinks)
    wl->session->flags &= ~SESSION_ALERTED;
}

// One kind of alert for every winlink of the window; skip_flagged leaves winlinks that already
// carry the flag alone (activity and silence are reported once until the window is seen).
static int alerts_check_kind(struct window *w, int wflag, int wlflag, int skip_flagged,
                             const char *event, const char *action, const char *type,
                             const char *visual) {
  if (!(w->flags & wflag) || !alerts_enabled(w, wflag))
    return 0;
  alerts_clear_alerted(w);
  for (struct winlink *wl : w->winlinks) {
    if (skip_flagged && (wl->flags & wlflag))
      continue;
    struct session *s = wl->session;
    if (s->curw != wl || s->attached == 0) {
      wl->flags |= wlflag;
      records_services.redraw_session_status(s);
    }
    if (!alerts_action_applies(wl, action))
      continue;
    records_services.fire_winlink_event(event, wl);
    if (s->flags & SESSION_ALERTED)
      continue;
    s->flags |= SESSION_ALERTED;
    alerts_set_message(wl, type, visual);
  }
  return wflag;
}

static int alerts_check_window(struct window *w) {
  int alerts = 0;
  alerts |= alerts_check_kind(w, WINDOW_BELL, WINLINK_BELL, 0, "alert-bell", "bell-action",
                              "Bell", "visual-bell");
  alerts |= alerts_check_kind(w, WINDOW_ACTIVITY, WINLINK_ACTIVITY, 1, "alert-activity",
                              "activity-action", "Activity", "visual-activity");
  alerts |= alerts_check_kind(w, WINDOW_SILENCE, WINLINK_SILENCE, 1, "alert-silence",
                              "silence-action", "Silence", "visual-silence");
  return alerts;
}

static void alerts_callback(evutil_socket_t, short, void *) {
  std::vector<struct window *> list;
  list.swap(alerts_list);
  for (struct window *w : list) {
    int alerts = alerts_check_window(w);
    log_debug("@%u alerts check, alerts %#x", w->id, alerts);
    w->alerts_queued = 0;
    w->flags &= ~WINDOW_ALERTFLAGS;
    window_remove_ref(w, "alerts_callback");
  }
  alerts_fired = 0;
}

void alerts_run_pending(void) {
  if (alerts_fired) {
    event_del(alerts_event);
    alerts_callback(-1, 0, nullptr);
  }
}

static void alerts_timer(evutil_socket_t, short, void *arg) {
  struct window *w = static_cast<struct window *>(arg);
  log_debug("@%u alerts timer expired", w->id);
  alerts_queue(w, WINDOW_SILENCE);
}

// The silence flag goes and the timer restarts for "monitor-silence" seconds (off at 0).
static void alerts_reset(struct window *w) {
  if (!w->alerts_timer_set) {
    evtimer_assign(&w->alerts_timer, osdep_event_base(), alerts_timer, w);
    w->alerts_timer_set = 1;
  }
  w->flags &= ~WINDOW_SILENCE;
  evtimer_del(&w->alerts_timer);
  struct timeval tv = {
      (time_t)options_get_number_cached(&alerts_monitor_silence, w->options, "monitor-silence"),
      0};
  log_debug("@%u alerts timer reset %u", w->id, (unsigned int)tv.tv_sec);
  if (tv.tv_sec != 0)
    evtimer_add(&w->alerts_timer, &tv);
}

void alerts_queue(struct window *w, int flags) {
  if (w->options == nullptr)
    return;
  alerts_reset(w);
  if ((w->flags & flags) != flags) {
    w->flags |= flags;
    log_debug("@%u alerts flags added %#x", w->id, flags);
  }
  if (!alerts_enabled(w, flags))
    return;
  if (!w->alerts_queued) {
    w->alerts_queued = 1;
    alerts_list.push_back(w);
    window_add_ref(w, "alerts_queue");
  }
  if (!alerts_fired) {
    log_debug("alerts check queued (by @%u)", w->id);
    if (alerts_event == nullptr)
      alerts_event = event_new(osdep_event_base(), -1, 0, alerts_callback, nullptr);
    struct timeval tv = {0, 0};
    event_add(alerts_event, &tv);
    alerts_fired = 1;
  }
}

void alerts_check_session(struct session *s) {
  for (auto &it : s->windows)
    alerts_check_window(it.second->window);
}

void alerts_reset_all(void) {
  for (auto &it : windows)
    alerts_reset(it.second);
}

void alerts_window_free(struct window *w) {
  if (w->alerts_timer_set)
    evtimer_del(&w->alerts_timer);
}
