#include "core/termio/thread_util.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>

#include <sys/resource.h>
#include <unistd.h>

#include "core/support/log.h"
#include "core/support/panic.h"

namespace corvath::termio {

IoError spawnThread(pthread_t& out, void* (*fn)(void*), void* arg) {
  pthread_attr_t attr;
  if (pthread_attr_init(&attr) != 0) return IoError::SystemResources;
  if (pthread_attr_setstacksize(&attr, kThreadStack) != 0 ||
      pthread_attr_setguardsize(&attr, kThreadGuard) != 0) {
    pthread_attr_destroy(&attr);
    return IoError::SystemResources;
  }
  const int e = pthread_create(&out, &attr, fn, arg);
  pthread_attr_destroy(&attr);
  if (e == 0) return IoError::none;
  return e == EAGAIN ? IoError::SystemResources : IoError::Unexpected;
}

AltSignalStack::AltSignalStack() {
  mem_ = std::malloc(kAltSignalStack);
  if (mem_ == nullptr) return;
  stack_t ss{};
  ss.ss_sp = mem_;
  ss.ss_size = kAltSignalStack;
  if (sigaltstack(&ss, nullptr) != 0) {
    std::free(mem_);
    mem_ = nullptr;
  }
}

AltSignalStack::~AltSignalStack() {
  if (mem_ == nullptr) return;
  stack_t ss{};
  ss.ss_flags = SS_DISABLE;
  sigaltstack(&ss, nullptr);
  std::free(mem_);
}

void setThreadName(const char* name) { pthread_setname_np(pthread_self(), name); }

void setUserInitiatedQos() {
  if (setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), 0) == 0) return;
  if (errno == EPERM || errno == EACCES) {
    log::warn("io_exec", "error setting QoS class err=", log::Err{"PermissionDenied"});
    return;
  }
  panic("unexpected pthread_set_qos_class_self_np error");
}

}  // namespace corvath::termio
