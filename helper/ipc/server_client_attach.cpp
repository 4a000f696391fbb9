// Attaching a client: whether it runs inside one of this server's own panes, and opening its
// terminal. Terminal output is not built yet, so every terminal answers "not a terminal".
#include <cstring>

#include "helper/base/xmalloc.h"
#include "helper/format/environ.h"
#include "helper/ipc/server_client.h"
#include "helper/session/window.h"

int server_client_check_nested(struct client *c) {
  struct environ_entry *envent = environ_find(c->environ, "VESK");
  if (envent == nullptr || envent->value == nullptr || *envent->value == '\0')
    return 0;
  if (c->ttyname == nullptr)
    return 0;
  for (auto &it : all_window_panes) {
    if (strcmp(it.second->tty, c->ttyname) == 0)
      return 1;
  }
  return 0;
}

int server_client_open(struct client *c, char **cause) {
  if (c->flags & CLF_CONTROL)
    return 0;
  if (c->ttyname != nullptr && strcmp(c->ttyname, "/dev/tty") == 0) {
    *cause = xstrdup("can't use /dev/tty");
    return -1;
  }
  // No client terminal can be driven yet.
  *cause = xstrdup("not a terminal");
  return -1;
}
