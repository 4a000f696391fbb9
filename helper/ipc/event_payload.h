// The data that travels with one fired event: named, typed items and a command target. Objects
// named by items or by the target are held by references until the payload is freed, so a sink
// can still read an object that the event itself was about to destroy.
#pragma once

#include <ctime>
#include <map>

#include "helper/screen/records.h"
#include "helper/vesk.h"

enum event_payload_type {
  EVENT_PAYLOAD_STRING,
  EVENT_PAYLOAD_TIME,
  EVENT_PAYLOAD_INT,
  EVENT_PAYLOAD_UINT,
  EVENT_PAYLOAD_CLIENT,
  EVENT_PAYLOAD_SESSION,
  EVENT_PAYLOAD_WINDOW,
  EVENT_PAYLOAD_PANE,
  EVENT_PAYLOAD_POINTER
};

typedef void (*event_payload_free_cb)(void *);
typedef void (*event_payload_print_cb)(void *, struct evbuffer *);

union event_payload_value {
  char *string;
  time_t time;
  int i;
  unsigned int u;
  void *pointer;
};

struct event_payload_item {
  char *name;
  enum event_payload_type type;
  union event_payload_value value;
  event_payload_free_cb freecb;
  event_payload_print_cb printcb;
  struct event_payload *owner;
};

struct event_payload_name_less {
  bool operator()(const char *a, const char *b) const;
};

typedef void (*event_payload_fill_cb)(struct event_payload *, void *);

struct event_payload {
  std::map<const char *, struct event_payload_item *, event_payload_name_less> items;
  struct cmd_find_state target;
  // Items made only when something reads them (see event_payload_set_fill).
  const char *pending_event = nullptr;
  event_payload_fill_cb fill = nullptr;
  void *fill_arg = nullptr;
};

struct event_payload *event_payload_create(void);
void event_payload_free(struct event_payload *ep);

void event_payload_set_string(struct event_payload *ep, const char *name, const char *fmt, ...)
    __attribute__((format(printf, 3, 4)));
void event_payload_set_time(struct event_payload *ep, const char *name, time_t t);
void event_payload_set_int(struct event_payload *ep, const char *name, int value);
void event_payload_set_uint(struct event_payload *ep, const char *name, unsigned int value);
void event_payload_set_client(struct event_payload *ep, const char *name, struct client *c);
void event_payload_set_session(struct event_payload *ep, const char *name, struct session *s);
void event_payload_set_window(struct event_payload *ep, const char *name, struct window *w);
void event_payload_set_pane(struct event_payload *ep, const char *name, struct window_pane *wp);
void event_payload_set_pointer(struct event_payload *ep, const char *name, void *value,
                               event_payload_free_cb freecb, event_payload_print_cb printcb);

const char *event_payload_get_string(struct event_payload *ep, const char *name);
time_t event_payload_get_time(struct event_payload *ep, const char *name);
int event_payload_get_int(struct event_payload *ep, const char *name, int *out);
int event_payload_get_uint(struct event_payload *ep, const char *name, unsigned int *out);
struct client *event_payload_get_client(struct event_payload *ep, const char *name);
struct session *event_payload_get_session(struct event_payload *ep, const char *name);
struct window *event_payload_get_window(struct event_payload *ep, const char *name);
struct window_pane *event_payload_get_pane(struct event_payload *ep, const char *name);
void *event_payload_get_pointer(struct event_payload *ep, const char *name);

struct event_payload_item *event_payload_first(struct event_payload *ep);
struct event_payload_item *event_payload_next(struct event_payload_item *item);
const char *event_payload_item_name(struct event_payload_item *item);
int event_payload_item_type(struct event_payload_item *item);
char *event_payload_item_print(struct event_payload_item *item);
char *event_payload_print(struct event_payload *ep, const char *name);
void event_payload_add_formats(struct event_payload *ep, struct format_tree *ft,
                               const char *prefix);
void event_payload_log(struct event_payload *ep, const char *fmt, ...)
    __attribute__((format(printf, 2, 3)));

void event_payload_set_target(struct event_payload *ep, struct cmd_find_state *fs);

// Most events reach no sink that reads their items (a shell's prompt marks fire three for each
// command, and a hook set to no commands only counts them): such a payload is given a callback
// that adds its items when any is first read or listed, and, from the fire, the name of the
// event, which goes in first. The callback and what it is given must last until the payload is
// freed or the fire ends; it adds no item whose name begins with '_' (the firer's own, set at
// once) and none set otherwise.
void event_payload_set_fill(struct event_payload *ep, event_payload_fill_cb cb, void *arg);
void event_payload_set_pending_event(struct event_payload *ep, const char *name);
int event_payload_get_target(struct event_payload *ep, struct cmd_find_state *fs);
