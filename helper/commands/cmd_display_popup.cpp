// display-popup: opens a popup running a program on the target client, changes the popup
// shown there, or closes it with -C.
#include <cstdlib>
#include <cstring>

#include "helper/base/xmalloc.h"
#include "helper/cmd/arguments.h"
#include "helper/cmd/cmd.h"
#include "helper/cmd/cmd_find.h"
#include "helper/cmd/cmd_queue.h"
#include "helper/commands/cmd_entries.h"
#include "helper/format/format.h"
#include "helper/format/options.h"
#include "helper/ipc/server_client.h"
#include "helper/base/osdep.h"
#include "helper/format/environ.h"
#include "helper/session/session.h"
#include "helper/status/popup.h"

int cmd_display_menu_get_popup_pos(struct client *tc, struct cmdq_item *item, struct args *args,
                                   unsigned int *px, unsigned int *py, unsigned int w,
                                   unsigned int h);

static enum cmd_retval cmd_display_popup_exec(struct cmd *self, struct cmdq_item *item);

const struct cmd_entry cmd_display_popup_entry = {
    .name = "display-popup",
    .alias = "popup",
    .args = {"Bb:Cc:d:e:Eh:kNs:S:t:T:w:x:y:", 0, -1, nullptr},
    .usage = "[-BCEkN] [-b border-lines] [-c target-client] [-d start-directory] "
             "[-e environment] [-h height] [-s style] [-S border-style] [-t target-pane] "
             "[-T title] [-w width] [-x position] [-y position] [shell-command [argument ...]]",
    .source = {0, CMD_FIND_PANE, 0},
    .target = {'t', CMD_FIND_PANE, 0},
    .flags = ENTRY_AFTER_HOOK | ENTRY_CLIENT_C,
    .exec = cmd_display_popup_exec,
};

static enum cmd_retval cmd_display_popup_exec(struct cmd *self, struct cmdq_item *item) {
  struct args *args = cmd_get_args(self);
  struct cmd_find_state *target = cmdq_get_target(item);
  struct session *s = target->s;
  struct client *tc = cmdq_get_target_client(item);
  if (tc == nullptr)
    return CMD_RETURN_NORMAL;
  if (args_has(args, 'C')) {
    server_client_clear_overlay(tc);
    return CMD_RETURN_NORMAL;
  }
  if (tc->flags & CLF_CONTROL)
    return CMD_RETURN_NORMAL;

  int modify = popup_present(tc);
  if (!modify && tc->overlay_draw != nullptr)
    return CMD_RETURN_NORMAL;

  unsigned int w = 0, h = 0, px = 0, py = 0;
  if (!modify) {
    char *cause = nullptr;
    h = tc->tty.sy / 2;
    if (args_has(args, 'h')) {
      h = (unsigned int)args_percentage(args, 'h', 1, tc->tty.sy, tc->tty.sy, &cause);
      if (cause != nullptr) {
        cmdq_error(item, "height %s", cause);
        free(cause);
        return CMD_RETURN_ERROR;
      }
    }
    w = tc->tty.sx / 2;
    if (args_has(args, 'w')) {
      w = (unsigned int)args_percentage(args, 'w', 1, tc->tty.sx, tc->tty.sx, &cause);
      if (cause != nullptr) {
        cmdq_error(item, "width %s", cause);
        free(cause);
        return CMD_RETURN_ERROR;
      }
    }
    if (!cmd_display_menu_get_popup_pos(tc, item, args, &px, &py, w, h))
      return CMD_RETURN_NORMAL;
  }

  int lines = -1;
  if (args_has(args, 'B')) {
    lines = POPUP_LINES_NONE;
  } else if (args_has(args, 'b')) {
    char *cause = nullptr;
    lines = options_find_choice(options_search("popup-border-lines"), args_get(args, 'b'),
                                &cause);
    if (lines == -1) {
      cmdq_error(item, "popup-border-lines %s", cause);
      free(cause);
      return CMD_RETURN_ERROR;
    }
  }

  char *title;
  if (args_has(args, 'T'))
    title = format_single(item, args_get(args, 'T'), tc, s, target->wl, target->wp);
  else
    title = xstrdup("");

  int flags;
  if (args_has(args, 'E') > 1)
    flags = POPUP_CLOSEEXITZERO;
  else if (args_has(args, 'E'))
    flags = POPUP_CLOSEEXIT;
  else
    flags = modify && !args_has(args, 'N') ? -1 : 0;
  if (args_has(args, 'k'))
    flags = flags == -1 ? POPUP_CLOSEANYKEY : flags | POPUP_CLOSEANYKEY;

  if (modify) {
    popup_modify(tc, title, args_get(args, 's'), args_get(args, 'S'), lines, flags);
    free(title);
    return CMD_RETURN_NORMAL;
  }

  char *cwd;
  const char *d = args_get(args, 'd');
  if (d != nullptr) {
    // A directory name is data: expanding it never starts a #() command.
    struct format_tree *ft = format_create(tc, item, FORMAT_NONE, FORMAT_NO_JOBS);
    format_defaults(ft, tc, s, target->wl, target->wp);
    cwd = format_expand_time(ft, d);
    format_free(ft);
  } else {
    cwd = xstrdup(server_client_get_cwd(tc, s));
  }

  const char *shellcmd = nullptr;
  int argc = (int)args_count(args);
  char **argv = nullptr;
  char *shell = nullptr;
  if (argc == 0) {
    const char *dc = s != nullptr ? options_get_string(s->options, "default-command") : "";
    if (*dc != '\0') {
      shellcmd = dc;
    } else {
      const char *sh = s != nullptr ? options_get_string(s->options, "default-shell") : "";
      shell = xstrdup(checkshell(sh) ? sh : "/bin/sh");
      argc = 1;
      argv = &shell;
    }
  } else if (argc == 1) {
    shellcmd = args_string(args, 0);
    argc = 0;
  } else {
    args_to_vector(args, &argc, &argv);
  }

  struct environ *env = nullptr;
  for (struct args_value *v = args_first_value(args, 'e'); v != nullptr;
       v = args_next_value(v)) {
    if (env == nullptr)
      env = environ_create();
    if (v->type == ARGS_STRING && strchr(v->string, '=') != nullptr)
      environ_put(env, v->string, 0);
  }

  // Only a command client (one without a session) waits for the popup's exit status: an
  // attached client's queue also carries its keys, which must keep reaching the popup.
  struct client *c = cmdq_get_client(item);
  int wait = c != nullptr && c->session == nullptr;
  int rc = popup_display(flags, lines, wait ? item : nullptr, px, py, w, h, env, shellcmd, argc, argv, cwd, title,
                         tc, s, args_get(args, 's'), args_get(args, 'S'), nullptr, nullptr);
  if (argv != nullptr && argv != &shell)
    cmd_free_argv(argc, argv);
  free(shell);
  if (env != nullptr)
    environ_free(env);
  free(cwd);
  free(title);
  return rc == 0 && wait ? CMD_RETURN_WAIT : CMD_RETURN_NORMAL;
}
