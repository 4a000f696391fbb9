// split-window and new-pane: a new pane beside the target pane (split-window), or a floating or
// modal pane (new-pane); options of the new pane from the flags; -I feeds the client's standard
// input into it and -W waits for its program to end.
#include <cstdlib>
#include <cstring>

#include "helper/base/xmalloc.h"
#include "helper/cmd/arguments.h"
#include "helper/cmd/cmd.h"
#include "helper/cmd/cmd_find.h"
#include "helper/cmd/cmd_queue.h"
#include "helper/commands/cmd_entries.h"
#include "helper/commands/cmd_shared.h"
#include "helper/format/environ.h"
#include "helper/ipc/events.h"
#include "helper/format/format.h"
#include "helper/format/options.h"
#include "helper/screen/screen.h"
#include "helper/session/layout.h"
#include "helper/ipc/server_fn.h"
#include "helper/session/session.h"
#include "helper/ipc/spawn.h"
#include "helper/session/window.h"

#define SPLIT_WINDOW_TEMPLATE "#{session_name}:#{window_index}.#{pane_index}"

static enum cmd_retval cmd_split_window_exec(struct cmd *self, struct cmdq_item *item);

const struct cmd_entry cmd_split_window_entry = {
    .name = "split-window",
    .alias = "splitw",
    .args = {"bB:c:de:EfF:hIkl:m:p:PR:s:S:t:T:vWZ", 0, -1, nullptr},
    .usage = "[-bdefhIklPvWZ] [-B border-lines] [-c start-directory] [-e environment] "
             "[-F format] [-l size] [-m message] [-p percentage] [-s style] "
             "[-S active-border-style] [-R inactive-border-style] [-T title] [-t target-pane] "
             "[shell-command [argument ...]]",
    .source = {0, CMD_FIND_PANE, 0},
    .target = {'t', CMD_FIND_PANE, 0},
    .flags = 0,
    .exec = cmd_split_window_exec,
};

const struct cmd_entry cmd_new_pane_entry = {
    .name = "new-pane",
    .alias = "newp",
    .args = {"AbB:Cc:Dde:EfF:hIkl:KLMm:Op:PR:s:S:t:T:vWx:X:y:Y:Z", 0, -1, nullptr},
    .usage = "[-AbCDefhIkKLMOPvWZ] [-B border-lines] [-c start-directory] [-e environment] "
             "[-F format] [-l size] [-m message] [-p percentage] [-s style] "
             "[-S active-border-style] [-R inactive-border-style] [-T title] [-x width] "
             "[-y height] [-X x-position] [-Y y-position] [-t target-pane] "
             "[shell-command [argument ...]]",
    .source = {0, CMD_FIND_PANE, 0},
    .target = {'t', CMD_FIND_PANE, 0},
    .flags = 0,
    .exec = cmd_split_window_exec,
};

// Sets one option of the new pane from a flag's value; the error text names what was wrong.
static int cmd_split_window_set(struct window_pane *wp, const char *name, const char *value,
                                const char *what, struct cmdq_item *item) {
  char *cause = nullptr;
  if (options_from_string(wp->options, options_search(name), name, value, 0, &cause) != 0) {
    cmdq_error(item, "%s: %s", what, value);
    free(cause);
    return -1;
  }
  return 0;
}

static void cmd_split_window_undo(struct window_pane *wp, int restore_zoom) {
  struct window *w = wp->window;
  // A floating pane's cell is in the layout tree too: left there, it would name a freed pane.
  layout_close_pane(wp);
  window_remove_pane(w, wp);
  if (restore_zoom)
    window_pop_zoom(w);
}

