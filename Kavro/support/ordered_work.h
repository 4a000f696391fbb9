#pragma once
// Work run off the calling thread, one piece after another in the order it was handed over, on a
// thread of its own that starts with the first piece and ends with the object. Any thread.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace kavro {

class OrderedWork {
 public:
  OrderedWork() = default;
  ~OrderedWork();
  OrderedWork(const OrderedWork&) = delete;
  OrderedWork& operator=(const OrderedWork&) = delete;

  // Hands `work` over and returns at once.
  void post(std::function<void()> work);
  // Returns once every piece handed over before the call has run.
  void finish();
  // The same, but returns after `limit` at the latest (a piece stuck on a hung disk): true when
  // every piece handed over before the call has run. What has not run yet still runs later.
  bool finishWithin(std::chrono::milliseconds limit);

 private:
  void run();

  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<std::function<void()>> queue_;
  uint64_t posted_ = 0, done_ = 0;
  bool ending_ = false;
  std::thread thread_;
};

}  // namespace kavro
