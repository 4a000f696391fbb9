// The server's event bus: code that changes a client, session, window, pane, paste buffer or
// command state fires a named event with a payload, and every sink registered for that exact
// name is called in registration order. Single-threaded; fires may nest, and sinks may add and
// remove sinks (themselves included) while a fire is in progress.
#pragma once

#include <cstdint>

#include "helper/ipc/event_payload.h"
#include "helper/vesk.h"

typedef void (*event_sink_cb)(const char *name, struct event_payload *ep, void *data);

struct event_sink {
  char *name;
  uint32_t name_hash;  // of name: a fire compares names only of sinks whose hash matches
  event_sink_cb cb;
  void *data;
  int removed;
  uint32_t generation;
  struct event_sink *prev;  // within its bucket of sinks
  struct event_sink *next;
};

struct event_sink *events_add_sink(const char *name, event_sink_cb cb, void *data);
void events_remove_sink(struct event_sink *sink);
void events_fire(const char *name, struct event_payload *ep);
void events_fire_client(const char *name, struct client *c);
void events_fire_session(const char *name, struct session *s);
void events_fire_window(const char *name, struct window *w);
void events_fire_pane(const char *name, struct window_pane *wp);
void events_fire_winlink(const char *name, struct winlink *wl);
