// customize-mode: opens the options chooser (customize mode) on the target pane.
#include "helper/cmd/arguments.h"
#include "helper/cmd/cmd.h"
#include "helper/cmd/cmd_find.h"
#include "helper/cmd/cmd_queue.h"
#include "helper/mode/window_mode.h"
#include "helper/session/sort.h"
#include "helper/session/window.h"

static enum cmd_retval cmd_customize_mode_exec(struct cmd *self, struct cmdq_item *item);

const struct cmd_entry cmd_customize_mode_entry = {
    .name = "customize-mode",
    .alias = nullptr,
    .args = {"F:f:kNt:yZ", 0, 0, nullptr},
    .usage = "[-kNZ] [-F format] [-f filter] [-t target-pane]",
    .source = {0, CMD_FIND_PANE, 0},
    .target = {'t', CMD_FIND_PANE, 0},
    .flags = 0,
    .exec = cmd_customize_mode_exec,
};

static enum cmd_retval cmd_customize_mode_exec(struct cmd *self, struct cmdq_item *item) {
  struct args *args = cmd_get_args(self);
  struct cmd_find_state *target = cmdq_get_target(item);
  // The choosers share this check; an order that names nothing is refused before any mode opens.
  const char *order = args_get(args, 'O');
  if (order != nullptr && sort_order_from_string(order) == SORT_END) {
    cmdq_error(item, "invalid sort order");
    return CMD_RETURN_ERROR;
  }
  window_pane_set_mode(target->wp, nullptr, &window_customize_mode, item, target, args);
  return CMD_RETURN_NORMAL;
}
