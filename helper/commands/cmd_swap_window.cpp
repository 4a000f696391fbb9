// swap-window: two winlinks exchange their windows.
#include <algorithm>

#include "helper/cmd/arguments.h"
#include "helper/cmd/cmd.h"
#include "helper/cmd/cmd_find.h"
#include "helper/cmd/cmd_queue.h"
#include "helper/commands/cmd_entries.h"
#include "helper/ipc/server_fn.h"
#include "helper/session/session.h"
#include "helper/session/window.h"
#include "helper/session/window_size.h"

static enum cmd_retval cmd_swap_window_exec(struct cmd *self, struct cmdq_item *item);

const struct cmd_entry cmd_swap_window_entry = {
    .name = "swap-window",
    .alias = "swapw",
    .args = {"ds:t:", 0, 0, nullptr},
    .usage = "[-d] [-s src-window] [-t dst-window]",
    .source = {'s', CMD_FIND_WINDOW, CMD_FIND_DEFAULT_MARKED},
    .target = {'t', CMD_FIND_WINDOW, 0},
    .flags = ENTRY_AFTER_HOOK,
    .exec = cmd_swap_window_exec,
};

static void cmd_swap_window_replace(struct window *w, struct winlink *from, struct winlink *to) {
  auto it = std::find(w->winlinks.begin(), w->winlinks.end(), from);
  if (it != w->winlinks.end())
    *it = to;
}

static enum cmd_retval cmd_swap_window_exec(struct cmd *self, struct cmdq_item *item) {
  struct args *args = cmd_get_args(self);
  struct cmd_find_state *source = cmdq_get_source(item);
  struct cmd_find_state *target = cmdq_get_target(item);
  struct session *src = source->s, *dst = target->s;
  struct winlink *wl_src = source->wl, *wl_dst = target->wl;

  struct session_group *sg_src = session_group_contains(src);
  struct session_group *sg_dst = session_group_contains(dst);
  if (src != dst && sg_src != nullptr && sg_dst != nullptr && sg_src == sg_dst) {
    cmdq_error(item, "can't move window, sessions are grouped");
    return CMD_RETURN_ERROR;
  }
  if (wl_dst->window == wl_src->window)
    return CMD_RETURN_NORMAL;

  struct window *w_dst = wl_dst->window;
  struct window *w_src = wl_src->window;
  cmd_swap_window_replace(w_dst, wl_dst, wl_src);
  cmd_swap_window_replace(w_src, wl_src, wl_dst);
  wl_dst->window = w_src;
  wl_src->window = w_dst;

  // The mark names a winlink and a pane: the pane's window moved to the other winlink.
  struct cmd_find_state *marked = server_marked_state();
  if (server_check_marked()) {
    if (marked->wl == wl_src)
      marked->wl = wl_dst;
    else if (marked->wl == wl_dst)
      marked->wl = wl_src;
    marked->w = marked->wl->window;
  }

  if (args_has(args, 'd')) {
    session_select(dst, wl_dst->idx);
    if (src != dst)
      session_select(src, wl_src->idx);
  }
  session_group_synchronize_from(src);
  server_redraw_session_group(src);
  if (src != dst) {
    session_group_synchronize_from(dst);
    server_redraw_session_group(dst);
  }
  recalculate_sizes();
  return CMD_RETURN_NORMAL;
}
