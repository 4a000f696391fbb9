// The command parser: command text (files, strings) and argument vectors into command lists.
// Conditions are decided and environment assignments applied while the text is parsed.
#pragma once

#include <cstdio>

#include "helper/cmd/cmd.h"
#include "helper/cmd/cmd_find.h"
#include "helper/vesk.h"

#define CMD_PARSE_QUIET 0x1
#define CMD_PARSE_PARSEONLY 0x2
#define CMD_PARSE_NOALIAS 0x4
#define CMD_PARSE_VERBOSE 0x8
#define CMD_PARSE_ONEGROUP 0x10

enum cmd_parse_status {
  CMD_PARSE_ERROR,
  CMD_PARSE_SUCCESS
};

struct cmd_parse_result {
  enum cmd_parse_status status;
  struct cmd_list *cmdlist;  // on success
  char *error;               // on error, owned by the caller
};

struct cmd_parse_input {
  int flags;
  const char *file;
  unsigned int line;
  struct cmdq_item *item;
  struct client *c;
  struct cmd_find_state fs;
};

// Each entry point keeps its result in a record that its next call overwrites.
struct cmd_parse_result *cmd_parse_from_file(FILE *f, struct cmd_parse_input *pi);
struct cmd_parse_result *cmd_parse_from_string(const char *s, struct cmd_parse_input *pi);
struct cmd_parse_result *cmd_parse_from_buffer(const void *buf, size_t len,
                                               struct cmd_parse_input *pi);
struct cmd_parse_result *cmd_parse_from_arguments(struct args_value *values, unsigned int count,
                                                  struct cmd_parse_input *pi);
enum cmd_parse_status cmd_parse_and_insert(const char *s, struct cmd_parse_input *pi,
                                           struct cmdq_item *after, struct cmdq_state *state,
                                           char **error);
enum cmd_parse_status cmd_parse_and_append(const char *s, struct cmd_parse_input *pi,
                                           struct client *c, struct cmdq_state *state,
                                           char **error);
