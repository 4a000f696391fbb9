// confirm-before: asks a yes/no question on the status line before running a command.
#include <cstdlib>
#include <cstring>

#include "helper/base/xmalloc.h"
#include "helper/cmd/arguments.h"
#include "helper/cmd/cmd.h"
#include "helper/cmd/cmd_find.h"
#include "helper/cmd/cmd_queue.h"
#include "helper/commands/cmd_entries.h"
#include "helper/ipc/server_client.h"
#include "helper/status/prompt.h"
#include "helper/status/status.h"

static enum cmd_retval cmd_confirm_before_exec(struct cmd *self, struct cmdq_item *item);

static enum args_parse_type cmd_confirm_before_args_parse(struct args *, unsigned int, char **) {
  return ARGS_PARSE_COMMANDS_OR_STRING;
}

const struct cmd_entry cmd_confirm_before_entry = {
    .name = "confirm-before",
    .alias = "confirm",
    .args = {"bc:p:t:y", 1, 1, cmd_confirm_before_args_parse},
    .usage = "[-by] [-c confirm-key] [-p prompt] [-t target-client] command",
    .source = {0, CMD_FIND_PANE, 0},
    .target = {0, CMD_FIND_PANE, 0},
    .flags = ENTRY_CLIENT_T,
    .exec = cmd_confirm_before_exec,
};

struct cmd_confirm_before_data {
  struct cmdq_item *item;
  struct cmd_list *cmdlist;
  unsigned char confirm_key;
  int default_yes;
};

static int cmd_confirm_before_callback(struct client *c, void *data, const char *s, int) {
  auto *cdata = static_cast<struct cmd_confirm_before_data *>(data);
  struct cmdq_item *item = cdata->item;
  int retcode = 1;

  if (!(c->flags & CLF_DEAD) && s != nullptr &&
      ((unsigned char)s[0] == cdata->confirm_key || (s[0] == '\r' && cdata->default_yes))) {
    retcode = 0;
    if (item == nullptr) {
      cmdq_append(c, cmdq_get_command(cdata->cmdlist, nullptr));
    } else {
      struct cmdq_item *next = cmdq_get_command(cdata->cmdlist, cmdq_get_state(item));
      cmdq_insert_after(item, next);
    }
  }
  if (item != nullptr) {
    if (cmdq_get_client(item) != nullptr && cmdq_get_client(item)->session == nullptr)
      cmdq_get_client(item)->retval = retcode;
    cmdq_continue(item);
    cdata->item = nullptr;
  }
  return 1;
}

static void cmd_confirm_before_free(void *data) {
  auto *cdata = static_cast<struct cmd_confirm_before_data *>(data);
  if (cdata->item != nullptr)
    cmdq_continue(cdata->item);
  cmd_list_free(cdata->cmdlist);
  free(cdata);
}

static enum cmd_retval cmd_confirm_before_exec(struct cmd *self, struct cmdq_item *item) {
  struct args *args = cmd_get_args(self);
  struct client *tc = cmdq_get_target_client(item);
  struct cmd_find_state *target = cmdq_get_target(item);

  struct cmd_list *cmdlist = args_make_commands_now(self, item, 0, 1);
  if (cmdlist == nullptr)
    return CMD_RETURN_ERROR;

  unsigned char key = 'y';
  const char *confirm = args_get(args, 'c');
  if (confirm != nullptr) {
    if (strlen(confirm) != 1 || confirm[0] < 32 || confirm[0] > 126) {
      cmdq_error(item, "invalid confirm key");
      cmd_list_free(cmdlist);
      return CMD_RETURN_ERROR;
    }
    key = (unsigned char)confirm[0];
  }
  if (tc == nullptr) {
    cmd_list_free(cmdlist);
    return CMD_RETURN_NORMAL;
  }

  auto *cdata = static_cast<struct cmd_confirm_before_data *>(
      xcalloc(1, sizeof(struct cmd_confirm_before_data)));
  cdata->cmdlist = cmdlist;
  cdata->confirm_key = key;
  cdata->default_yes = args_has(args, 'y');
  int wait = !args_has(args, 'b');
  if (wait)
    cdata->item = item;

  char *prompt;
  const char *p = args_get(args, 'p');
  if (p != nullptr) {
    xasprintf(&prompt, "%s ", p);
  } else {
    struct cmd *first = cmd_list_first(cmdlist);
    const char *name = first != nullptr ? cmd_get_entry(first)->name : "";
    xasprintf(&prompt, "Confirm '%s'? (%c/n) ", name, key);
  }
  status_prompt_set(tc, target, prompt, nullptr, cmd_confirm_before_callback,
                    cmd_confirm_before_free, cdata, PROMPT_SINGLE, PROMPT_TYPE_COMMAND);
  free(prompt);
  return wait ? CMD_RETURN_WAIT : CMD_RETURN_NORMAL;
}
