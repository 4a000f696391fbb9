#pragma once
// Surface records as creation leaves them, without threads, child or GL: their own derived
// configuration, a font grid, a terminal I/O record whose mailbox collects what the surface
// hands the io thread, and a renderer mailbox. With a size, the terminal is made too and can be
// fed program output.

#include <gtest/gtest.h>

#include <memory>
#include <string_view>
#include <vector>

#include "core/app/surface/surface.h"

namespace corvath::app::testing {

struct BareSurfaces {
  BareSurfaces(corvath_runtime_config_s runtime, config::Config cfg) : ea(runtime, std::move(cfg)) {}
  ~BareSurfaces() {
    for (auto& s : owned) {
      ea.app.removeSurface(s.get());
      Surface& f = s->surface;
      for (termio::TermioMessage& m : f.queued) m.deinit();
      f.queued.clear();
      f.clipboard_requests.clear();
      while (std::optional<termio::TermioMessage> m = f.termio->mailbox.pop()) m->deinit();
      while (std::optional<termio::RendererMessage> m = f.renderer_mailbox.pop()) delete m->config;
      if (f.grid_key) ea.app.grids.deref(*f.grid_key);
    }
  }

  // A surface in the app's list; `cols` > 0 also makes its terminal of cols x rows cells, each
  // cell 10 x 20 pixels without padding.
  EmbeddedSurface& surface(uint16_t cols = 0, uint16_t rows = 0) {
    owned.push_back(std::make_unique<EmbeddedSurface>());
    EmbeddedSurface& es = *owned.back();
    Surface& s = es.surface;
    es.app = &ea;
    s.app = &ea;
    s.embedded = &es;
    s.id = owned.size();
    EXPECT_EQ(config::SurfaceDerivedConfig::init(ea.config, s.config), config::Error::None);
    s.font_size = {ea.config.font_size, 72, 72};
    EXPECT_EQ(ea.app.grids.ref(s.config.font, s.font_size, s.grid_key, s.grid), font::Error::None);
    s.termio = std::make_unique<termio::Termio>(s.renderer_state, s.surfaceMailbox());
    s.size.screen_width = 800;
    s.size.screen_height = 600;
    if (cols == 0) {
      EXPECT_EQ(s.termio->mailbox.wakeup().init(), 0);
    } else {
      s.size.cell_width = 10;
      s.size.cell_height = 20;
      s.size.screen_width = 10u * cols;
      s.size.screen_height = 20u * rows;
      s.size.padding_left = s.size.padding_right = s.size.padding_top = s.size.padding_bottom = 0;
      Terminal::Options o;
      o.cols = cols;
      o.rows = rows;
      config::TermioDerivedConfig tc;
      EXPECT_EQ(config::TermioDerivedConfig::init(ea.config, tc), config::Error::None);
      EXPECT_EQ(s.termio->init(o, std::move(tc), s.size), Terminal::InitError::none);
    }
    ea.app.addSurface(&es);
    return es;
  }

  // Program output applied to the surface's terminal.
  static void output(Surface& s, std::string_view bytes) {
    termio::FutexLock lock(s.renderer_state.mutex);
    s.termio->processOutput({reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()});
  }

  EmbeddedApp ea;
  std::vector<std::unique_ptr<EmbeddedSurface>> owned;
};

}  // namespace corvath::app::testing
