#include "platform/evloop/loop.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace platform::evloop {
namespace {

constexpr int64_t kMs = 1000000;

bool closeOnExec(int fd) { return (fcntl(fd, F_GETFD) & FD_CLOEXEC) != 0; }

TEST(Loop, RunReturnsWhenNothingIsArmed) {
  Loop loop;
  ASSERT_EQ(loop.init(), 0);
  EXPECT_EQ(loop.run(), 0);
}

TEST(Loop, EveryDescriptorIsCloseOnExec) {
  auto open_fds = [] {
    std::vector<int> fds;
    for (int fd = 0; fd < 1024; ++fd)
      if (fcntl(fd, F_GETFD) >= 0) fds.push_back(fd);
    return fds;
  };
  const std::vector<int> before = open_fds();
  Loop loop;
  Async a;
  Timer t;
  ProcessWatch w;
  ASSERT_EQ(loop.init(), 0);
  ASSERT_EQ(a.init(), 0);
  ASSERT_EQ(t.init(), 0);
  ASSERT_EQ(w.init(getpid()), 0);
  size_t made = 0;
  for (int fd : open_fds()) {
    if (std::find(before.begin(), before.end(), fd) != before.end()) continue;
    ++made;
    EXPECT_TRUE(closeOnExec(fd)) << fd;
  }
  EXPECT_EQ(made, 4u);
}

TEST(Async, NotifiesFromAnotherThreadCoalesceIntoOneCallback) {
  Loop loop;
  Async a;
  ASSERT_EQ(loop.init(), 0);
  ASSERT_EQ(a.init(), 0);
  int calls = 0;
  ASSERT_EQ(a.wait(loop, [&](Errno e) {
              EXPECT_EQ(e, 0);
              ++calls;
            }),
            0);
  std::thread t([&] {
    for (int i = 0; i < 5; ++i) EXPECT_EQ(a.notify(), 0);
  });
  t.join();
  EXPECT_EQ(loop.run(), 0);
  EXPECT_EQ(calls, 1);
}

TEST(Async, RearmedCallbackRunsAgainAndStopEndsTheRun) {
  Loop loop;
  Async a;
  ASSERT_EQ(loop.init(), 0);
  ASSERT_EQ(a.init(), 0);
  int calls = 0;
  std::function<void(Errno)> cb = [&](Errno) {
    if (++calls == 3) {
      loop.stop();
      return;
    }
    EXPECT_EQ(a.wait(loop, cb), 0);
    EXPECT_EQ(a.notify(), 0);
  };
  ASSERT_EQ(a.wait(loop, cb), 0);
  ASSERT_EQ(a.notify(), 0);
  EXPECT_EQ(loop.run(), 0);
  EXPECT_EQ(calls, 3);
  EXPECT_TRUE(loop.stopped());
}

TEST(Timer, FiresAtItsDeadlineAndARestartMovesIt) {
  Loop loop;
  Timer t;
  Timer mover;
  ASSERT_EQ(loop.init(), 0);
  ASSERT_EQ(t.init(), 0);
  ASSERT_EQ(mover.init(), 0);
  const int64_t start = nowNs();
  int64_t fired_at = 0;
  auto cb = [&](Timer::Result r, Errno) {
    EXPECT_EQ(r, Timer::Result::fired);
    fired_at = nowNs();
  };
  ASSERT_EQ(t.runAfter(loop, 30 * kMs, cb), 0);
  // 10 ms in, the first timer is pushed to 80 ms after start.
  ASSERT_EQ(mover.runAfter(loop, 10 * kMs,
                           [&](Timer::Result, Errno) {
                             EXPECT_TRUE(t.running());
                             EXPECT_EQ(t.runAt(loop, start + 80 * kMs, cb), 0);
                           }),
            0);
  EXPECT_EQ(loop.run(), 0);
  EXPECT_GE(fired_at - start, 80 * kMs);
  EXPECT_FALSE(t.running());
}

TEST(Timer, CancelledTimerNeverFires) {
  Loop loop;
  Timer t;
  ASSERT_EQ(loop.init(), 0);
  ASSERT_EQ(t.init(), 0);
  bool fired = false;
  ASSERT_EQ(t.runAfter(loop, 1 * kMs, [&](Timer::Result, Errno) { fired = true; }), 0);
  t.cancel();
  EXPECT_EQ(loop.active(), 0u);
  EXPECT_EQ(loop.run(), 0);
  EXPECT_FALSE(fired);
}

TEST(Timer, DeadlinesSaturateInsteadOfOverflowing) {
  EXPECT_EQ(deadlineAfter(INT64_MAX - 5, 10), INT64_MAX);
  EXPECT_EQ(deadlineAfter(100, 10), 110);
  Loop loop;
  Timer t;
  ASSERT_EQ(loop.init(), 0);
  ASSERT_EQ(t.init(), 0);
  EXPECT_EQ(t.runAt(loop, INT64_MAX, [](Timer::Result, Errno) {}), 0);
  t.cancel();
}

TEST(ProcessWatch, ReportsExitStatusAndLeavesTheChildToReap) {
  struct Case {
    int how;  // >= 0: exit code; < 0: killed by that signal
  };
  for (const Case c : {Case{0}, Case{3}, Case{-SIGTERM}}) {
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      if (c.how < 0) {
        signal(-c.how, SIG_DFL);
        raise(-c.how);
      }
      _exit(c.how);
    }
    Loop loop;
    ProcessWatch w;
    ASSERT_EQ(loop.init(), 0);
    ASSERT_EQ(w.init(pid), 0);
    int got = -1;
    ASSERT_EQ(w.wait(loop,
                     [&](int status, Errno e) {
                       EXPECT_EQ(e, 0);
                       got = status;
                     }),
              0);
    EXPECT_EQ(loop.run(), 0);
    if (c.how >= 0) {
      ASSERT_TRUE(WIFEXITED(got));
      EXPECT_EQ(WEXITSTATUS(got), c.how);
    } else {
      ASSERT_TRUE(WIFSIGNALED(got));
      EXPECT_EQ(WTERMSIG(got), -c.how);
    }
    int reaped = 0;
    EXPECT_EQ(waitpid(pid, &reaped, 0), pid);
    EXPECT_EQ(reaped, got);
  }
}

