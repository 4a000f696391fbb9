#pragma once
// One surface's "renderer" thread: it owns the renderer between frames, drains the renderer
// mailbox, builds and draws a frame whenever it is woken, blinks the cursor every 600 ms while
// the view is focused, and compresses idle scrollback once the terminal has been quiet for
// 250 ms (in batches 1 ms apart). While something animates (custom shaders, kitty image frames)
// an animation timer redraws or updates the frame. Other threads only push messages and notify `wakeup`.
//
// Threads: everything here runs on the renderer thread except `start`, `stop`, `wakeup().notify()`
// and the mailbox pushes. The terminal mutex is only tried, never waited for, by compression.

#include <pthread.h>

#include <atomic>
#include <cstdint>
#include <optional>

#include "core/renderer/frame_update.h"
#include "core/termio/mailbox.h"
#include "platform/evloop/loop.h"

namespace corvath::renderer {

// The `change_config` payload: the renderer's new configuration and the thread's option.
struct ConfigChange {
  RendererConfig renderer;
  bool scrollback_compression = true;
};

class RendererThread {
 public:
  static constexpr int64_t kCursorBlinkNs = 600'000'000;
  static constexpr int64_t kCompressionIdleNs = 250'000'000;
  static constexpr int64_t kCompressionBatchNs = 1'000'000;
  // The shortest wait for the next frame of an animated image.
  static constexpr int64_t kAnimationFloorNs = 8'000'000;
  // The redraw period while custom shaders animate.
  static constexpr int64_t kCustomShaderFrameNs = 8'000'000;
  // The shortest time between two frames that output asks for: the display shows one frame a
  // refresh (60 Hz, as the display link's clock beats), so a frame drawn sooner is never seen.
  // While a program floods the terminal, output wakes the thread far more often than that.
  static constexpr int64_t kFrameIntervalNs = 1'000'000'000 / 60;
  // The frames that follow the user's input carry its echo, and one held back for the refresh
  // would keep a typed key off the screen for up to a refresh: within this long after input, the
  // first few frames are drawn at once. A paste that floods the terminal gets no more than these.
  static constexpr int64_t kEchoWindowNs = 50'000'000;
  static constexpr int kEchoFrames = 3;
  // How long a frame asked for at `now` waits (0: drawn at once), from when the last frame was
  // drawn (0: none yet), when input was last written (0: never) and how many frames were drawn
  // at once for that input.
  static int64_t frameDelay(int64_t now, int64_t last_frame_ns, int64_t input_ns, int echo_frames);
  // A frame due by the refresh still waits while the last one is not on the screen (the back end's
  // framePresentPending): drawn now, it would replace that one unseen, and the display shows no
  // more frames than it draws. The thread looks again every kPresentPollNs; a frame not drawn by
  // the window system within kPresentWaitNs of the last (a window that is not being drawn) holds
  // the next back no longer. Echo frames never wait for it.
  static constexpr int64_t kPresentPollNs = 2'000'000;
  static constexpr int64_t kPresentWaitNs = 100'000'000;
  // How long a frame otherwise due at `now` waits for the last one, drawn at `last_frame_ns`
  // (0: none yet), to reach the screen.
  static int64_t presentDelay(int64_t now, int64_t last_frame_ns, bool present_pending);

  // What the animation timer does next: fire after `delay_ns`, then either run a full frame
  // update (an image frame is due) or only redraw (the shaders' beat).
  struct AnimationPlan {
    int64_t delay_ns = 0;
    bool full_update = false;
    bool operator==(const AnimationPlan&) const = default;
  };
  // The choice from whether custom shaders animate and, when an animated image waits, how long
  // until its next frame (negative when already due). None: nothing animates.
  static std::optional<AnimationPlan> planAnimation(bool shaders_animate, std::optional<int64_t> image_delay_ns);

  RendererThread(Renderer& renderer, SharedRenderState& shared, termio::RendererMailbox& mailbox,
                 FrameBackend& backend, bool scrollback_compression);
  ~RendererThread();
  RendererThread(const RendererThread&) = delete;
  RendererThread& operator=(const RendererThread&) = delete;

  // Makes the loop, the signals and the timers. An errno on failure.
  [[nodiscard]] platform::evloop::Errno init();
  // Starts the thread; an errno when it cannot be made.
  [[nodiscard]] int start();
  // Signals stop and joins.
  void stop();
  // Signals stop without waiting; `stop` then joins.
  void notifyStop();
  // Whether the thread has let its frames go and is ending. Any thread.
  bool ended() const { return ended_.load(std::memory_order_acquire); }
  // Joins the thread only when it has already exited; false (nothing waited for) while it still
  // runs. Stopping it first is the caller's (notifyStop).
  bool tryJoin();

  const platform::evloop::Async& wakeup() const { return wakeup_; }
  // Pushes a message (waiting for room) and wakes the thread.
  void send(termio::RendererMessage message);

  // Read on the thread, or after it ended.
  bool cursorBlinkVisible() const { return cursor_blink_visible_; }
  bool focused() const { return focused_; }
  bool visible() const { return visible_; }
  uint64_t compressionBatches() const { return compression_batches_.load(); }

 private:
  static void* entry(void* self);
  void main();
  platform::evloop::Errno armWakeup();
  platform::evloop::Errno armDrawNow();
  void onWakeup();
  void drain();
  void discardPending();
  void handle(termio::RendererMessage& m);
  void renderCallback();
  // A frame now, or at the next refresh when one was drawn less than a refresh ago, or once the
  // last one is on the screen.
  void paceFrame();
  void onFrameTimer(platform::evloop::Timer::Result r, platform::evloop::Errno e);
  void drawFrame();
  // Arms (or moves) the animation timer for the next animated image frame or shader beat.
  void syncAnimationTimer();
  void onAnimationTimer(platform::evloop::Timer::Result r, platform::evloop::Errno e);
  void armCursor();
  void onCursorTimer(platform::evloop::Timer::Result r, platform::evloop::Errno e);
  void scheduleCompression();
  void armCompression(int64_t delay_ns);
  void onCompressionTimer(platform::evloop::Timer::Result r, platform::evloop::Errno e);
  void setQosClass();
  // The active screen's page-list change counter.
  uint64_t pageCounter() const;

  Renderer& renderer_;
  SharedRenderState& shared_;
  termio::RendererMailbox& mailbox_;
  FrameBackend& backend_;
  platform::evloop::Loop loop_;
  platform::evloop::Async wakeup_, stop_, draw_now_;
  platform::evloop::Timer cursor_, compression_, animation_, frame_;
  int64_t last_frame_ns_ = 0;  // when renderCallback last ran; 0 before the first frame
  int64_t echo_input_ns_ = 0;  // the input the echo frames below belong to
  int echo_frames_ = 0;
  std::optional<uint64_t> compression_mark_;
  pthread_t thread_{};
  bool started_ = false;
  bool scrollback_compression_;
  bool cursor_blink_visible_ = false;
  bool visible_ = true;
  bool focused_ = true;
  bool animation_full_update_ = false;
  std::atomic<uint64_t> compression_batches_{0};
  std::atomic<bool> ended_{false};
};

}  // namespace corvath::renderer
