// set-option and set-window-option: set, append to, or unset an option in the tree that the
// flags and target choose, and apply the change to the running server.
#include <cstdlib>
#include <cstring>

#include "helper/cmd/arguments.h"
#include "helper/cmd/cmd.h"
#include "helper/cmd/cmd_find.h"
#include "helper/cmd/cmd_queue.h"
#include "helper/format/format.h"
#include "helper/format/options.h"
#include "helper/session/window.h"

// Carries out both set-option and set-window-option with one function, which tells them apart by
// their entry. The option argument is expanded and matched to a name and optional index, then the
// flags and target choose the tree to change. After the checks for arrays and existing values, the
// request either unsets the option or stores it as a user string, an array or a table option.
// Successful changes are pushed to the running server, and every path leaves through the shared
// cleanup at the end.
static enum cmd_retval cmd_set_option_exec(struct cmd *self, struct cmdq_item *item);

// The value of an option may be a command block.
static enum args_parse_type cmd_set_option_args_parse(struct args *, unsigned int idx, char **) {
  // Index 0 is the option name, which is always a plain string.
  if (idx == 1)
    return ARGS_PARSE_COMMANDS_OR_STRING;
  return ARGS_PARSE_STRING;
}

// CMD_FIND_CANFAIL lets the command run when no target is found, so the target's fields may be
// null in the exec function.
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

// This entry accepts no -p, -s, -w or -U, so the exec function never sees those flags from it.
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

static enum cmd_retval cmd_set_option_exec(struct cmd *self, struct cmdq_item *item) {
  struct args *args = cmd_get_args(self);
  struct cmd_find_state *target = cmdq_get_target(item);
  struct client *c = cmdq_get_client(item);
  int window = cmd_get_entry(self) == &cmd_set_window_option_entry;
  int append = args_has(args, 'a'), quiet = args_has(args, 'q');
  char *argument, *name = nullptr, *expanded = nullptr, *cause = nullptr, *index = nullptr;
  const char *value;
  struct options *oo;
  struct options_entry *o;
  int ambiguous, scope;
  enum cmd_retval retval = CMD_RETURN_NORMAL;

  // The name is expanded as a format first, so it can be computed. Error messages quote the
  // expanded text.
  argument = format_single(item, args_string(args, 0), c, target->s, target->wl, target->wp);
  name = options_match(argument, &index, &ambiguous);
  if (name == nullptr) {
    // With -q an unknown or ambiguous name counts as success, since retval is still normal here.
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
  // Looks in the chosen tree alone: o is null when the option merely inherits its value from a
  // parent.
  o = options_get_only(oo, name);

  // User options, whose names start with "@", are exempt from this check.
  if (index != nullptr && *name != '@' && options_search(name) != nullptr &&
      !(options_search(name)->flags & OPTIONS_TABLE_IS_ARRAY)) {
    cmdq_error(item, "not an array: %s", argument);
    goto fail;
  }

  // With an index, -o protects just that element: setting [3] passes if the array exists but has
  // no element 3. Adding -u skips the check.
  if (args_has(args, 'o') && !args_has(args, 'u') && o != nullptr &&
      (index == nullptr || options_array_get(o, index) != nullptr)) {
    if (quiet)
      goto out;
    cmdq_error(item, "already set: %s", argument);
    goto fail;
  }

  // Clear the option in each pane of the window first; the window's own value is removed below. An
  // error stops the loop with earlier panes already cleared.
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
    // Unsetting an option that is not set in this tree is not an error.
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
  } else if (index != nullptr ||
             (options_search(name) != nullptr &&
              (options_search(name)->flags & OPTIONS_TABLE_IS_ARRAY))) {
    if (value == nullptr) {
      cmdq_error(item, "empty value");
      goto fail;
    }
    // An array so far only inherited gets an empty entry of its own here, so the parent's stays
    // untouched.
    if (o == nullptr)
      o = options_empty(oo, options_search(name));
    if (index != nullptr) {
      if (options_array_set(o, index, value, append, &cause) != 0) {
        cmdq_error(item, "%s", cause);
        free(cause);
        goto fail;
      }
    } else {
      // Without -a the old elements go before the value is assigned; with -a they stay and the
      // value adds to them.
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

// Falls through into the cleanup. Pointers never assigned are still null, which free accepts.
fail:
  retval = CMD_RETURN_ERROR;
out:
  free(argument);
  free(expanded);
  free(name);
  free(index);
  return retval;
}
