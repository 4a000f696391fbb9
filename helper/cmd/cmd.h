// The command table, parsed commands and reference-counted command lists, printing commands back
// as text, argument vectors and template replacement.
#pragma once

#include <sys/queue.h>

#include "helper/vesk.h"

struct sort_state;
struct window_mode;

// Command table entry flags.
#define ENTRY_START_SERVER 0x1
#define ENTRY_READ_ONLY 0x2
#define ENTRY_AFTER_HOOK 0x4
#define ENTRY_CLIENT_C 0x8
#define ENTRY_CLIENT_T 0x10
#define ENTRY_CLIENT_CANFAIL 0x20

// cmd_list_print flags: escape the separators for use inside one argument; always ";".
#define CMD_LIST_PRINT_ESCAPED 0x1
#define CMD_LIST_PRINT_NO_GROUPS 0x2

// The most arguments a command message may carry.
#define CMD_ARGV_MAX 1000

enum cmd_retval {
  CMD_RETURN_ERROR = -1,
  CMD_RETURN_NORMAL = 0,
  CMD_RETURN_WAIT = 1,
  CMD_RETURN_STOP = 2,
};

enum cmd_find_type {
  CMD_FIND_PANE,
  CMD_FIND_WINDOW,
  CMD_FIND_SESSION,
};

enum args_parse_type {
  ARGS_PARSE_INVALID,
  ARGS_PARSE_STRING,
  ARGS_PARSE_COMMANDS_OR_STRING,
  ARGS_PARSE_COMMANDS,
};

typedef enum args_parse_type (*args_parse_cb)(struct args *args, unsigned int idx, char **cause);

struct args_parse {
  const char *template_;  // flag letters; ":" takes a value, "::" an optional one
  int lower;
  int upper;  // -1 for no limit
  args_parse_cb cb;
};

struct cmd_entry_flag {
  char flag;
  enum cmd_find_type type;
  int flags;
};

struct cmd_entry {
  const char *name;
  const char *alias;
  struct args_parse args;
  const char *usage;
  struct cmd_entry_flag source;
  struct cmd_entry_flag target;
  int flags;
  enum cmd_retval (*exec)(struct cmd *self, struct cmdq_item *item);
};

struct cmd {
  const struct cmd_entry *entry;
  struct args *args;
  unsigned int group;
  int parse_flags;
  char *file;
  unsigned int line;
  TAILQ_ENTRY(cmd) qentry;
};
TAILQ_HEAD(cmds, cmd);

struct cmd_list {
  int references;
  unsigned int group;
  struct cmds *list;
};

// The table, in name order, ended by a null.
extern const struct cmd_entry **cmd_table;

const struct cmd_entry *cmd_find(const char *name, char **cause);
char *cmd_get_alias(const char *name);
struct cmd *cmd_parse(struct args_value *values, unsigned int count, const char *file,
                      unsigned int line, int parse_flags, char **cause);
void cmd_free(struct cmd *cmd);
struct cmd *cmd_copy(struct cmd *cmd, int argc, char **argv);
char *cmd_print(struct cmd *cmd);
const struct cmd_entry *cmd_get_entry(struct cmd *cmd);
struct args *cmd_get_args(struct cmd *cmd);
unsigned int cmd_get_group(struct cmd *cmd);
int cmd_get_parse_flags(struct cmd *cmd);
void cmd_get_source(struct cmd *cmd, const char **file, unsigned int *line);

struct cmd_list *cmd_list_new(void);
void cmd_list_append(struct cmd_list *cmdlist, struct cmd *cmd);
void cmd_list_append_all(struct cmd_list *cmdlist, struct cmd_list *from);
void cmd_list_move(struct cmd_list *cmdlist, struct cmd_list *from);
void cmd_list_free(struct cmd_list *cmdlist);
struct cmd_list *cmd_list_copy(struct cmd_list *cmdlist, int argc, char **argv);
char *cmd_list_print(struct cmd_list *cmdlist, int flags);
struct cmd *cmd_list_first(struct cmd_list *cmdlist);
struct cmd *cmd_list_next(struct cmd *cmd);
int cmd_list_all_have(struct cmd_list *cmdlist, int flag);
int cmd_list_any_have(struct cmd_list *cmdlist, int flag);

void cmd_log_argv(int argc, char **argv, const char *fmt, ...) __attribute__((format(printf, 3, 4)));
void cmd_prepend_argv(int *argc, char ***argv, const char *arg);
void cmd_append_argv(int *argc, char ***argv, const char *arg);
int cmd_pack_argv(int argc, char **argv, char *buf, size_t len);
int cmd_unpack_argv(char *buf, size_t len, int argc, char ***argv);
char **cmd_copy_argv(int argc, char **argv);
void cmd_free_argv(int argc, char **argv);
char *cmd_stringify_argv(int argc, char **argv);
char *cmd_template_replace(const char *template_, const char *s, int idx);

// Where a mouse event falls in a pane (last: its previous position), less a status line at the
// top; -1 when outside the pane.
struct mouse_event;
int cmd_mouse_at(struct window_pane *wp, struct mouse_event *m, unsigned int *xp,
                 unsigned int *yp, int last);
