#pragma once
// The display link: paces drawing by the display's refresh while there is something to show.
// Its callback only signals the renderer thread's draw-now handle. Changes to the link itself
// (display, start, stop) are made on the main thread through the hand-off queue; at most one
// such update is queued at a time and it applies the latest state.
//
// Threads: `syncDisplayLink` runs on the renderer thread (and after a skipped draw); the clock's
// callback runs on the clock's thread; `DisplayLink::updateOnMainThread` on the main thread.

#include <atomic>
#include <cstdint>

#include "platform/gpu/frame_clock.h"

namespace corvath::renderer {

struct DrawState;

// The renderer thread's draw-now signal.
class DrawNowSignal {
 public:
  virtual ~DrawNowSignal() = default;
  // False when the signal could not be raised.
  virtual bool notify() = 0;
};

class DisplayLink {
 public:
  platform::gpu::FrameClock link;
  std::atomic<bool> should_run{false};
  std::atomic<uint32_t> requested_display{0};
  uint32_t current_display = 0;  // main thread only
  std::atomic<bool> destroy{false};
  std::atomic<bool> update_pending{false};

  // Applies the pending changes; frees the record when it was destroyed meanwhile.
  static void updateOnMainThread(DisplayLink* link);
  // The clock's output callback; the context is the draw-now signal.
  static void outputCallback(void* context);
};

void syncDisplayLink(DrawState& s, uint32_t display_id, bool display_changed, DrawNowSignal* draw_now);

// Teardown with the renderer: stops the link and frees the record, or leaves that to a pending
// main-thread update.
void destroyDisplayLink(DrawState& s);

}  // namespace corvath::renderer
