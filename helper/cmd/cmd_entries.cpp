// The entries of the command table whose commands have no module of their own yet. Each command's
// module takes over its entry when the command is implemented; until then the command parses and
// prints like any other and fails with a clear error when it runs.
#include <cstring>

#include "helper/cmd/arguments.h"
#include "helper/cmd/cmd.h"
#include "helper/cmd/cmd_find.h"
#include "helper/cmd/cmd_queue.h"
#include "helper/base/xmalloc.h"

// Every positional argument may be a brace block or a string.
static enum args_parse_type cmd_commands_or_string_args_parse(struct args *, unsigned int,
                                                              char **) {
  return ARGS_PARSE_COMMANDS_OR_STRING;
}

enum cmd_retval cmd_not_implemented_exec(struct cmd *self, struct cmdq_item *item) {
  cmdq_error(item, "%s: not implemented", self->entry->name);
  return CMD_RETURN_ERROR;
}

const struct cmd_entry cmd_choose_buffer_entry = {
    .name = "choose-buffer",
    .alias = nullptr,
    .args = {"F:f:K:kNO:rt:yZ", 0, 1, cmd_commands_or_string_args_parse},
    .usage = "[-kNrZ] [-F format] [-f filter] [-K key-format] [-O sort-order] [-t target-pane] [template]",
    .source = {0, CMD_FIND_PANE, 0},
    .target = {'t', CMD_FIND_PANE, 0},
    .flags = 0,
    .exec = cmd_not_implemented_exec,
};

const struct cmd_entry cmd_choose_client_entry = {
    .name = "choose-client",
    .alias = nullptr,
    .args = {"F:f:hiK:kNO:rt:yZ", 0, 1, cmd_commands_or_string_args_parse},
    .usage = "[-hikNrZ] [-F format] [-f filter] [-K key-format] [-O sort-order] [-t target-pane] [template]",
    .source = {0, CMD_FIND_PANE, 0},
    .target = {'t', CMD_FIND_PANE, 0},
    .flags = 0,
    .exec = cmd_not_implemented_exec,
};

const struct cmd_entry cmd_customize_mode_entry = {
    .name = "customize-mode",
    .alias = nullptr,
    .args = {"F:f:kNt:yZ", 0, 0, nullptr},
    .usage = "[-kNZ] [-F format] [-f filter] [-t target-pane]",
    .source = {0, CMD_FIND_PANE, 0},
    .target = {'t', CMD_FIND_PANE, 0},
    .flags = 0,
    .exec = cmd_not_implemented_exec,
};

const struct cmd_entry cmd_switch_mode_entry = {
    .name = "switch-mode",
    .alias = nullptr,
    .args = {"F:kst:wZ", 0, 1, cmd_commands_or_string_args_parse},
    .usage = "[-kswZ] [-F format] [-t target-pane] [command]",
    .source = {0, CMD_FIND_PANE, 0},
    .target = {'t', CMD_FIND_PANE, 0},
    .flags = 0,
    .exec = cmd_not_implemented_exec,
};

