#pragma once
// A watchdog over the main loop for the tests of a toolkit's views: any test during which the
// default main context did not come round for longer than the limit fails, naming the longest
// gap, so that a synchronous wait is caught in the test that reaches it. A timeout of high
// priority notes the time at each run; the gaps between runs, from the test's start to the first
// and from the last to its end count. Time a thread of the process stood ready to run while the
// machine's processors were busy with others (the longest run-queue delay of any of its threads
// over the gap, from /proc/self/task/*/schedstat: the main thread, or a worker it waits for) is
// no part of a gap: a loaded machine is not a wait. Install it once per binary, before the tests
// run: `MainLoopWatchdog::install()`.

#include <glib.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <utility>

namespace platform::ui::testing {

class MainLoopWatchdog : public ::testing::EmptyTestEventListener {
 public:
  static constexpr gint64 kLimitMicroseconds = 500'000;

  static void install() {
    static bool installed = false;
    if (installed) return;
    installed = true;
    ::testing::UnitTest::GetInstance()->listeners().Append(new MainLoopWatchdog);
  }

  // Leaves out the time while it lives: for work a test does itself that is no wait (GTK parsing
  // a whole theme at once, a test measuring pixels), named for the reader.
  class Excused {
   public:
    explicit Excused(const char* why) {
      (void)why;
      if (instance_) instance_->note();
    }
    ~Excused() {
      if (!instance_) return;
      instance_->last_ = g_get_monotonic_time();
      instance_->lastDelay_ = runQueueDelays();
    }
    Excused(const Excused&) = delete;
    Excused& operator=(const Excused&) = delete;
  };

  // The longest gap of the running test so far, in microseconds.
  static gint64 longestGap() { return instance_ ? instance_->longestNow() : 0; }

  void OnTestStart(const ::testing::TestInfo&) override {
    instance_ = this;
    last_ = g_get_monotonic_time();
    lastDelay_ = runQueueDelays();
    longest_ = 0;
    longestWall_ = longestDelay_ = 0;
    if (!source_) source_ = g_timeout_add_full(G_PRIORITY_HIGH, 10, &MainLoopWatchdog::tick, this, nullptr);
  }
  void OnTestEnd(const ::testing::TestInfo&) override {
    note();
    if (longest_ > kLimitMicroseconds)
      ADD_FAILURE() << "The main loop did not run for " << longest_ / 1000 << " ms (at most "
                    << kLimitMicroseconds / 1000 << " ms; " << longestWall_ / 1000 << " ms in all, "
                    << longestDelay_ / 1000 << " ms of it waiting for a processor): something waited on "
                    << "the main thread.";
  }

 private:
  static gboolean tick(gpointer data) {
    static_cast<MainLoopWatchdog*>(data)->note();
    return G_SOURCE_CONTINUE;
  }
  // Each thread's time so far spent runnable but not running, in microseconds, by thread id; empty
  // where the kernel does not say. The main thread may wait for threads of its own process (GTK's
  // software GL draws on worker threads) that stand in the run queue: a loaded machine, not a wait.
  static std::map<long, gint64> runQueueDelays() {
    std::map<long, gint64> delays;
    GDir* tasks = g_dir_open("/proc/self/task", 0, nullptr);
    if (!tasks) return delays;
    while (const char* name = g_dir_read_name(tasks)) {
      const std::string path = std::string("/proc/self/task/") + name + "/schedstat";
      FILE* f = std::fopen(path.c_str(), "r");
      if (!f) continue;
      unsigned long long running = 0, waiting = 0;
      if (std::fscanf(f, "%llu %llu", &running, &waiting) == 2) delays[std::atol(name)] = gint64(waiting / 1000);
      std::fclose(f);
    }
    g_dir_close(tasks);
    return delays;
  }
  // The longest run-queue delay any thread of the process had since `before`.
  static gint64 longestDelaySince(const std::map<long, gint64>& before, const std::map<long, gint64>& now) {
    gint64 longest = 0;
    for (const auto& [tid, waiting] : now) {
      auto was = before.find(tid);
      const gint64 delta = waiting - (was == before.end() ? 0 : was->second);
      if (delta > longest) longest = delta;
    }
    return longest;
  }
  void note() {
    const gint64 now = g_get_monotonic_time();
    std::map<long, gint64> delays = runQueueDelays();
    const gint64 wall = now - last_, waited = longestDelaySince(lastDelay_, delays);
    if (wall - waited > longest_) {
      longest_ = wall - waited;
      longestWall_ = wall;
      longestDelay_ = waited;
    }
    last_ = now;
    lastDelay_ = std::move(delays);
  }
  gint64 longestNow() const {
    const gint64 tail = g_get_monotonic_time() - last_ - longestDelaySince(lastDelay_, runQueueDelays());
    return tail > longest_ ? tail : longest_;
  }

  static inline MainLoopWatchdog* instance_ = nullptr;
  gint64 last_ = 0;
  std::map<long, gint64> lastDelay_;
  gint64 longest_ = 0;  // of the gaps less their run-queue delay
  gint64 longestWall_ = 0, longestDelay_ = 0;  // that gap's whole length and delay
  guint source_ = 0;
};

}  // namespace platform::ui::testing
