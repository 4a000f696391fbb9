#pragma once
// One frame of vtreplay's terminal built the way a renderer builds it, for --cells and --png
// alike: the configuration's derived settings, its font grid at 72 dpi, the terminal's pixel
// size, the window with its padding, a `Renderer` over the caller's back end with the background
// image loaded, and one frame update (focused, visible, blink phase on).

#include <functional>

#include "core/config/config.h"
#include "core/config/derived.h"
#include "core/font/shared_grid_set.h"
#include "core/renderer/frame_update.h"
#include "core/terminal/terminal.h"
#include "core/termio/termio_message.h"

namespace vtreplay {

class FrameSetup {
 public:
  FrameSetup() = default;
  FrameSetup(const FrameSetup&) = delete;
  FrameSetup& operator=(const FrameSetup&) = delete;
  ~FrameSetup();

  // Derives the configuration, loads the fonts and gives the terminal its pixel size. False,
  // with a message on standard error, when any of it fails.
  bool init(corvath::Terminal& terminal, const corvath::config::Config& cfg);

  // Read by a back end before the renderer takes the configuration over.
  const corvath::config::RendererDerivedConfig& rendererConfig() const { return renderer_config_; }
  corvath::font::SharedGrid& grid() { return *grid_; }
  // The window: the grid plus the configured padding (points are pixels at 72 dpi).
  const corvath::termio::SizeRecord& size() const { return size_; }

  // Makes the renderer over `backend`, loads its background image, runs the frame update with
  // the overlay features `overlay` names, and hands the renderer to `use`. Returns 1 (with a
  // message) when a step fails, else what `use` returns. `teardown`, when given, runs last
  // whatever happened, while the renderer still stands. Once only.
  int run(corvath::Terminal& terminal, corvath::renderer::FrameBackend& backend, const char* overlay,
          const std::function<int(corvath::renderer::Renderer&)>& use,
          const std::function<void()>& teardown = {});

 private:
  corvath::config::RendererDerivedConfig renderer_config_;
  corvath::font::SharedGridSet grids_;
  const corvath::font::SharedGridSet::Key* key_ = nullptr;
  corvath::font::SharedGrid* grid_ = nullptr;
  corvath::termio::SizeRecord size_;
};

}  // namespace vtreplay
