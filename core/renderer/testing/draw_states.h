#pragma once
// For tests with a going and a next renderer's draw states over the fixture's one device.

#include <memory>

#include "core/renderer/frame_draw.h"
#include "core/renderer/warm_draw.h"

namespace corvath::renderer::testing {

// Gives the device back to the fixture from whichever holds it (a warm draw goes to `next`
// first), with everything made in it released.
inline void returnDevice(Device& device, std::unique_ptr<WarmDraw>& warm, DrawState& first, DrawState& next) {
  if (warm) adoptWarmDraw(next, std::move(*warm));
  warm.reset();
  for (DrawState* s : {&first, &next}) {
    if (!s->metal.device.context) continue;
    s->ready = false;
    releaseFrames(*s);
    device = std::move(s->metal.device);
  }
}

}  // namespace corvath::renderer::testing
