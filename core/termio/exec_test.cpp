/*
 * Checks how Exec::init() turns options and platform answers into an argument vector, an
 * environment and a working directory, and how killCommand() ends a child. The init tests replace
 * the platform with fakePlatform(), so the executable path and the user name are chosen by each
 * test. The environment is then read back through EnvMap, by value and in one test by order. The
 * last two tests fork real children that ignore SIGHUP and hand their process ids to
 * killCommand().
 */
#include "core/termio/exec.h"

#include <cstdlib>
#include <string>
#include <vector>

#include <csignal>

#include <unistd.h>

#include <gtest/gtest.h>

#include "core/support/log.h"

namespace corvath::termio {
namespace {

using config::Command;

// The text stays one string: a shell splits it later, so "vim -R" is not cut into arguments here.
Command shell(std::string text) {
  Command c;
  c.kind = Command::Kind::shell;
  c.shell = std::move(text);
  return c;
}

Command direct(std::vector<std::string> argv) {
  Command c;
  c.kind = Command::Kind::direct;
  c.argv = std::move(argv);
  return c;
}

// Both closures hold copies of their values, so the platform may outlive the arguments. A null
// `exe` means the executable path is unknown, and init() then adds neither PATH nor
// CORVATH_BIN_DIR, as the name list in EnvironmentOrderAndOverrides shows.
ExecPlatform fakePlatform(std::optional<std::string> exe = "/opt/x/bin/kavro",
                          std::optional<std::string> user = "ann") {
  ExecPlatform p;
  p.executable_path = [exe] { return exe; };
  p.passwd = [user] {
    config::PasswdEntry e;
    e.name = user;
    e.home = "/home/ann";
    return e;
  };
  return p;
}

// realpath() needs the executable to exist: the test binary's own directory stands in.
std::string selfDir() {
  // readlink() writes no terminating zero, so the string is built from the returned length. If it
  // fails, the text and the result are empty. "/t/bin/exec_test" gives "/t/bin".
  char buf[4096];
  const ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  std::string p(buf, n > 0 ? static_cast<size_t>(n) : 0);
  return p.substr(0, p.rfind('/'));
}

// Keeps the order of the entries, so a comparison checks the place of each variable and not just
// its presence.
std::vector<std::string> names(const EnvMap& env) {
  std::vector<std::string> out;
  for (const auto& [k, v] : env.entries) out.push_back(k);
  return out;
}

// GoogleTest builds a new fixture object for each test, so `exec` starts out unfilled in each of
// them.
class ExecInit : public ::testing::Test {
 protected:
  void SetUp() override { log::setSwitches({false, false}); }
  Exec exec;
};

TEST_F(ExecInit, ArgumentVectors) {
  struct Case {
    std::optional<Command> command;
    std::optional<std::string> user;
    std::vector<std::string> argv;
  };
  const Case cases[] = {
      // A direct command runs exactly as given: no wrapper of any kind.
      {direct({"/usr/bin/vesk", "attach", "-t", "x"}), "ann", {"/usr/bin/vesk", "attach", "-t", "x"}},
      {shell("vim"), "ann", {"/bin/bash", "--noprofile", "--norc", "-c", "exec -l vim"}},
      // No command: the shell text is "sh".
      {std::nullopt, "ann", {"/bin/bash", "--noprofile", "--norc", "-c", "exec -l sh"}},
      // Without a user name there is no login shell.
      {shell("vim -R"), std::nullopt, {"/bin/sh", "-c", "vim -R"}},
  };
  for (const Case& c : cases) {
    // A new Exec for each row keeps the result of one case from satisfying the next. The options
    // are rebuilt as well, because init() is given them by move.
    Exec e;
    ExecOptions o;
    o.command = c.command;
    ASSERT_EQ(Exec::init(std::move(o), e, fakePlatform(std::nullopt, c.user)), Exec::InitError::none);
    EXPECT_EQ(e.argv, c.argv);
    // init() only prepares: there is no pty and no child yet. These options set no size, and the
    // width still comes out as 1 while the column count stays 0.
    EXPECT_FALSE(e.pty.has_value());
    EXPECT_FALSE(e.child.has_value());
    EXPECT_EQ(e.screen_width, 1u);
    EXPECT_EQ(e.grid_columns, 0u);
  }
}

// The requested "xterm-corvath" is replaced because without a resources directory no TERMINFO is
// set through which programs could find that entry. An inherited MANPATH passes through unchanged.
TEST_F(ExecInit, WithoutResourcesTheTerminalIsXterm256color) {
  ExecOptions o;
  o.term = "xterm-corvath";
  o.env.put("MANPATH", "/m");
  ASSERT_EQ(Exec::init(std::move(o), exec, fakePlatform(std::nullopt)), Exec::InitError::none);
  const EnvMap& env = *exec.env;
  EXPECT_EQ(*env.get("TERM"), "xterm-256color");
  EXPECT_EQ(*env.get("COLORTERM"), "truecolor");
  EXPECT_EQ(env.get("CORVATH_RESOURCES_DIR"), nullptr);
  EXPECT_EQ(env.get("TERMINFO"), nullptr);
  EXPECT_EQ(env.get("XDG_DATA_DIRS"), nullptr);
  EXPECT_EQ(*env.get("MANPATH"), "/m");
  EXPECT_EQ(*env.get("TERM_PROGRAM"), "corvath");
}

TEST_F(ExecInit, ResourcesDirectoryGivesTerminfoDataAndManualPaths) {
  ExecOptions o;
  o.term = "xterm-corvath";
  o.resources_dir = "/A/Res/core";
  o.shell_integration = config::ShellIntegration::none_;
  ASSERT_EQ(Exec::init(std::move(o), exec, fakePlatform(std::nullopt)), Exec::InitError::none);
  const EnvMap& env = *exec.env;
  EXPECT_EQ(*env.get("TERM"), "xterm-corvath");
  EXPECT_EQ(*env.get("CORVATH_RESOURCES_DIR"), "/A/Res/core");
  // The last component of the directory is replaced here, while the two paths below keep it and
  // append "..". From "/A/Res/core" come "/A/Res/terminfo" and "/A/Res/core/../man".
  EXPECT_EQ(*env.get("TERMINFO"), "/A/Res/terminfo");
  // Nothing was inherited for this variable, so the two standard directories come first; setting
  // the new one alone would hide them from programs.
  EXPECT_EQ(*env.get("XDG_DATA_DIRS"), "/usr/local/share:/usr/share:/A/Res/core/..");
  // The leading colon comes from joining an empty inherited value. It must stay: man reads the
  // empty element as its default search path.
  EXPECT_EQ(*env.get("MANPATH"), ":/A/Res/core/../man");
}

// The path has 1 + 2000 + 5 = 2006 characters. The failure is returned as an error, and `env`
// stays empty rather than half filled.
TEST_F(ExecInit, OverLongResourcesPathFailsWithNoSpaceLeft) {
  ExecOptions o;
  o.resources_dir = "/" + std::string(2000, 'r') + "/core";
  EXPECT_EQ(Exec::init(std::move(o), exec, fakePlatform(std::nullopt)), Exec::InitError::NoSpaceLeft);
  EXPECT_FALSE(exec.env.has_value());
}

TEST_F(ExecInit, ExecutableDirectoryJoinsPathOnce) {
  // The test binary stands in for the executable: its canonical path must exist.
  const std::string dir = selfDir();
  struct Case {
    std::optional<std::string> path;
    std::string want;
  };
  // A missing and an empty PATH both give the directory alone, since a leading colon would add an
  // empty entry, which means the current directory. An entry already present is not added twice,
  // and the empty entry inside "/usr/bin::" is kept as it was.
  const Case cases[] = {
      {std::nullopt, dir},
      {"", dir},
      {"/usr/bin::" + dir, "/usr/bin::" + dir},
      {"/usr/bin::/opt/x/bin", "/usr/bin::/opt/x/bin:" + dir},
  };
  char self[4096];
  const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  ASSERT_GT(n, 0);
  const std::string self_path(self, static_cast<size_t>(n));
  for (const Case& c : cases) {
    Exec e;
    ExecOptions o;
    // Left unset for the null case, so that a missing PATH is tested apart from an empty one.
    if (c.path) o.env.put("PATH", *c.path);
    ASSERT_EQ(Exec::init(std::move(o), e, fakePlatform(self_path)), Exec::InitError::none);
    ASSERT_NE(e.env->get("PATH"), nullptr);
    EXPECT_EQ(*e.env->get("PATH"), c.want);
    EXPECT_EQ(*e.env->get("CORVATH_BIN_DIR"), dir);
  }
}

// TERM is written three times: "vt100" is inherited, init() puts its own value over it, and
// extra_env ends with "dumb". It stays second in the list throughout, because writing an existing
// name keeps its place. EXTRA is new and is appended, and PWD follows it.
TEST_F(ExecInit, EnvironmentOrderAndOverrides) {
  ExecOptions o;
  o.env.put("HOME", "/home/ann");
  o.env.put("TERM", "vt100");  // inherited: keeps its place with the new value
  o.env.put("VTE_VERSION", "7000");
  o.extra_env.put("TERM", "dumb");
  o.extra_env.put("EXTRA", "1");
  o.working_directory = "/tmp";
  o.shell_integration = config::ShellIntegration::none_;
  ASSERT_EQ(Exec::init(std::move(o), exec, fakePlatform(std::nullopt)), Exec::InitError::none);
  const EnvMap& env = *exec.env;
  EXPECT_EQ(*env.get("TERM"), "dumb");
  EXPECT_EQ(env.get("VTE_VERSION"), nullptr);
  EXPECT_EQ(*env.get("PWD"), "/tmp");
  EXPECT_EQ(*exec.working_directory, "/tmp");
  const std::vector<std::string> want = {"HOME",         "TERM",        "COLORTERM",
                                         "TERM_PROGRAM", "TERM_PROGRAM_VERSION",
                                         "CORVATH_SHELL_FEATURES", "EXTRA", "PWD"};
  EXPECT_EQ(names(env), want);
}

// The output order is alphabetical and not that of the bits. 0b100101 sets bits 0, 2 and 5
// (cursor, title, path) and gives cursor, path, title. A null `blink` reads as blinking.
TEST(ShellFeatures, TextFollowsTheFixedOrder) {
  struct Case {
    uint8_t bits;  // cursor 0, sudo 1, title 2, ssh-env 3, ssh-terminfo 4, path 5
    std::optional<bool> blink;
    std::string want;
  };
  const Case cases[] = {
      {0b100101, std::nullopt, "cursor:blink,path,title"},
      {0b000001, false, "cursor:steady"},
      {0b000001, true, "cursor:blink"},
      {0b111110, std::nullopt, "path,ssh-env,ssh-terminfo,sudo,title"},
      {0, std::nullopt, ""},
  };
  for (const Case& c : cases) {
    config::ShellIntegrationFeatures f;
    f.bits = c.bits;
    EXPECT_EQ(shellFeaturesText(f, c.blink), c.want);
  }
}

// With no bits set the text is empty, and the variable is then left out instead of being set to an
// empty value.
TEST(ShellFeatures, NoFeatureMeansNoVariable) {
  log::setSwitches({false, false});
  Exec e;
  ExecOptions o;
  o.features.bits = 0;
  ASSERT_EQ(Exec::init(std::move(o), e, fakePlatform(std::nullopt)), Exec::InitError::none);
  EXPECT_EQ(e.env->get("CORVATH_SHELL_FEATURES"), nullptr);
}

// The variables are set in the real process environment, which startingEnvironment() reads.
// LANGUAGE is dropped only when the second argument is true. The surface number is padded to 16
// hexadecimal digits.
TEST(StartingEnvironment, DropsLaunchVariablesAndNamesTheSurface) {
  setenv("CORVATH_LOG", "stderr", 1);
  setenv("CORVATH_MAC_LAUNCH_SOURCE", "app", 1);
  setenv("LANGUAGE", "de", 1);
  EnvMap env = startingEnvironment(0x2a, true);
  EXPECT_EQ(env.get("CORVATH_LOG"), nullptr);
  EXPECT_EQ(env.get("CORVATH_MAC_LAUNCH_SOURCE"), nullptr);
  EXPECT_EQ(env.get("LANGUAGE"), nullptr);
  EXPECT_EQ(*env.get("CORVATH_SURFACE_ID"), "0x000000000000002a");
  EXPECT_NE(startingEnvironment(1, false).get("LANGUAGE"), nullptr);
  // The tests share one process, so variables left behind would reach the ones that run later.
  unsetenv("CORVATH_LOG");
  unsetenv("CORVATH_MAC_LAUNCH_SOURCE");
  unsetenv("LANGUAGE");
}

TEST(JoinWithColon, JoinsTwoTexts) {
  // An empty first text still gets its colon, which the MANPATH case above depends on.
  EXPECT_EQ(joinWithColon("", "/m"), ":/m");
  EXPECT_EQ(joinWithColon("/a", "/b"), "/a:/b");
}

}  // namespace
}  // namespace corvath::termio

