#pragma once
// Giving memory back to the system once surfaces go. A surface's threads (io, reader, renderer)
// allocate from allocator arenas of their own, and the software rasteriser compiles and keeps
// its shaders and textures in them too: when the surface goes, what it freed stays resident in
// those arenas, spread over pages that still hold a little, until the allocator is asked to trim.
// The app's warm draw (the last surface's GPU state, kept for the next new surface) is let go
// when no new surface took it within `kWarmDrawLinger`.
//
// Threads: `trimSoon`, `trimAfter` and `releaseWarmDrawLater` are called on the main thread; the trims and
// the waits run on a thread of this object's own, started at the first request (not while the
// GL driver may be loading at start-up). The warm draw is only ever touched on the main thread:
// the worker posts its release to the app's hand-off queue.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

namespace corvath::app {

// The most allocator arenas the process uses, unless the user's MALLOC_ARENA_MAX or
// GLIBC_TUNABLES says otherwise: the main thread's and one that every other thread shares. By
// default each new thread gets an arena of its own up to eight per processor, and every tab
// starts several threads: an arena a going thread leaves behind keeps pages that a trim cannot
// give back (a live block or two on each), so opening and closing tabs left the process tens of
// MiB larger each time more threads had run at once than before. The threads' own caches of
// small blocks keep the shared arena's lock out of most allocations.
inline constexpr int kAllocatorArenas = 2;

// The allocator takes the limit once, when a thread first needs an arena of its own: it is set
// as the program loads (memory_return.cpp), before any thread starts.
void limitAllocatorArenas();

class MemoryReturn {
 public:
  static constexpr std::chrono::seconds kWarmDrawLinger{5};

  // `post` hands work to the main thread (the app's hand-off queue).
  explicit MemoryReturn(std::function<void(std::function<void()>)> post) : post_(std::move(post)) {}
  ~MemoryReturn();
  MemoryReturn(const MemoryReturn&) = delete;
  MemoryReturn& operator=(const MemoryReturn&) = delete;

  // Returns the freed pages of every arena to the system, soon, off the main thread. Requests
  // made while a trim runs are served by one more trim.
  void trimSoon();
  // The same once `delay` has passed, for memory that another thread is about to free (a hidden
  // surface's renderer letting its frames go). An earlier deadline already set stands.
  void trimAfter(std::chrono::milliseconds delay);
  // After `delay`, posts `release` to the main thread, unless `cancelWarmDrawRelease` came
  // first; a later call replaces an earlier one that has not run.
  void releaseWarmDrawLater(std::function<void()> release, std::chrono::milliseconds delay = kWarmDrawLinger);
  void cancelWarmDrawRelease();
  // After `delay`, posts `work` to the main thread (a hidden surface letting its renderer go).
  // Each call stands on its own; `work` checks that what it names is still there.
  void postAfter(std::function<void()> work, std::chrono::milliseconds delay);

  // How many trims have run (tests).
  uint64_t trims() const;

 private:
  void ensureThread();
  void run();

  std::function<void(std::function<void()>)> post_;
  mutable std::mutex mu_;
  std::condition_variable cv_;
  bool stop_ = false;
  bool trim_pending_ = false;
  uint64_t trims_ = 0;
  std::optional<std::chrono::steady_clock::time_point> trim_at_, release_at_;
  std::function<void()> release_;
  std::vector<std::pair<std::chrono::steady_clock::time_point, std::function<void()>>> later_;
  std::thread thread_;
};

}  // namespace corvath::app
