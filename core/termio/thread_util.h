#pragma once
// Thread set-up shared by the io thread and the read pair: a thread with a 16 MiB stack and a
// 16 KiB guard, a 256 KiB alternate signal stack, the thread name and its priority class.

#include <pthread.h>

#include "core/termio/termio_error.h"

namespace corvath::termio {

inline constexpr size_t kThreadStack = 16 * 1024 * 1024;
inline constexpr size_t kThreadGuard = 16 * 1024;
inline constexpr size_t kAltSignalStack = 256 * 1024;

// SystemResources when the attributes cannot be set up or creation reports EAGAIN; Unexpected
// for other creation errors.
[[nodiscard]] IoError spawnThread(pthread_t& out, void* (*fn)(void*), void* arg);

// The alternate signal stack of the calling thread; a failure is ignored. Freed by the returned
// owner when the thread ends.
class AltSignalStack {
 public:
  AltSignalStack();
  ~AltSignalStack();
  AltSignalStack(const AltSignalStack&) = delete;
  AltSignalStack& operator=(const AltSignalStack&) = delete;

 private:
  void* mem_ = nullptr;
};

void setThreadName(const char* name);
// The user-initiated class: the default priority. A refusal (the process runs at a lower
// priority it may not leave) is logged and the thread goes on.
void setUserInitiatedQos();

}  // namespace corvath::termio
