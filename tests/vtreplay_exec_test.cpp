// vtreplay --exec as a program: real children (sh, python3) in real ptys through the core's
// terminal I/O, looked at through the screen text, messages and replies it prints.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

extern char** environ;

namespace {

struct Result {
  std::string out;
  int status = -1;  // exit status of vtreplay
};

// Runs vtreplay --exec with `args`, with `env` added to the environment; bounded by the
// tool's own --timeout.
Result runExec(const std::vector<std::string>& args, const std::vector<std::string>& env = {}) {
  int out[2];
  EXPECT_EQ(pipe2(out, O_CLOEXEC), 0);
  std::vector<std::string> argv_s = {VTREPLAY_BINARY, "--exec"};
  argv_s.insert(argv_s.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& a : argv_s) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> env_s = env;
  for (char** e = environ; *e; ++e) {
    const std::string entry(*e);
    bool replaced = false;
    for (const auto& add : env) replaced |= add.substr(0, add.find('=') + 1) == entry.substr(0, entry.find('=') + 1);
    if (!replaced) env_s.push_back(entry);
  }
  std::vector<char*> envp;
  for (auto& e : env_s) envp.push_back(e.data());
  envp.push_back(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(out[1], 1);
    execve(argv[0], argv.data(), envp.data());
    _exit(127);
  }
  close(out[1]);
  Result r;
  char buf[4096];
  ssize_t n;
  while ((n = read(out[0], buf, sizeof buf)) > 0) r.out.append(buf, static_cast<size_t>(n));
  close(out[0]);
  int st = 0;
  waitpid(pid, &st, 0);
  r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  return r;
}

std::vector<std::string> lines(const std::string& s) {
  std::vector<std::string> out;
  size_t start = 0;
  while (start < s.size()) {
    size_t end = s.find('\n', start);
    if (end == std::string::npos) end = s.size();
    out.push_back(s.substr(start, end - start));
    start = end + 1;
  }
  return out;
}

bool has(const std::string& out, const std::string& text) { return out.find(text) != std::string::npos; }

std::string tempDir() {
  char path[] = "/tmp/vtreplay_exec_XXXXXX";
  return mkdtemp(path) ? path : "";
}

TEST(VtreplayExec, OutputWrittenJustBeforeExitIsAllOnScreen) {
  const Result r = runExec({"--cols", "10", "--rows", "3", "--", "sh", "-c", "printf 'one\\ntwo'; exit 7"});
  EXPECT_EQ(r.out, "one\ntwo\n\nexit: 7\n");
  EXPECT_EQ(r.status, 0);
}

TEST(VtreplayExec, ABackgroundProcessHoldingThePtyDoesNotHoldUpTheEnd) {
  const Result r = runExec({"--cols", "10", "--rows", "2", "sh", "-c", "trap '' HUP; sleep 5 & echo done"});
  EXPECT_EQ(r.out, "done\n\nexit: 0\n");
}

TEST(VtreplayExec, ASignalEndsTheChild) {
  const Result r = runExec({"--cols", "10", "--rows", "1", "sh", "-c", "kill -TERM $$"});
  EXPECT_EQ(r.out, "\nexit: signal 15\n");
}

TEST(VtreplayExec, OneMebibyteWrittenAtOnceEndsOnScreenInOrder) {
  const Result r = runExec({"--cols", "10", "--rows", "3", "--", "python3", "-c",
                        "import os\n"
                        "data = ''.join('%07d\\n' % i for i in range(131072)).encode()\n"
                        "os.write(1, data) if len(data) == 1 << 20 else None\n"
                        "import sys; sys.stdout.flush()\n"});
  EXPECT_EQ(r.out, "0131070\n0131071\n\nexit: 0\n");
}

TEST(VtreplayExec, TheChildsProcessAndTerminal) {
  // Session leader with the pty as controlling terminal, IUTF8 on, nothing blocked or ignored,
  // no descriptor of the core, and the surface's environment.
  const std::string script =
      "import os, termios\n"
      "print('leader', os.getsid(0) == os.getpid(), os.tcgetpgrp(0) == os.getpgrp())\n"
      "print('iutf8', bool(termios.tcgetattr(0)[0] & 0o40000))\n"
      "print('fds', sorted(os.listdir('/proc/self/fd'))[:4] == ['0','1','2','3'], len(os.listdir('/proc/self/fd')))\n"
      "e = os.environ\n"
      "print('env', e.get('TERM'), e.get('COLORTERM'), e.get('TERM_PROGRAM'))\n"
      "print('id', e.get('CORVATH_SURFACE_ID'), e.get('CORVATH_LOG', 'none'), e.get('VTE_VERSION', 'none'))\n";
  const Result r = runExec({"--cols", "50", "--rows", "8", "python3", "-c", script},
                       {"CORVATH_LOG=stderr", "VTE_VERSION=7000"});
  const std::vector<std::string> got = lines(r.out);
  ASSERT_GE(got.size(), 5u) << r.out;
  EXPECT_EQ(got[0], "leader True True");
  EXPECT_EQ(got[1], "iutf8 True");
  EXPECT_EQ(got[2], "fds True 4");
  EXPECT_EQ(got[3], "env xterm-256color truecolor corvath");
  EXPECT_EQ(got[4], "id 0x0000000000000001 none none");
  EXPECT_EQ(got.back(), "exit: 0");
}

TEST(VtreplayExec, DefaultSignalDispositionsAndAnEmptyMask) {
  const Result r = runExec({"--cols", "40", "--rows", "3", "sh", "-c", "grep -E '^Sig(Blk|Ign)' /proc/self/status"});
  EXPECT_EQ(r.out, "SigBlk: 0000000000000000\nSigIgn: 0000000000000000\n\nexit: 0\n");
}

TEST(VtreplayExec, RepliesAndPasswordInput) {
  // Echo off in canonical mode is noticed by the 200 ms poll of the focused surface.
  const Result r = runExec({"--cols", "10", "--rows", "2", "--messages", "sh", "-c",
                        "stty -echo; printf '\\033[5n'; sleep 1.5"});
  const std::vector<std::string> got = lines(r.out);
  ASSERT_EQ(got.size(), 6u) << r.out;
  EXPECT_EQ(got[2], "message: password_input true");
  EXPECT_EQ(got[3].rfind("message: child_exited 0 ", 0), 0u) << got[3];
  EXPECT_EQ(got[4], "replies: \\e[0n");
  EXPECT_EQ(got[5], "exit: 0");
}

TEST(VtreplayExec, ReportsAndTitlesOfALiveTerminal) {
  // Device attributes from the handler, sizes from the io thread, in the order asked; a title,
  // a command end and a pointer shape (by name) for the surface.
  const Result r = runExec({"--messages", "sh", "-c",
                        "stty -echo; printf '\\033[c\\033[14t\\033[16t\\033[18t\\033[19t"
                        "\\033]2;hi\\007\\033]133;D;1\\007\\033]22;pointer\\007'; sleep 0.5"});
  EXPECT_NE(r.out.find("replies: \\e[?62;22;52c\\e[4;480;800t\\e[6;20;10t\\e[8;24;80t"
                       "\\e[9;24;80t"),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("message: set_title \"hi\""), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("message: stop_command 1"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("message: set_mouse_shape pointer\n"), std::string::npos) << r.out;
}

TEST(VtreplayExec, ResizeReachesThePty) {
  const Result r = runExec({"--cols", "20", "--rows", "2", "--resize", "30x4", "sh", "-c",
                        "for i in $(seq 100); do s=$(stty size); [ \"$s\" = '4 30' ] && break; "
                        "sleep 0.05; done; echo $s"});
  EXPECT_EQ(r.out, "4 30\n\n\n\nexit: 0\n");
}

TEST(VtreplayExec, ExecFailuresAreShownByTheChild) {
  const Result missing = runExec({"--cols", "80", "--rows", "3", "no-such-program-kavro"});
  EXPECT_EQ(missing.out,
            "Requested executable not found. Please verify the command is on\n"
            "the PATH and try again.\n\nexit: 1\n");
  // The first PATH entry holds the name without execute permission; the search is in the
  // application's PATH.
  const std::string dir = tempDir();
  const std::string tool = dir + "/kavro-tool";
  std::ofstream(tool) << "#!/bin/sh\n";
  chmod(tool.c_str(), 0644);
  const Result denied = runExec({"--cols", "80", "--rows", "2", "kavro-tool"}, {"PATH=" + dir + ":/usr/bin"});
  EXPECT_EQ(denied.out, "exec syscall failed with unexpected error: EACCES\n\nexit: 1\n");
  unlink(tool.c_str());
  rmdir(dir.c_str());
}

TEST(VtreplayExec, ConfiguredInput) {
  const std::string dir = tempDir();
  const std::string cfg = dir + "/config";
  // Raw input goes as it stands: the carriage return is the terminal's to turn into a newline.
  std::ofstream(cfg) << "input = raw:hello\\r\n";
  const Result raw = runExec({"--cols", "20", "--rows", "2", "--config", cfg, "sh", "-c",
                          "stty -echo; read x; echo \"got:$x\""});
  EXPECT_EQ(raw.out, "got:hello\n\nreplies: hello\\x0D\nexit: 0\n");
  // A missing input file starts nothing.
  std::ofstream(cfg) << "input = path:" << dir << "/missing\n";
  const Result missing = runExec({"--cols", "60", "--rows", "10", "--config", cfg, "sh", "-c", "echo child-ran"});
  EXPECT_TRUE(has(missing.out, "A configured `input` path was not found")) << missing.out;
  EXPECT_FALSE(has(missing.out, "child-ran"));
  EXPECT_EQ(lines(missing.out).back(), "exit: not started");
  EXPECT_EQ(missing.status, 1);
  // A file over 10 MiB starts the child, then ends it and shows the same text.
  const std::string big = dir + "/big";
  {
    std::ofstream f(big);
    const std::string block(1 << 20, 'b');
    for (int i = 0; i < 11; ++i) f << block;
  }
  std::ofstream(cfg) << "input = path:" << big << "\n";
  const Result large = runExec({"--cols", "60", "--rows", "10", "--config", cfg, "sh", "-c", "sleep 5"});
  EXPECT_TRUE(has(large.out, "A configured `input` path was not found")) << large.out;
  EXPECT_EQ(lines(large.out).back(), "exit: not started");
  unlink(big.c_str());
  unlink(cfg.c_str());
  rmdir(dir.c_str());
}

TEST(VtreplayExec, SnapshotShowsTheScreenWhileTheProgramRuns) {
  // The rows are taken while the child still runs; the later output never shows.
  const Result r = runExec({"--cols", "10", "--rows", "2", "--snapshot", "1500", "sh", "-c",
                        "printf ready; sleep 5; printf late; sleep 60"});
  EXPECT_EQ(r.out, "ready\n\nexit: snapshot\n");
  EXPECT_EQ(r.status, 0);
  // With a text to wait for, the screen is taken as soon as it shows, long before the bound.
  const auto start = std::chrono::steady_clock::now();
  const Result when = runExec({"--cols", "10", "--rows", "2", "--snapshot", "60000", "--snapshot-when",
                           "dy", "sh", "-c", "printf 'rea'; sleep 1; printf 'dy'; sleep 120"});
  EXPECT_EQ(when.out, "ready\n\nexit: snapshot\n");
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(50));
  // With several texts, once each shows on a row of its own: the same text twice wants two rows.
  const Result both = runExec({"--cols", "10", "--rows", "3", "--snapshot", "60000", "--snapshot-when", "ab",
                               "--snapshot-when", "ab", "sh", "-c", "printf 'ab'; sleep 1; printf '\\nab'; sleep 120"});
  EXPECT_EQ(both.out, "ab\nab\n\nexit: snapshot\n");
}

TEST(VtreplayExec, TimeoutEndsAChildThatIgnoresHangUp) {
  const auto start = std::chrono::steady_clock::now();
  const Result r = runExec({"--cols", "10", "--rows", "1", "--timeout", "1", "sh", "-c", "trap '' HUP; sleep 60"});
  EXPECT_EQ(r.out, "\nexit: timeout\n");
  EXPECT_EQ(r.status, 124);
  // Killed after the grace period, long before the child would have ended.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
}

}  // namespace

