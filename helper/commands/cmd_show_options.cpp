// show-options, show-window-options and show-hooks: one option, or every option of a tree,
// printed from a format; with -A inherited values too, marked. show-hooks shows only hooks, and
// with -B the monitors attached to them.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "helper/cmd/options_scope.h"
#include "helper/cmd/arguments.h"
#include "helper/cmd/cmd.h"
#include "helper/cmd/cmd_find.h"
#include "helper/cmd/cmd_queue.h"
#include "helper/commands/cmd_entries.h"
#include "helper/format/format.h"
#include "helper/ipc/hooks.h"
#include "helper/ipc/monitor.h"
#include "helper/format/options.h"

#define SHOW_OPTIONS_TEMPLATE                                                              \
  "#{?option_value_only,#{option_value},#{option_name}"                                     \
  "#{?option_has_array_key,[#{option_array_key}],}#{?option_is_parent,*,}"                  \
  "#{?option_has_value, #{?option_is_string,#{q/a:option_value},#{option_value}},}}"

#define SHOW_HOOKS_MONITOR_TEMPLATE \
  "#{option_name}:#{hook_monitor_target}:#{hook_monitor_format}"

static enum cmd_retval cmd_show_options_exec(struct cmd *self, struct cmdq_item *item);

const struct cmd_entry cmd_show_options_entry = {
    .name = "show-options",
    .alias = "show",
    .args = {"AgF:Hpqst:vw", 0, 1, nullptr},
    .usage = "[-AgHpqsvw] [-F format] [-t target-pane] [option]",
    .source = {0, CMD_FIND_PANE, 0},
    .target = {'t', CMD_FIND_PANE, CMD_FIND_CANFAIL},
    .flags = ENTRY_AFTER_HOOK,
    .exec = cmd_show_options_exec,
};

const struct cmd_entry cmd_show_window_options_entry = {
    .name = "show-window-options",
    .alias = "showw",
    .args = {"F:gvt:", 0, 1, nullptr},
    .usage = "[-gv] [-F format] [-t target-window] [option]",
    .source = {0, CMD_FIND_PANE, 0},
    .target = {'t', CMD_FIND_WINDOW, CMD_FIND_CANFAIL},
    .flags = ENTRY_AFTER_HOOK,
    .exec = cmd_show_options_exec,
};

const struct cmd_entry cmd_show_hooks_entry = {
    .name = "show-hooks",
    .alias = nullptr,
    .args = {"BF:gpt:w", 0, 1, nullptr},
    .usage = "[-Bgpw] [-F format] [-t target-pane] [hook]",
    .source = {0, CMD_FIND_PANE, 0},
    .target = {'t', CMD_FIND_PANE, CMD_FIND_CANFAIL},
    .flags = ENTRY_AFTER_HOOK,
    .exec = cmd_show_options_exec,
};

static int cmd_show_options_is_hooks(struct cmd *self) {
  return cmd_get_entry(self) == &cmd_show_hooks_entry;
}

static void cmd_show_options_add_common(struct cmd *self, struct format_tree *ft,
                                        struct options_entry *o) {
  const struct options_table_entry *oe = options_table_entry(o);
  format_add(ft, "option_name", "%s", options_name(o));
  format_add(ft, "option_value_only", "%d", args_has(cmd_get_args(self), 'v') ? 1 : 0);
  format_add(ft, "option_is_array", "%d", options_is_array(o));
  format_add(ft, "option_is_string", "%d", options_is_string(o));
  format_add(ft, "option_is_hook", "%d",
             oe != nullptr && (oe->flags & OPTIONS_TABLE_IS_HOOK) ? 1 : 0);
  format_add(ft, "option_is_user", "%d", *options_name(o) == '@');
  if (cmd_show_options_is_hooks(self)) {
    format_add(ft, "hook_fire_count", "%u", hooks_monitor_get_fire_count(o));
    format_add(ft, "hook_fire_time", "%lld", (long long)hooks_monitor_get_fire_time(o));
  }
}

