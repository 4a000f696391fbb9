#pragma once
// The mailbox queue: 64 entries copied in by value, a futex mutex held only for one entry, and a
// not-full wait for producers. The receiver is woken separately and pops without waiting.
//
// A receiver that stops draining for good closes its queue: every waiting producer wakes and
// gives up, and later pushes fail at once, so that a thread that is joining a producer can never
// be waited on by it.
//
// Any thread may push; one thread pops.

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <utility>

#include "core/termio/futex.h"
#include "platform/evloop/loop.h"

namespace corvath::termio {

struct Timeout {
  enum class Kind : uint8_t { instant = 0, forever = 1, bounded = 2 };
  Kind kind = Kind::instant;
  int64_t ns = 0;
  static Timeout instant() { return {}; }
  static Timeout forever() { return {Kind::forever, 0}; }
  static Timeout bounded(int64_t ns) { return {Kind::bounded, ns}; }
};

template <typename T, size_t N = 64>
class BlockingQueue {
 public:
  static constexpr size_t kCapacity = N;

  // Queues the value (moved from only when queued) and returns the new length, or 0 when there
  // was no room in time, the queue is closed or `cancel` is raised; the caller then still owns the
  // value. A waiting push waits once: beaten to the freed entry, it gives up. A producer that
  // raises `cancel` for itself calls `wakeWaiters` so that a push already waiting sees it.
  size_t push(T& value, Timeout timeout, const std::atomic<bool>* cancel = nullptr) {
    FutexLock lock(mutex_);
    if (closed_ || cancelled(cancel)) return 0;
    if (len_ < N) return put(value);
    if (timeout.kind == Timeout::Kind::instant) return 0;
    const int64_t deadline = timeout.kind == Timeout::Kind::bounded
                                 ? platform::evloop::deadlineAfter(platform::evloop::nowNs(), timeout.ns)
                                 : 0;
    ++not_full_waiters_;
    bool signalled = false;
    for (;;) {
      const uint32_t seq = seq_.load(std::memory_order_acquire);
      mutex_.unlock();
      bool in_time = true;
      if (timeout.kind == Timeout::Kind::bounded) {
        const int64_t left = deadline - platform::evloop::nowNs();
        in_time = left > 0 && futexWait(seq_, seq, left);
      } else {
        futexWait(seq_, seq);
      }
      mutex_.lock();
      if (signals_ > 0) {
        --signals_;
        signalled = true;
        break;
      }
      if (closed_ || !in_time || cancelled(cancel)) break;
    }
    --not_full_waiters_;
    if (!closed_ && cancelled(cancel)) {
      // The freed entry was meant for someone: pass it on to the next waiter.
      if (signalled) signalOne();
      return 0;
    }
    if (closed_ || len_ >= N) return 0;
    return put(value);
  }

  // Wakes every waiting producer so that each looks at its cancel flag again.
  void wakeWaiters() {
    FutexLock lock(mutex_);
    seq_.fetch_add(1, std::memory_order_release);
    futexWake(seq_, INT32_MAX);
  }

  std::optional<T> pop() {
    FutexLock lock(mutex_);
    if (len_ == 0) return std::nullopt;
    std::optional<T> out(std::move(entries_[read_]));
    read_ = (read_ + 1) % N;
    --len_;
    signalOne();
    return out;
  }

  void close() {
    FutexLock lock(mutex_);
    closed_ = true;
    seq_.fetch_add(1, std::memory_order_release);
    futexWake(seq_, INT32_MAX);
  }
  // Receiving again (a thread that closed its queue while it ended a child and then keeps
  // draining).
  void reopen() {
    FutexLock lock(mutex_);
    closed_ = false;
  }
  bool closed() {
    FutexLock lock(mutex_);
    return closed_;
  }
  size_t size() {
    FutexLock lock(mutex_);
    return len_;
  }

 private:
  static bool cancelled(const std::atomic<bool>* cancel) {
    return cancel != nullptr && cancel->load(std::memory_order_acquire);
  }
  // Mutex held: lets one more waiting producer take a freed entry.
  void signalOne() {
    if (not_full_waiters_ > signals_) {
      ++signals_;
      seq_.fetch_add(1, std::memory_order_release);
      futexWake(seq_, 1);
    }
  }
  size_t put(T& value) {
    entries_[write_] = std::move(value);
    write_ = (write_ + 1) % N;
    return ++len_;
  }

  std::array<T, N> entries_{};
  uint64_t not_full_waiters_ = 0;
  uint32_t write_ = 0, read_ = 0, len_ = 0;
  uint32_t signals_ = 0;
  bool closed_ = false;
  FutexMutex mutex_;
  std::atomic<uint32_t> seq_{0};
};

}  // namespace corvath::termio
