// set-option, set-window-option and set-hook: set, append to, or unset an option in the tree
// that the flags and target choose, and apply the change to the running server. set-hook also
// runs a hook now (-R), fires a user event (-E) and attaches monitors to user hooks (-B).
#include <cstdlib>
#include <cstring>

#include "helper/cmd/options_scope.h"
#include "helper/cmd/arguments.h"
#include "helper/cmd/cmd.h"
#include "helper/cmd/cmd_find.h"
#include "helper/cmd/cmd_queue.h"
#include "helper/base/xmalloc.h"
#include "helper/commands/cmd_entries.h"
#include "helper/ipc/event_payload.h"
#include "helper/ipc/events.h"
#include "helper/format/format.h"
#include "helper/ipc/hooks.h"
#include "helper/ipc/monitor.h"
#include "helper/format/options.h"
#include "helper/session/session.h"
#include "helper/session/window.h"
#include "helper/ipc/options_push.h"

static enum cmd_retval cmd_set_option_exec(struct cmd *self, struct cmdq_item *item);

// The value of an option may be a command block.
static enum args_parse_type cmd_set_option_args_parse(struct args *, unsigned int idx, char **) {
  if (idx == 1)
    return ARGS_PARSE_COMMANDS_OR_STRING;
  return ARGS_PARSE_STRING;
}

const struct cmd_entry cmd_set_option_entry = {
    .name = "set-option",
    .alias = "set",
    .args = {"aFgopqst:uUw", 1, 2, cmd_set_option_args_parse},
    .usage = "[-aFgopqsuUw] [-t target-pane] option [value]",
    .source = {0, CMD_FIND_PANE, 0},
    .target = {'t', CMD_FIND_PANE, CMD_FIND_CANFAIL},
    .flags = ENTRY_AFTER_HOOK,
    .exec = cmd_set_option_exec,
};

// With -B every positional argument may be a command block; otherwise only the command.
static enum args_parse_type cmd_set_hook_args_parse(struct args *args, unsigned int idx,
                                                    char **) {
  if (args_has(args, 'B') || idx == 1)
    return ARGS_PARSE_COMMANDS_OR_STRING;
  return ARGS_PARSE_STRING;
}

const struct cmd_entry cmd_set_hook_entry = {
    .name = "set-hook",
    .alias = nullptr,
    .args = {"agpERTt:uB:w", 0, 2, cmd_set_hook_args_parse},
    .usage = "[-agpERTuw] [-B name:what:format] [-t target-pane] [hook] [command]",
    .source = {0, CMD_FIND_PANE, 0},
    .target = {'t', CMD_FIND_PANE, CMD_FIND_CANFAIL},
    .flags = ENTRY_AFTER_HOOK,
    .exec = cmd_set_option_exec,
};

const struct cmd_entry cmd_set_window_option_entry = {
    .name = "set-window-option",
    .alias = "setw",
    .args = {"aFgoqt:u", 1, 2, cmd_set_option_args_parse},
    .usage = "[-aFgoqu] [-t target-window] option [value]",
    .source = {0, CMD_FIND_PANE, 0},
    .target = {'t', CMD_FIND_WINDOW, CMD_FIND_CANFAIL},
    .flags = ENTRY_AFTER_HOOK,
    .exec = cmd_set_option_exec,
};

// set-hook -E: fires a user event with the target's objects.
static enum cmd_retval cmd_set_hook_event(struct cmdq_item *item, struct args *args) {
  struct cmd_find_state *target = cmdq_get_target(item);
  struct client *c = cmdq_get_client(item);
  if (args_count(args) == 0) {
    cmdq_error(item, "missing argument");
    return CMD_RETURN_ERROR;
  }
  if (args_count(args) > 1) {
    cmdq_error(item, "too many arguments");
    return CMD_RETURN_ERROR;
  }
  char *name = format_single(item, args_string(args, 0), c, target->s, target->wl, target->wp);
  if (*name != '@') {
    cmdq_error(item, "event name must start with @");
    free(name);
    return CMD_RETURN_ERROR;
  }
  struct event_payload *ep = event_payload_create();
  event_payload_set_target(ep, target);
  if (c != nullptr)
    event_payload_set_client(ep, "client", c);
  if (target->s != nullptr)
    event_payload_set_session(ep, "session", target->s);
  if (target->w != nullptr)
    event_payload_set_window(ep, "window", target->w);
  if (target->wl != nullptr)
    event_payload_set_int(ep, "window_index", target->wl->idx);
  else if (target->idx != -1)
    event_payload_set_int(ep, "window_index", target->idx);
  if (target->wp != nullptr)
    event_payload_set_pane(ep, "pane", target->wp);
  events_fire(name, ep);
  free(name);
  return CMD_RETURN_NORMAL;
}

