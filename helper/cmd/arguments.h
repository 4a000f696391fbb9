// Command arguments: flags with their values and positional arguments parsed against a command's
// template, printed back as command text, and read as numbers or percentages.
#pragma once

#include <sys/queue.h>

#include "helper/cmd/cmd.h"
#include "helper/vesk.h"

enum args_type {
  ARGS_NONE,
  ARGS_STRING,
  ARGS_COMMANDS,
};

struct args_value {
  enum args_type type;
  union {
    char *string;
    struct cmd_list *cmdlist;
  };
  char *cached;  // printed form of a command list, made on first need
  TAILQ_ENTRY(args_value) entry;
};

// Commands kept for later from a positional argument: a brace block as it is, or text that is
// parsed (with markers filled) when the commands are made.
struct args_command_state;

// The flag was given without its optional value.
#define ARGS_ENTRY_OPTIONAL_VALUE 0x1

struct args *args_create(void);
struct args *args_parse(const struct args_parse *parse, struct args_value *values,
                        unsigned int count, char **cause);
struct args *args_copy(struct args *args, int argc, char **argv);
void args_to_vector(struct args *args, int *argc, char ***argv);
struct args_value *args_from_vector(int argc, char **argv);
void args_free_value(struct args_value *value);
void args_free_values(struct args_value *values, unsigned int count);
void args_free(struct args *args);
void args_set(struct args *args, u_char flag, struct args_value *value, int flags);
char *args_print(struct args *args);
char *args_escape(const char *s);
int args_has(struct args *args, u_char flag);
const char *args_get(struct args *args, u_char flag);
u_char args_first(struct args *args, struct args_entry **entry);
u_char args_next(struct args_entry **entry);
unsigned int args_count(struct args *args);
struct args_value *args_values(struct args *args);
struct args_value *args_value(struct args *args, unsigned int idx);
const char *args_string(struct args *args, unsigned int idx);
// A copy of s with every "%N" marker filled from argv, one pass per argument.
char *args_copy_string(const char *s, int argc, char **argv);
struct args_value *args_first_value(struct args *args, u_char flag);
struct args_value *args_next_value(struct args_value *value);
long long args_strtonum(struct args *args, u_char flag, long long minval, long long maxval,
                        char **cause);
long long args_strtonum_and_expand(struct args *args, u_char flag, long long minval,
                                   long long maxval, struct cmdq_item *item, char **cause);
long long args_percentage(struct args *args, u_char flag, long long minval, long long maxval,
                          long long curval, char **cause);
long long args_string_percentage(const char *value, long long minval, long long maxval,
                                 long long curval, char **cause);
long long args_percentage_and_expand(struct args *args, u_char flag, long long minval,
                                     long long maxval, long long curval, struct cmdq_item *item,
                                     char **cause);
long long args_string_percentage_and_expand(const char *value, long long minval,
                                            long long maxval, long long curval,
                                            struct cmdq_item *item, char **cause);

struct args_command_state *args_make_commands_prepare(struct cmd *self, struct cmdq_item *item,
                                                      unsigned int idx,
                                                      const char *default_command, int wait,
                                                      int expand);
struct cmd_list *args_make_commands(struct args_command_state *state, int argc, char **argv,
                                    char **error);
void args_make_commands_free(struct args_command_state *state);
char *args_make_commands_get_command(struct args_command_state *state);
struct cmd_list *args_make_commands_now(struct cmd *self, struct cmdq_item *item,
                                        unsigned int idx, int expand);
