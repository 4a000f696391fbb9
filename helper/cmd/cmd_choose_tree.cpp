// choose-tree: opens the tree chooser of sessions, windows and panes on the target pane.
#include "helper/cmd/arguments.h"
#include "helper/cmd/cmd.h"
#include "helper/cmd/cmd_find.h"
#include "helper/cmd/cmd_queue.h"
#include "helper/mode/window_mode.h"
#include "helper/session/sort.h"
#include "helper/session/window.h"

// The one positional argument, the template, may be given either as a braced command list or as a
// string.
static enum args_parse_type cmd_choose_tree_args_parse(struct args *, unsigned int, char **) {
  return ARGS_PARSE_COMMANDS_OR_STRING;
}

// Declared ahead because the entry below stores its address.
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

// A bad -O is refused before window_pane_set_mode runs, so the pane stays as it was. Without -O
// the check is skipped. The mode receives the same args, so it can read the remaining flags
// itself.
static enum cmd_retval cmd_choose_tree_exec(struct cmd *self, struct cmdq_item *item) {
  struct args *args = cmd_get_args(self);
  struct cmd_find_state *target = cmdq_get_target(item);
  const char *order = args_get(args, 'O');
  // SORT_END is the answer for a name that matches no order.
  if (order != nullptr && sort_order_from_string(order) == SORT_END) {
    cmdq_error(item, "invalid sort order");
    return CMD_RETURN_ERROR;
  }
  window_pane_set_mode(target->wp, nullptr, &window_tree_mode, item, target, args);
  return CMD_RETURN_NORMAL;
}
