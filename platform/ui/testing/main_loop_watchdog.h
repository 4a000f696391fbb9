#pragma once
// A watchdog over the main loop for the tests of a toolkit's views: any test during which the
// default main context did not come round for longer than the limit fails, naming the longest
// gap, so that a synchronous wait is caught in the test that reaches it. A timeout of high
// priority notes the time at each run; the gaps between runs, from the test's start to the first
// and from the last to its end count. Time the main thread stood ready to run while the machine's
// processors were busy with others (its run-queue delay, from /proc/thread-self/schedstat) is no
// part of a gap: a loaded machine is not a wait. Install it once per binary, before the tests
// run: `MainLoopWatchdog::install()`.

#include <glib.h>
#include <gtest/gtest.h>

#include <cstdio>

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
      instance_->lastDelay_ = runQueueDelay();
    }
    Excused(const Excused&) = delete;
    Excused& operator=(const Excused&) = delete;
  };

  // The longest gap of the running test so far, in microseconds.
  static gint64 longestGap() { return instance_ ? instance_->longestNow() : 0; }

  void OnTestStart(const ::testing::TestInfo&) override {
    instance_ = this;
    last_ = g_get_monotonic_time();
    lastDelay_ = runQueueDelay();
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
  // The calling thread's time spent runnable but not running, in microseconds; 0 where the
  // kernel does not say.
  static gint64 runQueueDelay() {
    FILE* f = std::fopen("/proc/thread-self/schedstat", "r");
    if (!f) return 0;
    unsigned long long running = 0, waiting = 0;
    const bool read = std::fscanf(f, "%llu %llu", &running, &waiting) == 2;
    std::fclose(f);
    return read ? gint64(waiting / 1000) : 0;
  }
  void note() {
    const gint64 now = g_get_monotonic_time();
    const gint64 delay = runQueueDelay();
    const gint64 wall = now - last_, waited = delay - lastDelay_;
    if (wall - waited > longest_) {
      longest_ = wall - waited;
      longestWall_ = wall;
      longestDelay_ = waited;
    }
    last_ = now;
    lastDelay_ = delay;
  }
  gint64 longestNow() const {
    const gint64 tail = g_get_monotonic_time() - last_ - (runQueueDelay() - lastDelay_);
    return tail > longest_ ? tail : longest_;
  }

  static inline MainLoopWatchdog* instance_ = nullptr;
  gint64 last_ = 0;
  gint64 lastDelay_ = 0;
  gint64 longest_ = 0;  // of the gaps less their run-queue delay
  gint64 longestWall_ = 0, longestDelay_ = 0;  // that gap's whole length and delay
  guint source_ = 0;
};

}  // namespace platform::ui::testing
