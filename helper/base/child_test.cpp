// Children started in the parent's memory: how the program is found and run, what it inherits
// (signals, mask, descriptors), and a child told to fail.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <pty.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "helper/base/child.h"

namespace {

class Child : public testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/vesk-child-XXXXXX";
    dir_ = mkdtemp(tmpl);
    // Executable with a line for the shell; not executable; executable without one, which the
    // kernel refuses and the search gives to /bin/sh.
    write("exec/tool", "#!/bin/sh\nexit 7\n", 0755);
    write("noexec/tool", "#!/bin/sh\nexit 8\n", 0644);
    write("plain/tool", "exit \"$1\"\n", 0755);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  void write(const std::string &name, const std::string &text, mode_t mode) {
    std::filesystem::path path = dir_ + "/" + name;
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path) << text;
    chmod(path.c_str(), mode);
  }
  std::string read(const std::string &name) {
    std::ifstream in(dir_ + "/" + name);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }

  // Starts the child and waits for it: its exit status, or 128 plus the signal that ended it.
  static int run(struct child_exec ce) {
    sigset_t none;
    sigemptyset(&none);
    if (ce.mask == nullptr)
      ce.mask = &none;
    pid_t pid = child_exec_start(&ce);
    if (pid == -1)
      return -1;
    int status;
    if (waitpid(pid, &status, 0) != pid)
      return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }

  std::string dir_;
};

TEST_F(Child, TheProgramIsFoundAsExecvpFindsIt) {
  std::string exec = dir_ + "/exec", noexec = dir_ + "/noexec", plain = dir_ + "/plain";
  struct {
    std::string path;
    std::string file;
    int search;
    int status;
  } cases[] = {
      {exec, "tool", 1, 7},
      {noexec + ":" + exec, "tool", 1, 7},     // not permitted: the search goes on
      {"/nonexistent:" + exec, "tool", 1, 7},  // missing directory: the same
      {noexec, "tool", 1, 1},                  // found but never run
      {plain, "tool", 1, 9},                   // no line for the shell: /bin/sh runs it
      {plain, "tool", 0, 1},                   // ... but only when searching
      {plain, plain + "/tool", 0, 1},
      {"/nonexistent", exec + "/tool", 1, 7},  // a name with a slash is not searched for
      {exec, "missing", 1, 1},
      {exec, "", 1, 1},
  };
  for (auto &c : cases) {
    std::vector<char *> argv = {c.file.data(), const_cast<char *>("9"), nullptr};
    char *envp[] = {nullptr};
    struct child_exec ce;
  child_exec_init(&ce);
    ce.file = c.file.c_str();
    ce.argv = argv.data();
    ce.envp = envp;
    ce.search = c.search;
    ce.path = c.path.c_str();
    EXPECT_EQ(run(ce), c.status) << c.path << " " << c.file << " " << c.search;
  }

  // An empty directory in the path is the current one.
  std::filesystem::path cwd = std::filesystem::current_path();
  std::filesystem::current_path(exec);
  std::string tool = "tool";
  char *argv[] = {tool.data(), nullptr};
  char *envp[] = {nullptr};
  struct child_exec ce;
  child_exec_init(&ce);
  ce.file = "tool";
  ce.argv = argv;
  ce.envp = envp;
  ce.search = 1;
  ce.path = "/nonexistent::/also-missing";
  int status = run(ce);
  std::filesystem::current_path(cwd);
  EXPECT_EQ(status, 7);
}

