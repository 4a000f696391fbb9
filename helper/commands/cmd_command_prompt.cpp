// command-prompt: asks one or more questions on the status line or in a pane and runs a command
// template with the answers.
#include <cstdlib>
#include <cstring>

#include "helper/base/xmalloc.h"
#include "helper/cmd/arguments.h"
#include "helper/cmd/cmd.h"
#include "helper/cmd/cmd_find.h"
#include "helper/cmd/cmd_queue.h"
#include "helper/commands/cmd_entries.h"
#include "helper/ipc/server_client.h"
#include "helper/session/window.h"
#include "helper/status/window_prompt.h"
#include "helper/status/prompt.h"
#include "helper/status/status.h"

static enum cmd_retval cmd_command_prompt_exec(struct cmd *self, struct cmdq_item *item);

static enum args_parse_type cmd_command_prompt_args_parse(struct args *, unsigned int, char **) {
  return ARGS_PARSE_COMMANDS_OR_STRING;
}

const struct cmd_entry cmd_command_prompt_entry = {
    .name = "command-prompt",
    .alias = nullptr,
    .args = {"1CbeFiklI:NPp:t:T:", 0, 1, cmd_command_prompt_args_parse},
    .usage = "[-1CbeFiklNP] [-I inputs] [-p prompts] [-t target-client] [-T prompt-type] "
             "[template]",
    .source = {0, CMD_FIND_PANE, 0},
    .target = {0, CMD_FIND_PANE, 0},
    .flags = ENTRY_CLIENT_T,
    .exec = cmd_command_prompt_exec,
};

struct cmd_command_prompt_prompt {
  char *prompt;
  char *input;
};

struct cmd_command_prompt_cdata {
  struct cmdq_item *item;
  struct args_command_state *state;
  int flags;
  unsigned int type;
  unsigned int pane;  // the -P pane's id, or -1 on the status line
  struct cmd_command_prompt_prompt *prompts;
  unsigned int count;
  unsigned int current;
  int argc;
  char **argv;
};

static void cmd_command_prompt_free(void *data) {
  auto *cdata = static_cast<struct cmd_command_prompt_cdata *>(data);
  if (cdata->item != nullptr)
    cmdq_continue(cdata->item);
  for (unsigned int i = 0; i < cdata->count; i++) {
    free(cdata->prompts[i].prompt);
    free(cdata->prompts[i].input);
  }
  free(cdata->prompts);
  for (int i = 0; i < cdata->argc; i++)
    free(cdata->argv[i]);
  free(cdata->argv);
  args_make_commands_free(cdata->state);
  free(cdata);
}

// Runs the template with the answers (plus extra, an incremental prompt's current text).
static void cmd_command_prompt_run(struct client *c, struct cmd_command_prompt_cdata *cdata,
                                   const char *extra) {
  int argc = cdata->argc;
  char **argv = static_cast<char **>(xreallocarray(nullptr, (size_t)argc + 1, sizeof *argv));
  for (int i = 0; i < argc; i++)
    argv[i] = cdata->argv[i];
  if (extra != nullptr)
    argv[argc++] = const_cast<char *>(extra);
  char *error = nullptr;
  struct cmd_list *cmdlist = args_make_commands(cdata->state, argc, argv, &error);
  free(argv);
  if (cmdlist == nullptr) {
    cmdq_append(c, cmdq_get_error(error));
    free(error);
    return;
  }
  struct cmdq_item *item = cdata->item;
  if (item == nullptr) {
    cmdq_append(c, cmdq_get_command(cmdlist, nullptr));
  } else {
    struct cmdq_item *next = cmdq_get_command(cmdlist, cmdq_get_state(item));
    cmdq_insert_after(item, next);
  }
  cmd_list_free(cmdlist);
}

static int cmd_command_prompt_callback(struct client *c, void *data, const char *s, int done) {
  auto *cdata = static_cast<struct cmd_command_prompt_cdata *>(data);
  if (s == nullptr || done == PROMPT_DONE_NAVIGATE)
    return 1;
  if (done == PROMPT_DONE_FINAL && (cdata->flags & PROMPT_INCREMENTAL))
    return 1;
  if (done == PROMPT_DONE_CHANGE) {
    cmd_command_prompt_run(c, cdata, s);
    return 0;
  }

  cdata->argv = static_cast<char **>(
      xreallocarray(cdata->argv, (size_t)cdata->argc + 1, sizeof *cdata->argv));
  cdata->argv[cdata->argc++] = xstrdup(s);
  if (++cdata->current != cdata->count) {
    struct cmd_command_prompt_prompt *next = &cdata->prompts[cdata->current];
    struct window_pane *wp =
        cdata->pane != (unsigned int)-1 ? window_pane_find_by_id(cdata->pane) : nullptr;
    if (wp != nullptr)
      window_pane_update_prompt(wp, next->prompt, next->input);
    else
      status_prompt_update(c, next->prompt, next->input);
    return 0;
  }
  cmd_command_prompt_run(c, cdata, nullptr);
  return 1;
}

