#pragma once
// For tests with draw states over the fixture's device: an atlas source without glyphs, and a
// going and a next renderer's draw states over the one device.

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "core/renderer/frame_draw.h"
#include "core/renderer/warm_draw.h"

namespace corvath::renderer::testing {

// Atlases of one empty pixel each, for frames without text.
class NoAtlas : public AtlasSource {
 public:
  void withAtlases(const std::function<void(const AtlasView&, const AtlasView&)>& fn) override {
    fn(AtlasView{gray_.data(), 1, AtlasFormat::grayscale, 1}, AtlasView{color_.data(), 1, AtlasFormat::bgra, 1});
  }

 private:
  std::vector<uint8_t> gray_ = std::vector<uint8_t>(1, 0);
  std::vector<uint8_t> color_ = std::vector<uint8_t>(4, 0);
};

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
