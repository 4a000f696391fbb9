// Jobs on a real event loop with real processes. The test reaps its children itself and reports
// them with job_check_died, as the server's SIGCHLD handling does, so the order in which a job's
// process ends and its output ends is chosen by the test rather than by the scheduler.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <event2/buffer.h>
#include <event2/bufferevent.h>
#include <event2/event.h>
#include <fcntl.h>
#include <string>
#include <sys/wait.h>
#include <vector>
#include <time.h>
#include <unistd.h>

#include "helper/base/osdep.h"
#include "helper/format/environ.h"
#include "helper/format/options.h"
#include "helper/testing/options_test_util.h"
#include "helper/ipc/job.h"

namespace {

struct Seen {
  std::string output;
  int completed = 0;
  int status = -1;
  int freed = 0;
};

void onUpdate(struct job *job) {
  Seen *seen = static_cast<Seen *>(job_get_data(job));
  struct evbuffer *evb = bufferevent_get_input(job_get_event(job));
  size_t n = evbuffer_get_length(evb);
  seen->output.append(reinterpret_cast<const char *>(evbuffer_pullup(evb, -1)), n);
  evbuffer_drain(evb, n);
}

void onComplete(struct job *job) {
  onUpdate(job);
  Seen *seen = static_cast<Seen *>(job_get_data(job));
  seen->completed++;
  seen->status = job_get_status(job);
}

void onFree(void *data) {
  static_cast<Seen *>(data)->freed++;
}

class JobLoopTest : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    // The kernel discards stop signals sent to a process group with no parent outside it in the
    // session (an orphaned group), which a test runner started without a terminal can be: a group
    // of its own, under the runner, is never orphaned, so the jobs' stops are real.
    if (getpgrp() != getpid())
      setpgid(0, 0);
    osdep_event_init();
    signal(SIGPIPE, SIG_IGN);  // as in the server
  }

  void SetUp() override {
    test_global_options_create();
    global_environ = environ_create();
    environ_set(global_environ, "PATH", 0, "%s", "/usr/bin:/bin");
  }
  void TearDown() override {
    environ_free(global_environ);
    global_environ = nullptr;
    test_global_options_free();
  }

  struct job *run(const char *cmd, Seen *seen, int flags = 0) {
    return job_run(cmd, 0, nullptr, nullptr, nullptr, nullptr, onUpdate, onComplete, onFree, seen,
                   flags, 80, 24);
  }

  // Runs the loop until done() holds or ten seconds pass.
  template <typename F>
  static bool loopUntil(F done) {
    struct timespec start;
    clock_gettime(CLOCK_MONOTONIC, &start);
    while (!done()) {
      struct timeval tv = {0, 50000};
      event_base_loopexit(osdep_event_base(), &tv);
      event_base_loop(osdep_event_base(), EVLOOP_ONCE);
      struct timespec now;
      clock_gettime(CLOCK_MONOTONIC, &now);
      if (now.tv_sec - start.tv_sec > 10)
        return false;
    }
    return true;
  }

  // Waits for the process and tells the jobs, as the server does on SIGCHLD.
  static int reap(pid_t pid, int options = 0) {
    int status;
    EXPECT_EQ(waitpid(pid, &status, options), pid);
    job_check_died(pid, status);
    return status;
  }
};