static enum cmd_retval cmd_command_prompt_exec(struct cmd *self, struct cmdq_item *item) {
  struct args *args = cmd_get_args(self);
  struct client *tc = cmdq_get_target_client(item);
  struct cmd_find_state *target = cmdq_get_target(item);
  struct window_pane *wp = nullptr;

  if (args_has(args, 'P')) {
    wp = target->wp;
    if (wp == nullptr || window_pane_has_prompt(wp))
      return CMD_RETURN_NORMAL;
  } else if (tc == nullptr || tc->prompt != nullptr) {
    return CMD_RETURN_NORMAL;
  }

  unsigned int type = PROMPT_TYPE_COMMAND;
  const char *typename_ = args_get(args, 'T');
  if (typename_ != nullptr) {
    type = prompt_type(typename_);
    if (type == PROMPT_TYPE_INVALID) {
      cmdq_error(item, "unknown type: %s", typename_);
      return CMD_RETURN_ERROR;
    }
  }

  auto *cdata = static_cast<struct cmd_command_prompt_cdata *>(
      xcalloc(1, sizeof(struct cmd_command_prompt_cdata)));
  cdata->pane = wp != nullptr ? wp->id : (unsigned int)-1;
  cdata->type = type;
  int wait = !args_has(args, 'b') && !args_has(args, 'i');
  if (wait)
    cdata->item = item;
  cdata->state = args_make_commands_prepare(self, item, 0, "%1", wait, args_has(args, 'F'));

  char *prompts;
  const char *s = args_get(args, 'p');
  if (s != nullptr) {
    prompts = xstrdup(s);
  } else if (args_count(args) != 0) {
    char *name = args_make_commands_get_command(cdata->state);
    xasprintf(&prompts, "(%s)", name);
    free(name);
  } else {
    prompts = xstrdup(":");
  }
  const char *inputs = args_get(args, 'I');

  if (args_has(args, 'l')) {
    cdata->prompts = static_cast<struct cmd_command_prompt_prompt *>(
        xcalloc(1, sizeof *cdata->prompts));
    cdata->prompts[0].prompt = prompts;
    cdata->prompts[0].input = xstrdup(inputs != nullptr ? inputs : "");
    cdata->count = 1;
  } else {
    char *input_copy = inputs != nullptr ? xstrdup(inputs) : nullptr;
    char *next_input = input_copy;
    char *next_prompt = prompts;
    char *piece;
    while ((piece = strsep(&next_prompt, ",")) != nullptr) {
      cdata->prompts = static_cast<struct cmd_command_prompt_prompt *>(
          xreallocarray(cdata->prompts, cdata->count + 1, sizeof *cdata->prompts));
      struct cmd_command_prompt_prompt *pp = &cdata->prompts[cdata->count++];
      if (s == nullptr && args_count(args) == 0)
        pp->prompt = xstrdup(piece);
      else
        xasprintf(&pp->prompt, "%s ", piece);
      const char *in = next_input != nullptr ? strsep(&next_input, ",") : nullptr;
      pp->input = xstrdup(in != nullptr ? in : "");
    }
    free(input_copy);
    free(prompts);
  }

  if (args_has(args, '1'))
    cdata->flags |= PROMPT_SINGLE;
  else if (args_has(args, 'N'))
    cdata->flags |= PROMPT_NUMERIC;
  else if (args_has(args, 'i'))
    cdata->flags |= PROMPT_INCREMENTAL;
  else if (args_has(args, 'k'))
    cdata->flags |= PROMPT_KEY;
  else if (args_has(args, 'e'))
    cdata->flags |= PROMPT_BSPACE_EXIT;
  if (args_has(args, 'C'))
    cdata->flags |= PROMPT_NOFREEZE;

  if (wp != nullptr) {
    window_pane_set_prompt(wp, tc, target, cdata->prompts[0].prompt, cdata->prompts[0].input,
                           cmd_command_prompt_callback, cmd_command_prompt_free, cdata,
                           cdata->flags | PROMPT_ISPANE, type);
  } else {
    status_prompt_set(tc, target, cdata->prompts[0].prompt, cdata->prompts[0].input,
                      cmd_command_prompt_callback, cmd_command_prompt_free, cdata, cdata->flags,
                      type);
  }
  return wait ? CMD_RETURN_WAIT : CMD_RETURN_NORMAL;
}
