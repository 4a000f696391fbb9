/*
 * Exercises the operating-system helpers against real files, directories, pipes and terminals,
 * mixing tables of inputs and expected results with tests that change process-wide state. That
 * state (the program name, working directory, PWD and descriptor limit) is saved first and put
 * back at the end of the test. The event base is the exception: it is made once, if none exists
 * yet, and left in place. Strings returned by shell_argv0 and clean_name belong to the caller and
 * are freed here.
 */
#include <gtest/gtest.h>

#include <event2/event.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "helper/base/osdep.h"
#include "helper/vesk.h"

namespace {

class TempDir {
 public:
  TempDir() {
    // mkdtemp overwrites the X's in place, so the template must be a writable array and not a
    // string literal.
    char tmpl[] = "/tmp/vesk-osdep-XXXXXX";
    path = mkdtemp(tmpl);
  }
  ~TempDir() { std::filesystem::remove_all(path); }
  std::string path;
};

// Sets the mode a second time with chmod because open masks it with the umask: under 077, a
// requested 0755 would be created as 0700. A failed ASSERT_GE returns from this helper only, and
// the calling test carries on.
void makeFile(const std::string &path, mode_t mode) {
  int fd = open(path.c_str(), O_CREAT | O_WRONLY, mode);
  ASSERT_GE(fd, 0);
  close(fd);
  chmod(path.c_str(), mode);
}

// A path ending in a slash has no last component to take, so the whole string is kept; a login
// shell gets its dash in front of whichever form results.
TEST(Osdep, ShellArgv0) {
  struct {
    const char *shell;
    int login;
    const char *want;
  } cases[] = {
      {"/bin/zsh", 1, "-zsh"},
      {"zsh", 0, "zsh"},
      {"/usr/local/bin/fish", 0, "fish"},
      {"/odd/path/", 0, "/odd/path/"},
      {"/odd/path/", 1, "-/odd/path/"},
  };
  for (const auto &c : cases) {
    char *argv0 = shell_argv0(c.shell, c.login);
    EXPECT_STREQ(argv0, c.want);
    free(argv0);
  }
}

TEST(Osdep, CheckShellRefusesRelativeMissingNonExecutableAndItself) {
  TempDir tmp;
  makeFile(tmp.path + "/kavro-vesk", 0755);
  makeFile(tmp.path + "/goodsh", 0755);
  makeFile(tmp.path + "/plain", 0644);
  const char *saved = vesk_progname;
  // Both files are executable with mode 0755, so only the match between the file's last component
  // and this name can explain why one is refused.
  vesk_progname = "kavro-vesk";
  struct {
    std::string path;
    bool want;
  } cases[] = {
      {tmp.path + "/goodsh", true},
      {tmp.path + "/kavro-vesk", false},
      {tmp.path + "/plain", false},
      {tmp.path + "/missing", false},
      {"sh", false},
      {"", false},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(checkshell(c.path.c_str()), c.want);
  }
  EXPECT_FALSE(checkshell(nullptr));
  vesk_progname = saved;
}

TEST(Osdep, CleanAndCheckNames) {
  struct {
    const char *in;
    int neutralise;
    const char *out;  // nullptr: refused
  } cases[] = {
      {"a#(b)", 1, "a_(b)"},
      {"a#(b)", 0, "a#(b)"},
      {"#{x}#(", 1, "#{x}_("},
      // A control character makes the name invalid, so it is refused rather than encoded.
      {"tab\there", 0, nullptr},
      {"caf\xc3\xa9", 0, "caf\xc3\xa9"},
      {"bad\xc3", 0, nullptr},
      {"", 0, ""},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.in);
    // A refused name gives null, which the free at the end of the loop accepts. The input ending
    // in \xc3 is refused because that byte opens a two-byte character whose second byte never
    // comes.
    char *out = clean_name(c.in, c.neutralise);
    if (c.out == nullptr) {
      EXPECT_EQ(out, nullptr);
      EXPECT_FALSE(check_name(c.in));
    } else {
      EXPECT_STREQ(out, c.out);
    }
    free(out);
  }
  EXPECT_TRUE(check_name("plain"));
  EXPECT_FALSE(check_name("new\nline"));
}

// Numbers without a signal name, negative ones included, come back as decimal text; real signals
// lose their SIG prefix.
TEST(Osdep, SignalNames) {
  EXPECT_STREQ(sig2name(0), "0");
  EXPECT_STREQ(sig2name(32), "32");
  EXPECT_STREQ(sig2name(-4), "-4");
  EXPECT_STREQ(sig2name(SIGTERM), "TERM");
  EXPECT_STREQ(sig2name(SIGHUP), "HUP");
}