static enum cmd_retval cmd_split_window_exec(struct cmd *self, struct cmdq_item *item) {
  struct args *args = cmd_get_args(self);
  struct cmd_find_state *current = cmdq_get_current(item);
  struct cmd_find_state *target = cmdq_get_target(item);
  struct client *c = cmdq_get_client(item);
  struct client *tc = cmdq_get_target_client(item);
  struct session *s = target->s;
  struct winlink *wl = target->wl;
  struct window *w = wl->window;
  struct window_pane *wp = target->wp, *new_wp;
  int new_pane = cmd_get_entry(self) == &cmd_new_pane_entry;
  int flags = 0, floating, restore_zoom = 0, input;
  char *cause = nullptr;
  struct layout_cell *lc;
  struct spawn_context sc = {};
  const char *tmp;

  int over_zoom = window_active_pane_is_over_zoom(w);
  if (new_pane)
    floating = !args_has(args, 'L');
  else {
    if (!over_zoom || !window_pane_is_visible(wp))
      server_unzoom_window(w);
    floating = window_pane_is_floating(wp);
    if (floating)
      flags |= SPAWN_FLOATSPLIT;
  }

  if (new_pane && args_has(args, 'O')) {
    if (floating && w->modal != nullptr) {
      cmdq_error(item, "window already has a modal pane");
      return CMD_RETURN_ERROR;
    }
    if (!floating) {
      cmdq_error(item, "modal pane must be floating");
      return CMD_RETURN_ERROR;
    }
  }
  if (new_pane && floating && args_has(args, 'M'))
    return CMD_RETURN_NORMAL;  // drawing a pane with the mouse needs a mouse event

  if (args_has(args, 'h'))
    flags |= SPAWN_HORIZONTAL;
  if (args_has(args, 'b'))
    flags |= SPAWN_BEFORE;
  if (args_has(args, 'f'))
    flags |= SPAWN_FULLSIZE;
  if (args_has(args, 'd'))
    flags |= SPAWN_DETACHED;
  if (args_has(args, 'Z'))
    flags |= SPAWN_ZOOM;
  if (new_pane && args_has(args, 'O'))
    flags |= SPAWN_MODAL | SPAWN_OVERZOOM;
  if (floating)
    flags |= SPAWN_FLOATING;
  if (new_pane && floating && args_has(args, 'A'))
    flags |= SPAWN_OVERZOOM;
  if (over_zoom || ((flags & SPAWN_OVERZOOM) && (w->flags & WINDOW_ZOOMED)))
    restore_zoom = 1;

  input = args_has(args, 'I') && !args_has(args, 'W');
  if ((args_has(args, 'I') || args_has(args, 'E')) && args_count(args) != 0 &&
      !cmd_only_empty_argument(args)) {
    cmdq_error(item, "command cannot be given for empty pane");
    return CMD_RETURN_ERROR;
  }
  if (args_has(args, 'I') || args_has(args, 'E') || cmd_only_empty_argument(args))
    flags |= SPAWN_EMPTY;

  int lines;
  tmp = args_get(args, 'B');
  if (tmp != nullptr) {
    lines = options_find_choice(options_search("pane-border-lines"), tmp, &cause);
    if (lines == -1) {
      cmdq_error(item, "pane-border-lines %s", cause);
      free(cause);
      return CMD_RETURN_ERROR;
    }
  } else
    lines = (int)options_get_number(w->options, "pane-border-lines");

  if (floating)
    lc = layout_get_floating_cell(item, args, lines, w, wp, flags, &cause);
  else
    lc = layout_get_tiled_cell(item, args, w, wp, flags, &cause);
  if (lc == nullptr) {
    cmdq_error(item, "%s", cause);
    free(cause);
    if (restore_zoom)
      window_pop_zoom(w);
    return CMD_RETURN_ERROR;
  }

