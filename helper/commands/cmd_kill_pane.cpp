// kill-pane, kill-window and unlink-window: remove panes, windows and window links.
#include <cstdlib>

#include "helper/cmd/arguments.h"
#include "helper/cmd/cmd.h"
#include "helper/cmd/cmd_find.h"
#include "helper/cmd/cmd_queue.h"
#include "helper/commands/cmd_entries.h"
#include "helper/format/format.h"
#include "helper/session/layout.h"
#include "helper/ipc/server_fn.h"
#include "helper/session/session.h"
#include "helper/session/window.h"
#include "helper/session/window_size.h"

// Three command entries tie a name, an option string and a target type to a static handler, which
// takes its options from the command and its resolved target from the queue item. The two kill
// handlers share one filter helper and accept -f only together with -a, where it picks which of
// the other panes or windows go. Both -a paths allow for the set changing under them: panes are
// copied to a list first, while windows are searched again from the start after a kill. The unlink
// handler removes just the target link and, without -k, insists that the window is also linked
// elsewhere.
static enum cmd_retval cmd_kill_pane_exec(struct cmd *self, struct cmdq_item *item);
static enum cmd_retval cmd_kill_window_exec(struct cmd *self, struct cmdq_item *item);
static enum cmd_retval cmd_unlink_window_exec(struct cmd *self, struct cmdq_item *item);

const struct cmd_entry cmd_kill_pane_entry = {
    .name = "kill-pane",
    .alias = "killp",
    .args = {"af:t:", 0, 0, nullptr},
    .usage = "[-a] [-f filter] [-t target-pane]",
    .source = {0, CMD_FIND_PANE, 0},
    .target = {'t', CMD_FIND_PANE, 0},
    .flags = ENTRY_AFTER_HOOK,
    .exec = cmd_kill_pane_exec,
};

const struct cmd_entry cmd_kill_window_entry = {
    .name = "kill-window",
    .alias = "killw",
    .args = {"af:t:", 0, 0, nullptr},
    .usage = "[-a] [-f filter] [-t target-window]",
    .source = {0, CMD_FIND_PANE, 0},
    .target = {'t', CMD_FIND_WINDOW, 0},
    .flags = 0,
    .exec = cmd_kill_window_exec,
};

const struct cmd_entry cmd_unlink_window_entry = {
    .name = "unlink-window",
    .alias = "unlinkw",
    .args = {"kt:", 0, 0, nullptr},
    .usage = "[-k] [-t target-window]",
    .source = {0, CMD_FIND_PANE, 0},
    .target = {'t', CMD_FIND_WINDOW, 0},
    .flags = 0,
    .exec = cmd_unlink_window_exec,
};

// Whether the -f filter (if any) passes for an object.
static int cmd_kill_filter(struct cmdq_item *item, const char *filter, struct session *s,
                           struct winlink *wl, struct window_pane *wp) {
  // With no filter everything passes, so a plain -a takes all the others.
  if (filter == nullptr)
    return 1;
  // The expanded string belongs to this function, so its truth value is taken before it is freed.
  char *expanded = format_single(item, filter, cmdq_get_client(item), s, wl, wp);
  int yes = format_true(expanded);
  free(expanded);
  return yes;
}

static enum cmd_retval cmd_kill_pane_exec(struct cmd *self, struct cmdq_item *item) {
  struct args *args = cmd_get_args(self);
  struct cmd_find_state *target = cmdq_get_target(item);
  const char *filter = args_get(args, 'f');
  if (filter != nullptr && !args_has(args, 'a')) {
    cmdq_error(item, "-f only valid with -a");
    return CMD_RETURN_ERROR;
  }
  struct winlink *wl = target->wl;
  struct window_pane *wp = target->wp;