// show-hooks -B: one monitor, as "name:what:format" by default.
static void cmd_show_options_monitor(struct cmd *self, struct cmdq_item *item,
                                     struct options_entry *o) {
  int kind, id;
  const char *format;
  if (!hooks_monitor_get(o, &kind, &id, &format))
    return;
  char target[32] = "";
  switch (kind) {
  case MONITOR_PANE:
    snprintf(target, sizeof target, "%%%d", id);
    break;
  case MONITOR_ALL_PANES:
    snprintf(target, sizeof target, "%%*");
    break;
  case MONITOR_WINDOW:
    snprintf(target, sizeof target, "@%d", id);
    break;
  case MONITOR_ALL_WINDOWS:
    snprintf(target, sizeof target, "@*");
    break;
  default:
    break;
  }
  struct format_tree *ft = format_create_defaults(item, cmdq_get_client(item), nullptr, nullptr,
                                                  nullptr);
  cmd_show_options_add_common(self, ft, o);
  char *value = hooks_monitor_to_string(o);
  format_add(ft, "option_value", "%s", value != nullptr ? value : "");
  free(value);
  format_add(ft, "option_is_parent", "0");
  format_add(ft, "option_has_value", "1");
  format_add(ft, "option_array_key", "%s", "");
  format_add(ft, "option_has_array_key", "0");
  format_add(ft, "hook_monitor_target", "%s", target);
  format_add(ft, "hook_monitor_format", "%s", format);
  const char *fmt = args_get(cmd_get_args(self), 'F');
  char *line = format_expand(ft, fmt != nullptr ? fmt : SHOW_HOOKS_MONITOR_TEMPLATE);
  cmdq_print(item, "%s", line);
  free(line);
  format_free(ft);
}

// A user option that is a hook event or carries a monitor is shown as a hook.
static int cmd_show_options_user_hook(struct options_entry *o) {
  return hooks_is_event(options_name(o)) || options_get_monitor_data(o) != nullptr;
}

static void cmd_show_options_print(struct cmd *self, struct cmdq_item *item,
                                   struct options_entry *o, const char *idx, int parent) {
  struct args *args = cmd_get_args(self);
  const char *fmt = args_get(args, 'F');
  char *value = options_to_string(o, idx, 0);

  struct format_tree *ft = format_create_defaults(item, cmdq_get_client(item), nullptr, nullptr,
                                                  nullptr);
  cmd_show_options_add_common(self, ft, o);
  format_add(ft, "option_value", "%s", value);
  format_add(ft, "option_is_parent", "%d", parent);
  format_add(ft, "option_has_value", "%d", options_is_array(o) && idx == nullptr ? 0 : 1);
  format_add(ft, "option_array_key", "%s", idx != nullptr ? idx : "");
  format_add(ft, "option_has_array_key", "%d", idx != nullptr);
  char *line = format_expand(ft, fmt != nullptr ? fmt : SHOW_OPTIONS_TEMPLATE);
  cmdq_print(item, "%s", line);
  free(line);
  format_free(ft);
  free(value);
}

// Prints an option, each item of an array on its own line.
static void cmd_show_options_one(struct cmd *self, struct cmdq_item *item,
                                 struct options_entry *o, const char *idx, int parent) {
  if (!options_is_array(o) || idx != nullptr) {
    cmd_show_options_print(self, item, o, idx, parent);
    return;
  }
  struct options_array_item *a = options_array_first(o);
  if (a == nullptr) {
    if (!cmd_get_args(self) || !args_has(cmd_get_args(self), 'v'))
      cmd_show_options_print(self, item, o, nullptr, parent);
    return;
  }
  for (; a != nullptr; a = options_array_next(a))
    cmd_show_options_print(self, item, o, options_array_item_key(a), parent);
}

static int cmd_show_options_scope_fits(const struct options_table_entry *oe, int scope) {
  switch (scope) {
  case OPTIONS_SCOPE_SERVER:
    return (oe->scope & OPTIONS_TABLE_SERVER) != 0;
  case OPTIONS_SCOPE_SESSION:
    return (oe->scope & OPTIONS_TABLE_SESSION) != 0;
  case OPTIONS_SCOPE_WINDOW:
  case OPTIONS_SCOPE_PANE:
    return (oe->scope & (OPTIONS_TABLE_WINDOW | OPTIONS_TABLE_PANE)) != 0;
  }
  return 0;
}