TEST_F(JobLoopTest, ProcessEndsFirstThenOutput) {
  Seen seen;
  // A background child keeps the output open after the shell exits, until it is given a line.
  // (A background list reads /dev/null unless told otherwise.)
  struct job *job = run("exec 3<&0; (read line <&3; echo \"got $line\") & exit 3", &seen);
  ASSERT_NE(job, nullptr);
  pid_t pid = job_get_pid(job);
  int status = reap(pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(seen.completed, 0) << "output is still open";
  EXPECT_EQ(job_get_pid(job), -1);

  bufferevent_write(job_get_event(job), "go\n", 3);
  ASSERT_TRUE(loopUntil([&] { return seen.completed != 0; }));
  EXPECT_EQ(seen.completed, 1);
  EXPECT_EQ(seen.output, "got go\n");
  EXPECT_TRUE(WIFEXITED(seen.status) && WEXITSTATUS(seen.status) == 3);
  EXPECT_EQ(seen.freed, 1);
}

TEST_F(JobLoopTest, OutputEndsFirstThenProcess) {
  Seen seen;
  struct job *job = run("echo early; exec >&- <&-; sleep 0.2; exit 4", &seen);
  ASSERT_NE(job, nullptr);
  pid_t pid = job_get_pid(job);
  // The end of output stops reading; the job must still wait for its process.
  ASSERT_TRUE(loopUntil(
      [&] { return !(bufferevent_get_enabled(job_get_event(job)) & EV_READ); }));
  EXPECT_EQ(seen.completed, 0);
  EXPECT_EQ(seen.output, "early\n");
  reap(pid);
  EXPECT_EQ(seen.completed, 1);
  EXPECT_TRUE(WIFEXITED(seen.status) && WEXITSTATUS(seen.status) == 4);
  EXPECT_EQ(seen.freed, 1);
}

TEST_F(JobLoopTest, StoppedJobsAreContinuedExceptForTerminalStops) {
  Seen tstp, ttou;
  struct job *a = run("exec sleep 30", &tstp);
  struct job *b = run("exec sleep 30", &ttou);
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  pid_t pa = job_get_pid(a), pb = job_get_pid(b);

  kill(pa, SIGTSTP);
  int status = reap(pa, WUNTRACED);
  ASSERT_TRUE(WIFSTOPPED(status));
  // Continued at once: the wait for that returns.
  ASSERT_EQ(waitpid(pa, &status, WCONTINUED), pa);
  EXPECT_TRUE(WIFCONTINUED(status));

  kill(pb, SIGTTOU);
  status = reap(pb, WUNTRACED);
  ASSERT_TRUE(WIFSTOPPED(status));
  char path[64];
  snprintf(path, sizeof path, "/proc/%ld/stat", (long)pb);
  FILE *f = fopen(path, "r");
  ASSERT_NE(f, nullptr);
  char line[512] = "";
  ASSERT_NE(fgets(line, sizeof line, f), nullptr);
  fclose(f);
  const char *state = strrchr(line, ')');
  ASSERT_NE(state, nullptr);
  EXPECT_EQ(state[2], 'T') << "still stopped";

  EXPECT_EQ(tstp.completed + ttou.completed, 0);
  job_free(a);
  job_free(b);
  kill(pb, SIGCONT);
  waitpid(pa, &status, 0);
  waitpid(pb, &status, 0);
  EXPECT_EQ(tstp.freed + ttou.freed, 2);
}

// The jobs exec their program, so that a signal reaches the program itself rather than a shell
// that may have forked it (and would leave it holding the output open).
TEST_F(JobLoopTest, NoWaitJobsDoNotKeepTheServer) {
  Seen quiet, waited;
  struct job *a = run("exec sleep 30", &quiet, JOB_NOWAIT);
  ASSERT_NE(a, nullptr);
  EXPECT_FALSE(job_still_running());
  struct job *b = run("exec sleep 30", &waited);
  ASSERT_NE(b, nullptr);
  EXPECT_TRUE(job_still_running());
  pid_t pa = job_get_pid(a), pb = job_get_pid(b);
  job_kill_all();
  reap(pa);
  reap(pb);
  // Output ends after the processes: both complete.
  ASSERT_TRUE(loopUntil([&] { return quiet.completed && waited.completed; }));
  EXPECT_TRUE(WIFSIGNALED(waited.status) && WTERMSIG(waited.status) == SIGTERM);
  EXPECT_FALSE(job_still_running());
}

// Descriptors of the server (other panes' terminals, client sockets) never reach a job, however
// high they are; nor does the terminal type before the configuration is loaded.
TEST_F(JobLoopTest, ChildGetsOnlyItsOwnDescriptorsAndNoTerminalType) {
  int fd = open("/dev/null", O_RDONLY);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(dup2(fd, 300), 300);
  ASSERT_EQ(dup2(fd, 1000), 1000);
  setenv("TERM", "from-test", 1);
  Seen seen;
  struct job *job = run(
      "for n in 3 4 5 300 1000; do [ -e /proc/$$/fd/$n ] && echo open $n; done; echo \"[$TERM]\"",
      &seen);
  close(300);
  close(1000);
  close(fd);
  ASSERT_NE(job, nullptr);
  pid_t pid = job_get_pid(job);
  ASSERT_TRUE(loopUntil([&] { return seen.output.find(']') != std::string::npos; }));
  reap(pid);
  ASSERT_TRUE(loopUntil([&] { return seen.completed != 0; }));
  EXPECT_EQ(seen.output, "[]\n");
}

// A job starts in the first directory it can enter of the one asked for, the home directory and
// the root, with PWD naming it where setting PWD puts it; the default shell is named by SHELL in
// place of an earlier value, else after the rest; errors reach the job's output only when asked.
TEST_F(JobLoopTest, AJobStartsInItsDirectoryWithItsEnvironmentAndErrorsWhereAsked) {
  char tmpl[] = "/tmp/vesk-job-XXXXXX";
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  const std::string dir = tmpl;
  const char *home = find_home();
  const std::string fallback = home != nullptr && access(home, X_OK) == 0 ? home : "/";
  const std::string shell = options_get_string(global_s_options, "default-shell");
  environ_set(global_environ, "AAA", 0, "%s", "1");
  struct {
    const char *cwd;
    bool old_shell;
    int flags;
    std::string pwd;
    std::vector<std::string> names;  // the environment's names, in order
    std::string errors;
  } cases[] = {
      {tmpl, true, JOB_DEFAULTSHELL, dir, {"AAA", "PATH", "PWD", "SHELL", "VESK"}, ""},
      {"/nonexistent/dir", false, JOB_DEFAULTSHELL, fallback,
       {"AAA", "PATH", "PWD", "VESK", "SHELL"}, ""},
      {nullptr, false, JOB_SHOWSTDERR, "", {"AAA", "PATH", "VESK"}, "err\n"},
  };
  for (auto &c : cases) {
    SCOPED_TRACE(c.cwd != nullptr ? c.cwd : "(none)");
    if (c.old_shell)
      environ_set(global_environ, "SHELL", 0, "%s", "/old/shell");
    else
      environ_clear(global_environ, "SHELL");
    Seen seen;
    struct job *job = job_run(
        "echo err >&2; tr '\\0' '\\n' < /proc/$$/environ; echo \"[$(pwd)]\"", 0, nullptr, nullptr,
        nullptr, c.cwd, onUpdate, onComplete, onFree, &seen, c.flags, 80, 24);
    ASSERT_NE(job, nullptr);
    pid_t pid = job_get_pid(job);
    ASSERT_TRUE(loopUntil([&] { return seen.output.find(']') != std::string::npos; }));
    reap(pid);
    ASSERT_TRUE(loopUntil([&] { return seen.completed != 0; }));

    std::string text = seen.output;
    ASSERT_EQ(text.rfind(c.errors, 0), 0u) << text;
    text.erase(0, c.errors.size());
    std::vector<std::string> names;
    std::string pwd = "(none)", shell_seen = "(none)";
    size_t at = 0;
    for (size_t nl; (nl = text.find('\n', at)) != std::string::npos; at = nl + 1) {
      std::string line = text.substr(at, nl - at);
      if (line[0] == '[') {
        if (c.cwd != nullptr)
          EXPECT_EQ(line, "[" + c.pwd + "]");
        continue;
      }
      std::string name = line.substr(0, line.find('='));
      names.push_back(name);
      if (name == "PWD")
        pwd = line.substr(4);
      if (name == "SHELL")
        shell_seen = line.substr(6);
    }
    EXPECT_EQ(names, c.names);
    if (c.cwd != nullptr)
      EXPECT_EQ(pwd, c.pwd);
    if (c.flags & JOB_DEFAULTSHELL)
      EXPECT_EQ(shell_seen, shell);
  }
  rmdir(tmpl);
}

TEST_F(JobLoopTest, PtyJobRunsOnATerminalOfTheGivenSize) {
  Seen seen;
  struct job *job = run("stty size; [ -t 0 ] && echo tty", &seen, JOB_PTY);
  ASSERT_NE(job, nullptr);
  pid_t pid = job_get_pid(job);
  ASSERT_TRUE(loopUntil([&] { return seen.output.find("tty") != std::string::npos; }));
  EXPECT_NE(seen.output.find("24 80"), std::string::npos) << seen.output;
  job_resize(job, 100, 30);
  reap(pid);
  ASSERT_TRUE(loopUntil([&] { return seen.completed != 0; }));
}

}  // namespace
