#pragma once
// The frame drawn by the processor, for a machine where no GL context can be made: the same
// frame inputs as the GL back end (it keeps them in a `DrawState` the same way), drawn into
// memory frames that the presenter takes as they are (`PresentedSurface::bgra`).
//
// It draws the backdrop or the terminal's background, the cell backgrounds (the padding taking
// the edge cells' colours where it extends), the glyphs of both atlases, the cursor and the
// selection as the cell contents resolved them, and the minimum contrast; colours are blended as
// the GL back end's native blending does. Kitty images, the overlay, the background picture and
// custom shaders are not drawn.
//
// Threads: as the GL back end's (gl_frame_backend.h); the draw holds the draw-state mutex and
// the grid's shared lock while it reads the atlases.

#include <cstdint>
#include <memory>
#include <vector>

#include "core/renderer/gl_frame_backend.h"

namespace corvath::renderer {

// The largest frame side the processor draws.
inline constexpr uint32_t kCpuMaxFrameSide = 16384;

// Draws one frame of `s`'s inputs into `out` (width * height * 4 bytes, blue first, alpha
// premultiplied, rows top first), reading glyphs from the two atlases (either may be empty).
void drawCpuFrame(const DrawState& s, const AtlasView& grayscale, const AtlasView& color, uint32_t width,
                  uint32_t height, std::vector<uint8_t>& out);

class CpuFrameBackend : public GlFrameBackend {
 public:
  // `state` has no GL device; its presenter, hand-off, mailbox and atlases are set by the owner.
  explicit CpuFrameBackend(DrawState& state) : GlFrameBackend(state) {}

  uint32_t maxTextureSize() const override { return kCpuMaxFrameSide; }
  void drawFrame(bool sync) override;
  void releaseFrames() override;
  void threadExit() override { releaseFrames(); }

 private:
  // A record no presenter holds and nothing else refers to, of this size; a new one when none is.
  std::shared_ptr<platform::gpu::PresentedSurface> freeSurface(uint32_t width, uint32_t height);

  std::vector<std::shared_ptr<platform::gpu::PresentedSurface>> surfaces_;
  platform::gpu::PixelSize last_size_;
  bool drawn_ = false;
};

}  // namespace corvath::renderer
