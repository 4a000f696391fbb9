#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <string>
#include <vector>

#include "helper/environ.h"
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
