// Format monitors: formats re-evaluated once a second for no target, one or all panes, or one or
// all windows of the owner's session, reporting each change through the set's callback. Sets
// belong to a client (control-mode subscriptions) or a session (hook monitors).
#pragma once

#include <cstdint>
#include <ctime>
#include <event2/event.h>
#include <event2/event_struct.h>
#include <map>

#include "helper/vesk.h"

enum monitor_kind {
  MONITOR_NONE,
  MONITOR_PANE,
  MONITOR_ALL_PANES,
  MONITOR_WINDOW,
  MONITOR_ALL_WINDOWS
};

#define MONITOR_REPORT_FIRST 0x1
#define MONITOR_ONLY_TRUE 0x2

struct monitor_report_data {
  const char *name;
  const char *value;
  const char *last;
  struct client *c;
  struct session *s;
  struct winlink *wl;
  struct window_pane *wp;
};

typedef void (*monitor_change_cb)(struct monitor_report_data *, void *);

struct monitor_target {
  unsigned int id;
  int index;
  char *value;
  int pass;
};

struct monitor_name_less {
  bool operator()(const char *a, const char *b) const;
};

struct monitor {
  char *name;
  char *format;
  int kind;
  int id;
  unsigned int flags;
  char *value;
  std::map<std::pair<unsigned int, int>, struct monitor_target *> panes;
  std::map<std::pair<unsigned int, int>, struct monitor_target *> windows;
  unsigned int fire_count;
  time_t fire_time;
};

struct monitor_set {
  struct client *c;
  struct session *s;
  monitor_change_cb cb;
  void *data;
  std::map<const char *, struct monitor *, monitor_name_less> monitors;
  struct event timer;
  int timer_initialised;
  int pass;
};

struct monitor_set *monitor_create_client(struct client *c, monitor_change_cb cb, void *data);
struct monitor_set *monitor_create_session(struct session *s, monitor_change_cb cb, void *data);
void monitor_destroy(struct monitor_set *ms);
int monitor_parse(const char *description, char **name, int *kind, int *id, char **format);
void monitor_add(struct monitor_set *ms, const char *name, int kind, int id, const char *format,
                 unsigned int flags);
void monitor_remove(struct monitor_set *ms, const char *name);
unsigned int monitor_get_fire_count(struct monitor_set *ms, const char *name);
time_t monitor_get_fire_time(struct monitor_set *ms, const char *name);
// One pass of evaluation, as the one-second timer runs it.
void monitor_timer_pass(struct monitor_set *ms);