TEST(Osdep, FindCwdKeepsPwdThroughSymbolicLinks) {
  TempDir tmp;
  std::string real = tmp.path + "/real";
  std::string link = tmp.path + "/link";
  ASSERT_EQ(mkdir(real.c_str(), 0700), 0);
  ASSERT_EQ(symlink(real.c_str(), link.c_str()), 0);
  std::string saved_cwd = std::filesystem::current_path();
  const char *saved_pwd = getenv("PWD");
  // Copied because the later setenv and unsetenv calls may invalidate the pointer getenv returned.
  std::string saved_pwd_value = saved_pwd != nullptr ? saved_pwd : "";

  ASSERT_EQ(chdir(link.c_str()), 0);
  char resolved[4096];
  // The expected path is resolved too, since the temporary directory may itself lie behind a
  // symbolic link.
  ASSERT_NE(realpath(real.c_str(), resolved), nullptr);
  setenv("PWD", link.c_str(), 1);
  EXPECT_STREQ(find_cwd(), link.c_str());
  setenv("PWD", tmp.path.c_str(), 1);  // stale: names another directory
  EXPECT_STREQ(find_cwd(), resolved);
  unsetenv("PWD");
  EXPECT_STREQ(find_cwd(), resolved);

  // Leaves the temporary directory before its destructor removes it, so later tests don't run from
  // a deleted directory.
  ASSERT_EQ(chdir(saved_cwd.c_str()), 0);
  if (saved_pwd != nullptr)
    setenv("PWD", saved_pwd_value.c_str(), 1);
}

TEST(Osdep, SetBlockingAndTimer) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  setblocking(fds[0], 0);
  EXPECT_TRUE(fcntl(fds[0], F_GETFL) & O_NONBLOCK);
  setblocking(fds[0], 1);
  EXPECT_FALSE(fcntl(fds[0], F_GETFL) & O_NONBLOCK);
  close(fds[0]);
  close(fds[1]);
  setblocking(fds[0], 0);  // a closed descriptor is ignored

  uint64_t a = get_timer();
  usleep(2000);
  EXPECT_GE(get_timer(), a + 1);
  EXPECT_STREQ(getversion(), "3.8");
}

// The loop ran on select, which ends the process once it watches a descriptor at 1024 or above:
// a server with a thousand panes or idle connections. Regular files and /dev/null, which epoll
// refuses, are watched as well.
TEST(Osdep, TheLoopWatchesHighDescriptorsRegularFilesAndDevNull) {
  // The base stays the process's loop (osdep_event_base hands it out), so later tests in the same
  // process must not find it freed.
  if (osdep_event_base() == nullptr)
    osdep_event_init();
  struct event_base *base = osdep_event_base();
  ASSERT_NE(base, nullptr);
  EXPECT_EQ(osdep_event_base(), base);
  EXPECT_STREQ(event_base_get_method(base), "poll");

  struct rlimit saved;
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &saved), 0);
  if (saved.rlim_max != RLIM_INFINITY && saved.rlim_max < 2100)
    GTEST_SKIP() << "descriptors are limited to " << saved.rlim_max;
  struct rlimit raised = saved;
  // A descriptor number must be below the soft limit, so 2100 leaves room for number 2000 used
  // below.
  raised.rlim_cur = 2100;
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &raised), 0);
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  int high = dup2(fds[0], 2000);
  ASSERT_EQ(high, 2000);
  close(fds[0]);
  char file_template[] = "/tmp/vesk-osdep-XXXXXX";
  int file = mkstemp(file_template);
  ASSERT_GE(file, 0);
  // The open descriptor keeps the file usable, and nothing is left on disk even if a later
  // assertion returns early.
  unlink(file_template);
  int null = open("/dev/null", O_RDONLY);
  ASSERT_GE(null, 0);

  int fired = 0;
  auto count = [](int, short, void *arg) { (*static_cast<int *>(arg))++; };
  std::vector<struct event *> events;
  for (int fd : {high, file, null}) {
    // Without EV_PERSIST an event fires once per add, so a count of 3 means each descriptor fired,
    // not one of them three times.
    events.push_back(event_new(base, fd, EV_READ, count, &fired));
    EXPECT_EQ(event_add(events.back(), nullptr), 0) << fd;
  }
  // Only the pipe needs data: poll reports an empty regular file and /dev/null as readable at
  // once.
  ASSERT_EQ(write(fds[1], "x", 1), 1);
  // Non-blocking passes with a bound make a descriptor that never fires fail the count below
  // instead of hanging the test.
  for (int i = 0; i < 100 && fired < 3; i++)
    event_base_loop(base, EVLOOP_ONCE | EVLOOP_NONBLOCK);
  EXPECT_EQ(fired, 3);
  for (struct event *ev : events)
    event_free(ev);
  // Closed only after the events are freed, as the base outlives this test and must not keep
  // watching closed descriptors.
  close(high);
  close(fds[1]);
  close(file);
  close(null);
  setrlimit(RLIMIT_NOFILE, &saved);
}

TEST(Osdep, ForegroundProcessOfATerminal) {
  // O_NOCTTY stops the new terminal from becoming this process's controlling terminal, which would
  // undo the condition being tested.
  int fd = posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(fd, 0);
  // A pty nobody opened as a controlling terminal has no foreground process group.
  EXPECT_EQ(osdep_get_name(fd, nullptr), nullptr);
  EXPECT_EQ(osdep_get_cwd(fd), nullptr);
  close(fd);
}

}  // namespace
