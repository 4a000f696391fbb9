// attach-session, and the attaching that new-session -A shares: resolves the target session,
// makes the target pane current, detaches other clients when asked and attaches the client.
#include <cstdlib>
#include <cstring>

#include "helper/base/xmalloc.h"
#include "helper/cmd/arguments.h"
#include "helper/cmd/cfg.h"
#include "helper/cmd/cmd.h"
#include "helper/cmd/cmd_find.h"
#include "helper/cmd/cmd_queue.h"
#include "helper/commands/cmd_entries.h"
#include "helper/commands/cmd_session.h"
#include "helper/format/environ.h"
#include "helper/ipc/events.h"
#include "helper/format/format.h"
#include "helper/ipc/server_client.h"
#include "helper/session/session.h"
#include "helper/session/window.h"

static enum cmd_retval cmd_attach_session_exec(struct cmd *self, struct cmdq_item *item);

const struct cmd_entry cmd_attach_session_entry = {
    .name = "attach-session",
    .alias = "attach",
    .args = {"c:dEf:rt:x", 0, 0, nullptr},
    .usage = "[-dErx] [-c working-directory] [-f flags] [-t target-session]",
    .source = {0, CMD_FIND_PANE, 0},
    .target = {0, CMD_FIND_PANE, 0},
    .flags = ENTRY_START_SERVER | ENTRY_READ_ONLY,
    .exec = cmd_attach_session_exec,
};

static void cmd_attach_session_detach_others(struct client *c, struct session *s, int xflag) {
  struct client *loop;
  TAILQ_FOREACH(loop, &clients, entry) {
    if (loop->session != s || loop == c)
      continue;
    server_client_detach(loop, xflag ? MSG_DETACHKILL : MSG_DETACH);
  }
}

enum cmd_retval cmd_attach_session(struct cmdq_item *item, const char *tflag, int dflag,
                                   int xflag, int rflag, const char *cflag, int Eflag,
                                   const char *fflag) {
  struct cmd_find_state *current = cmdq_get_current(item);
  struct cmd_find_state target;
  struct client *c = cmdq_get_client(item);
  char *cause = nullptr;

  if (sessions.empty()) {
    cmdq_error(item, "no sessions");
    return CMD_RETURN_ERROR;
  }
  if (c == nullptr)
    return CMD_RETURN_NORMAL;
  if (server_client_check_nested(c)) {
    cmdq_error(item, "sessions should be nested with care, unset $VESK to force");
    return CMD_RETURN_ERROR;
  }

  enum cmd_find_type type;
  int flags;
  if (tflag != nullptr && tflag[strcspn(tflag, ":.")] != '\0') {
    type = CMD_FIND_PANE;
    flags = 0;
  } else {
    type = CMD_FIND_SESSION;
    flags = CMD_FIND_PREFER_UNATTACHED;
  }
  if (cmd_find_target(&target, item, tflag, type, flags) != 0)
    return CMD_RETURN_ERROR;
  struct session *s = target.s;
  struct winlink *wl = target.wl;
  struct window_pane *wp = target.wp;

  if (wl != nullptr) {
    if (wp != nullptr)
      window_set_active_pane(wp->window, wp, 1);
    session_set_current(s, wl);
    if (wp != nullptr)
      cmd_find_from_winlink_pane(current, wl, wp, 0);
    else
      cmd_find_from_winlink(current, wl, 0);
  }

  // The terminal is opened before anything changes, so that a failure leaves all as it was.
  if (c->session == nullptr && server_client_open(c, &cause) != 0) {
    cmdq_error(item, "open terminal failed: %s", cause);
    free(cause);
    return CMD_RETURN_ERROR;
  }

  if (cflag != nullptr) {
    char *cwd = format_single(item, cflag, c, s, wl, wp);
    free(s->cwd);
    s->cwd = cwd;
  }
  if (fflag != nullptr)
    server_client_set_flags(c, fflag);
  if (rflag)
    c->flags |= CLF_READ_ONLY | CLF_IGNORE_SIZE;

  if (dflag || xflag)
    cmd_attach_session_detach_others(c, s, xflag);
  if (!Eflag)
    environ_update(s->options, c->environ, s->environ);
  int attached = c->session != nullptr;
  server_client_set_session(c, s);
  if (!attached) {
    if (!(c->flags & CLF_CONTROL))
      proc_send(c->peer, MSG_READY, -1, nullptr, 0);
    events_fire_client("client-attached", c);
    c->flags |= CLF_ATTACHED;
  }
  if (cfg_finished)
    cfg_show_causes(s);
  return CMD_RETURN_NORMAL;
}

static enum cmd_retval cmd_attach_session_exec(struct cmd *self, struct cmdq_item *item) {
  struct args *args = cmd_get_args(self);
  return cmd_attach_session(item, args_get(args, 't'), args_has(args, 'd'), args_has(args, 'x'),
                            args_has(args, 'r'), args_get(args, 'c'), args_has(args, 'E'),
                            args_get(args, 'f'));
}
