// Notification lines for control clients: one sink per event of the server's bus, each writing
// its line to every control client that should see it. Lines are held back while a client has
// a command's block open (control_notify_write), so they never land inside command output.
#include <cstdarg>
#include <cstdlib>

#include "helper/base/log.h"
#include "helper/base/xmalloc.h"
#include "helper/ipc/events.h"
#include "helper/format/format.h"
#include "helper/ipc/control.h"
#include "helper/ipc/server_client.h"
#include "helper/session/session.h"
#include "helper/session/window.h"

static int control_notify_can(struct client *c) {
  return (c->flags & CLF_CONTROL) && !(c->flags & CLF_EXIT) && c->control_state != nullptr;
}

// One line to every client that receives notifications.
static void control_notify_all(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
static void control_notify_all(const char *fmt, ...) {
  char *line;
  va_list ap;
  va_start(ap, fmt);
  xvasprintf(&line, fmt, ap);
  va_end(ap);
  struct client *c;
  TAILQ_FOREACH(c, &clients, entry) {
    if (control_notify_can(c))
      control_notify_write(c, "%s", line);
  }
  free(line);
}

static void control_notify_pane_mode_changed(const char *, struct event_payload *ep, void *) {
  struct window_pane *wp = event_payload_get_pane(ep, "pane");
  if (wp != nullptr) {
    control_notify_all("%%pane-mode-changed %%%u", wp->id);
    return;
  }
  char *text = event_payload_print(ep, "pane");
  if (text == nullptr)
    return;
  control_notify_all("%%pane-mode-changed %s", text);
  free(text);
}

static void control_notify_window_layout_changed(const char *, struct event_payload *ep,
                                                 void *) {
  struct window *w = event_payload_get_window(ep, "window");
  if (w == nullptr || w->winlinks.empty() || w->layout_root == nullptr)
    return;
  static const char *template_ =
      "%layout-change #{window_id} #{window_layout} #{window_visible_layout} #{window_raw_flags}";
  struct client *c;
  TAILQ_FOREACH(c, &clients, entry) {
    if (!control_notify_can(c))
      continue;
    struct session *s = c->session;
    if (s == nullptr)
      continue;
    struct winlink *wl = winlink_find_by_window(s->windows, w);
    if (wl == nullptr)
      continue;
    struct format_tree *ft = format_create(c, nullptr, FORMAT_NONE, 0);
    format_defaults(ft, c, s, wl, nullptr);
    char *line = format_expand(ft, template_);
    format_free(ft);
    control_notify_write(c, "%s", line);
    free(line);
  }
}

static void control_notify_window_pane_changed(const char *, struct event_payload *ep, void *) {
  struct window *w = event_payload_get_window(ep, "window");
  if (w == nullptr || w->active == nullptr)
    return;
  control_notify_all("%%window-pane-changed @%u %%%u", w->id,
                                              w->active->id);
}

// The window events that read differently for a client whose session links the window.
static void control_notify_window_each(struct event_payload *ep, const char *linked,
                                       const char *unlinked, int with_name) {
  struct window *w = event_payload_get_window(ep, "window");
  if (w == nullptr)
    return;
  struct client *c;
  TAILQ_FOREACH(c, &clients, entry) {
    if (!control_notify_can(c))
      continue;
    struct session *s = c->session;
    if (s == nullptr)
      continue;
    const char *word = winlink_find_by_window(s->windows, w) != nullptr ? linked : unlinked;
    if (with_name)
      control_notify_write(c, "%%%s @%u %s", word, w->id, w->name);
    else
      control_notify_write(c, "%%%s @%u", word, w->id);
  }
}

static void control_notify_window_unlinked(const char *, struct event_payload *ep, void *) {
  control_notify_window_each(ep, "window-close", "unlinked-window-close", 0);
}

static void control_notify_window_linked(const char *, struct event_payload *ep, void *) {
  control_notify_window_each(ep, "window-add", "unlinked-window-add", 0);
}

static void control_notify_window_renamed(const char *, struct event_payload *ep, void *) {
  control_notify_window_each(ep, "window-renamed", "unlinked-window-renamed", 1);
}

static void control_notify_client_session_changed(const char *, struct event_payload *ep,
                                                  void *) {
  struct client *cc = event_payload_get_client(ep, "client");
  if (cc == nullptr || cc->session == nullptr)
    return;
  struct session *s = cc->session;
  struct client *c;
  TAILQ_FOREACH(c, &clients, entry) {
    if (!control_notify_can(c))
      continue;
    if (c->session == nullptr)
      continue;
    if (c == cc)
      control_notify_write(c, "%%session-changed $%u %s", s->id, s->name);
    else
      control_notify_write(c, "%%client-session-changed %s $%u %s", cc->name, s->id, s->name);
  }
}

static void control_notify_client_detached(const char *, struct event_payload *ep, void *) {
  struct client *cc = event_payload_get_client(ep, "client");
  if (cc == nullptr || cc->name == nullptr)
    return;
  control_notify_all("%%client-detached %s", cc->name);
}

static void control_notify_session_renamed(const char *, struct event_payload *ep, void *) {
  struct session *s = event_payload_get_session(ep, "session");
  if (s == nullptr)
    return;
  control_notify_all("%%session-renamed $%u %s", s->id, s->name);
}

static void control_notify_session_created(const char *, struct event_payload *, void *) {
  control_notify_all("%%sessions-changed");
}

static void control_notify_session_closed(const char *, struct event_payload *, void *) {
  control_notify_all("%%sessions-changed");
}

static void control_notify_session_window_changed(const char *, struct event_payload *ep,
                                                  void *) {
  struct session *s = event_payload_get_session(ep, "session");
  if (s == nullptr || s->curw == nullptr)
    return;
  control_notify_all("%%session-window-changed $%u @%u", s->id,
                                              s->curw->window->id);
}

static void control_notify_paste_buffer_changed(const char *, struct event_payload *ep, void *) {
  const char *name = event_payload_get_string(ep, "paste_buffer");
  if (name == nullptr)
    return;
  control_notify_all("%%paste-buffer-changed %s", name);
}

static void control_notify_paste_buffer_deleted(const char *, struct event_payload *ep, void *) {
  const char *name = event_payload_get_string(ep, "paste_buffer");
  if (name == nullptr)
    return;
  control_notify_all("%%paste-buffer-deleted %s", name);
}

void control_build_events(void) {
  static const struct {
    const char *name;
    event_sink_cb cb;
  } sinks[] = {
      {"pane-mode-changed", control_notify_pane_mode_changed},
      {"window-layout-changed", control_notify_window_layout_changed},
      {"window-pane-changed", control_notify_window_pane_changed},
      {"window-unlinked", control_notify_window_unlinked},
      {"window-linked", control_notify_window_linked},
      {"window-renamed", control_notify_window_renamed},
      {"client-session-changed", control_notify_client_session_changed},
      {"client-detached", control_notify_client_detached},
      {"session-renamed", control_notify_session_renamed},
      {"session-created", control_notify_session_created},
      {"session-closed", control_notify_session_closed},
      {"session-window-changed", control_notify_session_window_changed},
      {"paste-buffer-changed", control_notify_paste_buffer_changed},
      {"paste-buffer-deleted", control_notify_paste_buffer_deleted},
  };
  for (const auto &sink : sinks)
    events_add_sink(sink.name, sink.cb, nullptr);
}