namespace corvath::termio {
namespace {

// Returns only once the child has written its byte, which it does after setting its group and
// ignoring SIGHUP. Without that handshake killCommand() could send SIGHUP while the default action
// still applied, and the child would end before the grace period was tested.
pid_t forkIgnoringHangUp(bool own_group) {
  int ready[2];
  if (pipe(ready) != 0) return -1;
  const pid_t pid = fork();
  if (pid == 0) {
    // The new session also makes a new process group whose id is the child's pid, so a signal to
    // that group does not reach the test process.
    if (own_group) setsid();
    signal(SIGHUP, SIG_IGN);
    (void)!write(ready[1], "r", 1);
    // The child must not return into the test runner, so it sleeps here until a signal ends it.
    for (;;) pause();
  }
  char c;
  (void)!read(ready[0], &c, 1);
  close(ready[0]);
  close(ready[1]);
  return pid;
}

// A child that ignores SIGHUP was signalled and waited for forever.
TEST(KillCommand, ChildIgnoringHangUpIsKilledAfterTheGracePeriod) {
  log::setSwitches({false, false});
  Exec exec;
  exec.child = ChildCommand{};
  exec.child->pid = forkIgnoringHangUp(true);
  // Checked before killCommand(), because kill() gives 0 and -1 a wider meaning: the caller's
  // whole group, or all processes it may signal.
  ASSERT_GT(exec.child->pid, 0);
  exec.killCommand();
  EXPECT_TRUE(exec.child->reaped);
  // Signal 0 only asks whether the process exists. A zombie still counts as existing, so -1 shows
  // that the child was waited for and not merely killed.
  EXPECT_EQ(kill(exec.child->pid, 0), -1);
}

// A child still in the core's process group was waited on forever; signalling that group would
// signal the core itself (this test would end with SIGHUP).
TEST(KillCommand, ChildInOurGroupIsSignalledByItsProcessId) {
  log::setSwitches({false, false});
  Exec exec;
  exec.child = ChildCommand{};
  exec.child->pid = forkIgnoringHangUp(false);
  ASSERT_GT(exec.child->pid, 0);
  exec.killCommand();
  EXPECT_TRUE(exec.child->reaped);
  EXPECT_EQ(kill(exec.child->pid, 0), -1);
}

}  // namespace
}  // namespace corvath::termio
