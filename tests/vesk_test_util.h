// What the kavro-vesk end-to-end tests share: private temporary directories, the environment a
// run gets, and starting the built program with its output and errors on pipes.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace vesk_test {

// A directory made under /tmp with the given name prefix, removed with all it holds at the end.
class TempDir {
 public:
  explicit TempDir(const std::string &prefix) {
    std::string tmpl = prefix + "XXXXXX";
    path_ = mkdtemp(tmpl.data());
  }
  ~TempDir() { std::filesystem::remove_all(path_); }
  const std::string &path() const { return path_; }

 private:
  std::string path_;
};

inline std::string uid() {
  return std::to_string((long)getuid());
}

inline std::vector<std::string> baseEnv(const std::string &tmpdir) {
  return {"PATH=/usr/bin:/bin", "HOME=/nonexistent", "LANG=C.UTF-8", "VESK_TMPDIR=" + tmpdir};
}

struct Child {
  pid_t pid = -1;
  int out = -1;
  int err = -1;
};

// Starts the helper with argv (argv[0] included) and exactly the environment given, standard input
// from /dev/null, and the read ends of its output and error pipes in the result.
inline Child spawnHelper(const std::vector<std::string> &args,
                         const std::vector<std::string> &env) {
  int out[2], err[2];
  EXPECT_EQ(pipe2(out, O_CLOEXEC), 0);
  EXPECT_EQ(pipe2(err, O_CLOEXEC), 0);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_adddup2(&actions, err[1], 2);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  std::vector<char *> argv, envp;
  for (const auto &a : args)
    argv.push_back(const_cast<char *>(a.c_str()));
  argv.push_back(nullptr);
  for (const auto &e : env)
    envp.push_back(const_cast<char *>(e.c_str()));
  envp.push_back(nullptr);
  Child c;
  EXPECT_EQ(posix_spawn(&c.pid, VESK_BINARY, &actions, nullptr, argv.data(), envp.data()), 0);
  posix_spawn_file_actions_destroy(&actions);
  close(out[1]);
  close(err[1]);
  c.out = out[0];
  c.err = err[0];
  return c;
}

}  // namespace vesk_test
