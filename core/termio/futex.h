#pragma once
// Futex words: the waits and wake-ups under the mailboxes and the terminal mutex, and the mutex
// itself (0 unlocked, 1 locked, 2 locked with sleepers). Any thread.

#include <atomic>
#include <cstdint>
#include <optional>

namespace corvath::termio {

// Sleeps while `word` holds `expected`, at most `timeout_ns` when given. Returns false on a
// time-out; wake-ups may be spurious.
bool futexWait(const std::atomic<uint32_t>& word, uint32_t expected,
               std::optional<int64_t> timeout_ns = std::nullopt);
void futexWake(const std::atomic<uint32_t>& word, int count);

// The calling thread's id, as the kernel numbers it.
uint32_t currentThreadId();

// Not recursive. A thread that asks again for the mutex it holds (a callback of the code holding
// it, come back in) would wait for itself for ever: it is ended at once instead, with a message
// that says so, where the freeze would give no sign.
class FutexMutex {
 public:
  void lock() {
    uint32_t expected = 0;
    if (!word_.compare_exchange_strong(expected, 1, std::memory_order_acquire)) lockSlow();
    owner_.store(currentThreadId(), std::memory_order_relaxed);
  }
  // Takes the mutex only when nobody holds it.
  bool tryLock() {
    uint32_t expected = 0;
    if (!word_.compare_exchange_strong(expected, 1, std::memory_order_acquire)) return false;
    owner_.store(currentThreadId(), std::memory_order_relaxed);
    return true;
  }
  void unlock() {
    owner_.store(0, std::memory_order_relaxed);
    if (word_.exchange(0, std::memory_order_release) == 2) futexWake(word_, 1);
  }

 private:
  void lockSlow();
  std::atomic<uint32_t> word_{0};
  std::atomic<uint32_t> owner_{0};  // the holder's thread id, 0 when free
};

// Holds a FutexMutex for a scope.
class FutexLock {
 public:
  explicit FutexLock(FutexMutex& m) : m_(m) { m_.lock(); }
  ~FutexLock() { m_.unlock(); }
  FutexLock(const FutexLock&) = delete;
  FutexLock& operator=(const FutexLock&) = delete;

 private:
  FutexMutex& m_;
};

}  // namespace corvath::termio
