// A surface made out of sight (a tab not selected): its child, io thread and terminal run, but it
// has no GL context, renderer or renderer thread until it is first shown, and what its program
// wrote meanwhile is in the terminal the renderer then draws.

#include <dirent.h>
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>

#include "core/app/surface/surface.h"
#include "platform/gpu/presenter.h"
#include "platform/testing/needs.h"

namespace corvath::app {
namespace {

size_t threadsNamed(const std::string& wanted) {
  size_t n = 0;
  DIR* d = opendir("/proc/self/task");
  if (d == nullptr) return 0;
  while (const dirent* e = readdir(d)) {
    if (e->d_name[0] == '.') continue;
    std::ifstream comm(std::string("/proc/self/task/") + e->d_name + "/comm");
    std::string name;
    if (std::getline(comm, name) && name == wanted) ++n;
  }
  closedir(d);
  return n;
}

std::string screenText(EmbeddedSurface& es) {
  corvath_selection_s sel{};
  sel.top_left = {CORVATH_POINT_VIEWPORT, CORVATH_POINT_COORD_TOP_LEFT, 0, 0};
  sel.bottom_right = {CORVATH_POINT_VIEWPORT, CORVATH_POINT_COORD_BOTTOM_RIGHT, 0, 0};
  corvath_text_s t{};
  if (!corvath_surface_read_text(es.handle(), sel, &t)) return {};
  std::string text(t.text ? t.text : "", t.text_len);
  corvath_surface_free_text(es.handle(), &t);
  return text;
}

template <typename F>
bool waitFor(EmbeddedApp& ea, F done) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    ea.tick();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

// A surface made hidden in `ea`, drawing into `view`, running `argv`, its frames laid over
// `backdrop`.
EmbeddedSurface* newHiddenSurface(EmbeddedApp& ea, platform::gpu::HeadlessPresenter& view,
                                  const char** argv, size_t argc, corvath_backdrop_s backdrop = {}) {
  corvath_surface_config_s sc{};
  sc.platform_tag = CORVATH_PLATFORM_MACOS;
  sc.scale_factor = 1;
  sc.command_argv = argv;
  sc.command_argc = argc;
  sc.hidden = true;
  sc.platform = &view;
  sc.backdrop = backdrop;
  return newSurface(ea, sc);
}

TEST(SurfaceHidden, RunsItsTerminalWithoutARendererUntilFirstShown) {
  ASSERT_EQ(threadsNamed("renderer"), 0u) << "another surface is alive";
  corvath_runtime_config_s rc{};
  rc.action_cb = [](corvath_app_t, corvath_target_s, corvath_action_s) { return true; };
  EmbeddedApp ea(rc, config::Config::makeDefault());
  static const char* argv[] = {"/bin/sh", "-c", "printf 'written out of sight'; exec sleep 1000"};
  platform::gpu::HeadlessPresenter view({400, 200});
  EmbeddedSurface* es = newHiddenSurface(ea, view, argv, 3);
  KAVRO_NEEDS(es != nullptr, "the fonts");
  Surface& s = es->surface;

  ASSERT_TRUE(waitFor(ea, [&] { return screenText(*es).find("written out of sight") != std::string::npos; }))
      << screenText(*es);
  EXPECT_EQ(s.renderer_thread, nullptr);
  EXPECT_EQ(s.draw, nullptr);
  EXPECT_FALSE(s.madeStep(InitStep::gl_context));
  EXPECT_EQ(threadsNamed("renderer"), 0u);
  EXPECT_EQ(view.presentCount(), 0u);

  // Sizes and configurations that come meanwhile are more than the renderer's mailbox holds: none
  // may wait for a renderer that is not there, and the renderer starts with the last of them.
  for (uint32_t i = 0; i < 100; ++i) {
    corvath_surface_set_size(es->handle(), 400 + (i % 2) * 80, 200);
    ASSERT_EQ(s.updateConfig(ea.config), std::nullopt);
  }
  corvath_surface_set_size(es->handle(), 400, 200);
  corvath_surface_set_occlusion(es->handle(), false);
  EXPECT_EQ(s.renderer_thread, nullptr);

  corvath_surface_set_occlusion(es->handle(), true);
  ASSERT_NE(s.renderer_thread, nullptr);
  EXPECT_TRUE(s.madeStep(InitStep::gl_context));
  EXPECT_TRUE(s.madeStep(InitStep::renderer_thread));
  // The thread names itself once it runs.
  EXPECT_TRUE(waitFor(ea, [&] { return threadsNamed("renderer") == 1; }));
  EXPECT_TRUE(waitFor(ea, [&] { return view.presentCount() > 0; }));
  EXPECT_EQ(s.draw->health.load(), 0);
  // Hidden again, it keeps what it made.
  corvath_surface_set_occlusion(es->handle(), false);
  EXPECT_EQ(threadsNamed("renderer"), 1u);

  freeSurface(es);
  ea.app.handoff.drain();
  EXPECT_EQ(threadsNamed("renderer"), 0u);
}

// Freed without ever being shown, it ends its child and leaves nothing behind (the sanitizers
// see any configuration left waiting in its renderer mailbox).
TEST(SurfaceHidden, FreedBeforeItWasShown) {
  corvath_runtime_config_s rc{};
  rc.action_cb = [](corvath_app_t, corvath_target_s, corvath_action_s) { return true; };
  EmbeddedApp ea(rc, config::Config::makeDefault());
  static const char* argv[] = {"/bin/sleep", "1000"};
  platform::gpu::HeadlessPresenter view({400, 200});
  EmbeddedSurface* es = newHiddenSurface(ea, view, argv, 2);
  KAVRO_NEEDS(es != nullptr, "the fonts");
  pid_t child = 0;
  ASSERT_TRUE(waitFor(ea, [&] { return (child = static_cast<pid_t>(es->surface.foregroundPid())) > 0; }));
  for (int i = 0; i < 2; ++i) ASSERT_EQ(es->surface.updateConfig(ea.config), std::nullopt);
  freeSurface(es);
  ea.app.handoff.drain();
  EXPECT_EQ(kill(child, 0), -1);
  EXPECT_EQ(view.presentCount(), 0u);
}

// The backdrop a surface is made with, changed while it has no renderer, is the one its first
// frames are laid over; one set or taken away later reaches the frames that follow.
TEST(SurfaceHidden, TheBackdropSetOutOfSightIsTheFirstFramesAndLaterChangesTheNext) {
  corvath_runtime_config_s rc{};
  rc.action_cb = [](corvath_app_t, corvath_target_s, corvath_action_s) { return true; };
  EmbeddedApp ea(rc, config::Config::makeDefault());
  static const char* argv[] = {"/bin/sleep", "1000"};
  platform::gpu::HeadlessPresenter view({400, 200});
  EmbeddedSurface* es = newHiddenSurface(ea, view, argv, 2, {true, 0x10, 0x20, 0x30});
  KAVRO_NEEDS(es != nullptr, "the fonts");
  Surface& s = es->surface;
  corvath_surface_set_backdrop(es->handle(), {true, 0x40, 0x50, 0x60});
  EXPECT_EQ(s.renderer_thread, nullptr);
  corvath_surface_set_occlusion(es->handle(), true);
  ASSERT_NE(s.renderer, nullptr);
  ASSERT_TRUE(waitFor(ea, [&] { return view.presentCount() > 0; }));
  EXPECT_TRUE(view.contents()->opaque.load());
  {
    std::lock_guard<std::mutex> draw(s.renderer->drawMutex());
    EXPECT_EQ(s.renderer->backdrop(), (Rgb{0x40, 0x50, 0x60}));
  }

  corvath_surface_set_backdrop(es->handle(), {});
  EXPECT_TRUE(waitFor(ea, [&] { return !view.contents()->opaque.load(); })) << "no frame without the backdrop";
  corvath_surface_set_backdrop(es->handle(), {true, 1, 2, 3});
  EXPECT_TRUE(waitFor(ea, [&] { return view.contents()->opaque.load(); })) << "no frame with the backdrop again";

  freeSurface(es);
  ea.app.handoff.drain();
}

}  // namespace
}  // namespace corvath::app
