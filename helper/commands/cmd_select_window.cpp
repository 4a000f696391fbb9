// select-window, next-window, previous-window and last-window: change a session's current window.
#include "helper/cmd/arguments.h"
#include "helper/cmd/cmd.h"
#include "helper/cmd/cmd_find.h"
#include "helper/cmd/cmd_queue.h"
#include "helper/commands/cmd_entries.h"
#include "helper/ipc/server_client.h"
#include "helper/ipc/server_fn.h"
#include "helper/session/session.h"
#include "helper/session/window.h"
#include "helper/session/window_size.h"

static enum cmd_retval cmd_select_window_exec(struct cmd *self, struct cmdq_item *item);

const struct cmd_entry cmd_select_window_entry = {
    .name = "select-window",
    .alias = "selectw",
    .args = {"lnpTt:", 0, 0, nullptr},
    .usage = "[-lnpT] [-t target-window]",
    .source = {0, CMD_FIND_PANE, 0},
    .target = {'t', CMD_FIND_WINDOW, 0},
    .flags = 0,
    .exec = cmd_select_window_exec,
};

const struct cmd_entry cmd_next_window_entry = {
    .name = "next-window",
    .alias = "next",
    .args = {"at:", 0, 0, nullptr},
    .usage = "[-a] [-t target-session]",
    .source = {0, CMD_FIND_PANE, 0},
    .target = {'t', CMD_FIND_SESSION, 0},
    .flags = 0,
    .exec = cmd_select_window_exec,
};

const struct cmd_entry cmd_previous_window_entry = {
    .name = "previous-window",
    .alias = "prev",
    .args = {"at:", 0, 0, nullptr},
    .usage = "[-a] [-t target-session]",
    .source = {0, CMD_FIND_PANE, 0},
    .target = {'t', CMD_FIND_SESSION, 0},
    .flags = 0,
    .exec = cmd_select_window_exec,
};

const struct cmd_entry cmd_last_window_entry = {
    .name = "last-window",
    .alias = "last",
    .args = {"t:", 0, 0, nullptr},
    .usage = "[-t target-session]",
    .source = {0, CMD_FIND_PANE, 0},
    .target = {'t', CMD_FIND_SESSION, 0},
    .flags = 0,
    .exec = cmd_select_window_exec,
};

static enum cmd_retval cmd_select_window_exec(struct cmd *self, struct cmdq_item *item) {
  struct args *args = cmd_get_args(self);
  struct client *c = cmdq_get_client(item);
  struct cmd_find_state *current = cmdq_get_current(item);
  struct cmd_find_state *target = cmdq_get_target(item);
  struct winlink *wl = target->wl;
  struct session *s = target->s;

  int next = self->entry == &cmd_next_window_entry;
  if (self->entry == &cmd_select_window_entry && args_has(args, 'n'))
    next = 1;
  int previous = self->entry == &cmd_previous_window_entry;
  if (self->entry == &cmd_select_window_entry && args_has(args, 'p'))
    previous = 1;
  int last = self->entry == &cmd_last_window_entry;
  if (self->entry == &cmd_select_window_entry && args_has(args, 'l'))
    last = 1;

  if (next || previous || last) {
    int activity = self->entry != &cmd_select_window_entry && args_has(args, 'a');
    if (next && session_next(s, activity) != 0) {
      cmdq_error(item, "no next window");
      return CMD_RETURN_ERROR;
    }
    if (previous && session_previous(s, activity) != 0) {
      cmdq_error(item, "no previous window");
      return CMD_RETURN_ERROR;
    }
    if (last && session_last(s) != 0) {
      cmdq_error(item, "no last window");
      return CMD_RETURN_ERROR;
    }
    cmd_find_from_session(current, s, 0);
    server_redraw_session(s);
  } else if (args_has(args, 'T') && wl == s->curw) {
    // Selecting the current window again toggles to the one before it.
    if (session_last(s) != 0) {
      cmdq_error(item, "no last window");
      return CMD_RETURN_ERROR;
    }
    if (current->s == s)
      cmd_find_from_session(current, s, 0);
    server_redraw_session(s);
  } else if (session_select(s, wl->idx) == 0) {
    cmd_find_from_session(current, s, 0);
    server_redraw_session(s);
  }

  cmdq_fire_after(item, "after-select-window", current);
  if (c != nullptr && c->session != nullptr && s->curw != nullptr)
    s->curw->window->latest = c;
  recalculate_sizes();
  return CMD_RETURN_NORMAL;
}
