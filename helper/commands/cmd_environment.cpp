// set-environment and show-environment: the variables of the global environment (-g) or of the
// target session's, which new panes start with.
#include <cstdlib>
#include <cstring>
#include <string>

#include "helper/cmd/arguments.h"
#include "helper/cmd/cmd.h"
#include "helper/cmd/cmd_find.h"
#include "helper/cmd/cmd_queue.h"
#include "helper/commands/cmd_entries.h"
#include "helper/format/environ.h"
#include "helper/format/format.h"
#include "helper/session/session.h"

static enum cmd_retval cmd_set_environment_exec(struct cmd *self, struct cmdq_item *item);
static enum cmd_retval cmd_show_environment_exec(struct cmd *self, struct cmdq_item *item);

const struct cmd_entry cmd_set_environment_entry = {
    .name = "set-environment",
    .alias = "setenv",
    .args = {"Fhgrt:u", 1, 2, nullptr},
    .usage = "[-Fhgru] [-t target-session] variable [value]",
    .source = {0, CMD_FIND_PANE, 0},
    .target = {'t', CMD_FIND_SESSION, CMD_FIND_CANFAIL},
    .flags = ENTRY_AFTER_HOOK,
    .exec = cmd_set_environment_exec,
};

const struct cmd_entry cmd_show_environment_entry = {
    .name = "show-environment",
    .alias = "showenv",
    .args = {"hgst:", 0, 1, nullptr},
    .usage = "[-hgs] [-t target-session] [variable]",
    .source = {0, CMD_FIND_PANE, 0},
    .target = {'t', CMD_FIND_SESSION, CMD_FIND_CANFAIL},
    .flags = ENTRY_AFTER_HOOK,
    .exec = cmd_show_environment_exec,
};

// The global environment with -g, else the target session's; null after reporting why not.
static struct environ *cmd_environment_choose(struct cmdq_item *item, struct args *args) {
  if (args_has(args, 'g'))
    return global_environ;
  struct session *s = cmdq_get_target(item)->s;
  if (s != nullptr)
    return s->environ;
  const char *tflag = args_get(args, 't');
  if (tflag != nullptr)
    cmdq_error(item, "no such session: %s", tflag);
  else
    cmdq_error(item, "no current session");
  return nullptr;
}

static enum cmd_retval cmd_set_environment_exec(struct cmd *self, struct cmdq_item *item) {
  struct args *args = cmd_get_args(self);
  struct cmd_find_state *target = cmdq_get_target(item);
  const char *name = args_string(args, 0);
  if (*name == '\0') {
    cmdq_error(item, "empty variable name");
    return CMD_RETURN_ERROR;
  }
  if (strchr(name, '=') != nullptr) {
    cmdq_error(item, "variable name contains =");
    return CMD_RETURN_ERROR;
  }

  char *expanded = nullptr;
  const char *value = args_string(args, 1);
  if (value != nullptr && args_has(args, 'F')) {
    expanded = format_single(item, value, cmdq_get_client(item), target->s, target->wl,
                             target->wp);
    value = expanded;
  }

  enum cmd_retval retval = CMD_RETURN_NORMAL;
  struct environ *env = cmd_environment_choose(item, args);
  if (env == nullptr) {
    retval = CMD_RETURN_ERROR;
  } else if (args_has(args, 'u')) {
    if (value != nullptr) {
      cmdq_error(item, "can't specify a value with -u");
      retval = CMD_RETURN_ERROR;
    } else
      environ_unset(env, name);
  } else if (args_has(args, 'r')) {
    if (value != nullptr) {
      cmdq_error(item, "can't specify a value with -r");
      retval = CMD_RETURN_ERROR;
    } else
      environ_clear(env, name);
  } else if (value == nullptr) {
    cmdq_error(item, "no value specified");
    retval = CMD_RETURN_ERROR;
  } else {
    environ_set(env, name, args_has(args, 'h') ? ENVIRON_HIDDEN : 0, "%s", value);
  }
  free(expanded);
  return retval;
}

// A value for the shell's double quotes: a backslash before each character they treat specially.
static std::string cmd_show_environment_escape(const char *value) {
  std::string out;
  for (const char *cp = value; *cp != '\0'; cp++) {
    if (*cp == '"' || *cp == '$' || *cp == '\\' || *cp == '`')
      out += '\\';
    out += *cp;
  }
  return out;
}

static void cmd_show_environment_print(struct cmdq_item *item, struct args *args,
                                       struct environ_entry *e) {
  int hidden = (e->flags & ENVIRON_HIDDEN) != 0;
  if (hidden != (args_has(args, 'h') ? 1 : 0))
    return;
  if (!args_has(args, 's')) {
    if (e->value != nullptr)
      cmdq_print(item, "%s=%s", e->name, e->value);
    else
      cmdq_print(item, "-%s", e->name);
    return;
  }
  if (e->value != nullptr) {
    std::string escaped = cmd_show_environment_escape(e->value);
    cmdq_print(item, "%s=\"%s\"; export %s;", e->name, escaped.c_str(), e->name);
  } else
    cmdq_print(item, "unset %s;", e->name);
}

static enum cmd_retval cmd_show_environment_exec(struct cmd *self, struct cmdq_item *item) {
  struct args *args = cmd_get_args(self);
  struct environ *env = cmd_environment_choose(item, args);
  if (env == nullptr)
    return CMD_RETURN_ERROR;

  if (args_count(args) != 0) {
    const char *name = args_string(args, 0);
    struct environ_entry *e = environ_find(env, name);
    if (e == nullptr) {
      cmdq_error(item, "unknown variable: %s", name);
      return CMD_RETURN_ERROR;
    }
    cmd_show_environment_print(item, args, e);
    return CMD_RETURN_NORMAL;
  }
  for (struct environ_entry *e = environ_first(env); e != nullptr; e = environ_next(env, e))
    cmd_show_environment_print(item, args, e);
  return CMD_RETURN_NORMAL;
}
