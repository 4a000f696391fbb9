// show-prompt-history and clear-prompt-history: the prompt histories of the server.
#include "helper/cmd/arguments.h"
#include "helper/cmd/cmd.h"
#include "helper/cmd/cmd_find.h"
#include "helper/cmd/cmd_queue.h"
#include "helper/commands/cmd_entries.h"
#include "helper/status/prompt.h"

static enum cmd_retval cmd_show_prompt_history_exec(struct cmd *self, struct cmdq_item *item);

const struct cmd_entry cmd_show_prompt_history_entry = {
    .name = "show-prompt-history",
    .alias = "showphist",
    .args = {"T:", 0, 0, nullptr},
    .usage = "[-T prompt-type]",
    .source = {0, CMD_FIND_PANE, 0},
    .target = {0, CMD_FIND_PANE, 0},
    .flags = ENTRY_AFTER_HOOK,
    .exec = cmd_show_prompt_history_exec,
};

const struct cmd_entry cmd_clear_prompt_history_entry = {
    .name = "clear-prompt-history",
    .alias = "clearphist",
    .args = {"T:", 0, 0, nullptr},
    .usage = "[-T prompt-type]",
    .source = {0, CMD_FIND_PANE, 0},
    .target = {0, CMD_FIND_PANE, 0},
    .flags = ENTRY_AFTER_HOOK,
    .exec = cmd_show_prompt_history_exec,
};

static void cmd_show_prompt_history_print(struct cmdq_item *item, unsigned int type) {
  cmdq_print(item, "History for %s:\n", prompt_type_string(type));
  for (unsigned int i = 0; i < prompt_history_size(type); i++)
    cmdq_print(item, "%d: %s", (int)i + 1, prompt_history_get(type, i));
  cmdq_print(item, "%s", "");
}

static enum cmd_retval cmd_show_prompt_history_exec(struct cmd *self, struct cmdq_item *item) {
  struct args *args = cmd_get_args(self);
  int clear = cmd_get_entry(self) == &cmd_clear_prompt_history_entry;
  const char *typestr = args_get(args, 'T');
  unsigned int first = 0, last = PROMPT_NTYPES;
  if (typestr != nullptr) {
    unsigned int type = prompt_type(typestr);
    if (type == PROMPT_TYPE_INVALID) {
      cmdq_error(item, "invalid type: %s", typestr);
      return CMD_RETURN_ERROR;
    }
    first = type;
    last = type + 1;
  }
  for (unsigned int type = first; type < last; type++) {
    if (clear)
      prompt_history_clear(type);
    else
      cmd_show_prompt_history_print(item, type);
  }
  return CMD_RETURN_NORMAL;
}
