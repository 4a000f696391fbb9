#pragma once
// What the surface tests that run a real surface share: the text its screen shows, and waiting
// for a state while the app's mailbox is drained as the host's main loop would.

#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/app/surface/surface.h"
#include "platform/gpu/presenter.h"

namespace corvath::app::surface_testing {

// A runtime whose embedder takes every action.
inline corvath_runtime_config_s acceptingRuntime() {
  corvath_runtime_config_s rc{};
  rc.action_cb = [](corvath_app_t, corvath_target_s, corvath_action_s) { return true; };
  return rc;
}

// Frees `es` however the test ends: its renderer thread must not outlive the app.
struct FreedAtEnd {
  EmbeddedApp& ea;
  EmbeddedSurface* es;
  ~FreedAtEnd() {
    freeSurface(es);
    ea.app.handoff.drain();
  }
};

// A surface's configuration: drawing into `view` at scale 1, running `argv`.
inline corvath_surface_config_s surfaceConfig(platform::gpu::HeadlessPresenter& view, const char** argv,
                                              size_t argc) {
  corvath_surface_config_s sc{};
  sc.platform_tag = CORVATH_PLATFORM_MACOS;
  sc.scale_factor = 1;
  sc.command_argv = argv;
  sc.command_argc = argc;
  sc.platform = &view;
  return sc;
}

inline std::string screenText(EmbeddedSurface& es) {
  corvath_selection_s sel{};
  sel.top_left = {CORVATH_POINT_VIEWPORT, CORVATH_POINT_COORD_TOP_LEFT, 0, 0};
  sel.bottom_right = {CORVATH_POINT_VIEWPORT, CORVATH_POINT_COORD_BOTTOM_RIGHT, 0, 0};
  corvath_text_s t{};
  if (!corvath_surface_read_text(es.handle(), sel, &t)) return {};
  std::string text(t.text ? t.text : "", t.text_len);
  corvath_surface_free_text(es.handle(), &t);
  return text;
}

// The picture the surface's view shows now, read back from its renderer's own frame (a GL one
// with its context current, one drawn in memory as it is); empty before the first frame or while
// the surface has no renderer.
inline std::vector<uint8_t> shownPicture(Surface& s, platform::gpu::HeadlessPresenter& view) {
  if (!s.draw) return {};
  std::lock_guard<std::mutex> draw(s.draw->draw_mutex);
  uint32_t w = 0, h = 0;
  if (!s.draw->metal.device.context) return view.readBack(&w, &h);
  platform::gpu::ContextScope scope(*s.draw->metal.device.context);
  return scope.ok() ? view.readBack(&w, &h) : std::vector<uint8_t>{};
}

// Ticks the app until `done` holds, for at most 30 s; false when it never did.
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

}  // namespace corvath::app::surface_testing
