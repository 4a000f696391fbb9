#include "Kavro/support/ordered_work.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <vector>

namespace kavro {
namespace {

TEST(OrderedWork, RunsEveryPieceOffTheCallersThreadInOrderAndFinishWaitsForThemAll) {
  OrderedWork work;
  std::mutex mutex;
  std::vector<int> ran;
  std::atomic<bool> offThread{true};
  const std::thread::id caller = std::this_thread::get_id();
  std::atomic<bool> release{false};
  // The first piece holds the thread until the rest are handed over: post never waits for it.
  work.post([&] {
    while (!release) std::this_thread::yield();
  });
  for (int i = 0; i < 100; ++i)
    work.post([&, i] {
      if (std::this_thread::get_id() == caller) offThread = false;
      std::lock_guard<std::mutex> lock(mutex);
      ran.push_back(i);
    });
  {
    std::lock_guard<std::mutex> lock(mutex);
    EXPECT_TRUE(ran.empty());
  }
  release = true;
  work.finish();
  std::vector<int> expected;
  for (int i = 0; i < 100; ++i) expected.push_back(i);
  EXPECT_EQ(ran, expected);
  EXPECT_TRUE(offThread);
  // Work handed over after a finish runs too, and so does the last piece as the object ends.
  bool later = false;
  work.post([&] { later = true; });
  work.finish();
  EXPECT_TRUE(later);
}

// The quit waited on its thread for as long as a write stuck on a hung disk took.
TEST(OrderedWork, ABoundedFinishReturnsByItsLimitAndWhatWasHandedOverStillRuns) {
  OrderedWork work;
  std::mutex mutex;
  std::condition_variable changed;
  bool release = false;
  std::atomic<bool> after{false};
  // A write stuck on the disk, then one behind it.
  work.post([&] {
    std::unique_lock<std::mutex> lock(mutex);
    changed.wait(lock, [&] { return release; });
  });
  work.post([&] { after = true; });
  const auto began = std::chrono::steady_clock::now();
  EXPECT_FALSE(work.finishWithin(std::chrono::milliseconds(100)));
  EXPECT_GE(std::chrono::steady_clock::now() - began, std::chrono::milliseconds(100));
  EXPECT_FALSE(after);
  {
    std::lock_guard<std::mutex> lock(mutex);
    release = true;
  }
  changed.notify_all();
  // The disk answers again: the same finish, with room to spare, sees both written.
  EXPECT_TRUE(work.finishWithin(std::chrono::seconds(30)));
  EXPECT_TRUE(after);
  EXPECT_TRUE(work.finishWithin(std::chrono::milliseconds(0))) << "nothing is left";
}

TEST(OrderedWork, WorkHandedOverJustBeforeTheEndStillRuns) {
  std::atomic<int> ran{0};
  {
    OrderedWork work;
    for (int i = 0; i < 10; ++i) work.post([&] { ++ran; });
  }
  EXPECT_EQ(ran, 10);
  // One that never had work starts no thread and ends at once.
  { OrderedWork idle; }
}

}  // namespace
}  // namespace kavro
