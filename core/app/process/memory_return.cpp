/*
 * Serves memory trims and delayed hand-offs from one worker thread, and caps the allocator's
 * arenas as the program loads. A request records its deadline or work under `mu_`, makes sure the
 * thread exists and wakes it; run() then handles one due item per pass, or sleeps until the
 * nearest deadline. The lock is released around each trim and each post, so requests can still
 * come in meanwhile.
 */
#include "core/app/process/memory_return.h"

#include <malloc.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include <utility>

#include "core/support/log.h"

namespace corvath::app {

void limitAllocatorArenas() {
  if (std::getenv("MALLOC_ARENA_MAX")) return;
  if (const char* tunables = std::getenv("GLIBC_TUNABLES"); tunables && std::strstr(tunables, "arena_max")) return;
  mallopt(M_ARENA_MAX, kAllocatorArenas);
}

namespace {

[[gnu::constructor]] void limitArenasAtLoad() { limitAllocatorArenas(); }

}  // namespace

MemoryReturn::~MemoryReturn() {
  {
    std::lock_guard<std::mutex> g(mu_);
    // Set under the lock, or a worker between its `stop_` test and its wait would miss the wake-up
    // and the join would hang. Work not yet due is dropped.
    stop_ = true;
  }
  cv_.notify_all();
  if (thread_.joinable()) thread_.join();
}

void MemoryReturn::ensureThread() {
  // Called with `mu_` held, so a new worker waits in run() until the request is complete. If the
  // spawn fails, the request stays recorded and the next one tries again.
  if (thread_.joinable()) return;
  try {
    thread_ = std::thread([this] { run(); });
  } catch (const std::system_error& e) {
    (void)e;
    log::warn("app", "memory return thread spawn failed err=", log::Err{"SystemResources"});
  }
}

void MemoryReturn::trimSoon() {
  {
    std::lock_guard<std::mutex> g(mu_);
    trim_pending_ = true;
    ensureThread();
  }
  cv_.notify_all();
}

void MemoryReturn::trimAfter(std::chrono::milliseconds delay) {
  {
    std::lock_guard<std::mutex> g(mu_);
    const auto at = std::chrono::steady_clock::now() + delay;
    if (!trim_at_ || at < *trim_at_) trim_at_ = at;
    ensureThread();
  }
  cv_.notify_all();
}

void MemoryReturn::releaseWarmDrawLater(std::function<void()> release, std::chrono::milliseconds delay) {
  {
    std::lock_guard<std::mutex> g(mu_);
    release_ = std::move(release);
    release_at_ = std::chrono::steady_clock::now() + delay;
    ensureThread();
  }
  cv_.notify_all();
}

void MemoryReturn::cancelWarmDrawRelease() {
  std::lock_guard<std::mutex> g(mu_);
  // No wake-up is needed: a worker that wakes at the old deadline finds nothing due and sleeps
  // again.
  release_at_.reset();
  release_ = nullptr;
}

void MemoryReturn::postAfter(std::function<void()> work, std::chrono::milliseconds delay) {
  {
    std::lock_guard<std::mutex> g(mu_);
    later_.emplace_back(std::chrono::steady_clock::now() + delay, std::move(work));
    ensureThread();
  }
  cv_.notify_all();
}

uint64_t MemoryReturn::trims() const {
  std::lock_guard<std::mutex> g(mu_);
  return trims_;
}

void MemoryReturn::run() {
  std::unique_lock<std::mutex> lock(mu_);
  while (!stop_) {
    const auto now = std::chrono::steady_clock::now();
    if (trim_at_ && now >= *trim_at_) {
      trim_at_.reset();
      trim_pending_ = true;
    }
    if (trim_pending_) {
      // Cleared before unlocking, so a request made during the trim sets it again and is not lost.
      trim_pending_ = false;
      lock.unlock();
      malloc_trim(0);
      lock.lock();
      ++trims_;
      continue;
    }
    if (release_at_ && now >= *release_at_) {
      release_at_.reset();
      std::function<void()> release = std::exchange(release_, nullptr);
      lock.unlock();
      post_(std::move(release));
      lock.lock();
      continue;
    }
    auto due = std::find_if(later_.begin(), later_.end(), [&](const auto& l) { return now >= l.first; });
    if (due != later_.end()) {
      // Taken out and erased before unlocking, because a postAfter() meanwhile may grow the vector
      // and invalidate `due`.
      std::function<void()> work = std::move(due->second);
      later_.erase(due);
      lock.unlock();
      post_(std::move(work));
      lock.lock();
      continue;
    }
    std::optional<std::chrono::steady_clock::time_point> next = release_at_;
    if (trim_at_ && (!next || *trim_at_ < *next)) next = trim_at_;
    for (const auto& l : later_)
      if (!next || l.first < *next) next = l.first;
    if (next) cv_.wait_until(lock, *next);
    else cv_.wait(lock);
  }
}

}  // namespace corvath::app
