#pragma once
// HandoffQueue: the work drawing threads hand to the main thread (showing asynchronous frames,
// display-link changes, memory given back). A GLib source of its own on the default main context
// runs it there as soon as it is posted: a frame goes from the renderer thread to its presenter in
// one hop of the main loop, woken by the post itself. A program that runs no GLib main loop (tools,
// tests) runs it with `drain`, which also runs what is queued now, wherever the source is.
//
// Threads: `post` from any thread; `drain`, and the source, on the main thread, the one that made
// the queue, which is also the one that destroys it.

#include <functional>
#include <mutex>
#include <thread>
#include <vector>

struct _GSource;

namespace platform::gpu {

class HandoffQueue {
 public:
  HandoffQueue();
  ~HandoffQueue();
  HandoffQueue(const HandoffQueue&) = delete;
  HandoffQueue& operator=(const HandoffQueue&) = delete;

  void post(std::function<void()> work);
  // Runs everything posted so far (and anything that work posts meanwhile); returns how many ran.
  size_t drain();
  bool isMainThread() const { return std::this_thread::get_id() == main_; }

 private:
  std::mutex mu_;
  std::vector<std::function<void()>> work_;
  std::thread::id main_;
  _GSource* source_ = nullptr;
};

}  // namespace platform::gpu
