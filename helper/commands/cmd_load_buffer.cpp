// load-buffer: read a file, or the client's standard input, into a paste buffer.
#include <cerrno>
#include <cstdlib>
#include <cstring>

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
#include "helper/tty/tty.h"

static enum cmd_retval cmd_load_buffer_exec(struct cmd *self, struct cmdq_item *item);

const struct cmd_entry cmd_load_buffer_entry = {
    .name = "load-buffer",
    .alias = "loadb",
    .args = {"b:t:w", 1, 1, nullptr},
    .usage = "[-b buffer-name] [-t target-client] path",
    .source = {0, CMD_FIND_PANE, 0},
    .target = {0, CMD_FIND_PANE, 0},
    .flags = ENTRY_AFTER_HOOK | ENTRY_CLIENT_T | ENTRY_CLIENT_CANFAIL,
    .exec = cmd_load_buffer_exec,
};

struct cmd_load_buffer_data {
  struct client *client;  // referenced while the read runs, for -w
  struct cmdq_item *item;
  char *name;
};

static void cmd_load_buffer_done(struct client *, const char *path, int error, int closed,
                                 struct evbuffer *buffer, void *data) {
  struct cmd_load_buffer_data *cdata = (struct cmd_load_buffer_data *)data;
  struct cmdq_item *item = cdata->item;
  if (!closed)
    return;

  size_t bsize = evbuffer_get_length(buffer);
  if (error != 0) {
    cmdq_error(item, "%s: %s", strerror(error), path);
  } else if (bsize != 0) {
    char *copy = (char *)xmalloc(bsize);
    memcpy(copy, evbuffer_pullup(buffer, -1), bsize);
    char *cause;
    if (paste_set(copy, bsize, cdata->name, &cause) != 0) {
      cmdq_error(item, "%s", cause);
      free(cause);
      free(copy);
    } else {
      struct client *tc = cdata->client;
      if (tc != nullptr && tc->session != nullptr && !(tc->flags & CLF_DEAD))
        tty_set_selection(tc, "", (const char *)evbuffer_pullup(buffer, -1), bsize);
    }
  }
  if (cdata->client != nullptr)
    server_client_unref(cdata->client);
  free(cdata->name);
  free(cdata);
  cmdq_continue(item);
}

static enum cmd_retval cmd_load_buffer_exec(struct cmd *self, struct cmdq_item *item) {
  struct args *args = cmd_get_args(self);
  struct client *tc = cmdq_get_target_client(item);
  struct cmd_find_state *target = cmdq_get_target(item);

  struct cmd_load_buffer_data *cdata = (struct cmd_load_buffer_data *)xcalloc(1, sizeof *cdata);
  cdata->item = item;
  const char *bufname = args_get(args, 'b');
  if (bufname != nullptr)
    cdata->name = xstrdup(bufname);
  if (args_has(args, 'w') && tc != nullptr) {
    cdata->client = tc;
    tc->references++;
  }

  char *path = format_single(item, args_string(args, 0), cmdq_get_client(item), target->s,
                             target->wl, target->wp);
  file_read(cmdq_get_client(item), path, cmd_load_buffer_done, cdata);
  free(path);
  return CMD_RETURN_WAIT;
}
