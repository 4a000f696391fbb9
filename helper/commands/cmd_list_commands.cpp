// list-commands: one line per command of the table (or the one named), from a format.
#include <cstdlib>

#include "helper/cmd/arguments.h"
#include "helper/cmd/cmd.h"
#include "helper/cmd/cmd_find.h"
#include "helper/cmd/cmd_queue.h"
#include "helper/commands/cmd_entries.h"
#include "helper/format/format.h"

// The handler either looks up the one command named as an argument or walks the whole command
// table, and in both cases a helper turns an entry into a line. With the default format the
// kill-pane entry gives "kill-pane (killp) [-a] [-f filter] [-t target-pane]"; the parentheses
// vanish for an entry without an alias.
#define LIST_COMMANDS_TEMPLATE \
  "#{command_list_name}#{?command_list_alias, (#{command_list_alias}),} #{command_list_usage}"

static enum cmd_retval cmd_list_commands_exec(struct cmd *self, struct cmdq_item *item);

const struct cmd_entry cmd_list_commands_entry = {
    .name = "list-commands",
    .alias = "lscm",
    .args = {"F:", 0, 1, nullptr},
    .usage = "[-F format] [command]",
    .source = {0, CMD_FIND_PANE, 0},
    .target = {0, CMD_FIND_PANE, 0},
    .flags = ENTRY_START_SERVER | ENTRY_AFTER_HOOK,
    .exec = cmd_list_commands_exec,
};

static void cmd_list_commands_one(struct cmdq_item *item, const struct cmd_entry *entry,
                                  const char *fmt) {
  struct format_tree *ft = format_create(cmdq_get_client(item), item, FORMAT_NONE, 0);
  format_add(ft, "command_list_name", "%s", entry->name);
  // A null alias becomes an empty string, which the default format's conditional treats as false;
  // a null pointer must not reach %s.
  format_add(ft, "command_list_alias", "%s", entry->alias != nullptr ? entry->alias : "");
  format_add(ft, "command_list_usage", "%s", entry->usage != nullptr ? entry->usage : "");
  char *line = format_expand(ft, fmt);
  // A format that expands to nothing for an entry prints no blank line, so a conditional in -F can
  // act as a filter.
  if (*line != '\0')
    cmdq_print(item, "%s", line);
  free(line);
  format_free(ft);
}

static enum cmd_retval cmd_list_commands_exec(struct cmd *self, struct cmdq_item *item) {
  struct args *args = cmd_get_args(self);
  const char *fmt = args_get(args, 'F');
  if (fmt == nullptr)
    fmt = LIST_COMMANDS_TEMPLATE;

  if (args_count(args) != 0) {
    char *cause = nullptr;
    // On failure the lookup leaves its message in cause, which is printed and then freed here.
    const struct cmd_entry *entry = cmd_find(args_string(args, 0), &cause);
    if (entry == nullptr) {
      cmdq_error(item, "%s", cause);
      free(cause);
      return CMD_RETURN_ERROR;
    }
    cmd_list_commands_one(item, entry, fmt);
    return CMD_RETURN_NORMAL;
  }
  // The table ends with a null pointer, which is what stops this loop.
  for (const struct cmd_entry **entry = cmd_table; *entry != nullptr; entry++)
    cmd_list_commands_one(item, *entry, fmt);
  return CMD_RETURN_NORMAL;
}
