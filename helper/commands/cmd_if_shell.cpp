// if-shell: choose between two command lists by a shell command's exit status, or with -F by
// whether a format expands to something true.
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <event2/buffer.h>
#include <event2/bufferevent.h>
#include <sys/wait.h>

#include "helper/base/xmalloc.h"
#include "helper/cmd/arguments.h"
#include "helper/cmd/cmd.h"
#include "helper/cmd/cmd_find.h"
#include "helper/cmd/cmd_queue.h"
#include "helper/commands/cmd_entries.h"
#include "helper/format/format.h"
#include "helper/ipc/job.h"
#include "helper/ipc/server_client.h"
#include "helper/session/session.h"
#include "helper/status/status.h"

static enum args_parse_type cmd_if_shell_args_parse(struct args *, unsigned int, char **);
static enum cmd_retval cmd_if_shell_exec(struct cmd *self, struct cmdq_item *item);

const struct cmd_entry cmd_if_shell_entry = {
    .name = "if-shell",
    .alias = "if",
    .args = {"bFt:", 2, 3, cmd_if_shell_args_parse},
    .usage = "[-bF] [-t target-pane] shell-command command [command]",
    .source = {0, CMD_FIND_PANE, 0},
    .target = {'t', CMD_FIND_PANE, CMD_FIND_CANFAIL},
    .flags = 0,
    .exec = cmd_if_shell_exec,
};

struct cmd_if_shell_data {
  struct args_command_state *cmd_if;
  struct args_command_state *cmd_else;  // none without a third argument
  struct client *client;
  struct cmdq_item *item;  // none with -b
};

// The shell command is a string; the two commands may be blocks.
static enum args_parse_type cmd_if_shell_args_parse(struct args *, unsigned int idx, char **) {
  if (idx == 1 || idx == 2)
    return ARGS_PARSE_COMMANDS_OR_STRING;
  return ARGS_PARSE_STRING;
}

// Only the exit status counts: output is dropped as it arrives rather than kept.
static void cmd_if_shell_update(struct job *job) {
  struct evbuffer *evb = bufferevent_get_input(job_get_event(job));
  evbuffer_drain(evb, evbuffer_get_length(evb));
}

static void cmd_if_shell_complete(struct job *job) {
  struct cmd_if_shell_data *cdata = static_cast<struct cmd_if_shell_data *>(job_get_data(job));
  struct client *c = cdata->client;
  struct cmdq_item *item = cdata->item;

  int status = job_get_status(job);
  struct args_command_state *state;
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
    state = cdata->cmd_else;
  else
    state = cdata->cmd_if;
  if (state == nullptr)
    goto out;

  {
    char *error = nullptr;
    struct cmd_list *cmdlist = args_make_commands(state, 0, nullptr, &error);
    if (cmdlist == nullptr) {
      if (item == nullptr) {
        error[0] = (char)toupper((u_char)error[0]);
        if (c != nullptr)
          status_message_set(c, -1, 1, 0, 0, "%s", error);
      } else
        cmdq_error(item, "%s", error);
      free(error);
    } else if (item == nullptr) {
      cmdq_append(c, cmdq_get_command(cmdlist, nullptr));
      cmd_list_free(cmdlist);
    } else {
      cmdq_insert_after(item, cmdq_get_command(cmdlist, cmdq_get_state(item)));
      cmd_list_free(cmdlist);
    }
  }

out:
  if (item != nullptr)
    cmdq_continue(item);
}

static void cmd_if_shell_free(void *data) {
  struct cmd_if_shell_data *cdata = static_cast<struct cmd_if_shell_data *>(data);
  if (cdata->client != nullptr)
    server_client_unref(cdata->client);
  if (cdata->cmd_else != nullptr)
    args_make_commands_free(cdata->cmd_else);
  args_make_commands_free(cdata->cmd_if);
  free(cdata);
}

static enum cmd_retval cmd_if_shell_exec(struct cmd *self, struct cmdq_item *item) {
  struct args *args = cmd_get_args(self);
  struct cmd_find_state *target = cmdq_get_target(item);
  struct client *tc = cmdq_get_target_client(item);
  struct session *s = target->s;
  unsigned int count = args_count(args);
  bool wait = !args_has(args, 'b');

  struct format_tree *ft = format_create_defaults(item, tc, s, target->wl, target->wp);
  char *shellcmd = args_has(args, 'F') ? format_expand_time(ft, args_string(args, 0))
                                        : format_expand_shell(ft, args_string(args, 0), 1);
  format_free(ft);

  if (args_has(args, 'F')) {
    // Empty text, or text that starts with a zero, is false.
    bool yes = shellcmd[0] != '\0' && shellcmd[0] != '0';
    free(shellcmd);
    unsigned int idx = yes ? 1 : 2;
    if (idx >= count)
      return CMD_RETURN_NORMAL;
    struct cmd_list *cmdlist = args_make_commands_now(self, item, idx, 0);
    if (cmdlist == nullptr)
      return CMD_RETURN_ERROR;
    cmdq_insert_after(item, cmdq_get_command(cmdlist, cmdq_get_state(item)));
    cmd_list_free(cmdlist);
    return CMD_RETURN_NORMAL;
  }

  struct cmd_if_shell_data *cdata =
      static_cast<struct cmd_if_shell_data *>(xcalloc(1, sizeof *cdata));
  cdata->cmd_if = args_make_commands_prepare(self, item, 1, nullptr, wait, 0);
  if (count == 3)
    cdata->cmd_else = args_make_commands_prepare(self, item, 2, nullptr, wait, 0);
  if (wait) {
    cdata->client = cmdq_get_client(item);
    cdata->item = item;
  } else
    cdata->client = tc;
  if (cdata->client != nullptr)
    cdata->client->references++;

  const char *cwd = server_client_get_cwd(cmdq_get_client(item), s);
  if (job_run(shellcmd, 0, nullptr, nullptr, s, cwd, cmd_if_shell_update, cmd_if_shell_complete,
              cmd_if_shell_free, cdata, 0, -1, -1) == nullptr) {
    cmdq_error(item, "failed to run command: %s", shellcmd);
    free(shellcmd);
    cmd_if_shell_free(cdata);
    return CMD_RETURN_ERROR;
  }
  free(shellcmd);
  return wait ? CMD_RETURN_WAIT : CMD_RETURN_NORMAL;
}
