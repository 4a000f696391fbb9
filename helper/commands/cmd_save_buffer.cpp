// save-buffer and show-buffer: write a paste buffer to a file or the client's standard output,
// or show it as command output.
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>

#include "helper/base/xmalloc.h"
#include "helper/cmd/arguments.h"
#include "helper/cmd/cmd.h"
#include "helper/cmd/cmd_find.h"
#include "helper/cmd/cmd_queue.h"
#include "helper/commands/cmd_entries.h"
#include "helper/format/format.h"
#include "helper/ipc/client.h"
#include "helper/ipc/server_client.h"
#include "helper/ipc/file.h"
#include "helper/session/paste.h"

static enum cmd_retval cmd_save_buffer_exec(struct cmd *self, struct cmdq_item *item);

const struct cmd_entry cmd_save_buffer_entry = {
    .name = "save-buffer",
    .alias = "saveb",
    .args = {"ab:", 1, 1, nullptr},
    .usage = "[-a] [-b buffer-name] path",
    .source = {0, CMD_FIND_PANE, 0},
    .target = {0, CMD_FIND_PANE, 0},
    .flags = ENTRY_AFTER_HOOK,
    .exec = cmd_save_buffer_exec,
};

const struct cmd_entry cmd_show_buffer_entry = {
    .name = "show-buffer",
    .alias = "showb",
    .args = {"b:", 0, 0, nullptr},
    .usage = "[-b buffer-name]",
    .source = {0, CMD_FIND_PANE, 0},
    .target = {0, CMD_FIND_PANE, 0},
    .flags = ENTRY_AFTER_HOOK,
    .exec = cmd_save_buffer_exec,
};

// The write has finished (or failed): the waiting item goes on either way.
static void cmd_save_buffer_done(struct client *, const char *path, int error, int closed,
                                 struct evbuffer *, void *data) {
  struct cmdq_item *item = (struct cmdq_item *)data;
  if (!closed)
    return;
  if (error != 0)
    cmdq_error(item, "%s: %s", strerror(error), path);
  cmdq_continue(item);
}

static enum cmd_retval cmd_save_buffer_exec(struct cmd *self, struct cmdq_item *item) {
  struct args *args = cmd_get_args(self);
  struct client *c = cmdq_get_client(item);
  struct cmd_find_state *target = cmdq_get_target(item);
  const char *bufname = args_get(args, 'b');

  struct paste_buffer *pb;
  if (bufname == nullptr) {
    if ((pb = paste_get_top(nullptr)) == nullptr) {
      cmdq_error(item, "no buffers");
      return CMD_RETURN_ERROR;
    }
  } else if ((pb = paste_get_name(bufname)) == nullptr) {
    cmdq_error(item, "no buffer %s", bufname);
    return CMD_RETURN_ERROR;
  }
  size_t bufsize;
  const char *bufdata = paste_buffer_data(pb, &bufsize);

  char *path;
  if (cmd_get_entry(self) == &cmd_show_buffer_entry) {
    if (c == nullptr) {
      // From a configuration file before any client exists: there is nowhere to show it.
      cmdq_error(item, "no client");
      return CMD_RETURN_ERROR;
    }
    if (c->flags & (CLF_ATTACHED | CLF_CONTROL)) {
      cmdq_print_data(item, bufdata, bufsize);
      return CMD_RETURN_NORMAL;
    }
    path = xstrdup("-");
  } else {
    path = format_single(item, args_string(args, 0), c, target->s, target->wl, target->wp);
  }

  int flags = args_has(args, 'a') ? O_APPEND : O_TRUNC;
  file_write(c, path, flags, bufdata, bufsize, cmd_save_buffer_done, item);
  free(path);
  return CMD_RETURN_WAIT;
}
