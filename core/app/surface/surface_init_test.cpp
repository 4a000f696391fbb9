// The size a surface's command starts with: the view's own when the view already has one, and the
// grid the app says beforehand for that size.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>
#include <algorithm>

#include "core/app/surface/surface.h"
#include "platform/gpu/presenter.h"
#include "platform/testing/needs.h"

namespace corvath::app {
namespace {

std::string readFile(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// A view that asked for a font size other than the configured one started its command with the
// configured size's grid and resized it at once, so a program restored into it saw a size change.
TEST(SurfaceStart, TheCommandStartsWithTheGridTheAppNamedForTheViewsSize) {
  corvath_runtime_config_s rc{};
  rc.action_cb = [](corvath_app_t, corvath_target_s, corvath_action_s) { return true; };
  config::Config cfg = config::Config::makeDefault();
  cfg.window_padding_x = {5, 9};
  cfg.window_padding_y = {3, 1};
  const float configured = cfg.font_size;
  EmbeddedApp ea(rc, std::move(cfg));

  std::string dir = (std::filesystem::temp_directory_path() / "surface-start-XXXXXX").string();
  ASSERT_NE(mkdtemp(dir.data()), nullptr);
  std::vector<std::pair<uint16_t, uint16_t>> grids;
  // The configured size (0), and a larger one the view asks for.
  for (float requested : {0.0f, configured + 7}) {
    SCOPED_TRACE("font size asked for: " + std::to_string(requested));
    const std::string sizes = dir + "/sizes" + std::to_string(grids.size());
    // The size the command sees as it starts, and every size it is given later.
    const std::string script = "trap 'stty size >> \"" + sizes + ".later\"' WINCH; stty size > '" + sizes +
                               ".part' && mv '" + sizes + ".part' '" + sizes + "'; while :; do sleep 0.05; done";
    const char* argv[] = {"/bin/sh", "-c", script.c_str()};
    corvath_surface_config_s sc{};
    sc.platform_tag = CORVATH_PLATFORM_MACOS;
    sc.scale_factor = 1;
    sc.font_size = requested;
    sc.command_argv = argv;
    sc.command_argc = 3;

    uint16_t cols = 0, rows = 0;
    // Without a size there is no grid to name: the surface starts at its default size.
    EXPECT_FALSE(corvath_app_surface_grid(ea.handle(), &sc, &cols, &rows));
    sc.width = 733;
    sc.height = 421;
    ASSERT_TRUE(corvath_app_surface_grid(ea.handle(), &sc, &cols, &rows)) << "no fonts";

    platform::gpu::HeadlessPresenter view({733, 421});
    sc.platform = &view;
    EmbeddedSurface* s = newSurface(ea, sc);
    KAVRO_NEEDS(s != nullptr, "an OpenGL 4.5 context or the fonts");
    const Size& size = s->surface.size;
    EXPECT_EQ(size.screen_width, 733u);
    EXPECT_EQ(size.screen_height, 421u);
    EXPECT_EQ(size.columns(), cols);
    EXPECT_EQ(size.rows(), rows);
    // The padding counts: the grid is not the bare quotient of the size by the cell.
    EXPECT_NE(size_t(cols), 733u / size.cell_width);
    // Actual Size still goes back to the configured size.
    EXPECT_EQ(s->surface.config.font_size, configured);

    const std::string expected = std::to_string(rows) + " " + std::to_string(cols) + "\n";
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (readFile(sizes).empty() && std::chrono::steady_clock::now() < deadline) {
      ea.tick();
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_EQ(readFile(sizes), expected);
    // The surface's own start-up gave the command no other size. What it is sent reaches it
    // before a size written after it: the app is ticked until a final size change comes through.
    ASSERT_EQ(s->surface.setFontSize({s->surface.font_size.points + 1, s->surface.font_size.xdpi,
                                      s->surface.font_size.ydpi}),
              font::Error::None);
    const auto later = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (readFile(sizes + ".later").empty() && std::chrono::steady_clock::now() < later) {
      ea.tick();
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    const std::string seen = readFile(sizes + ".later");
    EXPECT_EQ(std::count(seen.begin(), seen.end(), '\n'), 1) << "sizes given after the start:\n" << seen;
    grids.emplace_back(cols, rows);
    freeSurface(s);
    ea.app.handoff.drain();
  }
  // The larger font's grid is a smaller one.
  ASSERT_EQ(grids.size(), 2u);
  EXPECT_LT(grids[1].first, grids[0].first);
  std::filesystem::remove_all(dir);
}

// A grid loaded ahead on a thread of its own is the one the first starting grid finds, and its
// reference is given back whether the thread ends before the main thread asks or after.
TEST(SurfaceStart, TheGridPreparedAheadIsTheOneTheFirstSurfaceFindsWithNoReferenceLeftOver) {
  for (bool threadEndsFirst : {true, false}) {
    SCOPED_TRACE(threadEndsFirst ? "the thread ends first" : "the main thread asks first");
    corvath_runtime_config_s rc{};
    rc.action_cb = [](corvath_app_t, corvath_target_s, corvath_action_s) { return true; };
    EmbeddedApp ea(rc, config::Config::makeDefault());
    App& app = ea.app;
    corvath_surface_config_s sc{};
    sc.platform_tag = CORVATH_PLATFORM_MACOS;
    sc.scale_factor = 1;
    sc.font_size = 13;
    sc.dpi = 96;
    ASSERT_TRUE(corvath_app_prepare_grid(ea.handle(), &sc));
    // Once per application.
    EXPECT_FALSE(corvath_app_prepare_grid(ea.handle(), &sc));
    if (threadEndsFirst) {
      app.grid_preparation.join();
      const font::SharedGridSet::Key* prepared = app.prepared_grid.load();
      KAVRO_NEEDS(prepared != nullptr, "the fonts");
      EXPECT_EQ(app.grids.refCount(*prepared), 1u);
    }
    sc.width = 733;
    sc.height = 421;
    uint16_t cols = 0, rows = 0;
    ASSERT_TRUE(corvath_app_surface_grid(ea.handle(), &sc, &cols, &rows)) << "no fonts";
    if (app.grid_preparation.joinable()) app.grid_preparation.join();
    // One grid, held only as the kept one: the prepared reference went back.
    EXPECT_EQ(app.prepared_grid.load(), nullptr);
    ASSERT_NE(app.kept_grid, nullptr);
    EXPECT_EQ(app.grids.count(), 1u);
    EXPECT_EQ(app.grids.refCount(*app.kept_grid), 1u);
    // A surface made or a grid asked for: nothing is prepared any more.
    EXPECT_FALSE(corvath_app_prepare_grid(ea.handle(), &sc));
  }
}

}  // namespace
}  // namespace corvath::app
