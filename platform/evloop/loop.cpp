#include "platform/evloop/loop.h"

#include <climits>
#include <ctime>

#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/syscall.h>
#include <sys/timerfd.h>
#include <sys/wait.h>
#include <unistd.h>

namespace platform::evloop {

int64_t nowNs() {
  timespec ts{};
  if (clock_gettime(CLOCK_MONOTONIC, &ts) != 0) return 0;
  return static_cast<int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

int64_t deadlineAfter(int64_t base, int64_t delta) {
  int64_t out = 0;
  if (__builtin_add_overflow(base, delta, &out)) return INT64_MAX;
  return out;
}

Loop::~Loop() {
  if (epfd_ >= 0) close(epfd_);
}

Errno Loop::init() {
  epfd_ = epoll_create1(EPOLL_CLOEXEC);
  return epfd_ < 0 ? errno : 0;
}

Errno Loop::arm(Source& s, int fd, uint32_t events) {
  if (epfd_ < 0 || fd < 0) return EBADF;
  epoll_event ev{};
  ev.events = events;
  ev.data.ptr = &s;
  if (s.armed_) {
    if (epoll_ctl(epfd_, EPOLL_CTL_MOD, fd, &ev) != 0) return errno;
    return 0;
  }
  if (epoll_ctl(epfd_, EPOLL_CTL_ADD, fd, &ev) != 0) return errno;
  s.armed_ = true;
  s.loop_ = this;
  ++active_;
  return 0;
}

void Loop::disarm(Source& s, int fd) {
  if (!s.armed_) return;
  epoll_ctl(epfd_, EPOLL_CTL_DEL, fd, nullptr);
  s.armed_ = false;
  --active_;
}

Errno Loop::run() {
  while (!stopped_ && active_ > 0) {
    // One event per wait: a callback may cancel or destroy any other watch, so no event of a
    // batch may outlive the callback before it.
    epoll_event ev{};
    const int n = epoll_wait(epfd_, &ev, 1, -1);
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (n == 1) static_cast<Source*>(ev.data.ptr)->ready(ev.events);
  }
  return 0;
}

// Async

Async::~Async() {
  cancel();
  if (fd_ >= 0) close(fd_);
}

Errno Async::init() {
  fd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  return fd_ < 0 ? errno : 0;
}

Errno Async::wait(Loop& loop, Callback cb) {
  cb_ = std::move(cb);
  return loop.arm(*this, fd_, EPOLLIN);
}

void Async::cancel() {
  if (armed_) loop_->disarm(*this, fd_);
}

Errno Async::notify() const {
  const uint64_t one = 1;
  if (fd_ < 0) return EBADF;
  for (;;) {
    if (write(fd_, &one, sizeof one) == static_cast<ssize_t>(sizeof one)) return 0;
    if (errno == EINTR) continue;
    // A full counter still wakes the loop.
    if (errno == EAGAIN) return 0;
    return errno;
  }
}

void Async::ready(uint32_t) {
  uint64_t count = 0;
  Errno e = 0;
  if (read(fd_, &count, sizeof count) < 0 && errno != EAGAIN) e = errno;
  loop_->disarm(*this, fd_);
  // The callback may re-arm, which replaces cb_: call a copy.
  Callback cb = cb_;
  cb(e);
}

// Timer

Timer::~Timer() {
  cancel();
  if (fd_ >= 0) close(fd_);
}

Errno Timer::init() {
  fd_ = timerfd_create(CLOCK_MONOTONIC, TFD_CLOEXEC | TFD_NONBLOCK);
  return fd_ < 0 ? errno : 0;
}

Errno Timer::runAt(Loop& loop, int64_t deadline_ns, Callback cb) {
  if (fd_ < 0) return EBADF;
  itimerspec spec{};
  // A zero deadline would disarm the timerfd; the earliest time is as good as now.
  if (deadline_ns < 1) deadline_ns = 1;
  spec.it_value.tv_sec = deadline_ns / 1000000000;
  spec.it_value.tv_nsec = deadline_ns % 1000000000;
  if (timerfd_settime(fd_, TFD_TIMER_ABSTIME, &spec, nullptr) != 0) return errno;
  cb_ = std::move(cb);
  return loop.arm(*this, fd_, EPOLLIN);
}

void Timer::cancel() {
  if (!armed_) return;
  itimerspec off{};
  timerfd_settime(fd_, 0, &off, nullptr);
  loop_->disarm(*this, fd_);
}

void Timer::ready(uint32_t) {
  uint64_t expirations = 0;
  if (read(fd_, &expirations, sizeof expirations) < 0 && errno == EAGAIN) return;  // moved
  loop_->disarm(*this, fd_);
  Callback cb = cb_;
  cb(Result::fired, 0);
}

// ProcessWatch

ProcessWatch::~ProcessWatch() {
  cancel();
  if (fd_ >= 0) close(fd_);
}

Errno ProcessWatch::init(pid_t pid) {
  if (fd_ >= 0) close(fd_);
  // A pidfd is always close-on-exec.
  fd_ = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
  pid_ = pid;
  return fd_ < 0 ? errno : 0;
}

Errno ProcessWatch::wait(Loop& loop, Callback cb) {
  cb_ = std::move(cb);
  return loop.arm(*this, fd_, EPOLLIN);
}

void ProcessWatch::cancel() {
  if (armed_) loop_->disarm(*this, fd_);
}

void ProcessWatch::ready(uint32_t) {
  siginfo_t info{};
  int status = 0;
  Errno e = 0;
  // WNOWAIT: the child stays waitable for its owner's own reaping.
  if (waitid(static_cast<idtype_t>(P_PIDFD), static_cast<id_t>(fd_), &info,
             WEXITED | WNOHANG | WNOWAIT) != 0) {
    e = errno;
  } else if (info.si_pid == 0) {
    return;  // not exited yet
  } else if (info.si_code == CLD_EXITED) {
    status = (info.si_status & 0xff) << 8;
  } else {
    status = (info.si_status & 0x7f) | (info.si_code == CLD_DUMPED ? 0x80 : 0);
  }
  loop_->disarm(*this, fd_);
  Callback cb = cb_;
  cb(status, e);
}

// WriteOp

WriteOp::~WriteOp() { cancel(); }

Errno WriteOp::submit(Loop& loop, int fd, std::span<const uint8_t> bytes, Callback cb) {
  cancel();
  fd_ = fd;
  bytes_ = bytes;
  cb_ = std::move(cb);
  return loop.arm(*this, fd, EPOLLOUT);
}

void WriteOp::cancel() {
  if (armed_) loop_->disarm(*this, fd_);
}

void WriteOp::ready(uint32_t) {
  ssize_t n;
  do {
    n = write(fd_, bytes_.data(), bytes_.size());
  } while (n < 0 && errno == EINTR);
  if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;  // still full: keep waiting
  const Errno e = n < 0 ? errno : 0;
  loop_->disarm(*this, fd_);
  Callback cb = cb_;
  cb(n < 0 ? 0 : static_cast<size_t>(n), e);
}

}  // namespace platform::evloop
