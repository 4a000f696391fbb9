// switch-client: moves a client to another session, window or pane, or through the sessions.
#include <cstring>

#include "helper/cmd/arguments.h"
#include "helper/cmd/cmd.h"
#include "helper/cmd/cmd_find.h"
#include "helper/cmd/cmd_queue.h"
#include "helper/cmd/key_bindings.h"
#include "helper/commands/cmd_entries.h"
#include "helper/format/environ.h"
#include "helper/ipc/server_client.h"
#include "helper/ipc/server_fn.h"
#include "helper/session/session.h"
#include "helper/ipc/sort.h"
#include "helper/session/window.h"

static enum cmd_retval cmd_switch_client_exec(struct cmd *self, struct cmdq_item *item);

const struct cmd_entry cmd_switch_client_entry = {
    .name = "switch-client",
    .alias = "switchc",
    .args = {"c:EFlnO:pt:rT:Z", 0, 0, nullptr},
    .usage = "[-ElnprZ] [-c target-client] [-t target-session] [-T key-table] [-O order]",
    .source = {0, CMD_FIND_PANE, 0},
    .target = {0, CMD_FIND_PANE, 0},
    .flags = ENTRY_READ_ONLY | ENTRY_CLIENT_C,
    .exec = cmd_switch_client_exec,
};

static enum cmd_retval cmd_switch_client_exec(struct cmd *self, struct cmdq_item *item) {
  struct args *args = cmd_get_args(self);
  struct cmd_find_state *current = cmdq_get_current(item);
  struct client *c = cmdq_get_client(item);
  struct client *tc = cmdq_get_target_client(item);
  const char *tflag = args_get(args, 't');

  // A pane-looking target is found as a pane, anything else as a session.
  enum cmd_find_type type = CMD_FIND_SESSION;
  int flags = CMD_FIND_PREFER_UNATTACHED;
  if (tflag != nullptr &&
      (strcspn(tflag, ":.%") != strlen(tflag) || strcmp(tflag, "=") == 0)) {
    type = CMD_FIND_PANE;
    flags = 0;
  }
  struct cmd_find_state target;
  if (cmd_find_target(&target, item, tflag, type, flags) != 0)
    return CMD_RETURN_ERROR;
  struct session *s = target.s;
  struct winlink *wl = target.wl;
  struct window_pane *wp = target.wp;

  if (tc == nullptr)
    return CMD_RETURN_NORMAL;

  if (args_has(args, 'r')) {
    // Only the server's own user may lift read-only access (the access list gave it).
    if ((tc->flags & CLF_READ_ONLY) && c != nullptr && server_client_other_user(c)) {
      cmdq_error(item, "client is read-only");
      return CMD_RETURN_ERROR;
    }
    tc->flags ^= (CLF_READ_ONLY | CLF_IGNORE_SIZE);
  }

  if (args_has(args, 'T')) {
    const char *name = args_get(args, 'T');
    if (key_bindings_get_table(name, 0) == nullptr) {
      cmdq_error(item, "table %s doesn't exist", name);
      return CMD_RETURN_ERROR;
    }
    server_client_set_key_table(tc, name);
    return CMD_RETURN_NORMAL;
  }

  struct sort_state ss;
  const char *order = args_get(args, 'O');
  ss.order = sort_order_from_string(order);
  ss.reverse = args_has(args, 'r');
  ss.orders = nullptr;
  if (order != nullptr && ss.order == SORT_END) {
    cmdq_error(item, "invalid sort order");
    return CMD_RETURN_ERROR;
  }

  if (args_has(args, 'n')) {
    if ((s = session_next_session(tc->session, &ss)) == nullptr) {
      cmdq_error(item, "can't find next session");
      return CMD_RETURN_ERROR;
    }
  } else if (args_has(args, 'p')) {
    if ((s = session_previous_session(tc->session, &ss)) == nullptr) {
      cmdq_error(item, "can't find previous session");
      return CMD_RETURN_ERROR;
    }
  } else if (args_has(args, 'l')) {
    if (tc->last_session != nullptr && session_alive(tc->last_session))
      s = tc->last_session;
    else
      s = nullptr;
    if (s == nullptr) {
      cmdq_error(item, "can't find last session");
      return CMD_RETURN_ERROR;
    }
  } else {
    if (c == nullptr)
      return CMD_RETURN_NORMAL;
    if (wl != nullptr && wp != nullptr && wp != wl->window->active) {
      struct window *w = wl->window;
      if ((w->modal != nullptr && w->modal != wp) || window_pane_is_visible(wp)) {
        window_redraw_active_switch(w, wp);
        window_set_active_pane(w, wp, 1);
      } else {
        window_push_zoom(w, 0, args_has(args, 'Z'));
        window_redraw_active_switch(w, wp);
        window_set_active_pane(w, wp, 1);
        window_pop_zoom(w);
      }
    }
    if (wl != nullptr) {
      session_set_current(s, wl);
      cmd_find_from_session(current, s, 0);
    }
  }
  if (s == nullptr)
    return CMD_RETURN_NORMAL;

  if (!args_has(args, 'E'))
    environ_update(s->options, tc->environ, s->environ);
  server_client_set_session(tc, s);
  if (~cmdq_get_flags(item) & CMDQ_STATE_REPEAT)
    server_client_set_key_table(tc, nullptr);
  return CMD_RETURN_NORMAL;
}
