// customize-mode: opens the options chooser (customize mode) on the target pane.
#include "helper/cmd/arguments.h"
#include "helper/cmd/cmd.h"
#include "helper/cmd/cmd_find.h"
#include "helper/commands/cmd_entries.h"
#include "helper/commands/cmd_shared.h"
#include "helper/mode/window_mode.h"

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
  return cmd_open_chooser(item, cmd_get_args(self), &window_customize_mode);
}
