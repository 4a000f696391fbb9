// A surface made out of sight (a tab not selected): its child, io thread and terminal run, but it
// has no GL context, renderer or renderer thread until it is first shown, and what its program
// wrote meanwhile is in the terminal the renderer then draws.

#include <dirent.h>
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/app/surface/surface.h"
#include "core/app/surface/surface_test_util.h"
#include "platform/gpu/presenter.h"
#include "platform/testing/needs.h"

namespace corvath::app {
namespace {

using surface_testing::acceptingRuntime;
using surface_testing::FreedAtEnd;
using surface_testing::screenText;
using surface_testing::shownPicture;
using surface_testing::surfaceConfig;
using surface_testing::waitFor;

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

// A surface made hidden in `ea`, drawing into `view`, running `argv`, its frames laid over
// `backdrop`.
EmbeddedSurface* newHiddenSurface(EmbeddedApp& ea, platform::gpu::HeadlessPresenter& view,
                                  const char** argv, size_t argc, corvath_backdrop_s backdrop = {}) {
  corvath_surface_config_s sc = surfaceConfig(view, argv, argc);
  sc.hidden = true;
  sc.backdrop = backdrop;
  return newSurface(ea, sc);
}

TEST(SurfaceHidden, RunsItsTerminalWithoutARendererUntilFirstShown) {
  ASSERT_EQ(threadsNamed("renderer"), 0u) << "another surface is alive";
  EmbeddedApp ea(acceptingRuntime(), config::Config::makeDefault());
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

size_t pixelsDiffering(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
  if (a.size() != b.size()) return std::max(a.size(), b.size()) / 4;
  size_t n = 0;
  for (size_t i = 0; i + 3 < a.size(); i += 4) n += std::memcmp(&a[i], &b[i], 4) != 0;
  return n;
}

// Shown, then hidden for a while, a surface lets its renderer, frames and GL context go while its
// terminal runs on; shown again, it draws the very picture it showed before, and what its program
// wrote meanwhile.
TEST(SurfaceHidden, HiddenAWhileItLetsItsRendererGoAndShownAgainDrawsTheSamePicture) {
  // A cursor that does not blink: the picture stays the same while nothing is written.
  config::Config cfg = config::Config::makeDefault();
  cfg.cursor_style_blink = false;
  EmbeddedApp ea(acceptingRuntime(), std::move(cfg));
  static const char* script =
      "printf '\\033[41m red \\033[0m \\033[1;32mgreen\\033[0m'; read line; printf ' later'; exec sleep 1000";
  static const char* argv[] = {"/bin/sh", "-c", script};
  platform::gpu::HeadlessPresenter view({400, 200});
  EmbeddedSurface* es = newSurface(ea, surfaceConfig(view, argv, 3));
  KAVRO_NEEDS(es != nullptr, "an OpenGL 4.5 context or the fonts");
  const FreedAtEnd free_at_end{ea, es};
  Surface& s = es->surface;
  corvath_surface_set_size(es->handle(), 400, 200);
  // Pixels of the red cells' background and of the green text (RGBA; the theme's green is
  // yellowish, with little blue).
  auto any = [](const std::vector<uint8_t>& p, auto is) {
    for (size_t i = 0; i + 3 < p.size(); i += 4)
      if (is(int(p[i]), int(p[i + 1]), int(p[i + 2]))) return true;
    return false;
  };
  auto hasRed = [&](const std::vector<uint8_t>& p) {
    return any(p, [](int r, int g, int b) { return r > 120 && r - std::max(g, b) > 50; });
  };
  auto hasGreen = [&](const std::vector<uint8_t>& p) {
    return any(p, [](int r, int g, int b) { return g > 120 && g >= r && g - b > 50; });
  };
  ASSERT_TRUE(waitFor(ea, [&] { return screenText(*es).find("green") != std::string::npos; })) << screenText(*es);
  // A frame the renderer draws from now on shows the whole screen: the focus going asks for one
  // (its cursor hollow), the first of those presented is the picture.
  const uint64_t presented = view.presentCount();
  corvath_surface_set_focus(es->handle(), false);
  std::vector<uint8_t> before;
  ASSERT_TRUE(waitFor(ea, [&] {
    if (view.presentCount() <= presented + 1) return false;
    before = shownPicture(s, view);
    return hasRed(before) && hasGreen(before);
  })) << "the view shows no red cells and green text; the screen is " << screenText(*es);

  corvath_surface_set_occlusion(es->handle(), false);
  ASSERT_TRUE(waitFor(ea, [&] { return s.renderer_thread == nullptr && s.retiring_renderer == nullptr && threadsNamed("renderer") == 0; }))
      << "the hidden surface kept its renderer";
  EXPECT_EQ(s.draw, nullptr);
  EXPECT_FALSE(s.madeStep(InitStep::gl_context));
  EXPECT_TRUE(s.madeStep(InitStep::io_thread));

  // Shown again: the same picture.
  corvath_surface_set_occlusion(es->handle(), true);
  ASSERT_NE(s.renderer_thread, nullptr);
  std::vector<uint8_t> after;
  EXPECT_TRUE(waitFor(ea, [&] { return (after = shownPicture(s, view)) == before; }))
      << pixelsDiffering(before, after) << " of " << before.size() / 4 << " pixels differ";

  // Hidden and retired again, what the program writes meanwhile is drawn when it is shown.
  corvath_surface_set_occlusion(es->handle(), false);
  ASSERT_TRUE(waitFor(ea, [&] { return s.renderer_thread == nullptr && s.retiring_renderer == nullptr; }));
  corvath_surface_text(es->handle(), "\r", 1);
  ASSERT_TRUE(waitFor(ea, [&] { return screenText(*es).find("later") != std::string::npos; }));
  corvath_surface_set_occlusion(es->handle(), true);
  EXPECT_TRUE(waitFor(ea, [&] {
    after = shownPicture(s, view);
    return !after.empty() && pixelsDiffering(before, after) > 0 && hasRed(after);
  })) << "the view shows no new picture";
}

// Letting a hidden surface's renderer go joined its thread on the main thread, which then waited as
// long as the thread took to end.
TEST(SurfaceHidden, LettingItsRendererGoNeverWaitsForTheRendererThreadAndAShowMeanwhileGetsANewOne) {
  EmbeddedApp ea(acceptingRuntime(), config::Config::makeDefault());
  static const char* argv[] = {"/bin/sleep", "1000"};
  platform::gpu::HeadlessPresenter view({400, 200});
  EmbeddedSurface* es = newHiddenSurface(ea, view, argv, 2);
  KAVRO_NEEDS(es != nullptr, "the fonts");
  const FreedAtEnd free_at_end{ea, es};
  Surface& s = es->surface;
  for (const bool shown_meanwhile : {false, true}) {
    SCOPED_TRACE(shown_meanwhile ? "shown again while the renderer goes" : "left hidden");
    corvath_surface_set_occlusion(es->handle(), true);
    ASSERT_NE(s.renderer, nullptr);
    const uint64_t first = view.presentCount();
    ASSERT_TRUE(waitFor(ea, [&] { return view.presentCount() > first; })) << "the shown surface drew no frame";
    corvath_surface_set_occlusion(es->handle(), false);
    {
      // The renderer thread takes this mutex to let its frames go: it cannot end while it is held.
      std::unique_lock<std::mutex> busy(s.renderer->drawMutex());
      s.retireRenderer();
      ASSERT_NE(s.retiring_renderer, nullptr);
      EXPECT_FALSE(s.retiring_renderer->ended());
      EXPECT_EQ(s.renderer_thread, nullptr);
      // Nothing the running thread uses is released under it.
      EXPECT_NE(s.draw, nullptr);
      EXPECT_TRUE(s.madeStep(InitStep::gl_context));
      if (shown_meanwhile) {
        corvath_surface_set_occlusion(es->handle(), true);
        EXPECT_EQ(s.renderer_thread, nullptr);
      }
    }
    if (shown_meanwhile) {
      const uint64_t presented = view.presentCount();
      EXPECT_TRUE(waitFor(ea, [&] {
        return s.retiring_renderer == nullptr && s.renderer_thread != nullptr && view.presentCount() > presented;
      })) << "the surface shown while its renderer went draws no frame; renderer thread "
          << (s.renderer_thread ? "made" : "none") << ", retiring " << (s.retiring_renderer ? "yes" : "no");
    } else {
      EXPECT_TRUE(waitFor(ea, [&] {
        return s.retiring_renderer == nullptr && s.renderer_thread == nullptr && s.draw == nullptr &&
               threadsNamed("renderer") == 0;
      })) << "the renderer was not let go; retiring " << (s.retiring_renderer ? "yes" : "no") << ", renderer threads "
          << threadsNamed("renderer");
      EXPECT_FALSE(s.madeStep(InitStep::gl_context));
      EXPECT_TRUE(s.madeStep(InitStep::io_thread));
    }
  }
}

// Freed without ever being shown, it ends its child and leaves nothing behind (the sanitizers
// see any configuration left waiting in its renderer mailbox).
TEST(SurfaceHidden, FreedBeforeItWasShown) {
  EmbeddedApp ea(acceptingRuntime(), config::Config::makeDefault());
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
  EmbeddedApp ea(acceptingRuntime(), config::Config::makeDefault());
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
