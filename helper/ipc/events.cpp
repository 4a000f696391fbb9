#include "helper/ipc/events.h"

#include <cstdlib>
#include <cstring>

#include "helper/cmd/cmd_find.h"
#include "helper/base/log.h"
#include "helper/session/session.h"
#include "helper/session/window.h"
#include "helper/base/xmalloc.h"

// The sinks by their name's hash, each bucket in registration order (new ones at the tail): a
// server has a sink for every hook event, some ninety, and a fire passes only the few whose name
// falls in its bucket. Sinks of one name share a bucket, so they run in registration order.
#define EVENTS_BUCKETS 64
struct events_bucket {
  struct event_sink *head;
  struct event_sink *tail;
};
static struct events_bucket events_buckets[EVENTS_BUCKETS];
// The last generation given out; a fire calls only sinks no newer than when it began.
static uint32_t events_generation;
// Fires in progress; removed sinks are only unlinked when the outermost fire ends.
static unsigned int events_depth;
// Sinks removed during fires and not yet unlinked.
static unsigned int events_removed;

// Within a bucket, names are told apart by the whole hash before they are compared.
static uint32_t events_name_hash(const char *name) {
  uint32_t h = 2166136261u;
  for (; *name != '\0'; name++)
    h = (h ^ static_cast<unsigned char>(*name)) * 16777619u;
  return h;
}

static struct events_bucket *events_bucket_of(uint32_t name_hash) {
  return &events_buckets[name_hash % EVENTS_BUCKETS];
}

struct event_sink *events_add_sink(const char *name, event_sink_cb cb, void *data) {
  struct event_sink *sink = (struct event_sink *)xcalloc(1, sizeof *sink);
  sink->name = xstrdup(name);
  sink->name_hash = events_name_hash(name);
  sink->cb = cb;
  sink->data = data;
  sink->generation = ++events_generation;
  struct events_bucket *b = events_bucket_of(sink->name_hash);
  sink->prev = b->tail;
  if (b->tail != nullptr)
    b->tail->next = sink;
  else
    b->head = sink;
  b->tail = sink;
  return sink;
}

static void events_unlink(struct event_sink *sink) {
  struct events_bucket *b = events_bucket_of(sink->name_hash);
  if (sink->prev != nullptr)
    sink->prev->next = sink->next;
  else
    b->head = sink->next;
  if (sink->next != nullptr)
    sink->next->prev = sink->prev;
  else
    b->tail = sink->prev;
  free(sink->name);
  free(sink);
}

void events_remove_sink(struct event_sink *sink) {
  if (sink == nullptr || sink->removed)
    return;
  if (events_depth == 0) {
    events_unlink(sink);
  } else {
    sink->removed = 1;
    events_removed++;
  }
}

void events_fire(const char *name, struct event_payload *ep) {
  uint32_t generation = events_generation;
  const uint32_t name_hash = events_name_hash(name);
  // The event's name is an item like the rest, made when one is read.
  event_payload_set_pending_event(ep, name);
  if (log_get_level() != 0)
    event_payload_log(ep, "%s: %s: ", "events_fire", name);

  events_depth++;
  for (struct event_sink *sink = events_bucket_of(name_hash)->head; sink != nullptr;
       sink = sink->next) {
    if (sink->name_hash != name_hash || sink->removed || sink->generation > generation ||
        strcmp(sink->name, name) != 0)
      continue;
    sink->cb(name, ep, sink->data);
  }
  if (--events_depth == 0 && events_removed != 0) {
    // A sink may have removed one of any name, in any bucket.
    for (struct events_bucket &b : events_buckets) {
      struct event_sink *next;
      for (struct event_sink *sink = b.head; sink != nullptr; sink = next) {
        next = sink->next;
        if (sink->removed)
          events_unlink(sink);
      }
    }
    events_removed = 0;
  }
  event_payload_free(ep);
}

static void events_add_client_items(struct event_payload *ep, struct cmd_find_state *fs) {
  if (fs->s != nullptr)
    event_payload_set_session(ep, "session", fs->s);
  if (fs->w != nullptr)
    event_payload_set_window(ep, "window", fs->w);
  if (fs->wl != nullptr)
    event_payload_set_int(ep, "window_index", fs->wl->idx);
  else if (fs->idx != -1)
    event_payload_set_int(ep, "window_index", fs->idx);
  if (fs->wp != nullptr)
    event_payload_set_pane(ep, "pane", fs->wp);
}

void events_fire_client(const char *name, struct client *c) {
  struct event_payload *ep = event_payload_create();
  struct cmd_find_state fs;
  cmd_find_from_client(&fs, c, 0);
  event_payload_set_target(ep, &fs);
  event_payload_set_client(ep, "client", c);
  events_add_client_items(ep, &fs);
  events_fire(name, ep);
}

void events_fire_session(const char *name, struct session *s) {
  struct event_payload *ep = event_payload_create();
  if (session_alive(s)) {
    struct cmd_find_state fs;
    cmd_find_from_session(&fs, s, 0);
    event_payload_set_target(ep, &fs);
  }
  event_payload_set_session(ep, "session", s);
  events_fire(name, ep);
}

void events_fire_window(const char *name, struct window *w) {
  struct event_payload *ep = event_payload_create();
  struct cmd_find_state fs;
  if (cmd_find_from_window(&fs, w, 0) == 0)
    event_payload_set_target(ep, &fs);
  event_payload_set_window(ep, "window", w);
  events_fire(name, ep);
}

struct events_pane {
  struct window_pane *wp;
  struct window *w;  // the pane's window when the event fired
};

static void events_pane_items(struct event_payload *ep, void *arg) {
  const auto *pe = static_cast<const struct events_pane *>(arg);
  event_payload_set_pane(ep, "pane", pe->wp);
  if (pe->w != nullptr)
    event_payload_set_window(ep, "window", pe->w);
}

void events_fire_pane(const char *name, struct window_pane *wp) {
  struct event_payload *ep = event_payload_create();
  struct cmd_find_state fs;
  if (cmd_find_from_pane(&fs, wp, 0) == 0)
    event_payload_set_target(ep, &fs);
  // A pane's events (its output's first activity, a shell's prompt) mostly reach no sink that
  // reads their items; the debug log lists them all, so they are made at once for it.
  struct events_pane pe = {wp, wp->window};
  if (log_get_level() != 0) {
    events_pane_items(ep, &pe);
    events_fire(name, ep);
    return;
  }
  // The pane and its window are held through the fire, as the items would hold them, for a
  // sink that reads them after another has let them go.
  window_pane_add_ref(wp, __func__);
  if (pe.w != nullptr)
    window_add_ref(pe.w, __func__);
  event_payload_set_fill(ep, events_pane_items, &pe);
  events_fire(name, ep);
  // Let go in the order the items are.
  window_pane_remove_ref(wp, __func__);
  if (pe.w != nullptr)
    window_remove_ref(pe.w, __func__);
}

void events_fire_winlink(const char *name, struct winlink *wl) {
  struct event_payload *ep = event_payload_create();
  struct cmd_find_state fs;
  cmd_find_from_winlink(&fs, wl, 0);
  event_payload_set_target(ep, &fs);
  event_payload_set_session(ep, "session", wl->session);
  event_payload_set_window(ep, "window", wl->window);
  event_payload_set_int(ep, "window_index", wl->idx);
  events_fire(name, ep);
}
