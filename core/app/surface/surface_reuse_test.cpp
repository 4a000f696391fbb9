// What a surface that goes leaves to the next one of its app: its GL context, cleared, and its
// font grid; and that the next surface draws with them.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "core/app/surface/surface.h"
#include "platform/gpu/presenter.h"
#include "platform/testing/needs.h"

namespace corvath::app {
namespace {

TEST(SurfaceReuse, ANewSurfaceTakesTheContextAndGridTheLastOneLeft) {
  // Only a GL draw is kept for the next surface: GL is asked for where the processor would draw.
  setenv("KAVRO_GL", "1", 1);
  struct Unset {
    ~Unset() { unsetenv("KAVRO_GL"); }
  } unset;
  corvath_runtime_config_s rc{};
  rc.action_cb = [](corvath_app_t, corvath_target_s, corvath_action_s) { return true; };
  EmbeddedApp ea(rc, config::Config::makeDefault());
  const char* argv[] = {"/bin/cat"};
  corvath_surface_config_s sc{};
  sc.platform_tag = CORVATH_PLATFORM_MACOS;
  sc.scale_factor = 1;
  sc.command_argv = argv;
  sc.command_argc = 1;

  platform::gpu::HeadlessPresenter first_view({200, 100});
  sc.platform = &first_view;
  EmbeddedSurface* first = newSurface(ea, sc);
  KAVRO_NEEDS(first != nullptr, "an OpenGL 4.5 context or the fonts");
  font::SharedGrid* grid = first->surface.grid;
  const font::SharedGridSet::Key* key = first->surface.grid_key;
  freeSurface(first);
  ASSERT_NE(ea.app.idle_draw, nullptr);
  EXPECT_EQ(ea.app.kept_grid, key);
  EXPECT_EQ(ea.app.grids.refCount(*key), 1u);

  platform::gpu::HeadlessPresenter view({200, 100});
  sc.platform = &view;
  EmbeddedSurface* s = newSurface(ea, sc);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(ea.app.idle_draw, nullptr);
  EXPECT_EQ(s->surface.grid, grid);
  EXPECT_EQ(ea.app.grids.refCount(*key), 2u);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (view.presentCount() == 0 && std::chrono::steady_clock::now() < deadline) {
    ea.tick();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_GT(view.presentCount(), 0u);
  EXPECT_EQ(s->surface.draw->health.load(), 0);
  freeSurface(s);
  EXPECT_NE(ea.app.idle_draw, nullptr);
  EXPECT_EQ(ea.app.grids.refCount(*key), 1u);

  // Taken by no new surface, the warm draw is let go after a while, and what the going surfaces
  // freed is given back (one trim for each going surface, one for the warm draw).
  const auto released_by = std::chrono::steady_clock::now() + MemoryReturn::kWarmDrawLinger + std::chrono::seconds(30);
  while ((ea.app.idle_draw != nullptr || ea.app.memory_return.trims() < 2) &&
         std::chrono::steady_clock::now() < released_by) {
    ea.tick();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_EQ(ea.app.idle_draw, nullptr) << "the warm draw was still kept";
  EXPECT_GE(ea.app.memory_return.trims(), 2u);
  ea.app.handoff.drain();
}

}  // namespace
}  // namespace corvath::app
