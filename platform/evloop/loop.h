#pragma once
// The event-loop kit of the io thread, over epoll, eventfd, timerfd and pidfd.
//
// A `Loop` runs callbacks of its watches on the thread that calls `run`: asynchronous signals
// (`Async`, notified from any thread), timers with absolute monotonic deadlines that can be
// restarted (`Timer`), the exit of a child process (`ProcessWatch`) and writes to a non-blocking
// descriptor that complete in parts (`WriteOp`, which waits for EPOLLOUT when the descriptor is
// full). A callback is never re-armed by the kit: it re-arms its watch itself when it wants more.
//
// Thread-safety: only `Async::notify` may be called from another thread; everything else belongs
// to the loop's thread. Every descriptor the kit makes is close-on-exec.

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>

#include <sys/types.h>

namespace platform::evloop {

// A result of the kit: 0 or an errno value.
using Errno = int;

// Nanoseconds of the monotonic clock (which does not run while the system sleeps).
int64_t nowNs();
// `base` + `delta`, the largest representable time when the sum would overflow.
int64_t deadlineAfter(int64_t base, int64_t delta);

class Loop;

// Something the loop waits on: a descriptor and what to do when it is ready.
class Source {
 public:
  virtual ~Source() = default;

 protected:
  friend class Loop;
  // Called on the loop thread when the descriptor reports `events` (epoll bits).
  virtual void ready(uint32_t events) = 0;
  Loop* loop_ = nullptr;
  bool armed_ = false;
};

class Loop {
 public:
  Loop() = default;
  ~Loop();
  Loop(const Loop&) = delete;
  Loop& operator=(const Loop&) = delete;

  [[nodiscard]] Errno init();
  // Runs callbacks until `stop` was called or no watch is armed. An error of the wait itself is
  // returned (EINTR is retried).
  [[nodiscard]] Errno run();
  // Marks the loop stopped: `run` returns after the callback that called this.
  void stop() { stopped_ = true; }
  bool stopped() const { return stopped_; }
  // Number of armed watches.
  size_t active() const { return active_; }

 private:
  friend class Async;
  friend class Timer;
  friend class ProcessWatch;
  friend class WriteOp;
  Errno arm(Source& s, int fd, uint32_t events);
  void disarm(Source& s, int fd);

  int epfd_ = -1;
  size_t active_ = 0;
  bool stopped_ = false;
};

// An asynchronous wake-up: `notify` from any thread makes the armed callback run once on the
// loop thread; several notifies before it runs make one call.
class Async final : public Source {
 public:
  // Result given to the callback: 0, or the errno of reading the signal.
  using Callback = std::function<void(Errno)>;

  Async() = default;
  ~Async() override;
  Async(const Async&) = delete;
  Async& operator=(const Async&) = delete;

  [[nodiscard]] Errno init();
  // Arms the callback for the next notification (re-arming from inside the callback is allowed).
  [[nodiscard]] Errno wait(Loop& loop, Callback cb);
  void cancel();
  // Any thread. Fails only when the signal cannot be written (for example before init).
  [[nodiscard]] Errno notify() const;
  bool armed() const { return armed_; }
  int fd() const { return fd_; }

 private:
  void ready(uint32_t events) override;
  int fd_ = -1;
  Callback cb_;
};

// A one-shot timer on an absolute monotonic deadline; `run` on an armed timer moves its deadline.
class Timer final : public Source {
 public:
  enum class Result : uint8_t { fired, error };
  using Callback = std::function<void(Result, Errno)>;

  Timer() = default;
  ~Timer() override;
  Timer(const Timer&) = delete;
  Timer& operator=(const Timer&) = delete;

  [[nodiscard]] Errno init();
  // Arms (or re-arms) the timer for the absolute deadline `deadline_ns` (nowNs() clock).
  [[nodiscard]] Errno runAt(Loop& loop, int64_t deadline_ns, Callback cb);
  [[nodiscard]] Errno runAfter(Loop& loop, int64_t delay_ns, Callback cb) {
    return runAt(loop, deadlineAfter(nowNs(), delay_ns), std::move(cb));
  }
  void cancel();
  bool running() const { return armed_; }

 private:
  void ready(uint32_t events) override;
  int fd_ = -1;
  Callback cb_;
};

// Watches one child process for its exit. The child is left unreaped: the callback gets its wait
// status and reaps it itself.
class ProcessWatch final : public Source {
 public:
  // The wait status (as waitpid reports it) and 0, or an errno and an unspecified status.
  using Callback = std::function<void(int status, Errno)>;

  ProcessWatch() = default;
  ~ProcessWatch() override;
  ProcessWatch(const ProcessWatch&) = delete;
  ProcessWatch& operator=(const ProcessWatch&) = delete;

  // Opens a pidfd for the child.
  [[nodiscard]] Errno init(pid_t pid);
  [[nodiscard]] Errno wait(Loop& loop, Callback cb);
  void cancel();
  bool armed() const { return armed_; }

 private:
  void ready(uint32_t events) override;
  int fd_ = -1;
  pid_t pid_ = 0;
  Callback cb_;
};

// One write to a non-blocking descriptor. The callback gets the number of bytes written (which
// may be fewer than asked) or an errno; a descriptor that is full is waited on, not reported.
// One WriteOp per descriptor may be in flight at a time.
class WriteOp final : public Source {
 public:
  using Callback = std::function<void(size_t written, Errno)>;

  WriteOp() = default;
  ~WriteOp() override;
  WriteOp(const WriteOp&) = delete;
  WriteOp& operator=(const WriteOp&) = delete;

  // The write is tried when the loop next runs, never during this call, so the callback always
  // runs from the loop.
  [[nodiscard]] Errno submit(Loop& loop, int fd, std::span<const uint8_t> bytes, Callback cb);
  void cancel();
  bool pending() const { return armed_; }

 private:
  void ready(uint32_t events) override;
  int fd_ = -1;
  std::span<const uint8_t> bytes_;
  Callback cb_;
};

}  // namespace platform::evloop
