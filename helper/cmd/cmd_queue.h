// The command queue: commands and callbacks run in order on a client's queue or on the global
// queue, with target resolution, error reporting and waiting.
#pragma once

#include <sys/queue.h>
#include <ctime>

#include "helper/screen/input_keys.h"
#include "helper/cmd/cmd.h"
#include "helper/cmd/cmd_find.h"
#include "helper/vesk.h"

// cmdq_state flags.
#define CMDQ_STATE_REPEAT 0x1
#define CMDQ_STATE_CONTROL 0x2
#define CMDQ_STATE_NOHOOKS 0x4

// cmdq_item flags.
#define CMDQ_FIRED 0x1
#define CMDQ_WAITING 0x2

enum cmdq_type {
  CMDQ_COMMAND,
  CMDQ_CALLBACK,
};

typedef enum cmd_retval (*cmdq_cb)(struct cmdq_item *item, void *data);

struct cmdq_state {
  int references;
  int flags;
  struct format_tree *formats;
  struct key_event event;
  struct cmd_find_state current;
};

struct cmdq_item {
  char *name;
  struct cmdq_list *queue;
  struct cmdq_item *next;  // the next item of the chain while it is being appended
  struct client *client;
  struct client *target_client;
  enum cmdq_type type;
  unsigned int group;
  unsigned int number;
  time_t time;
  int flags;
  struct cmdq_state *state;
  struct cmd_find_state source;
  struct cmd_find_state target;
  struct cmd_list *cmdlist;
  struct cmd *cmd;
  cmdq_cb cb;
  void *data;
  TAILQ_ENTRY(cmdq_item) entry;
  TAILQ_ENTRY(cmdq_item) group_entry;  // among the items of its group on its queue
};
TAILQ_HEAD(cmdq_item_list, cmdq_item);

struct cmdq_groups;

struct cmdq_list {
  struct cmdq_item *item;
  struct cmdq_item_list list;
  // The queued items of each group (other than 0), so that dropping the rest of a failed group
  // costs the size of that group rather than a walk of the whole queue: a client can queue tens
  // of thousands of commands, and each of them may fail.
  struct cmdq_groups *groups;
};

struct cmdq_list *cmdq_new(void);
void cmdq_free(struct cmdq_list *queue);
const char *cmdq_get_name(struct cmdq_item *item);
struct client *cmdq_get_client(struct cmdq_item *item);
struct client *cmdq_get_target_client(struct cmdq_item *item);
struct cmdq_state *cmdq_get_state(struct cmdq_item *item);
struct cmd_find_state *cmdq_get_target(struct cmdq_item *item);
struct cmd_find_state *cmdq_get_source(struct cmdq_item *item);
struct key_event *cmdq_get_event(struct cmdq_item *item);
struct cmd_find_state *cmdq_get_current(struct cmdq_item *item);
int cmdq_get_flags(struct cmdq_item *item);
struct cmd *cmdq_get_cmd(struct cmdq_item *item);
struct cmdq_state *cmdq_new_state(struct cmd_find_state *current, struct key_event *event,
                                  int flags);
struct cmdq_state *cmdq_link_state(struct cmdq_state *state);
struct cmdq_state *cmdq_copy_state(struct cmdq_state *state, struct cmd_find_state *current);
void cmdq_free_state(struct cmdq_state *state);
void cmdq_add_formats(struct cmdq_state *state, struct format_tree *ft);
void cmdq_fire_after(struct cmdq_item *item, const char *name, struct cmd_find_state *target);
void cmdq_add_format(struct cmdq_state *state, const char *key, const char *fmt, ...)
    __attribute__((format(printf, 3, 4)));
struct cmdq_item *cmdq_get_command(struct cmd_list *cmdlist, struct cmdq_state *state);
#define cmdq_get_callback(cb, data) cmdq_get_callback1(#cb, cb, data)
struct cmdq_item *cmdq_get_callback1(const char *name, cmdq_cb cb, void *data);
struct cmdq_item *cmdq_get_error(const char *error);
struct cmdq_item *cmdq_insert_after(struct cmdq_item *after, struct cmdq_item *item);
struct cmdq_item *cmdq_append(struct client *c, struct cmdq_item *item);
void cmdq_continue(struct cmdq_item *item);
unsigned int cmdq_next(struct client *c);
struct cmdq_item *cmdq_running(struct client *c);
void cmdq_guard(struct cmdq_item *item, const char *guard, int flags);
void cmdq_print(struct cmdq_item *item, const char *fmt, ...) __attribute__((format(printf, 2, 3)));
void cmdq_print_data(struct cmdq_item *item, const char *data, size_t size);
void cmdq_error(struct cmdq_item *item, const char *fmt, ...) __attribute__((format(printf, 2, 3)));
