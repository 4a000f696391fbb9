/*
 * Feeds a single worker thread from a locked queue; counts of posted and done pieces let callers
 * wait for completion, and one condition variable wakes both the worker and the waiters.
 */
#include "Kavro/support/ordered_work.h"

#include <utility>

namespace kavro {

OrderedWork::~OrderedWork() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    ending_ = true;
  }
  changed_.notify_all();
  if (thread_.joinable()) thread_.join();
}

void OrderedWork::post(std::function<void()> work) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    queue_.push_back(std::move(work));
    ++posted_;
    if (!thread_.joinable()) thread_ = std::thread([this] { run(); });
  }
  changed_.notify_all();
}

void OrderedWork::finish() {
  std::unique_lock<std::mutex> lock(mutex_);
  // Fixed at entry, so later posts don't lengthen the wait: with 5 posted and 3 done, it ends at
  // 5.
  const uint64_t target = posted_;
  changed_.wait(lock, [&] { return done_ >= target; });
}

bool OrderedWork::finishWithin(std::chrono::milliseconds limit) {
  std::unique_lock<std::mutex> lock(mutex_);
  const uint64_t target = posted_;
  return changed_.wait_for(lock, limit, [&] { return done_ >= target; });
}

void OrderedWork::run() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    changed_.wait(lock, [&] { return ending_ || !queue_.empty(); });
    // What was handed over still runs when the object ends: a write asked for is not dropped.
    if (queue_.empty()) return;
    std::function<void()> work = std::move(queue_.front());
    queue_.pop_front();
    // Unlocked while the piece runs, so others can post meanwhile.
    lock.unlock();
    work();
    lock.lock();
    // Counted only after the piece returns, so a finish can't end while it is running.
    ++done_;
    changed_.notify_all();
  }
}

}  // namespace kavro
