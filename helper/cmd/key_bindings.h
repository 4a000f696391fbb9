// Key tables and their bindings: adding, removing and resetting bindings, the defaults every
// server starts with, and queueing a binding's commands when its key is pressed.
#pragma once

#include <map>

#include "helper/vesk.h"

struct args;
struct cmd_find_state;
struct cmd_list;
struct cmdq_item;
struct key_event;

#define KEY_BINDING_REPEAT 0x1

struct key_binding {
  key_code key;
  struct cmd_list *cmdlist;
  char *note;
  const char *tablename;
  int flags;
};

struct key_table {
  char *name;
  struct timeval activity_time;
  std::map<key_code, struct key_binding *> *key_bindings;
  std::map<key_code, struct key_binding *> *default_key_bindings;
  unsigned int references;
};

// The number of default binding strings loaded at start.
extern const unsigned int key_bindings_default_count;

struct key_table *key_bindings_get_table(const char *name, int create);
struct key_table *key_bindings_first_table(void);
struct key_table *key_bindings_next_table(struct key_table *table);
void key_bindings_unref_table(struct key_table *table);
struct key_binding *key_bindings_get(struct key_table *table, key_code key);
struct key_binding *key_bindings_get_default(struct key_table *table, key_code key);
struct key_binding *key_bindings_first(struct key_table *table);
struct key_binding *key_bindings_next(struct key_table *table, struct key_binding *bd);
void key_bindings_add(const char *name, key_code key, const char *note, int repeat,
                      struct cmd_list *cmdlist);
void key_bindings_remove(const char *name, key_code key);
void key_bindings_reset(const char *name, key_code key);
void key_bindings_remove_table(const char *name);
void key_bindings_reset_table(const char *name);
void key_bindings_init(void);
void key_bindings_load_defaults(void);
int key_bindings_bind(struct args *args, char **cause);
// The key table a bind-key or unbind-key names: -T, else "root" with -n, else "prefix".
const char *cmd_bind_key_table(struct args *args);
struct cmdq_item *key_bindings_dispatch(struct key_binding *bd, struct cmdq_item *item,
                                        struct client *c, struct key_event *event,
                                        struct cmd_find_state *fs);
int key_bindings_has_repeat(struct key_binding **l, unsigned int n);
