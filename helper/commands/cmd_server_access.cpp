// server-access: which other users (or groups) may attach to the server, and whether they may
// write.
#include <cstdlib>
#include <grp.h>
#include <pwd.h>
#include <unistd.h>

#include "helper/cmd/arguments.h"
#include "helper/cmd/cmd.h"
#include "helper/cmd/cmd_find.h"
#include "helper/cmd/cmd_queue.h"
#include "helper/commands/cmd_entries.h"
#include "helper/format/format.h"
#include "helper/ipc/server_acl.h"
#include "helper/ipc/server_client.h"

static enum cmd_retval cmd_server_access_exec(struct cmd *self, struct cmdq_item *item);

const struct cmd_entry cmd_server_access_entry = {
    .name = "server-access",
    .alias = nullptr,
    .args = {"adglrw", 0, 1, nullptr},
    .usage = "[-adglrw] [-t target-pane] [user|group]",
    .source = {0, CMD_FIND_PANE, 0},
    .target = {0, CMD_FIND_PANE, 0},
    .flags = ENTRY_CLIENT_CANFAIL,
    .exec = cmd_server_access_exec,
};


static enum cmd_retval cmd_server_access_exec(struct cmd *self, struct cmdq_item *item) {
  struct args *args = cmd_get_args(self);
  if (args_has(args, 'l')) {
    server_acl_display(item);
    return CMD_RETURN_NORMAL;
  }
  if (args_count(args) == 0) {
    cmdq_error(item, "missing user or group argument");
    return CMD_RETURN_ERROR;
  }

  struct client *tc = cmdq_get_target_client(item);
  char *name = format_single(item, args_string(args, 0), tc, nullptr, nullptr, nullptr);
  int group = args_has(args, 'g');
  const char *kind = group ? "group" : "user";
  u_int id;
  if (group) {
    struct group *gr = getgrnam(name);
    if (gr == nullptr) {
      cmdq_error(item, "unknown %s: %s", kind, name);
      free(name);
      return CMD_RETURN_ERROR;
    }
    id = gr->gr_gid;
  } else {
    struct passwd *pw = getpwnam(name);
    if (pw == nullptr) {
      cmdq_error(item, "unknown %s: %s", kind, name);
      free(name);
      return CMD_RETURN_ERROR;
    }
    id = pw->pw_uid;
    if (id == 0 || id == getuid()) {
      cmdq_error(item, "%s owns the server, can't change access", name);
      free(name);
      return CMD_RETURN_ERROR;
    }
  }
  int flags = group ? SERVER_ACL_GROUP : 0;

  if (args_has(args, 'a') && args_has(args, 'd')) {
    cmdq_error(item, "-a and -d cannot be used together");
    free(name);
    return CMD_RETURN_ERROR;
  }
  if (args_has(args, 'r') && args_has(args, 'w')) {
    cmdq_error(item, "-r and -w cannot be used together");
    free(name);
    return CMD_RETURN_ERROR;
  }

  int present = server_acl_find(id, flags);
  if (args_has(args, 'd')) {
    if (!present) {
      cmdq_error(item, "%s %s not found", kind, name);
      free(name);
      return CMD_RETURN_ERROR;
    }
    server_acl_deny(id, flags);
    free(name);
    return CMD_RETURN_NORMAL;
  }
  if (args_has(args, 'a')) {
    if (present) {
      cmdq_error(item, "%s %s is already added", kind, name);
      free(name);
      return CMD_RETURN_ERROR;
    }
    server_acl_allow(id, flags);
  } else if ((args_has(args, 'r') || args_has(args, 'w')) && !present)
    server_acl_allow(id, flags);

  if (args_has(args, 'w'))
    server_acl_allow_write(id, flags);
  else if (args_has(args, 'r'))
    server_acl_deny_write(id, flags);
  free(name);
  return CMD_RETURN_NORMAL;
}
