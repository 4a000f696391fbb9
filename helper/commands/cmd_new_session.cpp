// new-session and has-session. has-session's work is done by the queue resolving its target;
// new-session makes a session with its first window, optionally in a group, and attaches the
// requesting client unless detached.
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <termios.h>

#include "helper/base/compat.h"
#include "helper/base/osdep.h"
#include "helper/base/utf8.h"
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
#include "helper/format/options.h"
#include "helper/ipc/server_client.h"
#include "helper/session/session.h"
#include "helper/ipc/spawn.h"
#include "helper/session/window.h"

// Sizes a new session may ask for.
#define NEW_SESSION_SIZE_MAX 65535

#define NEW_SESSION_TEMPLATE "#{session_name}:"

static enum cmd_retval cmd_new_session_exec(struct cmd *self, struct cmdq_item *item);

const struct cmd_entry cmd_new_session_entry = {
    .name = "new-session",
    .alias = "new",
    .args = {"Ac:dDe:EF:f:n:Ps:t:x:Xy:", 0, -1, nullptr},
    .usage = "[-AdDEPX] [-c start-directory] [-e environment] [-F format] [-f flags] "
             "[-n window-name] [-s session-name] [-t target-session] [-x width] [-y height] "
             "[shell-command [argument ...]]",
    .source = {0, CMD_FIND_PANE, 0},
    .target = {'t', CMD_FIND_SESSION, CMD_FIND_CANFAIL},
    .flags = ENTRY_START_SERVER,
    .exec = cmd_new_session_exec,
};

const struct cmd_entry cmd_has_session_entry = {
    .name = "has-session",
    .alias = "has",
    .args = {"t:", 0, 0, nullptr},
    .usage = "[-t target-session]",
    .source = {0, CMD_FIND_PANE, 0},
    .target = {'t', CMD_FIND_SESSION, 0},
    .flags = 0,
    .exec = cmd_new_session_exec,
};

// A requested width or height: "-" is the client's, else a number from 1 to the maximum.
static int cmd_new_session_size(const char *value, unsigned int fallback, unsigned int client,
                                unsigned int *out, const char **reason) {
  if (value == nullptr) {
    *out = fallback;
    return 0;
  }
  if (strcmp(value, "-") == 0) {
    *out = client;
    return 0;
  }
  long long n = strtonum(value, 1, NEW_SESSION_SIZE_MAX, reason);
  if (*reason != nullptr)
    return -1;
  *out = (unsigned int)n;
  return 0;
}

// The new window's name (-n) and the session's (-s), expanded and cleaned; -1 when one is not
// valid UTF-8, the error given.
static int cmd_new_session_names(struct cmdq_item *item, struct args *args, struct client *c,
                                 char **name, char **newname) {
  const char *tmp = args_get(args, 'n');
  if (tmp != nullptr) {
    *name = format_single(item, tmp, c, nullptr, nullptr, nullptr);
    if (!utf8_isvalid(*name)) {
      cmdq_error(item, "invalid window name: %s", tmp);
      return -1;
    }
    char *cleaned = clean_name(*name, 0);
    free(*name);
    *name = cleaned;
  }
  tmp = args_get(args, 's');
  if (tmp != nullptr) {
    *newname = format_single(item, tmp, c, nullptr, nullptr, nullptr);
    if (!utf8_isvalid(*newname)) {
      cmdq_error(item, "invalid session name: %s", tmp);
      return -1;
    }
    char *cleaned = clean_name(*newname, 1);
    free(*newname);
    *newname = cleaned;
  }
  return 0;
}

// The group -t names: the target session's (groupwith), an existing group (sg), or a new group;
// prefix is what the new session's name starts with. -1 when a new group's name is not valid
// UTF-8, the error given.
static int cmd_new_session_group(struct cmdq_item *item, const char *group,
                                 struct cmd_find_state *target, struct session **groupwith,
                                 struct session_group **sg, char **prefix) {
  *groupwith = target->s;
  if (*groupwith == nullptr)
    *sg = session_group_find(group);
  else
    *sg = session_group_contains(*groupwith);
  if (*sg != nullptr)
    *prefix = xstrdup((*sg)->name);
  else if (*groupwith != nullptr)
    *prefix = xstrdup((*groupwith)->name);
  else {
    if (!utf8_isvalid(group)) {
      cmdq_error(item, "invalid session group name: %s", group);
      return -1;
    }
    *prefix = clean_name(group, 1);
  }
  return 0;
}

