// detach-client, suspend-client and the lock commands: send clients away from their sessions, or
// stop their terminals for a while.
#include "helper/cmd/arguments.h"
#include "helper/cmd/cmd.h"
#include "helper/cmd/cmd_find.h"
#include "helper/cmd/cmd_queue.h"
#include "helper/commands/cmd_entries.h"
#include "helper/ipc/server_client.h"
#include "helper/ipc/server_fn.h"
#include "helper/session/session.h"
#include "helper/session/window_size.h"

static enum cmd_retval cmd_detach_client_exec(struct cmd *self, struct cmdq_item *item);
static enum cmd_retval cmd_suspend_client_exec(struct cmd *self, struct cmdq_item *item);
static enum cmd_retval cmd_lock_exec(struct cmd *self, struct cmdq_item *item);

const struct cmd_entry cmd_detach_client_entry = {
    .name = "detach-client",
    .alias = "detach",
    .args = {"aE:s:t:P", 0, 0, nullptr},
    .usage = "[-aP] [-E shell-command] [-s target-session] [-t target-client]",
    .source = {'s', CMD_FIND_SESSION, CMD_FIND_CANFAIL},
    .target = {0, CMD_FIND_PANE, 0},
    .flags = ENTRY_READ_ONLY | ENTRY_CLIENT_T,
    .exec = cmd_detach_client_exec,
};

const struct cmd_entry cmd_suspend_client_entry = {
    .name = "suspend-client",
    .alias = "suspendc",
    .args = {"t:", 0, 0, nullptr},
    .usage = "[-t target-client]",
    .source = {0, CMD_FIND_PANE, 0},
    .target = {0, CMD_FIND_PANE, 0},
    .flags = ENTRY_CLIENT_T,
    .exec = cmd_suspend_client_exec,
};

const struct cmd_entry cmd_lock_client_entry = {
    .name = "lock-client",
    .alias = "lockc",
    .args = {"t:", 0, 0, nullptr},
    .usage = "[-t target-client]",
    .source = {0, CMD_FIND_PANE, 0},
    .target = {0, CMD_FIND_PANE, 0},
    .flags = ENTRY_AFTER_HOOK | ENTRY_CLIENT_T,
    .exec = cmd_lock_exec,
};

const struct cmd_entry cmd_lock_server_entry = {
    .name = "lock-server",
    .alias = "lock",
    .args = {"", 0, 0, nullptr},
    .usage = "",
    .source = {0, CMD_FIND_PANE, 0},
    .target = {0, CMD_FIND_PANE, 0},
    .flags = ENTRY_AFTER_HOOK,
    .exec = cmd_lock_exec,
};

const struct cmd_entry cmd_lock_session_entry = {
    .name = "lock-session",
    .alias = "locks",
    .args = {"t:", 0, 0, nullptr},
    .usage = "[-t target-session]",
    .source = {0, CMD_FIND_PANE, 0},
    .target = {'t', CMD_FIND_SESSION, 0},
    .flags = ENTRY_AFTER_HOOK,
    .exec = cmd_lock_exec,
};

// Detaches one client: with a shell command the client runs it in place of exiting (a client of
// another user is only detached, see server_client_exec).
static void cmd_detach_client_one(struct client *c, const char *cmd, enum msgtype msgtype) {
  if (cmd != nullptr)
    server_client_exec(c, cmd);
  else
    server_client_detach(c, msgtype);
}

static enum cmd_retval cmd_detach_client_exec(struct cmd *self, struct cmdq_item *item) {
  struct args *args = cmd_get_args(self);
  struct cmd_find_state *source = cmdq_get_source(item);
  struct client *c = cmdq_get_client(item);
  struct client *tc = cmdq_get_target_client(item);
  const char *cmd = args_get(args, 'E');
  enum msgtype msgtype = args_has(args, 'P') ? MSG_DETACHKILL : MSG_DETACH;

  // Run before any client exists (from a configuration file) there is nobody to ask for.
  if (c == nullptr) {
    cmdq_error(item, "no client to detach");
    return CMD_RETURN_ERROR;
  }
  if ((c->flags & CLF_READ_ONLY) &&
      (args_has(args, 's') || args_has(args, 'a') || (tc != nullptr && tc != c))) {
    cmdq_error(item, "client is read-only");
    return CMD_RETURN_ERROR;
  }

  struct client *loop;
  if (args_has(args, 's')) {
    struct session *s = source->s;
    if (s == nullptr)
      return CMD_RETURN_NORMAL;
    TAILQ_FOREACH(loop, &clients, entry) {
      if (loop->session == s)
        cmd_detach_client_one(loop, cmd, msgtype);
    }
    return CMD_RETURN_STOP;
  }
  if (args_has(args, 'a')) {
    TAILQ_FOREACH(loop, &clients, entry) {
      if (loop->session != nullptr && loop != tc)
        cmd_detach_client_one(loop, cmd, msgtype);
    }
    return CMD_RETURN_NORMAL;
  }
  if (tc == nullptr)
    return CMD_RETURN_NORMAL;
  cmd_detach_client_one(tc, cmd, msgtype);
  return CMD_RETURN_STOP;
}

static enum cmd_retval cmd_suspend_client_exec(struct cmd *, struct cmdq_item *item) {
  struct client *tc = cmdq_get_target_client(item);
  if (tc != nullptr)
    server_client_suspend(tc);
  return CMD_RETURN_NORMAL;
}

static enum cmd_retval cmd_lock_exec(struct cmd *self, struct cmdq_item *item) {
  if (self->entry == &cmd_lock_server_entry)
    server_lock();
  else if (self->entry == &cmd_lock_session_entry)
    server_lock_session(cmdq_get_target(item)->s);
  else if (cmdq_get_target_client(item) != nullptr)
    server_lock_client(cmdq_get_target_client(item));
  recalculate_sizes();
  return CMD_RETURN_NORMAL;
}