// The program gets exactly its arguments and environment, its signals' actions back at the
// defaults (an ignored signal included, and one of those the C library keeps for its threads and
// will not set, which make leaves ignored for the programs it runs) and no descriptor above
// standard error.
TEST_F(Child, TheProgramStartsCleanWithItsArgumentsAndEnvironment) {
  std::string out = dir_ + "/out";
  write("report", "#!/bin/sh\n"
                  "{ printf '%s|' \"$0\" \"$@\"; echo; env; grep '^SigIgn' /proc/$$/status;"
                  "  if [ -e /proc/$$/fd/$2 ]; then echo fd open; else echo fd closed; fi;"
                  "} > \"$1\"\n",
        0755);
  int held = open("/dev/null", O_RDONLY);
  ASSERT_GE(held, 0);
  struct sigaction ignore = {}, saved_usr1;
  ignore.sa_handler = SIG_IGN;
  ASSERT_EQ(sigaction(SIGUSR1, &ignore, &saved_usr1), 0);
  // Through the kernel, as the C library refuses it: the default action's record but ignored.
  const int reserved = SIGRTMIN - 1;
  unsigned long ignore_reserved[4] = {(unsigned long)SIG_IGN, 0, 0, 0}, saved_reserved[4] = {};
  ASSERT_EQ(syscall(SYS_rt_sigaction, reserved, ignore_reserved, saved_reserved, sizeof(uint64_t)),
            0);

  std::string program = dir_ + "/report", zero = "zero", fd = std::to_string(held),
              spaced = "two words";
  char *argv[] = {zero.data(), out.data(), fd.data(), spaced.data(), nullptr};
  std::string a = "A=1", empty = "EMPTY=";
  char *envp[] = {a.data(), empty.data(), nullptr};
  struct child_exec ce;
  child_exec_init(&ce);
  ce.file = program.c_str();
  ce.argv = argv;
  ce.envp = envp;
  int status = run(ce);
  sigaction(SIGUSR1, &saved_usr1, nullptr);
  syscall(SYS_rt_sigaction, reserved, saved_reserved, nullptr, sizeof(uint64_t));
  close(held);
  ASSERT_EQ(status, 0);

  std::istringstream lines(read("out"));
  std::vector<std::string> got;
  for (std::string line; std::getline(lines, line);)
    got.push_back(line);
  ASSERT_GE(got.size(), 3u);
  // A script's first argument is its own name.
  EXPECT_EQ(got[0], program + "|" + out + "|" + fd + "|two words|");
  // The shell adds PWD and the like to the environment it was given.
  std::vector<std::string> env(got.begin() + 1, got.end() - 2);
  EXPECT_NE(std::find(env.begin(), env.end(), "A=1"), env.end());
  EXPECT_NE(std::find(env.begin(), env.end(), "EMPTY="), env.end());
  EXPECT_EQ(got[got.size() - 2], "SigIgn:\t0000000000000000");
  EXPECT_EQ(got.back(), "fd closed");
}

// Given a terminal, the program has it as standard input, output and error, and starts with the
// signal mask it was given, not the parent's (a shell would reset its mask, so grep reports it).
TEST_F(Child, OnATerminalTheProgramStartsWithTheMaskItWasGiven) {
  int master, slave;
  ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
  std::string grep = "grep", pattern = "^Sig(Blk|Ign)", status_file = "/proc/self/status";
  std::string option = "-E";
  char *argv[] = {grep.data(), option.data(), pattern.data(), status_file.data(), nullptr};
  char *envp[] = {nullptr};
  sigset_t mask, all, old;
  sigemptyset(&mask);
  sigaddset(&mask, SIGTERM);
  sigfillset(&all);
  sigprocmask(SIG_BLOCK, &all, &old);
  struct child_exec ce;
  child_exec_init(&ce);
  ce.file = "grep";
  ce.argv = argv;
  ce.envp = envp;
  ce.search = 1;
  ce.path = "/usr/bin:/bin";
  ce.tty = slave;
  ce.mask = &mask;
  int status = run(ce);
  sigprocmask(SIG_SETMASK, &old, nullptr);
  close(slave);
  EXPECT_EQ(status, 0);
  std::string text;
  char buf[256];
  ssize_t n;
  while ((n = ::read(master, buf, sizeof buf)) > 0)
    text.append(buf, (size_t)n);
  close(master);
  // The terminal turns each line feed into a carriage return and line feed.
  EXPECT_EQ(text, "SigBlk:\t0000000000004000\r\nSigIgn:\t0000000000000000\r\n");  // SIGTERM
}

TEST_F(Child, AChildToldToFailExitsWithoutRunningTheProgram) {
  std::string program = dir_ + "/exec/tool";
  char *argv[] = {program.data(), nullptr};
  char *envp[] = {nullptr};
  struct child_exec ce;
  child_exec_init(&ce);
  ce.file = program.c_str();
  ce.argv = argv;
  ce.envp = envp;
  EXPECT_EQ(run(ce), 7);
  ce.fail = 1;
  EXPECT_EQ(run(ce), 1);
}

}  // namespace
