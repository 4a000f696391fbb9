#pragma once
// The frame logic joined to the OpenGL back end: a `FrameBackend` whose frame inputs land in a
// `DrawState` and whose draws are the GL frame draw, and the font grid's atlases as the draw's
// atlas source.
//
// Threads: `frameInputs` runs on the renderer thread with the renderer's draw mutex held and
// takes the draw state's mutex inside it (renderer draw mutex, then draw-state mutex; nothing
// takes them the other way). `drawFrame` takes only the draw-state mutex.

#include <cstdint>
#include <optional>

#include "core/font/shared_grid.h"
#include "core/renderer/frame_backend.h"
#include "core/renderer/frame_draw.h"

namespace corvath::renderer {

// The shared grid's atlases, read under the grid's shared lock.
class GridAtlasSource : public AtlasSource {
 public:
  explicit GridAtlasSource(font::SharedGrid& grid) : grid_(&grid) {}
  // A new grid (the draw copies its atlases again as their counters move).
  void setGrid(font::SharedGrid& grid) { grid_ = &grid; }
  void withAtlases(const std::function<void(const AtlasView& grayscale, const AtlasView& color)>& fn) override;

 private:
  font::SharedGrid* grid_;
};

// Writes the colours into the custom-shader globals (each colour as r/255, g/255, b/255, 1);
// the current cursor style becomes the previous one.
void applyShaderColors(Globals& g, const ShaderColors& c);

class GlFrameBackend : public FrameBackend {
 public:
  // `state` outlives the back end; its device and presenter are set up by the owner.
  explicit GlFrameBackend(DrawState& state) : s_(state) {}

  uint32_t maxTextureSize() const override;
  void frameInputs(const FrameInputs& inputs) override;
  void drawFrame(bool sync) override;
  void releaseFrames() override;
  // Completes the frames in flight and keeps frames and pipelines: the draw state's owner
  // releases them, or hands them to its next renderer (warm_draw.h).
  void threadExit() override;
  bool customShadersAnimate(bool focused) override;
  void setFocused(bool focused) override;
  void setVisible(bool visible) override;
  void setDisplayId(uint32_t display_id) override;
  bool framePresentPending() override;

  // The result of the last draw.
  GpuError lastDrawError() const { return last_error_; }
  DrawState& state() { return s_; }

 private:
  DrawState& s_;
  GpuError last_error_ = GpuError::ok;
  // The frame update's uniforms as last handed over (the draw rewrites its own copy's geometry
  // when the surface's size changes).
  std::optional<Uniforms> last_uniforms_;
};

}  // namespace corvath::renderer
