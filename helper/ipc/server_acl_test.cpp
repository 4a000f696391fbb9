// The access list over clients whose peer identities are set by hand: admission by user, then by
// group, read-only entries, and clients that lose their access while connected.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <unistd.h>
#include <vector>

#include "helper/format/options.h"
#include "helper/testing/options_test_util.h"
#include "helper/ipc/server_acl.h"
#include "helper/ipc/server_client.h"
#include "helper/ipc/server_fn.h"
#include "helper/session/session.h"

namespace {

class AccessList : public testing::Test {
 protected:
  void SetUp() override { server_acl_init(); }
  void TearDown() override {
    for (struct client *c : made_) {
      TAILQ_REMOVE(&clients, c, entry);
      free(c->exit_message);
      free(c->exit_session);
      free(c->peer);
      free(c);
    }
  }

  struct client *connect(uid_t uid, gid_t gid) {
    struct client *c = static_cast<struct client *>(calloc(1, sizeof *c));
    c->peer = static_cast<struct peer *>(calloc(1, sizeof *c->peer));
    c->peer->uid = uid;
    c->peer->gid = gid;
    TAILQ_INSERT_TAIL(&clients, c, entry);
    made_.push_back(c);
    return c;
  }

  std::vector<struct client *> made_;
};

TEST_F(AccessList, StartsWithRootAndTheServersUser) {
  EXPECT_TRUE(server_acl_find(0, 0));
  EXPECT_TRUE(server_acl_find(getuid(), 0));
  EXPECT_FALSE(server_acl_find(0, SERVER_ACL_GROUP));
  EXPECT_TRUE(server_acl_join(connect(getuid(), getgid())));
  EXPECT_TRUE(server_acl_join(connect(0, 0)));
}

TEST_F(AccessList, RefusesUnknownAndUnlearnableUsers) {
  EXPECT_FALSE(server_acl_join(connect(4242, 4242)));
  EXPECT_FALSE(server_acl_join(connect((uid_t)-1, (gid_t)-1)));
  // A group entry never admits a peer whose user cannot be learned.
  server_acl_allow((u_int)-1, SERVER_ACL_GROUP);
  EXPECT_FALSE(server_acl_join(connect((uid_t)-1, (gid_t)-1)));
}

TEST_F(AccessList, GroupAdmitsAndTheUserEntryDecidesReadOnly) {
  server_acl_allow(4343, SERVER_ACL_GROUP);
  server_acl_deny_write(4343, SERVER_ACL_GROUP);
  struct client *by_group = connect(5000, 4343);
  EXPECT_TRUE(server_acl_join(by_group));
  EXPECT_TRUE(by_group->flags & CLF_READ_ONLY);

  server_acl_allow(5001, 0);
  struct client *by_user = connect(5001, 4343);
  EXPECT_TRUE(server_acl_join(by_user));
  EXPECT_FALSE(by_user->flags & CLF_READ_ONLY);

  // Allowing again changes nothing; allowing write clears read-only on connected clients.
  server_acl_allow(4343, SERVER_ACL_GROUP);
  server_acl_allow_write(4343, SERVER_ACL_GROUP);
  EXPECT_FALSE(by_group->flags & CLF_READ_ONLY);
}

TEST_F(AccessList, ChangesApplyToConnectedClients) {
  server_acl_allow(6000, 0);
  struct client *c = connect(6000, 6000);
  ASSERT_TRUE(server_acl_join(c));
  server_acl_deny_write(6000, 0);
  EXPECT_TRUE(c->flags & CLF_READ_ONLY);
  server_acl_deny(6000, 0);
  EXPECT_TRUE(c->flags & CLF_EXIT);
  ASSERT_NE(c->exit_message, nullptr);
  EXPECT_STREQ(c->exit_message, "access not allowed");
  EXPECT_FALSE(server_acl_find(6000, 0));
}

// Lock commands and detach-client -E hand shell text, chosen by whoever ran the command, to the
// client process to run. A client of another user (admitted by the access list) is detached
// without it instead; the server's own user's clients are locked and sent the text. Messages to
// these peers fail harmlessly (PEER_BAD), so only the client's state tells what was done.
TEST_F(AccessList, AnotherUsersClientIsDetachedRatherThanMadeToRunShellText) {
  test_global_options_create();
  struct session s = {};
  s.name = const_cast<char *>("s");
  s.options = options_create(global_s_options);
  options_set_string(s.options, "lock-command", 0, "%s", "touch /tmp/owned");

  struct client *mine = connect(getuid(), getgid());
  struct client *other = connect(getuid() + 1000, getgid() + 1000);
  struct client *mine_exec = connect(getuid(), getgid());
  struct client *other_exec = connect(getuid() + 1000, getgid() + 1000);
  for (struct client *c : made_) {
    c->peer->flags |= PEER_BAD;
    c->session = &s;
  }

  server_lock_client(mine);
  EXPECT_TRUE(mine->flags & CLF_SUSPENDED);
  EXPECT_FALSE(mine->flags & CLF_EXIT);

  server_lock_client(other);
  EXPECT_FALSE(other->flags & CLF_SUSPENDED);
  EXPECT_TRUE(other->flags & CLF_EXIT);
  EXPECT_EQ(other->exit_type, CLIENT_EXIT_DETACH);
  EXPECT_EQ(other->exit_msgtype, MSG_DETACH);

  server_client_exec(mine_exec, "vi");
  EXPECT_FALSE(mine_exec->flags & CLF_EXIT);
  server_client_exec(other_exec, "vi");
  EXPECT_TRUE(other_exec->flags & CLF_EXIT);
  EXPECT_EQ(other_exec->exit_msgtype, MSG_DETACH);

  for (struct client *c : made_)
    c->session = nullptr;
  options_free(s.options);
  test_global_options_free();
}

}  // namespace