namespace {

// Teardown joined io-reader while io-reader waited for room in the io thread's mailbox, which
// nobody drained any more: a program flooding queries could hang the surface's close for ever.
// The 132-column mode widened the terminal while its size reports and the pty kept saying 80,
// and a full reset left it 132 wide. The program shows what the pty says in its title.
TEST(VtreplayExec, ColumnModeIsOneSizeForTheTerminalItsReportsAndThePty) {
  const Result r = runExec({"--cols", "80", "--rows", "3", "--messages", "sh", "-c",
                        "stty -echo; w() { for i in $(seq 400); do s=$(stty size); [ \"$s\" = \"$1\" ] && break; "
                        "sleep 0.05; done; printf '\\033]2;%s\\007' \"$s\"; }; "
                        "printf '\\033[?40h\\033[?3h\\033[999C\\033[6n\\033[18t'; w '3 132'; "
                        "printf '\\033c\\033[18t'; w '3 80'; sleep 0.3"});
  EXPECT_NE(r.out.find("replies: \\e[1;132R\\e[8;3;132t\\e[8;3;80t\n"), std::string::npos) << r.out;
  const size_t wide = r.out.find("message: set_title \"3 132\""), narrow = r.out.find("message: set_title \"3 80\"");
  EXPECT_NE(wide, std::string::npos) << r.out;
  EXPECT_NE(narrow, std::string::npos) << r.out;
  EXPECT_LT(wide, narrow) << r.out;
}

TEST(VtreplayExec, TeardownWhileAProgramFloodsQueries) {
  const Result r = runExec({"--cols", "20", "--rows", "2", "--timeout", "1", "python3", "-c",
                        "import os\nwhile True: os.write(1, b'\\x1b[5n' * 4096)\n"});
  const std::vector<std::string> got = lines(r.out);
  ASSERT_FALSE(got.empty());
  EXPECT_EQ(got.back(), "exit: timeout") << r.out.substr(r.out.size() > 200 ? r.out.size() - 200 : 0);
  EXPECT_EQ(r.status, 124);
}

}  // namespace