TEST(WriteOp, ReportsPartialWritesAndWaitsWhileTheDescriptorIsFull) {
  int p[2];
  ASSERT_EQ(pipe2(p, O_NONBLOCK | O_CLOEXEC), 0);
  const int capacity = fcntl(p[1], F_SETPIPE_SZ, 4096);
  ASSERT_GT(capacity, 0);
  Loop loop;
  ASSERT_EQ(loop.init(), 0);
  std::vector<uint8_t> big(static_cast<size_t>(capacity) * 3, 'x');
  std::vector<size_t> results;
  WriteOp op;
  std::span<const uint8_t> rest(big);
  std::function<void(size_t, Errno)> cb = [&](size_t n, Errno e) {
    EXPECT_EQ(e, 0);
    results.push_back(n);
    rest = rest.subspan(n);
    if (!rest.empty()) {
      EXPECT_EQ(op.submit(loop, p[1], rest, cb), 0);
    }
  };
  ASSERT_EQ(op.submit(loop, p[1], rest, cb), 0);
  // The reader empties the pipe slowly so that the writer finds it full in between.
  std::atomic<size_t> got{0};
  std::thread reader([&] {
    char buf[1024];
    while (got < big.size()) {
      const ssize_t n = read(p[0], buf, sizeof buf);
      if (n > 0) {
        got += static_cast<size_t>(n);
      } else {
        usleep(1000);
      }
    }
  });
  EXPECT_EQ(loop.run(), 0);
  reader.join();
  EXPECT_EQ(got.load(), big.size());
  ASSERT_GE(results.size(), 3u);
  for (size_t n : results) EXPECT_LE(n, static_cast<size_t>(capacity));
  close(p[0]);
  close(p[1]);
}

TEST(WriteOp, ReportsAnErrorOfTheDescriptor) {
  int p[2];
  ASSERT_EQ(pipe2(p, O_NONBLOCK | O_CLOEXEC), 0);
  close(p[0]);
  signal(SIGPIPE, SIG_IGN);
  Loop loop;
  ASSERT_EQ(loop.init(), 0);
  const uint8_t b[4] = {1, 2, 3, 4};
  Errno got = 0;
  WriteOp op;
  ASSERT_EQ(op.submit(loop, p[1], b, [&](size_t, Errno e) { got = e; }), 0);
  EXPECT_EQ(loop.run(), 0);
  EXPECT_EQ(got, EPIPE);
  close(p[1]);
}

}  // namespace
}  // namespace platform::evloop