  sc.item = item;
  sc.s = s;
  sc.wl = wl;
  sc.wp0 = wp;
  sc.lc = lc;
  args_to_vector(args, &sc.argc, &sc.argv);
  sc.environ = environ_create();
  for (struct args_value *av = args_first_value(args, 'e'); av != nullptr;
       av = args_next_value(av))
    environ_put(sc.environ, av->string, 0);
  sc.idx = -1;
  sc.cwd = args_get(args, 'c');
  sc.flags = flags;
  new_wp = spawn_pane(&sc, &cause);
  cmd_free_argv(sc.argc, sc.argv);
  environ_free(sc.environ);
  if (new_wp == nullptr) {
    cmdq_error(item, "create pane failed: %s", cause);
    free(cause);
    if (restore_zoom)
      window_pop_zoom(w);
    return CMD_RETURN_ERROR;
  }

  if (new_pane && args_has(args, 'K'))
    new_wp->flags |= PANE_KEYSDIRECT;
  if (new_pane && args_has(args, 'C'))
    new_wp->flags |= PANE_CLICKCLOSE;
  if (new_pane && args_has(args, 'D'))
    new_wp->flags |= PANE_ESCAPECLOSE;
  int failed = 0;
  if ((tmp = args_get(args, 's')) != nullptr)
    failed = cmd_split_window_set(new_wp, "window-style", tmp, "bad style", item) != 0 ||
             cmd_split_window_set(new_wp, "window-active-style", tmp, "bad style", item) != 0;
  if (!failed && (tmp = args_get(args, 'S')) != nullptr)
    failed = cmd_split_window_set(new_wp, "pane-active-border-style", tmp,
                                  "bad active border style", item) != 0;
  if (!failed && (tmp = args_get(args, 'R')) != nullptr)
    failed = cmd_split_window_set(new_wp, "pane-border-style", tmp, "bad inactive border style",
                                  item) != 0;
  if (failed) {
    cmd_split_window_undo(new_wp, restore_zoom);
    return CMD_RETURN_ERROR;
  }
  if (args_has(args, 'B'))
    options_set_number(new_wp->options, "pane-border-lines", lines);
  if (args_has(args, 'k') || args_has(args, 'm')) {
    // A choice option, set from its choice's name.
    char *cause = nullptr;
    options_from_string(new_wp->options, options_search("remain-on-exit"), "remain-on-exit", "key",
                        0, &cause);
    free(cause);
    if (args_has(args, 'm'))
      options_set_string(new_wp->options, "remain-on-exit-format", 0, "%s", args_get(args, 'm'));
  }
  if ((tmp = args_get(args, 'T')) != nullptr) {
    char *title = format_single(item, tmp, c, s, wl, new_wp);
    screen_set_title(&new_wp->base, title, 1);
    events_fire_pane("pane-title-changed", new_wp);
    free(title);
  }

  if (input) {
    int result = window_pane_start_input(new_wp, item, &cause);
    if (result == -1) {
      cmdq_error(item, "%s", cause);
      free(cause);
      cmd_split_window_undo(new_wp, restore_zoom);
      return CMD_RETURN_ERROR;
    }
    // 0: the read has started and the command waits for the input to end; 1: nothing to read.
    input = result == 0;
  }

  if (!(flags & SPAWN_DETACHED))
    cmd_find_from_winlink_pane(current, wl, new_wp, 0);
  if (restore_zoom || (!window_pane_is_floating(new_wp) && !(flags & SPAWN_MODAL))) {
    if (restore_zoom)
      window_pop_zoom(w);
    server_redraw_window(w);
  }
  server_redraw_session(s);

  if (args_has(args, 'P')) {
    tmp = args_get(args, 'F');
    if (tmp == nullptr)
      tmp = SPLIT_WINDOW_TEMPLATE;
    char *cp = format_single(item, tmp, tc, s, wl, new_wp);
    cmdq_print(item, "%s", cp);
    free(cp);
  }

  struct cmd_find_state fs;
  cmd_find_from_winlink_pane(&fs, wl, new_wp, 0);
  cmdq_fire_after(item, "after-split-window", &fs);

  if (input)
    return CMD_RETURN_WAIT;
  if (args_has(args, 'W')) {
    new_wp->wait_item = item;
    return CMD_RETURN_WAIT;
  }
  return CMD_RETURN_NORMAL;
}