// The shells of the machine, started by the core with its own resource tree: each loads the
// integration scripts and reports its commands and working directory. HOME is an empty folder, so
// nothing of the user's own set-up takes part.
class ShellIntegrationExec : public ::testing::TestWithParam<const char*> {};

TEST_P(ShellIntegrationExec, PromptMarksExitStatusAndWorkingDirectoryArrive) {
  const std::string shell = GetParam();
  const std::string home = tempDir();
  std::ofstream(home + "/.zshrc") << "PS1='> '\n";
  const std::string cfg = home + "/config";
  std::ofstream(cfg) << "input = raw:false\\rcd /\\rexit\\r\n"
                     << "shell-integration-features = title\n";
  const Result r = runExec({"--cols", "60", "--rows", "10", "--messages", "--timeout", "60", "--config",
                        cfg, shell},
                       {"CORVATH_RESOURCES_DIR=" KAVRO_RESOURCES_DIR, "HOME=" + home,
                        "XDG_CONFIG_HOME=" + home + "/.config", "ZDOTDIR=" + home});
  // The command ran under the shell, failed, and the shell reported it; the directory change
  // reached the terminal (OSC 7 from this machine), and the title followed.
  EXPECT_TRUE(has(r.out, "message: start_command")) << r.out;
  EXPECT_TRUE(has(r.out, "message: stop_command 1")) << r.out;
  EXPECT_TRUE(has(r.out, "message: pwd_change \"/\"")) << r.out;
  EXPECT_TRUE(has(r.out, "message: set_title \"false\"")) << r.out;
  EXPECT_EQ(lines(r.out).back(), "exit: 0") << r.out;
  std::filesystem::remove_all(home);
}

INSTANTIATE_TEST_SUITE_P(Shells, ShellIntegrationExec, ::testing::Values("bash", "zsh", "fish"));

TEST(VtreplayExec, TheCompiledTerminfoEntryIsFoundThroughTheResourcesDirectory) {
  const Result r = runExec({"--cols", "40", "--rows", "2", "sh", "-c", "echo $TERM $(tput colors)"},
                       {"CORVATH_RESOURCES_DIR=" KAVRO_RESOURCES_DIR});
  EXPECT_EQ(r.out, "xterm-corvath 256\n\nexit: 0\n");
}
