/*
 * Wraps the Linux futex system call for waiting and waking, caches the thread id, and holds the
 * contended path of FutexMutex.
 */
#include "core/termio/futex.h"

#include <cerrno>
#include <cstdlib>
#include <ctime>

#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace corvath::termio {

bool futexWait(const std::atomic<uint32_t>& word, uint32_t expected,
               std::optional<int64_t> timeout_ns) {
  timespec ts{};
  if (timeout_ns) {
    // The kernel rejects a negative time, so one that has already passed becomes 0. 1500000000
    // splits into 1 s and 500000000 ns.
    const int64_t ns = *timeout_ns < 0 ? 0 : *timeout_ns;
    ts.tv_sec = ns / 1000000000;
    ts.tv_nsec = ns % 1000000000;
  }
  const long r = syscall(SYS_futex, reinterpret_cast<const uint32_t*>(&word), FUTEX_WAIT_PRIVATE,
                         expected, timeout_ns ? &ts : nullptr, nullptr, 0);
  // A changed word or an interrupting signal also returns true, so callers must check the word
  // again.
  return !(r != 0 && errno == ETIMEDOUT);
}

void futexWake(const std::atomic<uint32_t>& word, int count) {
  syscall(SYS_futex, reinterpret_cast<const uint32_t*>(&word), FUTEX_WAKE_PRIVATE, count, nullptr,
          nullptr, 0);
}

uint32_t currentThreadId() {
  static thread_local const uint32_t id = static_cast<uint32_t>(syscall(SYS_gettid));
  return id;
}

void FutexMutex::lockSlow() {
  // Relaxed order is enough: only the calling thread ever stores its own id here, so a match
  // cannot be stale.
  if (owner_.load(std::memory_order_relaxed) == currentThreadId()) {
    static constexpr char kMessage[] =
        "corvath: a thread asked again for the terminal mutex it holds (a callback came back in); "
        "ending instead of waiting for ever\n";
    (void)!write(STDERR_FILENO, kMessage, sizeof kMessage - 1);
    std::abort();
  }
  while (word_.exchange(2, std::memory_order_acquire) != 0) futexWait(word_, 2);
}

}  // namespace corvath::termio
