// new-window: creates a window at the target index (or after or before it with -a and -b), or
// with -S selects an existing one of that name.
#include <cstdlib>
#include <cstring>
#include <vector>

#include "helper/base/osdep.h"
#include "helper/base/utf8.h"
#include "helper/cmd/arguments.h"
#include "helper/cmd/cmd.h"
#include "helper/cmd/cmd_find.h"
#include "helper/cmd/cmd_queue.h"
#include "helper/commands/cmd_entries.h"
#include "helper/commands/cmd_shared.h"
#include "helper/format/environ.h"
#include "helper/format/format.h"
#include "helper/ipc/server_client.h"
#include "helper/ipc/server_fn.h"
#include "helper/session/session.h"
#include "helper/ipc/spawn.h"
#include "helper/session/window.h"
#include "helper/session/window_size.h"

#define NEW_WINDOW_TEMPLATE "#{session_name}:#{window_index}.#{pane_index}"

static enum cmd_retval cmd_new_window_exec(struct cmd *self, struct cmdq_item *item);

const struct cmd_entry cmd_new_window_entry = {
    .name = "new-window",
    .alias = "neww",
    .args = {"abc:de:EF:kn:PSt:", 0, -1, nullptr},
    .usage = "[-abdEkPS] [-c start-directory] [-e environment] [-F format] [-n window-name] "
             "[-t target-window] [shell-command [argument ...]]",
    .source = {0, CMD_FIND_PANE, 0},
    .target = {'t', CMD_FIND_WINDOW, CMD_FIND_WINDOW_INDEX},
    .flags = 0,
    .exec = cmd_new_window_exec,
};

// Whether the arguments ask for an empty pane: none but a single empty one.
int cmd_only_empty_argument(struct args *args) {
  return args_count(args) == 1 && *args_string(args, 0) == '\0';
}

static enum cmd_retval cmd_new_window_exec(struct cmd *self, struct cmdq_item *item) {
  struct args *args = cmd_get_args(self);
  struct client *c = cmdq_get_client(item);
  struct cmd_find_state *current = cmdq_get_current(item);
  struct cmd_find_state *target = cmdq_get_target(item);
  struct client *tc = cmdq_get_target_client(item);
  struct session *s = target->s;
  struct winlink *wl = target->wl, *new_wl = nullptr;
  int idx = target->idx, before;
  char *cause = nullptr, *name = nullptr;
  struct spawn_context sc = {};

  if (args_has(args, 'E') && args_count(args) != 0 && !cmd_only_empty_argument(args)) {
    cmdq_error(item, "command cannot be given for empty pane");
    return CMD_RETURN_ERROR;
  }
  const char *tmp = args_get(args, 'n');
  if (tmp != nullptr) {
    char *expanded = format_single(item, tmp, c, s, nullptr, nullptr);
    if (!utf8_isvalid(expanded)) {
      cmdq_error(item, "invalid window name: %s", tmp);
      free(expanded);
      return CMD_RETURN_ERROR;
    }
    name = clean_name(expanded, 0);
    free(expanded);
  }

  if (args_has(args, 'S') && (name != nullptr || target->idx != -1)) {
    if (target->idx != -1)
      new_wl = winlink_find_by_index(s, target->idx);
    else {
      for (auto &it : s->windows) {
        if (strcmp(it.second->window->name, name) == 0) {
          if (new_wl != nullptr) {
            cmdq_error(item, "multiple windows named %s", name);
            free(name);
            return CMD_RETURN_ERROR;
          }
          new_wl = it.second;
        }
      }
    }
    if (new_wl != nullptr) {
      free(name);
      if (args_has(args, 'd'))
        return CMD_RETURN_NORMAL;
      if (session_set_current(s, new_wl) == 0)
        server_redraw_session(s);
      if (c != nullptr && c->session != nullptr)
        s->curw->window->latest = c;
      recalculate_sizes();
      return CMD_RETURN_NORMAL;
    }
  }

  before = args_has(args, 'b');
  if (args_has(args, 'a') || before) {
    idx = winlink_shuffle_up(s, wl, before);
    if (idx == -1)
      idx = target->idx;
  }

  sc.item = item;
  sc.s = s;
  sc.tc = tc;
  sc.name = name;
  args_to_vector(args, &sc.argc, &sc.argv);
  sc.environ = environ_create();
  for (struct args_value *av = args_first_value(args, 'e'); av != nullptr;
       av = args_next_value(av))
    environ_put(sc.environ, av->string, 0);
  sc.idx = idx;
  sc.cwd = args_get(args, 'c');
  if (args_has(args, 'E') || cmd_only_empty_argument(args))
    sc.flags |= SPAWN_EMPTY;
  if (args_has(args, 'd'))
    sc.flags |= SPAWN_DETACHED;
  if (args_has(args, 'k'))
    sc.flags |= SPAWN_KILL;

  new_wl = spawn_window(&sc, &cause);
  cmd_free_argv(sc.argc, sc.argv);
  environ_free(sc.environ);
  free(name);
  if (new_wl == nullptr) {
    cmdq_error(item, "create window failed: %s", cause);
    free(cause);
    return CMD_RETURN_ERROR;
  }
  if (!args_has(args, 'd') || new_wl == s->curw) {
    cmd_find_from_winlink(current, new_wl, 0);
    server_redraw_session_group(s);
  } else
    server_status_session_group(s);

  struct cmd_find_state fs;
  cmd_find_from_winlink(&fs, new_wl, 0);
  cmdq_fire_after(item, "after-new-window", &fs);

  if (args_has(args, 'P')) {
    tmp = args_get(args, 'F');
    if (tmp == nullptr)
      tmp = NEW_WINDOW_TEMPLATE;
    char *cp = format_single(item, tmp, c, s, new_wl, new_wl->window->active);
    cmdq_print(item, "%s", cp);
    free(cp);
  }
  return CMD_RETURN_NORMAL;
}
