// Hooks: commands kept in options that run when the event of the same name is fired, and hook
// monitors, whose value changes fire an event under the hook's name.
#pragma once

#include "helper/screen/records.h"
#include "helper/ipc/event_payload.h"
#include "helper/vesk.h"

struct event_sink;
struct monitor_set;

struct hooks_monitor {
  struct options *options;
  struct monitor_set *set;
  struct event_sink *sink;
  struct cmd_find_state target;
  int kind;
  int id;
  char *format;
};

void hooks_build_events(void);
void hooks_add_event(const char *name);
int hooks_is_event(const char *name);
int hooks_valid_event_name(const char *name);

void hooks_run(struct cmdq_item *item, const char *name);
void hooks_insert_event(struct cmdq_item *item, const char *name, struct event_payload *ep,
                        struct options *oo, int expand);

int hooks_monitor_add(struct cmdq_item *item, struct options *oo, const char *name, int kind,
                      int id, const char *format, unsigned int flags, struct cmd_find_state *fs,
                      struct session *s);
void hooks_monitor_remove(struct options *oo, const char *name);
void hooks_monitor_free(struct hooks_monitor *hm);
char *hooks_monitor_to_string(struct options_entry *o);
int hooks_monitor_get(struct options_entry *o, int *kind, int *id, const char **format);
unsigned int hooks_monitor_get_fire_count(struct options_entry *o);
time_t hooks_monitor_get_fire_time(struct options_entry *o);
