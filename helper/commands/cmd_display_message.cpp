// display-message: expands a format for a pane and prints it (-p), lists the variables (-a),
// reformats JSON (-j), or shows the text to the client; with -I it feeds the client's standard
// input into an empty pane instead.
#include <cstdint>
#include <cstdlib>

#include "helper/base/json.h"
#include "helper/base/xmalloc.h"
#include "helper/cmd/arguments.h"
#include "helper/cmd/cmd.h"
#include "helper/cmd/cmd_find.h"
#include "helper/cmd/cmd_queue.h"
#include "helper/commands/cmd_entries.h"
#include "helper/format/format.h"
#include "helper/ipc/client.h"
#include "helper/ipc/control.h"
#include "helper/ipc/server_client.h"
#include "helper/session/session.h"
#include "helper/session/window.h"
#include "helper/status/status.h"

#define DISPLAY_MESSAGE_TEMPLATE                                 \
  "[#{session_name}] #{window_index}:#{window_name}, "           \
  "current pane #{pane_index} - (%H:%M %d-%b-%y)"

static enum cmd_retval cmd_display_message_exec(struct cmd *self, struct cmdq_item *item);

const struct cmd_entry cmd_display_message_entry = {
    .name = "display-message",
    .alias = "display",
    .args = {"aCc:d:jlINpt:F:v", 0, 1, nullptr},
    .usage = "[-aCIjlNpv] [-c target-client] [-d delay] [-F format] [-t target-pane] [message]",
    .source = {0, CMD_FIND_PANE, 0},
    .target = {'t', CMD_FIND_PANE, CMD_FIND_CANFAIL},
    .flags = ENTRY_AFTER_HOOK | ENTRY_CLIENT_C | ENTRY_CLIENT_CANFAIL,
    .exec = cmd_display_message_exec,
};

static void cmd_display_message_each(const char *key, const char *value, void *arg) {
  cmdq_print((struct cmdq_item *)arg, "%s=%s", key, value);
}

// -I: the client's standard input goes into the pane; the command waits while more is to come.
static enum cmd_retval cmd_display_message_input(struct cmdq_item *item, struct window_pane *wp) {
  if (wp == nullptr)
    return CMD_RETURN_NORMAL;
  char *cause = nullptr;
  switch (window_pane_start_input(wp, item, &cause)) {
  case -1:
    cmdq_error(item, "%s", cause);
    free(cause);
    return CMD_RETURN_ERROR;
  case 1:
    return CMD_RETURN_NORMAL;
  default:
    return CMD_RETURN_WAIT;
  }
}

// -j: the text must be JSON; it is printed again in compact form.
static char *cmd_display_message_json(struct cmdq_item *item, char *msg) {
  char *cause = nullptr;
  struct json_node *node = json_parse(msg, &cause);
  free(msg);
  if (node == nullptr) {
    cmdq_error(item, "%s", cause);
    free(cause);
    return nullptr;
  }
  char *out = json_to_string(node);
  json_destroy_node(node);
  return out;
}

static enum cmd_retval cmd_display_message_exec(struct cmd *self, struct cmdq_item *item) {
  struct args *args = cmd_get_args(self);
  struct cmd_find_state *target = cmdq_get_target(item);
  struct client *tc = cmdq_get_target_client(item);
  struct session *s = target->s;
  struct winlink *wl = target->wl;
  struct window_pane *wp = target->wp;

  if (args_has(args, 'I') && !args_has(args, 'j'))
    return cmd_display_message_input(item, wp);

  if (args_has(args, 'F') && args_count(args) != 0) {
    cmdq_error(item, "only one of -F or argument must be given");
    return CMD_RETURN_ERROR;
  }

  int delay = -1;
  if (args_has(args, 'd')) {
    char *cause = nullptr;
    delay = (int)args_strtonum(args, 'd', 0, UINT32_MAX, &cause);
    if (cause != nullptr) {
      cmdq_error(item, "delay %s", cause);
      free(cause);
      return CMD_RETURN_ERROR;
    }
  }

  const char *fmt;
  if (args_count(args) != 0)
    fmt = args_string(args, 0);
  else if (args_has(args, 'F'))
    fmt = args_get(args, 'F');
  else if (args_has(args, 'j'))
    fmt = "";
  else
    fmt = DISPLAY_MESSAGE_TEMPLATE;

  // The format sees the target client only when it looks at the target session.
  struct client *c = nullptr;
  if (tc != nullptr && tc->session == s)
    c = tc;
  else if (s != nullptr)
    c = cmd_find_best_client(s);

  int flags = args_has(args, 'v') ? FORMAT_TRACE : 0;
  struct format_tree *ft = format_create(cmdq_get_client(item), item, FORMAT_NONE, flags);
  format_defaults(ft, c, s, wl, wp);

  if (args_has(args, 'a') && !args_has(args, 'j')) {
    format_each(ft, cmd_display_message_each, item);
    format_free(ft);
    return CMD_RETURN_NORMAL;
  }

  char *msg;
  if (args_has(args, 'l'))
    msg = xstrdup(fmt);
  else
    msg = format_expand_time(ft, fmt);
  format_free(ft);

  if (args_has(args, 'j')) {
    msg = cmd_display_message_json(item, msg);
    if (msg == nullptr)
      return CMD_RETURN_ERROR;
  }

  if (cmdq_get_client(item) == nullptr)
    cmdq_error(item, "%s", msg);
  else if (args_has(args, 'p'))
    cmdq_print(item, "%s", msg);
  else if (tc != nullptr && (tc->flags & CLF_CONTROL))
    control_write(tc, "%%message %s", msg);
  else if (tc != nullptr)
    status_message_set(tc, delay, 0, args_has(args, 'N'), args_has(args, 'C'), "%s", msg);
  free(msg);
  return CMD_RETURN_NORMAL;
}