  if (args_has(args, 'a')) {
    struct window *w = wl->window;
    // Unzooming comes before the panes are copied or closed, so the layout calls below work on an
    // unzoomed window.
    server_unzoom_window(w);
    std::vector<struct window_pane *> others;
    for (struct window_pane *loop : w->panes) {
      if (loop != wp)
        others.push_back(loop);
    }
    for (struct window_pane *loop : others) {
      // The list was copied before any pane was closed, so membership is tested again, and tested
      // first, before the filter uses the pane pointer.
      if (!window_has_pane(w, loop) || !cmd_kill_filter(item, filter, target->s, wl, loop))
        continue;
      layout_close_pane(loop);
      window_remove_pane(w, loop);
    }
    server_redraw_window(w);
    return CMD_RETURN_NORMAL;
  }

  if (wp == nullptr) {
    cmdq_error(item, "no active pane to kill");
    return CMD_RETURN_ERROR;
  }
  server_kill_pane(wp);
  return CMD_RETURN_NORMAL;
}

static enum cmd_retval cmd_kill_window_exec(struct cmd *self, struct cmdq_item *item) {
  struct args *args = cmd_get_args(self);
  struct cmd_find_state *target = cmdq_get_target(item);
  struct winlink *wl = target->wl;
  struct window *w = wl->window;
  struct session *s = target->s;
  const char *filter = args_get(args, 'f');
  if (filter != nullptr && !args_has(args, 'a')) {
    cmdq_error(item, "-f only valid with -a");
    return CMD_RETURN_ERROR;
  }

  if (!args_has(args, 'a')) {
    server_kill_window(w, 1);
    return CMD_RETURN_NORMAL;
  }
  // With no neighbour on either side the target is the session's only link, so -a has nothing to
  // kill.
  if (winlink_next(wl) == nullptr && winlink_previous(wl) == nullptr)
    return CMD_RETURN_NORMAL;

  // Killing a window may remove other links, so the scan starts again after each kill.
  for (;;) {
    struct winlink *found = nullptr;
    for (auto &it : s->windows) {
      struct winlink *loop = it.second;
      // Comparing windows rather than links spares further links to the target window here. With
      // windows A, B, C and target B, the passes find A, then C, then nothing.
      if (loop->window != w && cmd_kill_filter(item, filter, s, loop, nullptr)) {
        found = loop;
        break;
      }
    }
    if (found == nullptr)
      break;
    server_kill_window(found->window, 0);
    // The kill may have ended the session itself, and then its window map must not be read again.
    if (!session_alive(s))
      return CMD_RETURN_NORMAL;
  }

  // The target window linked more than once in this session goes too when a link passes.
  int links = 0, passes = 0;
  for (auto &it : s->windows) {
    struct winlink *loop = it.second;
    if (loop->window != w)
      continue;
    links++;
    if (cmd_kill_filter(item, filter, s, loop, nullptr))
      passes = 1;
  }
  // A single link means the target survives whatever the filter says. Linked at indexes 1 and 4,
  // it counts 2 links and is killed if the filter accepts either of them.
  if (links > 1 && passes)
    server_kill_window(w, 0);
  // The kills above pass 0 and renumbering is done once here, after the last of them.
  server_renumber_all();
  return CMD_RETURN_NORMAL;
}

static enum cmd_retval cmd_unlink_window_exec(struct cmd *self, struct cmdq_item *item) {
  struct args *args = cmd_get_args(self);
  struct cmd_find_state *target = cmdq_get_target(item);
  struct winlink *wl = target->wl;
  struct window *w = wl->window;
  struct session *s = target->s;

  if (!args_has(args, 'k')) {
    // Links in other sessions of the same group are the same link seen twice.
    struct session_group *sg = session_group_contains(s);
    int elsewhere = 0;
    for (struct winlink *loop : w->winlinks) {
      // A second link in the same session does not count, nor does one in a session of the same
      // group. If sessions A and B share a group and only they hold the window, the command fails;
      // a link in an ungrouped session C lets it through.
      if (loop->session != s && (sg == nullptr || session_group_contains(loop->session) != sg))
        elsewhere = 1;
    }
    if (!elsewhere) {
      cmdq_error(item, "window only linked to one session");
      return CMD_RETURN_ERROR;
    }
  }
  server_unlink_window(s, wl);
  recalculate_sizes();
  return CMD_RETURN_NORMAL;
}
