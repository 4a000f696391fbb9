/*
 * Turns command lines into short window names and keeps a window's name in step with its active
 * pane. check_window_name expands the window's format once the pane has changed; when the last run
 * was too recent, it arms a per-window timer and leaves the change flag set for a later call.
 * default_window_name passes the pane's command, or else its shell, through parse_window_name.
 * Both return heap strings that the caller frees.
 */
#include "helper/session/names.h"

#include <cctype>
#include <cstdlib>
#include <cstring>

#include "helper/base/log.h"
#include "helper/base/osdep.h"
#include "helper/base/xmalloc.h"
#include "helper/format/format.h"
#include "helper/format/options.h"
#include "helper/session/window.h"
#include "helper/session/records_services.h"

// A window is renamed at most this often, however much its active pane prints.
#define NAME_INTERVAL_USEC 500000

// The timer only wakes the server loop, whose next pass checks the name again.
static void name_time_callback(evutil_socket_t, short, void *arg) {
  struct window *w = static_cast<struct window *>(arg);
  log_debug("@%u name timer expired", w->id);
}

// Microseconds from then to now. The second term may be negative: from 10.9 s to 11.1 s gives
// 1000000 - 800000 = 200000.
static long long name_time_elapsed(const struct timeval *now, const struct timeval *then) {
  return (long long)(now->tv_sec - then->tv_sec) * 1000000LL + (now->tv_usec - then->tv_usec);
}

void check_window_name(struct window *w) {
  struct window_pane *wp = w->active;
  if (wp == nullptr || w->options == nullptr)
    return;
  if (!options_get_number(w->options, "automatic-rename"))
    return;
  if (!(wp->flags & PANE_CHANGED)) {
    log_debug("@%u active pane not changed", w->id);
    return;
  }
  log_debug("@%u active pane changed", w->id);

  struct timeval now;
  gettimeofday(&now, nullptr);
  long long elapsed = name_time_elapsed(&now, &w->name_time);
  if (elapsed < NAME_INTERVAL_USEC) {
    // name_event_set records that the event was initialised, not that it is queued. It is assigned
    // once, because assigning a pending libevent event again would corrupt it.
    if (!w->name_event_set) {
      evtimer_assign(&w->name_event, osdep_event_base(), name_time_callback, w);
      w->name_event_set = 1;
    }
    int left = (int)(NAME_INTERVAL_USEC - elapsed);
    if (evtimer_pending(&w->name_event, nullptr)) {
      log_debug("@%u name timer already queued (%d left)", w->id, left);
      return;
    }
    // With 200000 elapsed, left is 300000 and the timeout becomes {0, 300000}.
    struct timeval tv = {left / 1000000, left % 1000000};
    evtimer_add(&w->name_event, &tv);
    log_debug("@%u name timer queued (%d left)", w->id, left);
    return;
  }
  // Stamped before the name is compared, so a run that changes nothing also starts a new interval.
  w->name_time = now;
  if (w->name_event_set)
    evtimer_del(&w->name_event);
  wp->flags &= ~PANE_CHANGED;

  struct format_tree *ft = format_create(nullptr, nullptr, FORMAT_WINDOW | w->id, 0);
  format_defaults_window(ft, w);
  format_defaults_pane(ft, wp);
  char *name = format_expand(ft, options_get_string(w->options, "automatic-rename-format"));
  format_free(ft);

  if (strcmp(name, w->name) != 0) {
    log_debug("@%u new name %s (was %s)", w->id, name, w->name);
    window_set_name(w, name, 1);
    records_services.redraw_borders(w);
    records_services.redraw_window_status(w);
  } else
    log_debug("@%u name not changed (still %s)", w->id, w->name);
  free(name);
}

char *default_window_name(struct window *w) {
  struct window_pane *wp = w->active;
  if (wp == nullptr)
    return xstrdup("");
  char *cmd = records_services.argv_string(wp->argc, wp->argv);
  char *s;
  if (*cmd != '\0' || wp->shell == nullptr)
    s = parse_window_name(cmd);
  else
    s = parse_window_name(wp->shell);
  free(cmd);
  return s;
}

// Reduces a command line to its program: "exec /usr/bin/vim -R x" loses "exec ", is cut at the
// space and ends as "vim"; "-bash" becomes "bash".
char *parse_window_name(const char *in) {
  char *copy = xstrdup(in);
  char *name = copy;

  if (*name == '"') {
    name++;
    name[strcspn(name, "\"")] = '\0';
  }
  if (strncmp(name, "exec ", 5) == 0)
    name += 5;
  while (*name == ' ' || *name == '-')
    name++;
  char *space = strchr(name, ' ');
  if (space != nullptr)
    *space = '\0';

  // Drops trailing characters such as a newline, but never the first character.
  if (*name != '\0' && name[1] != '\0') {
    char *ptr = name + strlen(name) - 1;
    while (ptr > name && !isalnum((unsigned char)*ptr) && !ispunct((unsigned char)*ptr))
      *ptr-- = '\0';
  }
  // Only an absolute path is shortened; one ending in a slash, such as "/", stays whole.
  if (*name == '/') {
    char *slash = strrchr(name, '/');
    if (slash[1] != '\0')
      name = slash + 1;
  }

  char *cleaned = clean_name(name, 0);
  // name points into copy, so copy is freed only after clean_name has read it.
  free(copy);
  return cleaned != nullptr ? cleaned : xstrdup("");
}
