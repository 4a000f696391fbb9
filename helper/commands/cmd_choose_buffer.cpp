// choose-buffer and choose-client: open buffer mode or client mode on the target pane. With
// nothing to choose from (no paste buffer, no attached client) no mode is opened.
#include "helper/cmd/arguments.h"
#include "helper/cmd/cmd.h"
#include "helper/cmd/cmd_find.h"
#include "helper/cmd/cmd_queue.h"
#include "helper/commands/cmd_entries.h"
#include "helper/commands/cmd_shared.h"
#include "helper/ipc/server_client.h"
#include "helper/mode/window_mode.h"
#include "helper/session/paste.h"
#include "helper/ipc/sort.h"
#include "helper/session/window.h"

// The template may be a string or a braced command block.
static enum args_parse_type cmd_choose_buffer_args_parse(struct args *, unsigned int, char **) {
  return ARGS_PARSE_COMMANDS_OR_STRING;
}

static enum cmd_retval cmd_choose_buffer_exec(struct cmd *self, struct cmdq_item *item);

const struct cmd_entry cmd_choose_buffer_entry = {
    .name = "choose-buffer",
    .alias = nullptr,
    .args = {"F:f:K:kNO:rt:yZ", 0, 1, cmd_choose_buffer_args_parse},
    .usage = "[-kNrZ] [-F format] [-f filter] [-K key-format] [-O sort-order] [-t target-pane] "
             "[template]",
    .source = {0, CMD_FIND_PANE, 0},
    .target = {'t', CMD_FIND_PANE, 0},
    .flags = 0,
    .exec = cmd_choose_buffer_exec,
};

const struct cmd_entry cmd_choose_client_entry = {
    .name = "choose-client",
    .alias = nullptr,
    .args = {"F:f:hiK:kNO:rt:yZ", 0, 1, cmd_choose_buffer_args_parse},
    .usage = "[-hikNrZ] [-F format] [-f filter] [-K key-format] [-O sort-order] "
             "[-t target-pane] [template]",
    .source = {0, CMD_FIND_PANE, 0},
    .target = {'t', CMD_FIND_PANE, 0},
    .flags = 0,
    .exec = cmd_choose_buffer_exec,
};

static enum cmd_retval cmd_choose_buffer_exec(struct cmd *self, struct cmdq_item *item) {
  struct args *args = cmd_get_args(self);
  struct cmd_find_state *target = cmdq_get_target(item);
  struct window_pane *wp = target->wp;

  struct sort_state ss;
  if (cmd_list_sort_state(item, args, &ss) != 0)
    return CMD_RETURN_ERROR;

  const struct window_mode *mode;
  if (cmd_get_entry(self) == &cmd_choose_buffer_entry) {
    if (paste_is_empty())
      return CMD_RETURN_NORMAL;
    mode = &window_buffer_mode;
  } else {
    if (server_client_how_many() == 0)
      return CMD_RETURN_NORMAL;
    mode = &window_client_mode;
  }
  window_pane_set_mode(wp, nullptr, mode, item, target, args);
  return CMD_RETURN_NORMAL;
}