// The terminal of a client about to be attached, opened; its settings in *tio (and *tiop set)
// when it is one. -1 when the session would be nested or the terminal cannot be read or opened,
// the error given. A client without a terminal descriptor is still refused by the open: attached
// without a terminal it would wait for ever.
static int cmd_new_session_open_terminal(struct cmdq_item *item, struct client *c,
                                         struct termios *tio, struct termios **tiop) {
  char *cause = nullptr;
  if (c->fd != -1 && server_client_check_nested(c)) {
    cmdq_error(item, "sessions should be nested with care, unset $VESK to force");
    return -1;
  }
  // A terminal that cannot be read fails only this command, not the whole server.
  if (c->fd != -1 && (c->flags & CLF_TERMINAL)) {
    if (tcgetattr(c->fd, tio) != 0) {
      cmdq_error(item, "open terminal failed: %s", strerror(errno));
      return -1;
    }
    *tiop = tio;
  }
  if (server_client_open(c, &cause) != 0) {
    cmdq_error(item, "open terminal failed: %s", cause);
    free(cause);
    return -1;
  }
  return 0;
}

// The size of the session (sx by sy): the client's, less its status line, when it is attached and
// not a control client; otherwise default-size, or -x and -y (dsx by dsy, 80 by 24 when not
// given, the client's size for "-"). -1 when -x or -y is not a size, the error given.
static int cmd_new_session_sizes(struct cmdq_item *item, struct args *args, struct client *c,
                                 bool sized_by_client, unsigned int *sx, unsigned int *sy,
                                 unsigned int *dsx, unsigned int *dsy) {
  const char *errstr;
  unsigned int cx = 80, cy = 24;
  if (c != nullptr) {
    cx = c->tty.sx;
    cy = c->tty.sy;
  }
  if (cmd_new_session_size(args_get(args, 'x'), 80, cx, dsx, &errstr) != 0) {
    cmdq_error(item, "width %s", errstr);
    return -1;
  }
  if (cmd_new_session_size(args_get(args, 'y'), 24, cy, dsy, &errstr) != 0) {
    cmdq_error(item, "height %s", errstr);
    return -1;
  }

  if (sized_by_client) {
    *sx = c->tty.sx;
    *sy = c->tty.sy;
    if (*sy > 0 && options_get_number(global_s_options, "status"))
      (*sy)--;
  } else {
    const char *tmp = options_get_string(global_s_options, "default-size");
    if (sscanf(tmp, "%ux%u", sx, sy) == 2) {
      if (args_has(args, 'x'))
        *sx = *dsx;
      if (args_has(args, 'y'))
        *sy = *dsy;
    } else {
      *sx = *dsx;
      *sy = *dsy;
    }
  }
  if (*sx == 0)
    *sx = 1;
  if (*sy == 0)
    *sy = 1;
  return 0;
}

// The new session, with its own default-size where -x or -y was given and the environment of the
// client (unless -E) and of -e.
static struct session *cmd_new_session_create(struct args *args, struct client *c,
                                              const char *prefix, const char *newname,
                                              const char *cwd, struct termios *tiop,
                                              unsigned int sx, unsigned int sy, unsigned int dsx,
                                              unsigned int dsy) {
  struct options *oo = options_create(global_s_options);
  if (args_has(args, 'x') || args_has(args, 'y')) {
    if (!args_has(args, 'x'))
      dsx = sx;
    if (!args_has(args, 'y'))
      dsy = sy;
    options_set_string(oo, "default-size", 0, "%ux%u", dsx, dsy);
  }
  struct environ *env = environ_create();
  if (c != nullptr && !args_has(args, 'E'))
    environ_update(global_s_options, c->environ, env);
  for (struct args_value *av = args_first_value(args, 'e'); av != nullptr;
       av = args_next_value(av))
    environ_put(env, av->string, 0);
  return session_create(prefix, newname, cwd, env, oo, tiop);
}

// The session's first window, running the command given or the default one; -1 when it cannot
// be made, the session destroyed and the error given.
static int cmd_new_session_spawn(struct cmdq_item *item, struct args *args, struct session *s,
                                 struct client *tc, const char *name) {
  struct spawn_context sc = {};
  char *cause = nullptr;
  sc.item = item;
  sc.s = s;
  sc.tc = tc;
  sc.name = name;
  args_to_vector(args, &sc.argc, &sc.argv);
  sc.idx = -1;
  sc.cwd = args_get(args, 'c');
  sc.flags = 0;
  if (spawn_window(&sc, &cause) == nullptr) {
    session_destroy(s, 0, "cmd_new_session_exec");
    cmdq_error(item, "create window failed: %s", cause);
    free(cause);
    cmd_free_argv(sc.argc, sc.argv);
    return -1;
  }
  cmd_free_argv(sc.argc, sc.argv);
  return 0;
}

