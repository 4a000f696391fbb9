// Parsing command text into command lists. Until the command language exists, a command list
// keeps the text it was parsed from and prints it back unchanged.
#pragma once

#include "helper/vesk.h"

enum cmd_parse_status {
  CMD_PARSE_ERROR,
  CMD_PARSE_SUCCESS
};

struct cmd_parse_result {
  enum cmd_parse_status status;
  struct cmd_list *cmdlist;  // on success
  char *error;               // on error, owned by the caller
};

struct cmd_list {
  int references;
  char *text;
};

// The result lives in a static record that the next call overwrites.
struct cmd_parse_result *cmd_parse_from_string(const char *s, struct cmd_parse_input *pi);
void cmd_list_free(struct cmd_list *cmdlist);
char *cmd_list_print(struct cmd_list *cmdlist, int escaped);
