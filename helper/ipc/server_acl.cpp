#include "helper/ipc/server_acl.h"

#include <cstdlib>
#include <grp.h>
#include <map>
#include <pwd.h>
#include <unistd.h>

#include "helper/cmd/cmd_queue.h"
#include "helper/base/log.h"
#include "helper/ipc/server_client.h"
#include "helper/base/xmalloc.h"

// Keyed by (group bit, id), so that users come before groups and each kind is ordered by id.
typedef std::map<std::pair<int, u_int>, int> server_acl_entries;
static server_acl_entries server_acl;

static std::pair<int, u_int> server_acl_key(u_int id, int flags) {
  return {(flags & SERVER_ACL_GROUP) ? 1 : 0, id};
}

void server_acl_init(void) {
  server_acl.clear();
  if (getuid() != 0)
    server_acl_allow(0, 0);
  server_acl_allow(getuid(), 0);
}

int server_acl_find(u_int id, int flags) {
  return server_acl.count(server_acl_key(id, flags)) != 0;
}

void server_acl_allow(u_int id, int flags) {
  auto key = server_acl_key(id, flags);
  if (server_acl.count(key) == 0)
    server_acl[key] = flags & SERVER_ACL_GROUP;
}

// Decides whether a client is admitted and whether it is read-only. A peer whose user cannot be
// learned is never admitted.
static int server_acl_check(struct client *c, int *readonly) {
  uid_t uid = proc_get_peer_uid(c->peer);
  gid_t gid = proc_get_peer_gid(c->peer);
  *readonly = 0;
  if (uid == (uid_t)-1)
    return 0;
  auto it = server_acl.find(server_acl_key(uid, 0));
  if (it == server_acl.end() && gid != (gid_t)-1)
    it = server_acl.find(server_acl_key(gid, SERVER_ACL_GROUP));
  if (it == server_acl.end())
    return 0;
  *readonly = it->second & SERVER_ACL_READONLY;
  return 1;
}

static void server_acl_check_clients(void) {
  struct client *c;
  TAILQ_FOREACH(c, &clients, entry) {
    int readonly;
    if (!server_acl_check(c, &readonly)) {
      if (!(c->flags & CLF_EXIT)) {
        free(c->exit_message);
        c->exit_message = xstrdup("access not allowed");
        c->flags |= CLF_EXIT;
      }
      c->denied = 1;
      continue;
    }
    if (readonly)
      c->flags |= CLF_READ_ONLY;
    else
      c->flags &= ~CLF_READ_ONLY;
  }
}

void server_acl_deny(u_int id, int flags) {
  server_acl.erase(server_acl_key(id, flags));
  server_acl_check_clients();
}

void server_acl_allow_write(u_int id, int flags) {
  auto it = server_acl.find(server_acl_key(id, flags));
  if (it == server_acl.end())
    return;
  it->second &= ~SERVER_ACL_READONLY;
  server_acl_check_clients();
}

void server_acl_deny_write(u_int id, int flags) {
  auto it = server_acl.find(server_acl_key(id, flags));
  if (it == server_acl.end())
    return;
  it->second |= SERVER_ACL_READONLY;
  server_acl_check_clients();
}

void server_acl_display(struct cmdq_item *item) {
  for (auto &it : server_acl) {
    int group = it.first.first;
    u_int id = it.first.second;
    if (!group && id == 0)
      continue;
    const char *name = nullptr;
    if (group) {
      struct group *gr = getgrgid(id);
      if (gr != nullptr)
        name = gr->gr_name;
    } else {
      struct passwd *pw = getpwuid(id);
      if (pw != nullptr)
        name = pw->pw_name;
    }
    if (name == nullptr)
      name = "unknown";
    if (it.second & SERVER_ACL_READONLY)
      cmdq_print(item, "%s (%c,R)", name, group ? 'G' : 'U');
    else
      cmdq_print(item, "%s (%c,W)", name, group ? 'G' : 'U');
  }
}

int server_acl_join(struct client *c) {
  int readonly;
  if (!server_acl_check(c, &readonly)) {
    log_debug("%s: client %p refused (uid %ld)", __func__, c, (long)proc_get_peer_uid(c->peer));
    return 0;
  }
  if (readonly)
    c->flags |= CLF_READ_ONLY;
  return 1;
}
