/*
 * Runs a timer thread that calls one callback per period while the clock is started. One mutex
 * guards the state shared with callers, and one condition variable wakes the thread for start,
 * stop and destruction. The first start makes the thread; it sleeps through a stop, serves the
 * next start and ends in the destructor.
 */
#include "platform/gpu/frame_clock.h"

#include <chrono>

namespace platform::gpu {

FrameClock::FrameClock() = default;

FrameClock::~FrameClock() {
  {
    std::lock_guard<std::mutex> g(mu_);
    quit_ = true;
    running_ = false;
  }
  cv_.notify_all();
  // Joined with the lock free, since loop needs mu_ to see quit_ and return.
  if (thread_.joinable()) thread_.join();
}

int FrameClock::setOutputCallback(OutputCallback cb, void* context) {
  std::lock_guard<std::mutex> g(mu_);
  cb_ = cb;
  ctx_ = context;
  return 0;
}

int FrameClock::setDisplay(uint32_t display_id) {
  std::lock_guard<std::mutex> g(mu_);
  display_ = display_id;
  return 0;
}

int FrameClock::start() {
  std::lock_guard<std::mutex> g(mu_);
  if (running_) return 0;
  running_ = true;
  if (!thread_.joinable()) thread_ = std::thread([this] { loop(); });
  cv_.notify_all();
  return 0;
}

int FrameClock::stop() {
  std::lock_guard<std::mutex> g(mu_);
  running_ = false;
  cv_.notify_all();
  return 0;
}

bool FrameClock::running() const {
  std::lock_guard<std::mutex> g(mu_);
  return running_;
}

uint32_t FrameClock::display() const {
  std::lock_guard<std::mutex> g(mu_);
  return display_;
}

uint64_t FrameClock::ticks() const {
  std::lock_guard<std::mutex> g(mu_);
  return ticks_;
}

void FrameClock::loop() {
  using clock = std::chrono::steady_clock;
  const auto period = std::chrono::nanoseconds(1'000'000'000 / kHeadlessHz);
  std::unique_lock<std::mutex> lk(mu_);
  auto next = clock::now() + period;
  while (!quit_) {
    if (!running_) {
      cv_.wait(lk, [this] { return quit_ || running_; });
      next = clock::now() + period;
      continue;
    }
    // True means stopped or quitting, so the state is looked at again without a tick; false means
    // the deadline passed while running.
    if (cv_.wait_until(lk, next, [this] { return quit_ || !running_; })) continue;
    next += period;
    // Refreshes missed while the machine was busy are dropped, as a display would drop them.
    if (next < clock::now()) next = clock::now() + period;
    ++ticks_;
    // Copied under the lock and called without it, so the callback may use the clock's own
    // methods. A call already past this point can still land after stop returns, so its context
    // must stay alive until then.
    OutputCallback cb = cb_;
    void* ctx = ctx_;
    lk.unlock();
    if (cb) cb(ctx);
    lk.lock();
  }
}

}  // namespace platform::gpu
