// Every client the server holds: the list, the references that keep a lost client's record alive
// and the small questions other parts of the server ask about one.
#include "helper/ipc/server_clients.h"

#include <algorithm>
#include <cstdlib>
#include <unistd.h>

#include <vector>

#include "helper/base/compat.h"
#include "helper/base/log.h"
#include "helper/base/osdep.h"
#include "helper/base/xmalloc.h"
#include "helper/cmd/cfg.h"
#include "helper/cmd/cmd_queue.h"
#include "helper/ipc/proc.h"
#include "helper/session/session.h"
#include "helper/session/window.h"

struct clients clients = TAILQ_HEAD_INITIALIZER(clients);

// Clients lost while something still holds them (a command waiting on a popup or a job): the
// server keeps running their queues, so that those items end and let the records go.
static std::vector<struct client *> lost_clients;

static void server_client_free(int, short, void *arg);

void server_client_keep_lost(struct client *c) {
  lost_clients.push_back(c);
}

unsigned int server_client_run_lost_queues(void) {
  std::vector<struct client *> all = lost_clients;
  unsigned int items = 0;
  for (struct client *c : all) {
    if (c->references != 0)
      items += cmdq_next(c);
  }
  return items;
}

int server_client_lost_pending(void) {
  for (struct client *c : lost_clients) {
    if (c->references == 0)
      return 1;
  }
  return 0;
}

int server_client_how_many(void) {
  int n = 0;
  struct client *c;
  TAILQ_FOREACH(c, &clients, entry) {
    if (c->session != nullptr && !(c->flags & CLF_UNATTACHEDFLAGS))
      n++;
  }
  return n;
}

// The pane a client's keys and cursor go to: the active pane of its current window.
struct window_pane *server_client_get_pane(struct client *c) {
  if (c->session == nullptr || c->session->curw == nullptr)
    return nullptr;
  return c->session->curw->window->active;
}

void server_client_unref(struct client *c) {
  log_debug("unref client %p (%d references)", c, c->references);
  c->references--;
  if (c->references == 0)
    event_base_once(proc_event_base, -1, EV_TIMEOUT, server_client_free, c, nullptr);
}

static void server_client_free(int, short, void *arg) {
  struct client *c = static_cast<struct client *>(arg);
  log_debug("free client %p (%d references)", c, c->references);
  if (c->references != 0)
    return;
  lost_clients.erase(std::remove(lost_clients.begin(), lost_clients.end(), c),
                     lost_clients.end());
  cmdq_free(c->queue);
  delete c->files;
  free((void *)c->name);
  free(c);
}

const char *server_client_get_cwd(struct client *c, struct session *s) {
  if (!cfg_finished && cfg_client != nullptr && cfg_client->cwd != nullptr)
    return cfg_client->cwd;
  if (c != nullptr && c->session == nullptr && c->cwd != nullptr)
    return c->cwd;
  if (s != nullptr && s->cwd != nullptr)
    return s->cwd;
  if (c != nullptr && c->session != nullptr && c->session->cwd != nullptr)
    return c->session->cwd;
  const char *home = find_home();
  if (home != nullptr)
    return home;
  return "/";
}

void server_client_detach(struct client *c, enum msgtype msgtype) {
  struct session *s = c->session;
  if (s == nullptr || (c->flags & (CLF_EXIT | CLF_DEAD)))
    return;
  c->flags |= CLF_EXIT;
  c->exit_type = CLIENT_EXIT_DETACH;
  c->exit_msgtype = msgtype;
  free(c->exit_session);
  c->exit_session = xstrdup(s->name);
}

int server_client_other_user(struct client *c) {
  return c->peer == nullptr || proc_get_peer_uid(c->peer) != getuid();
}
