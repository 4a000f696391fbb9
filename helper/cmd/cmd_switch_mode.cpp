// switch-mode: opens the fuzzy switcher over every session, or with -w every window, on the
// target pane.
#include "helper/cmd/arguments.h"
#include "helper/cmd/cmd.h"
#include "helper/cmd/cmd_find.h"
#include "helper/cmd/cmd_queue.h"
#include "helper/mode/window_mode.h"
#include "helper/session/sort.h"
#include "helper/session/window.h"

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

static enum cmd_retval cmd_switch_mode_exec(struct cmd *self, struct cmdq_item *item) {
  struct args *args = cmd_get_args(self);
  struct cmd_find_state *target = cmdq_get_target(item);
  // The choosers share this rule; switch-mode's template has no -O, so the parser refuses one
  // before it gets here.
  struct sort_state ss;
  if (cmd_list_sort_state(item, args, &ss) != 0)
    return CMD_RETURN_ERROR;
  window_pane_set_mode(target->wp, nullptr, &window_switch_mode, item, target, args);
  return CMD_RETURN_NORMAL;
}
