// choose-tree: opens the tree chooser of sessions, windows and panes on the target pane.
#include "helper/cmd/arguments.h"
#include "helper/cmd/cmd.h"
#include "helper/cmd/cmd_find.h"
#include "helper/cmd/cmd_queue.h"
#include "helper/commands/cmd_entries.h"
#include "helper/commands/cmd_shared.h"
#include "helper/mode/window_mode.h"
#include "helper/ipc/sort.h"
#include "helper/session/window.h"

static enum args_parse_type cmd_choose_tree_args_parse(struct args *, unsigned int, char **) {
  return ARGS_PARSE_COMMANDS_OR_STRING;
}

static enum cmd_retval cmd_choose_tree_exec(struct cmd *self, struct cmdq_item *item);

const struct cmd_entry cmd_choose_tree_entry = {
    .name = "choose-tree",
    .alias = nullptr,
    .args = {"F:f:GhK:kNO:rst:wyZ", 0, 1, cmd_choose_tree_args_parse},
    .usage = "[-GhkNrswZ] [-F format] [-f filter] [-K key-format] [-O sort-order] "
             "[-t target-pane] [template]",
    .source = {0, CMD_FIND_PANE, 0},
    .target = {'t', CMD_FIND_PANE, 0},
    .flags = 0,
    .exec = cmd_choose_tree_exec,
};

// The choosers share this check; an order that names nothing is refused before any mode opens.
enum cmd_retval cmd_open_chooser(struct cmdq_item *item, struct args *args,
                                 const struct window_mode *mode) {
  struct sort_state ss;
  if (cmd_list_sort_state(item, args, &ss) != 0)
    return CMD_RETURN_ERROR;
  struct cmd_find_state *target = cmdq_get_target(item);
  window_pane_set_mode(target->wp, nullptr, mode, item, target, args);
  return CMD_RETURN_NORMAL;
}

static enum cmd_retval cmd_choose_tree_exec(struct cmd *self, struct cmdq_item *item) {
  return cmd_open_chooser(item, cmd_get_args(self), &window_tree_mode);
}
