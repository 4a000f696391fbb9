/*
 * Derives font and renderer settings from a configuration, sizes the terminal and window in pixels
 * from the font's cell, then drives one renderer frame for the caller. init must succeed before
 * run, because run dereferences the grid and uses the window size that init fills in. run moves
 * the configuration into the renderer, so a back end that needs it has to be set up between the
 * two calls.
 */
#include "tests/tools/vtreplay_frame.h"

#include <cstdio>
#include <string>
#include <utility>

#include "tests/tools/vtreplay_cells.h"

namespace vtreplay {

using namespace corvath;

FrameSetup::~FrameSetup() {
  if (key_ != nullptr) grids_.deref(*key_);
}

bool FrameSetup::init(Terminal& terminal, const config::Config& cfg) {
  config::SurfaceDerivedConfig surface;
  if (config::SurfaceDerivedConfig::init(cfg, surface) != config::Error::None ||
      config::RendererDerivedConfig::init(cfg, renderer_config_) != config::Error::None) {
    std::fprintf(stderr, "vtreplay: cannot derive the renderer configuration\n");
    return false;
  }
  if (grids_.ref(surface.font, font::DesiredSize{surface.font_size, 72, 72}, key_, grid_) != font::Error::None) {
    // The destructor gives back the reference whenever key_ is set, so a failed ref must leave it
    // null.
    key_ = nullptr;
    std::fprintf(stderr, "vtreplay: cannot load the fonts\n");
    return false;
  }
  const font::Metrics& m = grid_->metrics();
  // Columns and rows stay as they are; the request is made for the cell's pixel size.
  Terminal::ResizeRequest request;
  request.cols = terminal.cols;
  request.rows = terminal.rows;
  request.cell_size = Terminal::ResizeRequest::CellSize{m.cell_width, m.cell_height};
  if (terminal.resize(request) != Terminal::ResizeError::none) {
    std::fprintf(stderr, "vtreplay: cannot give the terminal its pixel size\n");
    return false;
  }
  size_.cell_width = m.cell_width, size_.cell_height = m.cell_height;
  size_.padding_left = surface.window_padding_x.start, size_.padding_right = surface.window_padding_x.end;
  size_.padding_top = surface.window_padding_y.start, size_.padding_bottom = surface.window_padding_y.end;
  // With 80 columns of 10 pixels and a padding of 2 on each side, the window is 804 pixels wide.
  size_.screen_width = m.cell_width * terminal.cols + size_.padding_left + size_.padding_right;
  size_.screen_height = m.cell_height * terminal.rows + size_.padding_top + size_.padding_bottom;
  return true;
}

int FrameSetup::run(Terminal& terminal, renderer::FrameBackend& backend, const char* overlay,
                    const std::function<int(renderer::Renderer&)>& use, const std::function<void()>& teardown) {
  termio::RendererState lock;
  renderer::SharedRenderState shared;
  shared.lock = &lock;
  shared.terminal = &terminal;
  (void)parseOverlayFeatures(overlay, shared.overlay_features);
  renderer::Renderer r(*grid_, renderer::RendererConfig::take(std::move(renderer_config_)), backend);
  r.setSize(size_);
  // Stays 1 on both failure branches, since only use replaces it.
  int status = 1;
  if (const auto e = r.loadBackgroundImage(); e != renderer::BackgroundImage::Error::None) {
    std::fprintf(stderr, "vtreplay: cannot load the background image: %s\n",
                 std::string(renderer::backgroundErrorName(e)).c_str());
  } else if (r.updateFrame(shared, true) != renderer::Renderer::Error::None) {
    std::fprintf(stderr, "vtreplay: the frame update failed\n");
  } else {
    status = use(r);
  }
  // An empty function tests false, and calling it would throw.
  if (teardown) teardown();
  return status;
}

}  // namespace vtreplay
