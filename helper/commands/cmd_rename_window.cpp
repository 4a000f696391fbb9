// rename-window: names the target window and turns its automatic renaming off.
#include <cstdlib>

#include "helper/base/utf8.h"
#include "helper/cmd/arguments.h"
#include "helper/cmd/cmd.h"
#include "helper/cmd/cmd_find.h"
#include "helper/cmd/cmd_queue.h"
#include "helper/commands/cmd_entries.h"
#include "helper/format/format.h"
#include "helper/format/options.h"
#include "helper/ipc/server_fn.h"
#include "helper/session/window.h"

static enum cmd_retval cmd_rename_window_exec(struct cmd *self, struct cmdq_item *item);

const struct cmd_entry cmd_rename_window_entry = {
    .name = "rename-window",
    .alias = "renamew",
    .args = {"t:", 1, 1, nullptr},
    .usage = "[-t target-window] new-name",
    .source = {0, CMD_FIND_PANE, 0},
    .target = {'t', CMD_FIND_WINDOW, 0},
    .flags = ENTRY_AFTER_HOOK,
    .exec = cmd_rename_window_exec,
};

static enum cmd_retval cmd_rename_window_exec(struct cmd *self, struct cmdq_item *item) {
  struct args *args = cmd_get_args(self);
  struct cmd_find_state *target = cmdq_get_target(item);
  struct window *w = target->wl->window;

  char *name = format_single(item, args_string(args, 0), cmdq_get_client(item), target->s,
                             target->wl, target->wp);
  if (!utf8_isvalid(name)) {
    cmdq_error(item, "invalid window name: %s", name);
    free(name);
    return CMD_RETURN_ERROR;
  }
  window_set_name(w, name, 1);
  options_set_number(w->options, "automatic-rename", 0);
  server_redraw_window_borders(w);
  server_status_window(w);
  free(name);
  return CMD_RETURN_NORMAL;
}
