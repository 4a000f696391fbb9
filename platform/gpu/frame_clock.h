#pragma once
// The display link's stand-in: a clock that calls its output callback once per refresh while it
// runs. Headless it is a 60 Hz timer thread. The callback runs on the clock's own thread and
// must only signal (the renderer's draw-now handle); `start`, `stop` and `setDisplay` are made on
// the main thread by the code above, but are safe from any thread.

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

namespace platform::gpu {

class FrameClock {
 public:
  using OutputCallback = void (*)(void* context);

  static constexpr uint32_t kHeadlessHz = 60;

  FrameClock();
  ~FrameClock();
  FrameClock(const FrameClock&) = delete;
  FrameClock& operator=(const FrameClock&) = delete;

  // 0 on success.
  int setOutputCallback(OutputCallback cb, void* context);
  int setDisplay(uint32_t display_id);
  int start();
  int stop();
  bool running() const;
  uint32_t display() const;
  uint64_t ticks() const;

 private:
  void loop();

  mutable std::mutex mu_;
  std::condition_variable cv_;
  OutputCallback cb_ = nullptr;
  void* ctx_ = nullptr;
  bool running_ = false;
  bool quit_ = false;
  uint32_t display_ = 0;
  uint64_t ticks_ = 0;
  std::thread thread_;
};

}  // namespace platform::gpu
