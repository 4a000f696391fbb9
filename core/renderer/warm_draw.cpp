#include "core/renderer/warm_draw.h"

#include <utility>

namespace corvath::renderer {

WarmDraw::~WarmDraw() {
  if (!device.context) return;
  platform::gpu::ContextScope scope(*device.context);
  for (Frame& f : frames) f.deinit();
  shaders.deinit();
  background_clear.probe.deinit();
}

std::unique_ptr<WarmDraw> parkDraw(DrawState& s) {
  std::lock_guard<std::mutex> g(s.draw_mutex);
  if (!s.metal.device.context || s.health.load() != 0) return nullptr;
  // Frames still on their way complete without reaching the going presenter or surface.
  s.metal.layer = nullptr;
  s.metal.mailbox = nullptr;
  platform::gpu::ContextScope scope(*s.metal.device.context);
  if (!scope.ok()) return nullptr;
  completeFrames(s, true);
  releaseImageTextures(s);
  auto w = std::make_unique<WarmDraw>();
  if (s.shaders.usable() && s.shaders.post_pipelines.empty()) w->shaders = std::exchange(s.shaders, Shaders{});
  else s.shaders.deinit();
  if (s.frames_exist) {
    for (size_t i = 0; i < kFramesInFlight; ++i) {
      Frame f = std::exchange(s.frames[i], Frame{});
      if (f.custom_shader_state) f.custom_shader_state->deinit();
      f.custom_shader_state.reset();
      // The next renderer's grid copies its own atlases in.
      f.grayscale.modified = f.color.modified = 0;
      f.grayscale.source = f.color.source = 0;
      f.bg_image_generation.reset();
      // A presenter that still holds the going renderer's record must see its pixels gone; the
      // next renderer's frames get records of their own.
      if (f.target.surface) {
        auto fresh = std::make_shared<platform::gpu::PresentedSurface>();
        fresh->texture = f.target.surface->texture.exchange(0);
        fresh->width = f.target.surface->width;
        fresh->height = f.target.surface->height;
        fresh->holds = f.target.surface->holds;
        f.target.surface = std::move(fresh);
      }
      w->frames[i] = std::move(f);
    }
    w->frames_exist = true;
    s.frames_exist = false;
  }
  // The spares are only the going renderer's extra targets; a presenter showing one keeps its view.
  for (DrawState::SpareTarget& t : s.spare_targets) t.target.deinit();
  s.spare_targets.clear();
  w->background_clear = std::exchange(s.background_clear, DrawState::BackgroundClear{});
  w->device = std::move(s.metal.device);
  return w;
}

void adoptWarmDraw(DrawState& s, WarmDraw&& w) {
  s.metal.device = std::move(w.device);
  s.shaders = std::exchange(w.shaders, Shaders{});
  for (size_t i = 0; i < kFramesInFlight; ++i) s.frames[i] = std::exchange(w.frames[i], Frame{});
  s.frames_exist = std::exchange(w.frames_exist, false);
  s.frame_index = kFramesInFlight - 1;
  s.background_clear = std::exchange(w.background_clear, DrawState::BackgroundClear{});
  s.reload_custom_shaders = !s.shaders.usable() || !s.custom_shader_paths.empty();
}

}  // namespace corvath::renderer
