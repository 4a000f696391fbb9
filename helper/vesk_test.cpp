#include <gtest/gtest.h>

#include <climits>
#include <optional>
#include <cstdlib>
#include <string>
#include <vector>

#include "helper/format/environ.h"
#include "helper/format/options.h"
#include "helper/testing/options_test_util.h"
#include "helper/vesk.h"
#include "helper/vesk_main.h"

namespace {

std::vector<std::string> expand(const char *list, int no_resolve) {
  char **paths;
  unsigned int n;
  expand_paths(list, &paths, &n, no_resolve);
  std::vector<std::string> out;
  for (unsigned int i = 0; i < n; i++) {
    out.push_back(paths[i]);
    free(paths[i]);
  }
  free(paths);
  return out;
}

class ExpandPaths : public testing::Test {
 protected:
  void SetUp() override {
    saved_ = global_environ;
    global_environ = environ_create();
    environ_set(global_environ, "XDG_CONFIG_HOME", 0, "/cfg");
    environ_set(global_environ, "EMPTY", 0, "%s", "");
  }
  void TearDown() override {
    environ_free(global_environ);
    global_environ = saved_;
  }
  struct environ *saved_ = nullptr;
};

TEST_F(ExpandPaths, ExpandsVariablesAndDropsInvalidAndDuplicateElements) {
  char *home = getenv("HOME");
  ASSERT_NE(home, nullptr);
  std::string h = home;
  struct {
    const char *list;
    std::vector<std::string> want;
  } cases[] = {
      {"/etc/vesk.conf:~/.vesk.conf:$XDG_CONFIG_HOME/vesk/vesk.conf:~/.config/vesk/vesk.conf",
       {"/etc/vesk.conf", h + "/.vesk.conf", "/cfg/vesk/vesk.conf", h + "/.config/vesk/vesk.conf"}},
      {"$UNSET/a:/b", {"/b"}},
      {"$XDG_CONFIG_HOME", {"/cfg"}},
      {"/a:/a:/b:/a", {"/a", "/b"}},
      {"relative:/abs", {"relative", "/abs"}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.list);
    EXPECT_EQ(expand(c.list, 1), c.want);
  }
}

TEST_F(ExpandPaths, ResolvesRealPathsWhenAsked) {
  char real[PATH_MAX];
  ASSERT_NE(realpath("/tmp/", real), nullptr);
  // An unset variable and a path that does not exist both drop out; /tmp/ resolves.
  EXPECT_EQ(expand("$UNSET:/nonexistent/dir:/tmp/", 0), std::vector<std::string>{real});
  // Two spellings of one directory leave one entry.
  EXPECT_EQ(expand("/tmp:/tmp/", 0), std::vector<std::string>{real});
}

}  // namespace

namespace {

class DefaultsFromEnvironment : public testing::Test {
 protected:
  void SetUp() override {
    for (const char *name : {"SHELL", "VISUAL", "EDITOR"}) {
      const char *v = getenv(name);
      saved_.push_back({name, v != nullptr ? std::optional<std::string>(v) : std::nullopt});
      unsetenv(name);
    }
    test_global_options_create();
  }
  void TearDown() override {
    test_global_options_free();
    for (const auto &[name, value] : saved_) {
      if (value)
        setenv(name.c_str(), value->c_str(), 1);
      else
        unsetenv(name.c_str());
    }
  }
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

TEST_F(DefaultsFromEnvironment, EditorDecidesTheKeySets) {
  struct {
    const char *visual, *editor, *want_editor;
    long long keys;
  } cases[] = {
      {nullptr, "/usr/bin/nvim", "/usr/bin/nvim", 1},
      {nullptr, "nano", "nano", 0},
      {"vim", "nano", "vim", 1},
      {nullptr, "/home/vi/bin/emacs", "/home/vi/bin/emacs", 0},
      {nullptr, nullptr, "/usr/bin/vi", 0},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.want_editor);
    c.visual != nullptr ? setenv("VISUAL", c.visual, 1) : unsetenv("VISUAL");
    c.editor != nullptr ? setenv("EDITOR", c.editor, 1) : unsetenv("EDITOR");
    options_set_defaults_from_table();
    options_set_defaults_from_environment();
    EXPECT_STREQ(options_get_string(global_options, "editor"), c.want_editor);
    EXPECT_EQ(options_get_number(global_s_options, "status-keys"), c.keys);
    EXPECT_EQ(options_get_number(global_w_options, "mode-keys"), c.keys);
  }
}

TEST_F(DefaultsFromEnvironment, ShellMustBeAbsoluteExecutableAndNotThisProgram) {
  setenv("SHELL", "/bin/sh", 1);
  options_set_defaults_from_environment();
  EXPECT_STREQ(options_get_string(global_s_options, "default-shell"), "/bin/sh");

  const char *saved = vesk_progname;
  vesk_progname = "sh";  // as if the helper itself were called sh
  options_set_defaults_from_environment();
  EXPECT_STRNE(options_get_string(global_s_options, "default-shell"), "/bin/sh");
  vesk_progname = saved;

  for (const char *bad : {"sh", "/nonexistent/shell", ""}) {
    setenv("SHELL", bad, 1);
    options_set_defaults_from_environment();
    const char *shell = options_get_string(global_s_options, "default-shell");
    EXPECT_STRNE(shell, bad);
    EXPECT_EQ(shell[0], '/');
  }
}

}  // namespace
