// link-window and move-window: put a window at an index of a session, as a new link or moved from
// its session; move-window -r renumbers a session's windows.
#include <cstdlib>

#include "helper/cmd/arguments.h"
#include "helper/cmd/cmd.h"
#include "helper/cmd/cmd_find.h"
#include "helper/cmd/cmd_queue.h"
#include "helper/commands/cmd_entries.h"
#include "helper/format/options.h"
#include "helper/ipc/server_fn.h"
#include "helper/session/session.h"
#include "helper/session/window.h"
#include "helper/session/window_size.h"

static enum cmd_retval cmd_move_window_exec(struct cmd *self, struct cmdq_item *item);

const struct cmd_entry cmd_link_window_entry = {
    .name = "link-window",
    .alias = "linkw",
    .args = {"abdks:t:", 0, 0, nullptr},
    .usage = "[-abdk] [-s src-window] [-t dst-window]",
    .source = {'s', CMD_FIND_WINDOW, 0},
    .target = {0, CMD_FIND_PANE, 0},
    .flags = 0,
    .exec = cmd_move_window_exec,
};

const struct cmd_entry cmd_move_window_entry = {
    .name = "move-window",
    .alias = "movew",
    .args = {"abdkrs:t:", 0, 0, nullptr},
    .usage = "[-abdkr] [-s src-window] [-t dst-window]",
    .source = {'s', CMD_FIND_WINDOW, 0},
    .target = {0, CMD_FIND_PANE, 0},
    .flags = 0,
    .exec = cmd_move_window_exec,
};

static enum cmd_retval cmd_move_window_exec(struct cmd *self, struct cmdq_item *item) {
  struct args *args = cmd_get_args(self);
  struct cmd_find_state *source = cmdq_get_source(item);
  const char *tflag = args_get(args, 't');
  struct cmd_find_state target;

  if (args_has(args, 'r')) {
    if (cmd_find_target(&target, item, tflag, CMD_FIND_SESSION, CMD_FIND_QUIET) != 0)
      return CMD_RETURN_ERROR;
    session_renumber_windows(target.s);
    recalculate_sizes();
    server_status_session(target.s);
    return CMD_RETURN_NORMAL;
  }
  if (cmd_find_target(&target, item, tflag, CMD_FIND_WINDOW, CMD_FIND_WINDOW_INDEX) != 0)
    return CMD_RETURN_ERROR;
  struct session *src = source->s;
  struct session *dst = target.s;
  struct winlink *wl = source->wl;
  int idx = target.idx;

  int before = args_has(args, 'b');
  if (args_has(args, 'a') || before) {
    struct winlink *at = target.wl != nullptr ? target.wl : dst->curw;
    idx = winlink_shuffle_up(dst, at, before);
    if (idx == -1)
      return CMD_RETURN_ERROR;
  }

  char *cause = nullptr;
  if (server_link_window(src, wl, dst, idx, args_has(args, 'k'), !args_has(args, 'd'),
                         &cause) != 0) {
    cmdq_error(item, "%s", cause);
    free(cause);
    return CMD_RETURN_ERROR;
  }
  if (self->entry == &cmd_move_window_entry)
    server_unlink_window(src, wl);

  // Moving out of a session leaves a gap there, closed when the session asks for it (unless a
  // source was named).
  if (!args_has(args, 's') && session_alive(src) &&
      options_get_number(src->options, "renumber-windows"))
    session_renumber_windows(src);
  recalculate_sizes();
  return CMD_RETURN_NORMAL;
}