static enum cmd_retval cmd_show_options_exec(struct cmd *self, struct cmdq_item *item) {
  struct args *args = cmd_get_args(self);
  struct cmd_find_state *target = cmdq_get_target(item);
  int window = cmd_get_entry(self) == &cmd_show_window_options_entry;
  int hooks = cmd_show_options_is_hooks(self);
  int quiet = args_has(args, 'q');
  struct options *oo;
  char *cause = nullptr;

  if (args_count(args) == 0) {
    int scope = options_scope_from_flags(args, window, target, &oo, &cause);
    if (scope == OPTIONS_SCOPE_NONE) {
      if (!quiet)
        cmdq_error(item, "%s", cause);
      free(cause);
      return CMD_RETURN_ERROR;
    }
    if (hooks && args_has(args, 'B')) {
      for (struct options_entry *o = options_first(oo); o != nullptr; o = options_next(o))
        cmd_show_options_monitor(self, item, o);
      return CMD_RETURN_NORMAL;
    }
    for (struct options_entry *o = options_first(oo); o != nullptr; o = options_next(o)) {
      if (options_table_entry(o) != nullptr || *options_name(o) != '@')
        continue;
      int user_hook = cmd_show_options_user_hook(o);
      if (hooks ? user_hook : (!user_hook || args_has(args, 'H')))
        cmd_show_options_one(self, item, o, nullptr, 0);
    }
    for (const struct options_table_entry *oe = options_table; oe->name != nullptr; oe++) {
      if (!cmd_show_options_scope_fits(oe, scope))
        continue;
      int is_hook = (oe->flags & OPTIONS_TABLE_IS_HOOK) != 0;
      if (hooks ? !is_hook : (is_hook && !args_has(args, 'H')))
        continue;
      struct options_entry *o = options_get_only(oo, oe->name);
      int parent = 0;
      if (o == nullptr) {
        if (!args_has(args, 'A'))
          continue;
        o = options_get(oo, oe->name);
        if (o == nullptr)
          continue;
        parent = 1;
      }
      cmd_show_options_one(self, item, o, nullptr, parent);
    }
    return CMD_RETURN_NORMAL;
  }

  struct client *c = cmdq_get_client(item);
  char *argument = format_single(item, args_string(args, 0), c, target->s, target->wl,
                                 target->wp);
  char *index = nullptr;
  int ambiguous;
  char *name = options_match(argument, &index, &ambiguous);
  enum cmd_retval retval = CMD_RETURN_NORMAL;
  if (name == nullptr) {
    if (!quiet) {
      if (ambiguous)
        cmdq_error(item, "ambiguous option: %s", argument);
      else
        cmdq_error(item, "invalid option: %s", argument);
    }
    retval = quiet ? CMD_RETURN_NORMAL : CMD_RETURN_ERROR;
    goto out;
  }
  if (options_scope_from_name(args, window, name, target, &oo, &cause) == OPTIONS_SCOPE_NONE) {
    if (!quiet)
      cmdq_error(item, "%s", cause);
    free(cause);
    retval = quiet ? CMD_RETURN_NORMAL : CMD_RETURN_ERROR;
    goto out;
  }
  {
    struct options_entry *o = options_get_only(oo, name);
    int parent = 0;
    if (hooks && args_has(args, 'B')) {
      if (o != nullptr)
        cmd_show_options_monitor(self, item, o);
      goto out;
    }
    if (o == nullptr && args_has(args, 'A')) {
      o = options_get(oo, name);
      parent = 1;
    }
    if (o != nullptr)
      cmd_show_options_one(self, item, o, index, parent);
    else if (*name == '@' && !quiet) {
      cmdq_error(item, "invalid option: %s", argument);
      retval = CMD_RETURN_ERROR;
    }
  }
out:
  free(argument);
  free(name);
  free(index);
  return retval;
}
