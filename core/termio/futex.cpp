#include "core/termio/futex.h"

#include <cerrno>
#include <ctime>

#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace corvath::termio {

bool futexWait(const std::atomic<uint32_t>& word, uint32_t expected,
               std::optional<int64_t> timeout_ns) {
  timespec ts{};
  if (timeout_ns) {
    const int64_t ns = *timeout_ns < 0 ? 0 : *timeout_ns;
    ts.tv_sec = ns / 1000000000;
    ts.tv_nsec = ns % 1000000000;
  }
  const long r = syscall(SYS_futex, reinterpret_cast<const uint32_t*>(&word), FUTEX_WAIT_PRIVATE,
                         expected, timeout_ns ? &ts : nullptr, nullptr, 0);
  return !(r != 0 && errno == ETIMEDOUT);
}

void futexWake(const std::atomic<uint32_t>& word, int count) {
  syscall(SYS_futex, reinterpret_cast<const uint32_t*>(&word), FUTEX_WAKE_PRIVATE, count, nullptr,
          nullptr, 0);
}

void FutexMutex::lockSlow() {
  while (word_.exchange(2, std::memory_order_acquire) != 0) futexWait(word_, 2);
}

}  // namespace corvath::termio
