// set-buffer and delete-buffer: store, append to, rename or delete a paste buffer.
#include <cstdlib>
#include <cstring>

#include "helper/base/xmalloc.h"
#include "helper/cmd/arguments.h"
#include "helper/cmd/cmd.h"
#include "helper/cmd/cmd_find.h"
#include "helper/cmd/cmd_queue.h"
#include "helper/commands/cmd_entries.h"
#include "helper/ipc/client.h"
#include "helper/ipc/server_client.h"
#include "helper/session/paste.h"
#include "helper/tty/tty.h"

static enum cmd_retval cmd_set_buffer_exec(struct cmd *self, struct cmdq_item *item);

const struct cmd_entry cmd_set_buffer_entry = {
    .name = "set-buffer",
    .alias = "setb",
    .args = {"ab:t:n:w", 0, 1, nullptr},
    .usage = "[-aw] [-b buffer-name] [-n new-buffer-name] [-t target-client] [data]",
    .source = {0, CMD_FIND_PANE, 0},
    .target = {0, CMD_FIND_PANE, 0},
    .flags = ENTRY_AFTER_HOOK | ENTRY_CLIENT_T | ENTRY_CLIENT_CANFAIL,
    .exec = cmd_set_buffer_exec,
};

const struct cmd_entry cmd_delete_buffer_entry = {
    .name = "delete-buffer",
    .alias = "deleteb",
    .args = {"b:", 0, 0, nullptr},
    .usage = "[-b buffer-name]",
    .source = {0, CMD_FIND_PANE, 0},
    .target = {0, CMD_FIND_PANE, 0},
    .flags = ENTRY_AFTER_HOOK,
    .exec = cmd_set_buffer_exec,
};

static enum cmd_retval cmd_set_buffer_exec(struct cmd *self, struct cmdq_item *item) {
  struct args *args = cmd_get_args(self);
  struct client *tc = cmdq_get_target_client(item);
  const char *bufname = args_get(args, 'b');

  struct paste_buffer *pb;
  if (bufname == nullptr) {
    pb = paste_get_top(&bufname);
  } else {
    pb = paste_get_name(bufname);
  }

  if (cmd_get_entry(self) == &cmd_delete_buffer_entry) {
    if (pb == nullptr) {
      if (bufname != nullptr)
        cmdq_error(item, "unknown buffer: %s", bufname);
      else
        cmdq_error(item, "no buffer");
      return CMD_RETURN_ERROR;
    }
    paste_free(pb);
    return CMD_RETURN_NORMAL;
  }

  if (args_has(args, 'n')) {
    if (pb == nullptr) {
      if (bufname != nullptr)
        cmdq_error(item, "unknown buffer: %s", bufname);
      else
        cmdq_error(item, "no buffer");
      return CMD_RETURN_ERROR;
    }
    char *cause;
    if (paste_rename(bufname, args_get(args, 'n'), &cause) != 0) {
      cmdq_error(item, "%s", cause);
      free(cause);
      return CMD_RETURN_ERROR;
    }
    return CMD_RETURN_NORMAL;
  }

  if (args_count(args) != 1) {
    cmdq_error(item, "no data specified");
    return CMD_RETURN_ERROR;
  }
  const char *data = args_string(args, 0);
  size_t newsize = strlen(data);
  if (newsize == 0)
    return CMD_RETURN_NORMAL;

  char *bufdata = nullptr;
  size_t bufsize = 0;
  if (args_has(args, 'a') && pb != nullptr && args_get(args, 'b') != nullptr) {
    const char *olddata = paste_buffer_data(pb, &bufsize);
    bufdata = (char *)xmalloc(bufsize + newsize);
    memcpy(bufdata, olddata, bufsize);
  } else {
    bufdata = (char *)xmalloc(newsize);
  }
  memcpy(bufdata + bufsize, data, newsize);
  bufsize += newsize;

  // The buffer owns its data once stored: the clipboard gets a copy of what was stored.
  char *copy = nullptr;
  if (args_has(args, 'w') && tc != nullptr) {
    copy = (char *)xmalloc(bufsize);
    memcpy(copy, bufdata, bufsize);
  }
  char *cause;
  if (paste_set(bufdata, bufsize, args_get(args, 'b'), &cause) != 0) {
    cmdq_error(item, "%s", cause);
    free(cause);
    free(bufdata);
    free(copy);
    return CMD_RETURN_ERROR;
  }
  if (copy != nullptr) {
    tty_set_selection(tc, "", copy, bufsize);
    free(copy);
  }
  return CMD_RETURN_NORMAL;
}
