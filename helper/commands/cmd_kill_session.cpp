// kill-session: destroys the target session, every other session (-a, filtered by -f), or the
// target's whole group (-g); -C only clears the alerts of its windows.
#include <cstdlib>
#include <vector>

#include "helper/cmd/arguments.h"
#include "helper/cmd/cmd.h"
#include "helper/cmd/cmd_find.h"
#include "helper/cmd/cmd_queue.h"
#include "helper/commands/cmd_entries.h"
#include "helper/format/format.h"
#include "helper/ipc/server_fn.h"
#include "helper/session/session.h"
#include "helper/session/window.h"

// One handler serves all the options, tested in a fixed order: -C clears alerts and returns before
// anything is destroyed, then -a, then -g, then the plain single kill. Destruction goes through
// one helper, and the -a and -g paths walk a copied list, checking that a session is still alive
// before touching it.
static enum cmd_retval cmd_kill_session_exec(struct cmd *self, struct cmdq_item *item);

const struct cmd_entry cmd_kill_session_entry = {
    .name = "kill-session",
    .alias = nullptr,
    .args = {"aCgf:t:", 0, 0, nullptr},
    .usage = "[-aCg] [-f filter] [-t target-session]",
    .source = {0, CMD_FIND_PANE, 0},
    .target = {'t', CMD_FIND_SESSION, 0},
    .flags = 0,
    .exec = cmd_kill_session_exec,
};

static void cmd_kill_session_destroy(struct session *s, const char *from) {
  // The server's own teardown runs first, while the session has not yet been through
  // session_destroy.
  server_destroy_session(s);
  session_destroy(s, 1, from);
}

static enum cmd_retval cmd_kill_session_exec(struct cmd *self, struct cmdq_item *item) {
  struct args *args = cmd_get_args(self);
  struct session *s = cmdq_get_target(item)->s;
  const char *filter = args_get(args, 'f');

  // The filter is refused with -C even when -a is present, because -C returns before the filter
  // would be used.
  if (filter != nullptr && (!args_has(args, 'a') || args_has(args, 'C'))) {
    cmdq_error(item, "-f only valid with -a");
    return CMD_RETURN_ERROR;
  }

  if (args_has(args, 'C')) {
    for (auto &it : s->windows) {
      struct winlink *wl = it.second;
      // The window's flags are shared by all links to it, while the link's flags belong to this
      // session alone; both lose just their alert bits.
      wl->window->flags &= ~WINDOW_ALERTFLAGS;
      wl->flags &= ~WINLINK_ALERTFLAGS;
    }
    server_redraw_session(s);
    return CMD_RETURN_NORMAL;
  }

  if (args_has(args, 'a')) {
    // Destroying sessions changes the global map, so the candidates are collected before the first
    // one goes.
    std::vector<struct session *> others;
    for (auto &it : sessions) {
      if (it.second != s)
        others.push_back(it.second);
    }
    for (struct session *loop : others) {
      if (!session_alive(loop))
        continue;
      if (filter != nullptr) {
        char *expanded =
            format_single(item, filter, cmdq_get_client(item), loop, nullptr, nullptr);
        // The sense is inverted: a session whose filter expands to false is kept.
        int keep = !format_true(expanded);
        free(expanded);
        if (keep)
          continue;
      }
      cmd_kill_session_destroy(loop, "cmd_kill_session_all");
    }
    return CMD_RETURN_NORMAL;
  }

  if (args_has(args, 'g')) {
    struct session_group *sg = session_group_contains(s);
    if (sg != nullptr) {
      // The group's list is copied because destroying members can change it during the walk. A
      // session without a group falls through to the single kill below.
      std::vector<struct session *> members = sg->sessions;
      for (struct session *loop : members) {
        if (session_alive(loop))
          cmd_kill_session_destroy(loop, "cmd_kill_session_exec");
      }
      return CMD_RETURN_NORMAL;
    }
  }
  cmd_kill_session_destroy(s, "cmd_kill_session_exec");
  return CMD_RETURN_NORMAL;
}
