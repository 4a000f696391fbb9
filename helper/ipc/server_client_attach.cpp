// Attaching a client: whether it runs inside one of this server's own panes.
#include <cstring>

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
