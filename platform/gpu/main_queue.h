#pragma once
// Work handed to the main thread (presenting asynchronous frames, display-link changes). The
// queue's owner runs it: the application from its main loop, tools and tests with `drain`.
// `post` may be called from any thread.

#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace platform::gpu {

class MainQueue {
 public:
  // The thread that counts as the main thread is the one that made the queue.
  MainQueue() : main_(std::this_thread::get_id()) {}

  void post(std::function<void()> work);
  // Called (on the posting thread) after every post: the owner's way to get `drain` called soon.
  // Set before any thread posts.
  void setWakeup(std::function<void()> wakeup) { wakeup_ = std::move(wakeup); }
  // Runs everything posted so far (and anything that work posts meanwhile); returns how many ran.
  size_t drain();
  bool isMainThread() const { return std::this_thread::get_id() == main_; }

 private:
  std::mutex mu_;
  std::vector<std::function<void()>> work_;
  std::function<void()> wakeup_;
  std::thread::id main_;
};

}  // namespace platform::gpu
