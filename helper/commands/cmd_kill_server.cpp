// kill-server and start-server. kill-server asks the server to end as SIGTERM would; start-server
// does nothing: its entry flag makes the client start a server when none runs.
#include <csignal>
#include <unistd.h>

#include "helper/cmd/cmd.h"
#include "helper/cmd/cmd_queue.h"
#include "helper/commands/cmd_entries.h"

static enum cmd_retval cmd_kill_server_exec(struct cmd *self, struct cmdq_item *item);

const struct cmd_entry cmd_kill_server_entry = {
    .name = "kill-server",
    .alias = nullptr,
    .args = {"", 0, 0, nullptr},
    .usage = "",
    .source = {0, CMD_FIND_PANE, 0},
    .target = {0, CMD_FIND_PANE, 0},
    .flags = 0,
    .exec = cmd_kill_server_exec,
};

const struct cmd_entry cmd_start_server_entry = {
    .name = "start-server",
    .alias = "start",
    .args = {"", 0, 0, nullptr},
    .usage = "",
    .source = {0, CMD_FIND_PANE, 0},
    .target = {0, CMD_FIND_PANE, 0},
    .flags = ENTRY_START_SERVER,
    .exec = cmd_kill_server_exec,
};

static enum cmd_retval cmd_kill_server_exec(struct cmd *self, struct cmdq_item *) {
  if (self->entry == &cmd_kill_server_entry)
    kill(getpid(), SIGTERM);
  return CMD_RETURN_NORMAL;
}
