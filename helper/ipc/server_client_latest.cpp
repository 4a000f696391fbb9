// The client that used each window last: a window sized by "window-size" latest follows it, and
// when that client goes the window passes to the other client showing it that was active last.
#include "helper/ipc/server_client_latest.h"

#include <sys/time.h>

#include "helper/format/options.h"
#include "helper/ipc/events.h"
#include "helper/ipc/server_clients.h"
#include "helper/session/session.h"
#include "helper/session/window.h"
#include "helper/session/window_size.h"

void server_client_update_latest(struct client *c) {
  if (c->session == nullptr || c->session->curw == nullptr)
    return;
  struct window *w = c->session->curw->window;
  if (w->latest == c)
    return;
  w->latest = c;
  if (w->options != nullptr && options_get_number(w->options, "window-size") == WINDOW_SIZE_LATEST)
    recalculate_size(w, 0);
  events_fire_client("client-active", c);
}

// Windows the lost client used last pass to the other client showing them that was active
// most recently. 1 if any window had the client as its latest.
int server_client_forget_latest(struct client *c) {
  int changed = 0;
  for (auto &it : windows) {
    struct window *w = it.second;
    if (w->latest != c)
      continue;
    changed = 1;
    struct client *found = nullptr;
    struct client *loop;
    TAILQ_FOREACH(loop, &clients, entry) {
      if (loop->session == nullptr || loop->session->curw == nullptr ||
          loop->session->curw->window != w)
        continue;
      if (found == nullptr || timercmp(&loop->activity_time, &found->activity_time, >))
        found = loop;
    }
    w->latest = nullptr;
    if (found != nullptr)
      server_client_update_latest(found);
  }
  return changed;
}