// set-hook -B: attaches (or with -u removes) a monitor that runs a user hook when a format's
// value changes.
static enum cmd_retval cmd_set_hook_monitor(struct cmdq_item *item, struct args *args) {
  struct cmd_find_state *target = cmdq_get_target(item);
  const char *description = args_get(args, 'B');
  if (args_count(args) > 1) {
    cmdq_error(item, "too many arguments");
    return CMD_RETURN_ERROR;
  }
  char *name = nullptr, *format = nullptr, *cause = nullptr;
  int kind, id;
  if (monitor_parse(description, &name, &kind, &id, &format) != 0) {
    if (!args_has(args, 'u')) {
      cmdq_error(item, "invalid subscription: %s", description);
      return CMD_RETURN_ERROR;
    }
    name = xstrdup(description);
    format = nullptr;
  }
  enum cmd_retval retval = CMD_RETURN_NORMAL;
  struct options *oo;
  if (*name != '@') {
    cmdq_error(item, "monitor hook name must start with @");
    retval = CMD_RETURN_ERROR;
  } else if (options_scope_from_name(args, 0, name, target, &oo, &cause) ==
             OPTIONS_SCOPE_NONE) {
    cmdq_error(item, "%s", cause);
    free(cause);
    retval = CMD_RETURN_ERROR;
  } else if (args_has(args, 'u')) {
    hooks_monitor_remove(oo, name);
  } else {
    const char *command = args_string(args, 0);
    if (command != nullptr &&
        !(args_has(args, 'o') && options_get_only(oo, name) != nullptr)) {
      options_set_string(oo, name, args_has(args, 'a'), "%s", command);
      options_push_changes(name);
    }
    struct session *s = target->s;
    if (oo == global_options || oo == global_s_options || oo == global_w_options)
      s = nullptr;
    unsigned int flags = args_has(args, 'T') ? MONITOR_ONLY_TRUE : 0;
    hooks_monitor_add(item, oo, name, kind, id, format, flags, target, s);
  }
  free(name);
  free(format);
  return retval;
}

static enum cmd_retval cmd_set_option_exec(struct cmd *self, struct cmdq_item *item) {
  struct args *args = cmd_get_args(self);
  struct cmd_find_state *target = cmdq_get_target(item);
  struct client *c = cmdq_get_client(item);
  int window = cmd_get_entry(self) == &cmd_set_window_option_entry;
  int hook = cmd_get_entry(self) == &cmd_set_hook_entry;
  if (hook && args_has(args, 'E'))
    return cmd_set_hook_event(item, args);
  if (hook && args_has(args, 'B'))
    return cmd_set_hook_monitor(item, args);
  if (args_count(args) == 0) {
    cmdq_error(item, "missing argument");
    return CMD_RETURN_ERROR;
  }
  int append = args_has(args, 'a'), quiet = args_has(args, 'q');
  char *argument, *name = nullptr, *expanded = nullptr, *cause = nullptr, *index = nullptr;
  const char *value;
  struct options *oo;
  struct options_entry *o;
  int ambiguous, scope;
  enum cmd_retval retval = CMD_RETURN_NORMAL;

  argument = format_single(item, args_string(args, 0), c, target->s, target->wl, target->wp);
  if (hook && args_has(args, 'R')) {
    hooks_run(item, argument);
    goto out;
  }
  name = options_match(argument, &index, &ambiguous);
  if (name == nullptr) {
    if (quiet)
      goto out;
    if (ambiguous)
      cmdq_error(item, "ambiguous option: %s", argument);
    else
      cmdq_error(item, "invalid option: %s", argument);
    goto fail;
  }

  value = args_string(args, 1);
  if (value != nullptr && args_has(args, 'F')) {
    expanded = format_single(item, value, c, target->s, target->wl, target->wp);
    value = expanded;
  }

  scope = options_scope_from_name(args, window, name, target, &oo, &cause);
  if (scope == OPTIONS_SCOPE_NONE) {
    if (!quiet)
      cmdq_error(item, "%s", cause);
    free(cause);
    goto fail;
  }
  o = options_get_only(oo, name);

  if (index != nullptr && *name != '@' && options_search(name) != nullptr &&
      !(options_search(name)->flags & OPTIONS_TABLE_IS_ARRAY)) {
    cmdq_error(item, "not an array: %s", argument);
    goto fail;
  }

  if (args_has(args, 'o') && !args_has(args, 'u') && o != nullptr &&
      (index == nullptr || options_array_get(o, index) != nullptr)) {
    if (quiet)
      goto out;
    cmdq_error(item, "already set: %s", argument);
    goto fail;
  }

  if (args_has(args, 'U') && scope == OPTIONS_SCOPE_WINDOW && target->w != nullptr) {
    for (struct window_pane *wp : target->w->panes) {
      struct options_entry *po = options_get_only(wp->options, name);
      if (po != nullptr && options_remove_or_default(po, index, &cause) != 0) {
        cmdq_error(item, "%s", cause);
        free(cause);
        goto fail;
      }
    }
  }
  if (args_has(args, 'u') || args_has(args, 'U')) {
    if (o != nullptr && options_remove_or_default(o, index, &cause) != 0) {
      cmdq_error(item, "%s", cause);
      free(cause);
      goto fail;
    }
    options_push_changes(name);
    goto out;
  }

  if (*name == '@') {
    if (value == nullptr) {
      cmdq_error(item, "empty value");
      goto fail;
    }
    options_set_string(oo, name, append, "%s", value);
    if (hook)
      hooks_add_event(name);
  } else if (index != nullptr ||
             (options_search(name) != nullptr &&
              (options_search(name)->flags & OPTIONS_TABLE_IS_ARRAY))) {
    if (value == nullptr) {
      cmdq_error(item, "empty value");
      goto fail;
    }
    if (o == nullptr)
      o = options_empty(oo, options_search(name));
    if (index != nullptr) {
      if (options_array_set(o, index, value, append, &cause) != 0) {
        cmdq_error(item, "%s", cause);
        free(cause);
        goto fail;
      }
    } else {
      if (!append)
        options_array_clear(o);
      if (options_array_assign(o, value, &cause) != 0) {
        cmdq_error(item, "%s", cause);
        free(cause);
        goto fail;
      }
    }
  } else if (options_from_string(oo, options_search(name), name, value, append, &cause) != 0) {
    cmdq_error(item, "%s", cause);
    free(cause);
    goto fail;
  }
  options_push_changes(name);
  goto out;

fail:
  retval = CMD_RETURN_ERROR;
out:
  free(argument);
  free(expanded);
  free(name);
  free(index);
  return retval;
}
