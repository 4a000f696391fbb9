// bind-key and unbind-key: add a binding to a key table, or remove one binding or a whole table.
#include <cstdlib>

#include "helper/base/xmalloc.h"
#include "helper/cmd/arguments.h"
#include "helper/cmd/cmd.h"
#include "helper/cmd/cmd_parse.h"
#include "helper/cmd/cmd_queue.h"
#include "helper/cmd/key_bindings.h"
#include "helper/commands/cmd_entries.h"
#include "helper/format/key_string.h"

static enum cmd_retval cmd_bind_key_exec(struct cmd *self, struct cmdq_item *item);
static enum cmd_retval cmd_unbind_key_exec(struct cmd *self, struct cmdq_item *item);

// Every argument may be a brace block or a string.
static enum args_parse_type cmd_bind_key_args_parse(struct args *, unsigned int, char **) {
  return ARGS_PARSE_COMMANDS_OR_STRING;
}

const struct cmd_entry cmd_bind_key_entry = {
    .name = "bind-key",
    .alias = "bind",
    .args = {"nrN:T:", 1, -1, cmd_bind_key_args_parse},
    .usage = "[-nr] [-T key-table] [-N note] key [command [argument ...]]",
    .source = {0, CMD_FIND_PANE, 0},
    .target = {0, CMD_FIND_PANE, 0},
    .flags = ENTRY_AFTER_HOOK,
    .exec = cmd_bind_key_exec,
};

const struct cmd_entry cmd_unbind_key_entry = {
    .name = "unbind-key",
    .alias = "unbind",
    .args = {"anqT:", 0, 1, nullptr},
    .usage = "[-anq] [-T key-table] key",
    .source = {0, CMD_FIND_PANE, 0},
    .target = {0, CMD_FIND_PANE, 0},
    .flags = ENTRY_AFTER_HOOK,
    .exec = cmd_unbind_key_exec,
};

static enum cmd_retval cmd_bind_key_exec(struct cmd *self, struct cmdq_item *item) {
  char *cause;
  if (key_bindings_bind(cmd_get_args(self), &cause) != 0) {
    cmdq_error(item, "%s", cause);
    free(cause);
    return CMD_RETURN_ERROR;
  }
  return CMD_RETURN_NORMAL;
}

static enum cmd_retval cmd_unbind_key_exec(struct cmd *self, struct cmdq_item *item) {
  struct args *args = cmd_get_args(self);
  int quiet = args_has(args, 'q');
  const char *keystr = args_string(args, 0);
  const char *tablename = cmd_bind_key_table(args);

  if (args_has(args, 'a')) {
    if (keystr != nullptr) {
      if (!quiet)
        cmdq_error(item, "key given with -a");
      return CMD_RETURN_ERROR;
    }
    if (key_bindings_get_table(tablename, 0) == nullptr) {
      if (!quiet)
        cmdq_error(item, "table %s doesn't exist", tablename);
      return CMD_RETURN_ERROR;
    }
    key_bindings_remove_table(tablename);
    return CMD_RETURN_NORMAL;
  }

  if (keystr == nullptr) {
    if (!quiet)
      cmdq_error(item, "missing key");
    return CMD_RETURN_ERROR;
  }
  key_code key = key_string_lookup_string(keystr);
  if (key == KEYC_NONE || key == KEYC_UNKNOWN) {
    if (!quiet)
      cmdq_error(item, "unknown key: %s", keystr);
    return CMD_RETURN_ERROR;
  }
  if (args_has(args, 'T') && key_bindings_get_table(tablename, 0) == nullptr) {
    if (!quiet)
      cmdq_error(item, "table %s doesn't exist", tablename);
    return CMD_RETURN_ERROR;
  }
  key_bindings_remove(tablename, key);
  return CMD_RETURN_NORMAL;
}
