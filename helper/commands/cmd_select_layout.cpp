// select-layout, next-layout and previous-layout: a preset, a layout text or the window's previous
// layout applied to the target window. The layout the window had is kept as its previous layout
// (select-layout -o goes back to it); a text that cannot be applied puts the old one back.
#include <cstdlib>

#include "helper/cmd/arguments.h"
#include "helper/cmd/cmd.h"
#include "helper/cmd/cmd_find.h"
#include "helper/cmd/cmd_queue.h"
#include "helper/commands/cmd_entries.h"
#include "helper/ipc/events.h"
#include "helper/ipc/server_client.h"
#include "helper/session/layout.h"
#include "helper/ipc/server_fn.h"
#include "helper/session/window.h"
#include "helper/session/window_size.h"

static enum cmd_retval cmd_select_layout_exec(struct cmd *self, struct cmdq_item *item);

const struct cmd_entry cmd_select_layout_entry = {
    .name = "select-layout",
    .alias = "selectl",
    .args = {"Enopt:", 0, 1, nullptr},
    .usage = "[-Enop] [-t target-pane] [layout-name]",
    .source = {0, CMD_FIND_PANE, 0},
    .target = {'t', CMD_FIND_PANE, 0},
    .flags = ENTRY_AFTER_HOOK,
    .exec = cmd_select_layout_exec,
};

const struct cmd_entry cmd_next_layout_entry = {
    .name = "next-layout",
    .alias = "nextl",
    .args = {"t:", 0, 0, nullptr},
    .usage = "[-t target-window]",
    .source = {0, CMD_FIND_PANE, 0},
    .target = {'t', CMD_FIND_WINDOW, 0},
    .flags = ENTRY_AFTER_HOOK,
    .exec = cmd_select_layout_exec,
};

const struct cmd_entry cmd_previous_layout_entry = {
    .name = "previous-layout",
    .alias = "prevl",
    .args = {"t:", 0, 0, nullptr},
    .usage = "[-t target-window]",
    .source = {0, CMD_FIND_PANE, 0},
    .target = {'t', CMD_FIND_WINDOW, 0},
    .flags = ENTRY_AFTER_HOOK,
    .exec = cmd_select_layout_exec,
};

static enum cmd_retval cmd_select_layout_exec(struct cmd *self, struct cmdq_item *item) {
  struct args *args = cmd_get_args(self);
  struct cmd_find_state *target = cmdq_get_target(item);
  struct client *tc = cmdq_get_target_client(item);
  struct window *w = target->wl->window;
  struct window_pane *wp = target->wp;
  const struct cmd_entry *entry = cmd_get_entry(self);

  server_unzoom_window(w);

  // The previous layout is kept in the form the client reads.
  int flags = 0;
  if (tc != nullptr && (tc->flags & CLF_CONTROL) && !(tc->flags & CLF_NEW_LAYOUTS))
    flags |= LAYOUT_DUMP_CLASSIC;
  char *oldlayout = w->old_layout;
  w->old_layout = layout_dump(w, w->layout_root, flags);

  if (entry == &cmd_next_layout_entry || args_has(args, 'n'))
    layout_set_next(w);
  else if (entry == &cmd_previous_layout_entry || args_has(args, 'p'))
    layout_set_previous(w);
  else if (args_has(args, 'E'))
    layout_spread_out(wp);
  else {
    const char *text = nullptr;
    if (args_count(args) != 0)
      text = args_string(args, 0);
    else if (args_has(args, 'o'))
      text = oldlayout;

    int applied = 0;
    if (!args_has(args, 'o')) {
      int layout = text == nullptr ? w->lastlayout : layout_set_lookup(text);
      if (layout != -1) {
        layout_set_select(w, layout);
        applied = 1;
      }
    }
    if (!applied && text != nullptr) {
      char *cause = nullptr;
      if (layout_parse(w, text, &cause) != 0) {
        cmdq_error(item, "%s: %s", cause, text);
        free(cause);
        free(w->old_layout);
        w->old_layout = oldlayout;
        return CMD_RETURN_ERROR;
      }
      applied = 1;
    }
    if (!applied) {
      free(oldlayout);
      return CMD_RETURN_NORMAL;
    }
  }

  free(oldlayout);
  recalculate_sizes();
  server_redraw_window(w);
  events_fire_window("window-layout-changed", w);
  return CMD_RETURN_NORMAL;
}
