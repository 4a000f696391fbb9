// rename-session: gives the target session a new, unused name.
#include <cstdlib>
#include <cstring>

#include "helper/base/osdep.h"
#include "helper/base/utf8.h"
#include "helper/base/xmalloc.h"
#include "helper/cmd/arguments.h"
#include "helper/cmd/cmd.h"
#include "helper/cmd/cmd_find.h"
#include "helper/cmd/cmd_queue.h"
#include "helper/commands/cmd_entries.h"
#include "helper/ipc/events.h"
#include "helper/format/format.h"
#include "helper/ipc/server_fn.h"
#include "helper/session/session.h"

static enum cmd_retval cmd_rename_session_exec(struct cmd *self, struct cmdq_item *item);

const struct cmd_entry cmd_rename_session_entry = {
    .name = "rename-session",
    .alias = "rename",
    .args = {"t:", 1, 1, nullptr},
    .usage = "[-t target-session] new-name",
    .source = {0, CMD_FIND_PANE, 0},
    .target = {'t', CMD_FIND_SESSION, 0},
    .flags = ENTRY_AFTER_HOOK,
    .exec = cmd_rename_session_exec,
};

static enum cmd_retval cmd_rename_session_exec(struct cmd *self, struct cmdq_item *item) {
  struct args *args = cmd_get_args(self);
  struct cmd_find_state *target = cmdq_get_target(item);
  struct session *s = target->s;

  char *tmp = format_single(item, args_string(args, 0), cmdq_get_client(item), target->s,
                            target->wl, target->wp);
  if (!utf8_isvalid(tmp)) {
    cmdq_error(item, "invalid session name: %s", tmp);
    free(tmp);
    return CMD_RETURN_ERROR;
  }
  char *newname = clean_name(tmp, 1);
  free(tmp);
  if (strcmp(newname, s->name) == 0) {
    free(newname);
    return CMD_RETURN_NORMAL;
  }
  if (session_find(newname) != nullptr) {
    cmdq_error(item, "duplicate session: %s", newname);
    free(newname);
    return CMD_RETURN_ERROR;
  }

  sessions.erase(s->name);
  free(s->name);
  s->name = newname;
  sessions[s->name] = s;
  server_status_session(s);
  events_fire_session("session-renamed", s);
  return CMD_RETURN_NORMAL;
}