// The new session joins the group -t named: groupwith's or sg, or a new one.
static void cmd_new_session_join_group(struct session *s, const char *group,
                                       struct session *groupwith, struct session_group *sg) {
  if (sg == nullptr) {
    if (groupwith != nullptr) {
      sg = session_group_new(groupwith->name);
      session_group_add(sg, groupwith);
    } else
      sg = session_group_new(group);
  }
  session_group_add(sg, s);
  session_group_synchronize_to(s);
  session_select(s, s->windows.begin()->first);
}

static enum cmd_retval cmd_new_session_exec(struct cmd *self, struct cmdq_item *item) {
  struct args *args = cmd_get_args(self);
  struct cmd_find_state *current = cmdq_get_current(item);
  struct cmd_find_state *target = cmdq_get_target(item);
  struct client *c = cmdq_get_client(item);
  struct session *s, *groupwith = nullptr;
  struct session_group *sg = nullptr;
  struct termios tio, *tiop = nullptr;
  const char *group, *tmp;
  char *cwd = nullptr, *newname = nullptr, *name = nullptr, *prefix = nullptr;
  unsigned int sx, sy, dsx = 80, dsy = 24;
  int detached, already_attached, is_control = 0;

  if (cmd_get_entry(self) == &cmd_has_session_entry)
    return CMD_RETURN_NORMAL;

  if (args_has(args, 't') && (args_count(args) != 0 || args_has(args, 'n'))) {
    cmdq_error(item, "command or window name given with target");
    return CMD_RETURN_ERROR;
  }
  if (cmd_new_session_names(item, args, c, &name, &newname) != 0)
    goto fail;

  if (args_has(args, 'A')) {
    struct session *as = newname != nullptr ? session_find(newname) : target->s;
    if (as != nullptr) {
      enum cmd_retval retval =
          cmd_attach_session(item, as->name, args_has(args, 'D'), args_has(args, 'X'), 0,
                             args_get(args, 'c'), args_has(args, 'E'), args_get(args, 'f'));
      free(newname);
      free(name);
      return retval;
    }
  }
  if (newname != nullptr && session_find(newname) != nullptr) {
    cmdq_error(item, "duplicate session: %s", newname);
    goto fail;
  }

  group = args_get(args, 't');
  if (group != nullptr &&
      cmd_new_session_group(item, group, target, &groupwith, &sg, &prefix) != 0)
    goto fail;

  detached = args_has(args, 'd') || c == nullptr;
  already_attached = c != nullptr && c->session != nullptr;
  if (c != nullptr && (c->flags & CLF_CONTROL))
    is_control = 1;

  tmp = args_get(args, 'c');
  if (tmp != nullptr)
    cwd = format_single(item, tmp, c, nullptr, nullptr, nullptr);
  else
    cwd = xstrdup(server_client_get_cwd(c, nullptr));

  if (!detached && !already_attached && !is_control &&
      cmd_new_session_open_terminal(item, c, &tio, &tiop) != 0)
    goto fail;
  if (cmd_new_session_sizes(item, args, c, !detached && !is_control, &sx, &sy, &dsx, &dsy) != 0)
    goto fail;

  s = cmd_new_session_create(args, c, prefix, newname, cwd, tiop, sx, sy, dsx, dsy);
  if (cmd_new_session_spawn(item, args, s, detached ? nullptr : c, name) != 0)
    goto fail;
  if (group != nullptr)
    cmd_new_session_join_group(s, group, groupwith, sg);

  events_fire_session("session-created", s);

  if (!detached) {
    if (args_has(args, 'f'))
      server_client_set_flags(c, args_get(args, 'f'));
    if (!already_attached) {
      if (!is_control)
        proc_send(c->peer, MSG_READY, -1, nullptr, 0);
    }
    server_client_set_session(c, s);
  }

  if (args_has(args, 'P')) {
    tmp = args_get(args, 'F');
    if (tmp == nullptr)
      tmp = NEW_SESSION_TEMPLATE;
    char *cp = format_single(item, tmp, c, s, s->curw, nullptr);
    cmdq_print(item, "%s", cp);
    free(cp);
  }

  if (!detached)
    c->flags |= CLF_ATTACHED;
  if (!args_has(args, 'd'))
    cmd_find_from_session(current, s, 0);
  struct cmd_find_state fs;
  cmd_find_from_session(&fs, s, 0);
  cmdq_fire_after(item, "after-new-session", &fs);
  if (cfg_finished)
    cfg_show_causes(s);

  free(cwd);
  free(newname);
  free(name);
  free(prefix);
  return CMD_RETURN_NORMAL;

fail:
  free(cwd);
  free(newname);
  free(name);
  free(prefix);
  return CMD_RETURN_ERROR;
}
