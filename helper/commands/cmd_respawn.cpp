// respawn-pane and respawn-window: restart the program of a pane, or of a window's only pane,
// with a new command, directory and environment.
#include <cstdlib>

#include "helper/cmd/arguments.h"
#include "helper/cmd/cmd.h"
#include "helper/cmd/cmd_find.h"
#include "helper/cmd/cmd_queue.h"
#include "helper/commands/cmd_entries.h"
#include "helper/format/environ.h"
#include "helper/ipc/server_fn.h"
#include "helper/ipc/spawn.h"
#include "helper/session/window.h"

static enum cmd_retval cmd_respawn_exec(struct cmd *self, struct cmdq_item *item);

const struct cmd_entry cmd_respawn_pane_entry = {
    .name = "respawn-pane",
    .alias = "respawnp",
    .args = {"c:e:Ekt:", 0, -1, nullptr},
    .usage = "[-Ek] [-c start-directory] [-e environment] [-t target-pane] "
             "[shell-command [argument ...]]",
    .source = {0, CMD_FIND_PANE, 0},
    .target = {'t', CMD_FIND_PANE, 0},
    .flags = 0,
    .exec = cmd_respawn_exec,
};

const struct cmd_entry cmd_respawn_window_entry = {
    .name = "respawn-window",
    .alias = "respawnw",
    .args = {"c:e:Ekt:", 0, -1, nullptr},
    .usage = "[-Ek] [-c start-directory] [-e environment] [-t target-window] "
             "[shell-command [argument ...]]",
    .source = {0, CMD_FIND_PANE, 0},
    .target = {'t', CMD_FIND_WINDOW, 0},
    .flags = 0,
    .exec = cmd_respawn_exec,
};

static enum cmd_retval cmd_respawn_exec(struct cmd *self, struct cmdq_item *item) {
  struct args *args = cmd_get_args(self);
  struct cmd_find_state *target = cmdq_get_target(item);
  int pane = cmd_get_entry(self) == &cmd_respawn_pane_entry;
  struct spawn_context sc = {};
  char *cause = nullptr;

  sc.item = item;
  sc.s = target->s;
  sc.wl = target->wl;
  if (pane) {
    sc.wp0 = target->wp;
    sc.lc = nullptr;
  }
  args_to_vector(args, &sc.argc, &sc.argv);
  sc.environ = environ_create();
  for (struct args_value *av = args_first_value(args, 'e'); av != nullptr;
       av = args_next_value(av))
    environ_put(sc.environ, av->string, 0);
  sc.idx = -1;
  sc.cwd = args_get(args, 'c');
  sc.flags = SPAWN_RESPAWN;
  if (args_has(args, 'k'))
    sc.flags |= SPAWN_KILL;
  if (args_has(args, 'E'))
    sc.flags |= SPAWN_EMPTY;

  int failed;
  if (pane)
    failed = spawn_pane(&sc, &cause) == nullptr;
  else
    failed = spawn_window(&sc, &cause) == nullptr;
  cmd_free_argv(sc.argc, sc.argv);
  environ_free(sc.environ);
  if (failed) {
    cmdq_error(item, pane ? "respawn pane failed: %s" : "respawn window failed: %s", cause);
    free(cause);
    return CMD_RETURN_ERROR;
  }
  if (pane) {
    target->wp->flags |= PANE_REDRAW;
    server_redraw_window_borders(target->wp->window);
    server_status_window(target->wp->window);
  } else
    server_redraw_window(target->wl->window);
  return CMD_RETURN_NORMAL;
}
