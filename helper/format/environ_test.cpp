#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "helper/format/environ.h"
#include "helper/format/options.h"
#include "helper/session/session.h"
#include "helper/vesk.h"

namespace {

std::string value(struct environ *env, const char *name) {
  environ_entry *e = environ_find(env, name);
  if (e == nullptr)
    return "(absent)";
  if (e->value == nullptr)
    return "(removed)";
  return std::string(e->value) + ((e->flags & ENVIRON_HIDDEN) ? " (hidden)" : "");
}

TEST(Environ, PutSetClearAndUnset) {
  struct environ *env = environ_create();
  struct {
    const char *var, *name, *want;
  } puts[] = {
      {"A=b=c", "A", "b=c"},
      {"EMPTY=", "EMPTY", ""},
      {"NOEQUALS", "NOEQUALS", "(absent)"},
      {"=value", "", "value"},
  };
  for (const auto &p : puts) {
    SCOPED_TRACE(p.var);
    environ_put(env, p.var, 0);
    EXPECT_EQ(value(env, p.name), p.want);
  }
  environ_set(env, "A", ENVIRON_HIDDEN, "%d", 42);
  EXPECT_EQ(value(env, "A"), "42 (hidden)");
  environ_clear(env, "A");
  EXPECT_EQ(value(env, "A"), "(removed)");
  EXPECT_TRUE(environ_find(env, "A")->flags & ENVIRON_HIDDEN);
  environ_clear(env, "NEW");
  EXPECT_EQ(value(env, "NEW"), "(removed)");
  environ_unset(env, "A");
  environ_unset(env, "NEVER");
  EXPECT_EQ(value(env, "A"), "(absent)");

  std::vector<std::string> names;
  for (environ_entry *e = environ_first(env); e != nullptr; e = environ_next(env, e))
    names.push_back(e->name);
  EXPECT_EQ(names, (std::vector<std::string>{"", "EMPTY", "NEW"}));
  environ_free(env);
  environ_free(nullptr);
}

class EnvironForSession : public testing::Test {
 protected:
  void SetUp() override {
    global_options = options_create(nullptr);
    global_s_options = options_create(nullptr);
    for (const struct options_table_entry *oe = options_table; oe->name != nullptr; oe++) {
      if (oe->scope & OPTIONS_TABLE_SERVER)
        options_default(global_options, oe);
      if (oe->scope & OPTIONS_TABLE_SESSION)
        options_default(global_s_options, oe);
    }
    global_environ = environ_create();
    environ_set(global_environ, "HOME", 0, "/home/u");
    environ_set(global_environ, "DISPLAY", 0, ":0");
    environ_set(global_environ, "TERM", 0, "xterm");
    socket_path = "/tmp/vesk-1/default";
    s_.id = 3;
    s_.options = options_create(global_s_options);
    s_.environ = environ_create();
  }
  void TearDown() override {
    environ_free(s_.environ);
    options_free(s_.options);
    environ_free(global_environ);
    options_free(global_options);
    options_free(global_s_options);
    global_environ = nullptr;
    global_options = global_s_options = nullptr;
  }
  struct session s_ {};
};

TEST_F(EnvironForSession, SessionValuesAndRemovalsWinAndTermIsForced) {
  environ_clear(s_.environ, "HOME");
  environ_set(s_.environ, "DISPLAY", ENVIRON_HIDDEN, ":1");
  environ_set(s_.environ, "TERM", 0, "session-term");
  environ_set(s_.environ, "EXTRA", 0, "x");

  struct environ *env = environ_for_session(&s_, 0);
  EXPECT_EQ(value(env, "HOME"), "(removed)");
  EXPECT_EQ(value(env, "DISPLAY"), ":1 (hidden)");
  EXPECT_EQ(value(env, "EXTRA"), "x");
  EXPECT_EQ(value(env, "TERM"), "screen-256color");
  EXPECT_EQ(value(env, "TERM_PROGRAM"), "vesk");
  EXPECT_EQ(value(env, "TERM_PROGRAM_VERSION"), "3.8");
  EXPECT_EQ(value(env, "COLORTERM"), "truecolor");
  EXPECT_EQ(value(env, "VESK"), "/tmp/vesk-1/default," + std::to_string(getpid()) + ",3");
  environ_free(env);

  env = environ_for_session(nullptr, 1);
  EXPECT_EQ(value(env, "HOME"), "/home/u");
  EXPECT_EQ(value(env, "TERM"), "xterm");
  EXPECT_EQ(value(env, "TERM_PROGRAM"), "(absent)");
  EXPECT_EQ(value(env, "COLORTERM"), "(absent)");
  EXPECT_EQ(value(env, "VESK"), "/tmp/vesk-1/default," + std::to_string(getpid()) + ",-1");
  environ_free(env);
}

TEST_F(EnvironForSession, UpdateCopiesMatchesAndMarksMissingOnesRemoved) {
  struct environ *client = environ_create();
  environ_set(client, "SSH_AUTH_SOCK", 0, "/agent");
  environ_set(client, "XDG_SESSION_TYPE", 0, "wayland");
  environ_set(client, "UNLISTED", 0, "no");
  environ_set(s_.environ, "SSH_AUTH_SOCK", ENVIRON_HIDDEN, "/old");

  environ_update(s_.options, client, s_.environ);
  EXPECT_EQ(value(s_.environ, "SSH_AUTH_SOCK"), "/agent");
  EXPECT_EQ(value(s_.environ, "XDG_SESSION_TYPE"), "wayland");
  EXPECT_EQ(value(s_.environ, "DISPLAY"), "(removed)");
  EXPECT_EQ(value(s_.environ, "UNLISTED"), "(absent)");

  // A pattern with wildcards that matches nothing leaves an entry named by the pattern.
  options_entry *o = options_get(s_.options, "update-environment");
  options_array_clear(o);
  options_array_set(o, "0", "LC_*", 0, nullptr);
  options_array_set(o, "1", "XDG_*", 0, nullptr);
  environ_update(s_.options, client, s_.environ);
  EXPECT_EQ(value(s_.environ, "LC_*"), "(removed)");
  EXPECT_EQ(value(s_.environ, "XDG_*"), "(absent)");
  environ_free(client);
}

TEST(Environ, PushExportsOnlyVisibleVariablesWithValues) {
  pid_t pid = fork();
  ASSERT_NE(pid, -1);
  if (pid == 0) {
    struct environ *env = environ_create();
    environ_set(env, "SHOWN", 0, "yes");
    environ_set(env, "HIDDEN", ENVIRON_HIDDEN, "no");
    environ_set(env, "", 0, "nameless");
    environ_clear(env, "REMOVED");
    setenv("REMOVED", "old", 1);
    setenv("INHERITED", "old", 1);
    environ_set(env, "ODD=NAME", 0, "refused by setenv");
    environ_set(env, "EMPTY", 0, "%s", "");
    char **exports = environ_exports(env);
    environ_push(env);
    int count = 0;
    for (char **e = ::environ; e != nullptr && *e != nullptr; e++)
      count++;
    bool ok = count == 2 && getenv("SHOWN") != nullptr && strcmp(getenv("SHOWN"), "yes") == 0 &&
              getenv("EMPTY") != nullptr && *getenv("EMPTY") == '\0';
    // A program started with execve gets exactly what the process would have after the push.
    for (int i = 0; ok && i <= count; i++) {
      ok = (exports[i] == nullptr) == (::environ[i] == nullptr) &&
           (exports[i] == nullptr || strcmp(exports[i], ::environ[i]) == 0);
    }
    environ_free_exports(exports);
    _exit(ok ? 0 : 1);
  }
  int status;
  waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
