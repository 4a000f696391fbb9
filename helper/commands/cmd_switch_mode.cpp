// switch-mode: opens the fuzzy switcher over every session, or with -w every window, on the
// target pane.
#include "helper/cmd/arguments.h"
#include "helper/cmd/cmd.h"
#include "helper/cmd/cmd_find.h"
#include "helper/commands/cmd_entries.h"
#include "helper/commands/cmd_shared.h"
#include "helper/mode/window_mode.h"

// The template may be a string or a braced command block.
static enum args_parse_type cmd_switch_mode_args_parse(struct args *, unsigned int, char **) {
  return ARGS_PARSE_COMMANDS_OR_STRING;
}

static enum cmd_retval cmd_switch_mode_exec(struct cmd *self, struct cmdq_item *item);

const struct cmd_entry cmd_switch_mode_entry = {
    .name = "switch-mode",
    .alias = nullptr,
    .args = {"F:kst:wZ", 0, 1, cmd_switch_mode_args_parse},
    .usage = "[-kswZ] [-F format] [-t target-pane] [command]",
    .source = {0, CMD_FIND_PANE, 0},
    .target = {'t', CMD_FIND_PANE, 0},
    .flags = 0,
    .exec = cmd_switch_mode_exec,
};

// switch-mode's template has no -O, so the parser refuses one before it gets here.
static enum cmd_retval cmd_switch_mode_exec(struct cmd *self, struct cmdq_item *item) {
  return cmd_open_chooser(item, cmd_get_args(self), &window_switch_mode);
}
