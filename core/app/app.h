#pragma once
// The core application behind `corvath_app_t`: the live surfaces, the app mailbox through which
// every surface's threads reach the main thread, the shared font grids, the largest texture side
// of the GPU, the focus and conditional state, and the application's own configuration copy.
//
// Threads: everything here is the main thread's, except `mailbox` (pushed from any thread; every
// push calls the application's wakeup callback) and `handoff` (posted from renderer threads and
// run by a main-loop source of its own, which the wakeup callback takes no part in).

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

#include "core/app/process/memory_return.h"
#include "core/app/runtime/runtime_action.h"
#include "core/config/config.h"
#include "core/font/shared_grid_set.h"
#include "core/include/corvath.h"
#include "core/renderer/program_cache.h"
#include "core/renderer/warm_draw.h"
#include "core/termio/mailbox.h"
#include "platform/gpu/gl_context.h"
#include "platform/gpu/handoff_queue.h"
#include "platform/ui/keymap.h"

namespace corvath::app {

struct EmbeddedSurface;

struct App {
  explicit App(Runtime& runtime);

  // In creation order; a removed surface's place is taken by the last one.
  std::vector<EmbeddedSurface*> surfaces;
  EmbeddedSurface* focused_surface = nullptr;
  termio::AppMailbox mailbox;
  font::SharedGridSet grids;
  // The GPU record: only the largest texture side is shared; each surface has a context of its
  // own.
  std::optional<uint32_t> max_texture_size;
  // The built-in programs, linked once and loaded by every later surface's context.
  renderer::ProgramCache programs;
  // The GPU state of the surface that went last (its context, pipelines and frames), with
  // nothing of that surface left in it, for the next surface: these are slow to make and to warm
  // up on a software rasteriser.
  std::unique_ptr<renderer::WarmDraw> idle_draw;
  // Counts the warm draws parked, so that a late release lets go only the one it was meant for.
  uint64_t idle_draw_generation = 0;
  bool focused = true;
  config::ConditionalState conditional_state;
  bool first_surface_pending = true;
  platform::gpu::HandoffQueue handoff;
  // The last desktop notification shown by any surface (monotonic ns) and its hash.
  std::optional<int64_t> last_notification_ns;
  uint64_t last_notification_hash = 0;
  // After handoff, which it posts to: it ends first.
  MemoryReturn memory_return{[this](std::function<void()> work) { handoff.post(std::move(work)); }};
  // Sees every message a surface queues for its io thread, and whether a read-only surface
  // dropped it (tools that show what a surface sends). Main thread.
  std::function<void(EmbeddedSurface&, const termio::TermioMessage&, bool dropped)> io_observer;

  // The font grid of the surface that went last, kept with that surface's reference, so that a
  // new surface with the same fonts and size finds it loaded (grids load fonts and fill atlases).
  const font::SharedGridSet::Key* kept_grid = nullptr;
  // Takes over a going surface's reference on its grid; the grid kept before is let go.
  void keepGrid(const font::SharedGridSet::Key& key);
  // A grid loaded ahead of the first surface on a thread of its own (`prepareGrid`), with that
  // thread's reference, until the main thread has taken a reference of its own for a surface or
  // a starting grid and gives this one back (`releasePreparedGrid`). Whichever of the two comes
  // last lets it go: the exchanges make sure that one does, once.
  std::atomic<const font::SharedGridSet::Key*> prepared_grid{nullptr};
  std::atomic<bool> prepared_grid_released{false};
  // Main thread.
  void releasePreparedGrid();
  // Keeps a going surface's GPU state for the next new surface, for a while (MemoryReturn).
  void parkWarmDraw(std::unique_ptr<renderer::WarmDraw> draw);
  // The warm draw for a new surface, if one is kept; the release planned for it is called off.
  std::unique_ptr<renderer::WarmDraw> takeWarmDraw();

  // Whether the surface is still live, by address and id (a new surface can reuse a freed one's
  // address).
  EmbeddedSurface* find(const void* surface, uint64_t id) const;
  void addSurface(EmbeddedSurface* s);
  // Removes every occurrence; true when the list is now empty.
  bool removeSurface(EmbeddedSurface* s);

  // Last, so that it ends (joined) before the grids it loads into go.
  std::jthread grid_preparation;
};

struct EmbeddedApp {
  explicit EmbeddedApp(const corvath_runtime_config_s& rt, config::Config cfg);

  Runtime runtime;
  App app;
  config::Config config;
  // The keyboard layout, loaded by the first key translation that asks for it.
  platform::ui::Keymap keymap;
  bool keymap_loaded = false;
  // The answer of `isUsLayout` for the loaded keymap (it walks every key), until a reload.
  std::optional<uint8_t> us_layout;

  corvath_app_t handle() { return reinterpret_cast<corvath_app_t>(this); }
  static EmbeddedApp* from(corvath_app_t a) { return reinterpret_cast<EmbeddedApp*>(a); }

  // The drain of the app mailbox, and of the hand-off queue for embedders that run no GLib main
  // loop (with one, its own source has run it already). Handles only the messages queued when it
  // began; with more left, it asks for another tick through the wakeup callback before returning.
  void tick();
  // Sends action 50 about `cfg` to the target; for the application, first keeps a copy of it.
  bool updateConfig(EmbeddedSurface* target, const config::Config& cfg);
  void updateConfigAll(const config::Config& cfg);

  // Whether option acts as alt on the keyboard layout (embedded_keys.cpp): 0 no (or no layout
  // could be read), 1 a layout that leaves Alt free, 2 US International.
  uint8_t isUsLayout();
  // After a layout change: takes the layout in force again, once one was loaded.
  void reloadKeymap();
};

// Starts the detached warm-up of process-wide caches (the colour-emoji font); a thread that
// cannot be started is only logged.
void startWarmups();

}  // namespace corvath::app
