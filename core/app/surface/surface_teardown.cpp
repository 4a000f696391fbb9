// Teardown of a surface: its threads are stopped (renderer, then io, which ends the child), then
// what creation made is released in reverse order. No wait here is unbounded: the surface's
// closing flag makes its threads drop what they would push to a full app mailbox, and the child
// gets SIGKILL when it ignores SIGHUP.

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/app/process/checking_allocator.h"
#include "core/app/surface/surface.h"
#include "core/support/log.h"

namespace corvath::app {

namespace {

// How long after a surface is freed the second trim runs (see freeSurface).
constexpr std::chrono::seconds kLateTrim{2};

}  // namespace

void Surface::release(InitStep step) {
  switch (step) {
    case InitStep::config_state:
    case InitStep::derived_config:
      config = config::SurfaceDerivedConfig{};
      break;
    case InitStep::font_grid:
      if (grid_key) app->app.keepGrid(*grid_key);
      grid_key = nullptr;
      grid = nullptr;
      break;
    case InitStep::gpu_device:
    case InitStep::renderer_config:
      break;
    case InitStep::gl_context:
      if (!draw) break;
      {
        std::lock_guard<std::mutex> g(draw->draw_mutex);
        draw->ready = false;
      }
      // The app keeps one warm draw; a state that saw a GPU failure is not kept.
      if (!app->app.idle_draw) app->app.parkWarmDraw(renderer::parkDraw(*draw));
      if (draw->metal.device.context) {
        std::lock_guard<std::mutex> g(draw->draw_mutex);
        renderer::releaseImageTextures(*draw);
        renderer::releaseFrames(*draw);
      }
      break;
    case InitStep::presenter:
      // Work queued for the main thread may still name the presenter and frames: run it now,
      // while both exist.
      app->app.handoff.drain();
      backend.reset();
      reports.reset();
      atlases.reset();
      break;
    case InitStep::renderer:
      renderer.reset();
      break;
    case InitStep::renderer_thread_state:
      if (termio) {
        termio->renderer_mailbox.store(nullptr, std::memory_order_release);
        termio->renderer_wakeup.store(nullptr, std::memory_order_release);
      }
      renderer_thread.reset();
      dropRendererMessages();
      break;
    case InitStep::io_thread_state:
      io_thread.reset();
      break;
    case InitStep::exec:
      if (termio) termio->exec.killCommand();
      break;
    case InitStep::termio_config:
      break;
    case InitStep::terminal:
      if (termio) {
        while (std::optional<termio::TermioMessage> m = termio->mailbox.pop()) m->deinit();
      }
      break;
    case InitStep::renderer_thread:
    case InitStep::io_thread:
      break;
  }
  if (g_init_observer && g_init_observer->released) g_init_observer->released(step);
}

void Surface::dropRendererMessages() {
  while (std::optional<termio::RendererMessage> m = renderer_mailbox.pop()) {
    delete m->config;
    delete m->search_matches;
    delete m->search_selected;
    if (m->kind == termio::RendererMessage::Kind::font_grid && m->grid_set && m->grid_key)
      m->grid_set->deref(*static_cast<const font::SharedGridSet::Key*>(m->grid_key));
  }
}

void Surface::retireRenderer() {
  if (visible || renderer_deferred || !renderer_thread || retiring_renderer || closing.load(std::memory_order_acquire))
    return;
  if (!madeStep(InitStep::renderer_thread)) return;
  // From here the surface sends its renderer nothing: no push can wait for room in a mailbox
  // that a stopping thread no longer drains.
  if (termio) {
    termio->renderer_mailbox.store(nullptr, std::memory_order_release);
    termio->renderer_wakeup.store(nullptr, std::memory_order_release);
  }
  retiring_renderer = std::move(renderer_thread);
  retiring_renderer->notifyStop();
  reapRetiredRenderer();
}

void Surface::reapRetiredRenderer() {
  if (!retiring_renderer || closing.load(std::memory_order_acquire)) return;
  // Joined only once it has exited: a thread still letting its frames go (or not yet run, on a
  // loaded machine) is looked at again later.
  if (!retiring_renderer->tryJoin()) {
    App& a = app->app;
    EmbeddedSurface* es = embedded;
    const uint64_t surface_id = id;
    a.memory_return.postAfter(
        [&a, es, surface_id] {
          if (EmbeddedSurface* s = a.find(es, surface_id)) s->surface.reapRetiredRenderer();
        },
        kRetireCheck);
    return;
  }
  renderer_thread = std::move(retiring_renderer);
  // The renderer's steps, newest first; the terminal's and the io thread's stay made.
  static constexpr InitStep kRendererSteps[] = {InitStep::renderer_thread, InitStep::renderer_thread_state,
                                                InitStep::renderer,        InitStep::presenter,
                                                InitStep::gl_context,      InitStep::renderer_config,
                                                InitStep::gpu_device};
  for (const InitStep step : kRendererSteps) {
    auto it = std::find(made.begin(), made.end(), step);
    if (it == made.end()) continue;
    made.erase(it);
    release(step);
  }
  draw.reset();
  renderer_deferred = true;
  // What the renderer thread and the rasteriser freed is given back.
  app->app.memory_return.trimSoon();
  // Shown while its old renderer was going: the new one is made now.
  if (visible) (void)startDeferredRenderer();
}

bool Surface::madeStep(InitStep step) const { return std::find(made.begin(), made.end(), step) != made.end(); }

void Surface::beginClose() {
  // The threads may be waiting for room in the app mailbox that only this thread drains.
  closing.store(true, std::memory_order_release);
  app->app.mailbox.wakeWaiters();
  if (retiring_renderer) retiring_renderer->notifyStop();
  if (madeStep(InitStep::renderer_thread) && renderer_thread) renderer_thread->notifyStop();
  if (madeStep(InitStep::io_thread)) io_thread->notifyStop();
}

void Surface::deinit() {
  beginClose();
  // The search thread reads the terminal: it goes first.
  stopSearch();
  for (termio::TermioMessage& m : queued) m.deinit();
  queued.clear();
  clipboard_requests.clear();
  // A renderer retiring when the surface closes is joined here and its steps released below.
  if (retiring_renderer) renderer_thread = std::move(retiring_renderer);
  if (madeStep(InitStep::renderer_thread)) renderer_thread->stop();
  if (madeStep(InitStep::io_thread)) io_thread->join();
  for (auto it = made.rbegin(); it != made.rend(); ++it) release(*it);
  made.clear();
  // A surface never shown had no renderer thread to take what was sent to it.
  dropRendererMessages();
  renderer_deferred = false;
  termio.reset();
  draw.reset();
  char hex[24];
  std::snprintf(hex, sizeof hex, "%llx", static_cast<unsigned long long>(id));
  log::info("surface", "surface closed id=", std::string_view(hex));
}

void beginFreeSurface(EmbeddedSurface* es) { es->surface.beginClose(); }

void freeSurface(EmbeddedSurface* es) {
  EmbeddedApp* ea = es->app;
  es->title.reset();
  if (ea->app.removeSurface(es)) ea->runtime.send(nullptr, {CORVATH_ACTION_QUIT_TIMER, action_payload::Unsigned{0}});
  es->surface.deinit();
  processDelete(es);
  // What the surface's threads freed stays resident in their arenas until trimmed; and what the
  // window frees as the tab's views go (their widgets, text layouts and pictures, once the tab's
  // closing has been drawn) comes after that: a second trim gives that back too.
  ea->app.memory_return.trimSoon();
  ea->app.memory_return.trimAfter(kLateTrim);
}

}  // namespace corvath::app
