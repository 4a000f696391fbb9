/*
 * Draws one terminal frame with OpenGL off screen and saves it as a PNG. FrameSetup supplies the
 * window size, the font grid and the renderer settings, and these fill the draw state that the
 * back end is built on. FrameSetup::run then calls one lambda to draw, read the pixels back and
 * write the file, and a last one to release the GL objects.
 */
#include "tests/tools/vtreplay_png.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "core/renderer/gl_frame_backend.h"
#include "platform/gpu/presenter.h"
#include "tests/tools/png_file.h"
#include "tests/tools/vtreplay_frame.h"

namespace vtreplay {

namespace {

using namespace corvath;

}  // namespace

int writeFramePng(Terminal& terminal, const config::Config& cfg, const char* overlay, const char* path) {
  FrameSetup frame;
  if (!frame.init(terminal, cfg)) return 1;
  renderer::DrawState draw;
  std::string why;
  if (renderer::chooseMetalDevice(&draw.metal.device, &why) != renderer::GpuError::ok) {
    std::fprintf(stderr, "vtreplay: no OpenGL 4.5 context: %s\n", why.c_str());
    return 1;
  }
  const termio::SizeRecord& size = frame.size();
  platform::gpu::HeadlessPresenter presenter({size.screen_width, size.screen_height});
  renderer::GridAtlasSource atlases(frame.grid());
  // The draw state keeps plain pointers to these locals, which outlive the run call at the end.
  draw.metal.layer = &presenter;
  draw.metal.font_grid = &atlases;
  const config::RendererDerivedConfig& rconfig = frame.rendererConfig();
  switch (rconfig.alpha_blending) {
    case config::AlphaBlending::native: draw.metal.blending = renderer::AlphaBlending::native; break;
    case config::AlphaBlending::linear: draw.metal.blending = renderer::AlphaBlending::linear; break;
    case config::AlphaBlending::linear_corrected: draw.metal.blending = renderer::AlphaBlending::linear_corrected; break;
  }
  for (const config::ConfigPath& p : rconfig.custom_shaders) draw.custom_shader_paths.push_back({p.path, p.required});
  renderer::GlFrameBackend backend(draw);

  const auto drawAndWrite = [&](renderer::Renderer&) {
    backend.drawFrame(true);
    // The outcome of drawFrame is read from the back end afterwards, before any pixels are
    // fetched.
    if (backend.lastDrawError() != renderer::GpuError::ok) {
      std::fprintf(stderr, "vtreplay: drawing the frame failed: %s\n",
                   std::string(renderer::errorName(backend.lastDrawError())).c_str());
      return 1;
    }
    platform::gpu::ContextScope scope(*draw.metal.device.context);
    uint32_t w = 0, h = 0;
    std::vector<uint8_t> rgba = presenter.readBack(&w, &h);
    if (rgba.empty()) {
      std::fprintf(stderr, "vtreplay: no frame was presented\n");
      return 1;
    }
    // readBack has set w and h to match the pixels, which are moved out here.
    if (!::writeRgbaPng(path, std::move(rgba), w, h)) {
      std::fprintf(stderr, "vtreplay: cannot write %s\n", path);
      return 1;
    }
    return 0;
  };
  // The GL objects go while the renderer that fed them still stands.
  const auto releaseGl = [&] {
    // Runs after a failed frame update too, when drawAndWrite was never called. ready is cleared
    // under the lock before the textures and frames are released.
    std::lock_guard<std::mutex> g(draw.draw_mutex);
    draw.ready = false;
    renderer::releaseImageTextures(draw);
    renderer::releaseFrames(draw);
  };
  return frame.run(terminal, backend, overlay, drawAndWrite, releaseGl);
}

}  // namespace vtreplay
