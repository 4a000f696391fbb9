/*
 * Carries out the main thread's share of the application: it passes on what other threads queued,
 * spreads configuration changes and keeps costly resources for the next surface. A push to the app
 * mailbox wakes the embedding application, which is then expected to call the tick; the tick looks
 * up the surface a message names and either hands it the message or sends the runtime an action. A
 * configuration change goes to the live surfaces first and then to the application's own copy.
 * Font lookup is warmed up on a detached thread that shares no state with the rest.
 */
#include "core/app/app.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>

#include <fontconfig/fontconfig.h>
#include <pthread.h>

#include "core/app/surface/surface.h"
#include "core/support/log.h"
#include "platform/gpu/drawing_path.h"

namespace corvath::app {

App::App(Runtime& runtime) : mailbox([&runtime] { runtime.wakeup(); }) {}

namespace {

// Core threads run with a 16 MiB stack, a 16 KiB guard and a 256 KiB alternate signal stack.
constexpr size_t kThreadStack = size_t{16} << 20;
constexpr size_t kThreadGuard = size_t{16} << 10;
constexpr size_t kSignalStack = size_t{256} << 10;

// Body of the detached warm-up thread. A failed allocation or a refused signal stack is tolerated:
// the pointer is then null, the font lookup still runs and the teardown below is skipped.
void* fontWarmup(void*) {
  stack_t ss{};
  ss.ss_sp = std::malloc(kSignalStack);
  ss.ss_size = kSignalStack;
  if (ss.ss_sp != nullptr && sigaltstack(&ss, nullptr) != 0) {
    std::free(ss.ss_sp);
    ss.ss_sp = nullptr;
  }
  // Finding the colour-emoji font reads fontconfig's caches once, before a surface needs them.
  if (FcPattern* p = FcNameParse(reinterpret_cast<const FcChar8*>("Noto Color Emoji:size=12"))) {
    // Fontconfig expects both substitutions on a pattern before it is matched. The match itself is
    // thrown away, since loading the caches is the point.
    FcConfigSubstitute(nullptr, p, FcMatchPattern);
    FcDefaultSubstitute(p);
    FcResult result = FcResultNoMatch;
    if (FcPattern* match = FcFontMatch(nullptr, p, &result)) FcPatternDestroy(match);
    FcPatternDestroy(p);
  }
  if (ss.ss_sp != nullptr) {
    // The signal stack is switched off before its memory is freed, or a late signal could run its
    // handler on freed memory.
    stack_t off{};
    off.ss_flags = SS_DISABLE;
    (void)sigaltstack(&off, nullptr);
    std::free(ss.ss_sp);
  }
  return nullptr;
}

}  // namespace

void startWarmups() {
  pthread_attr_t attr;
  std::string_view error;
  if (pthread_attr_init(&attr) != 0) {
    error = "SystemResources";
  } else {
    pthread_t t;
    // The pthread calls return their error instead of setting errno, so e keeps the first failure
    // and skips the calls after it.
    int e = pthread_attr_setstacksize(&attr, kThreadStack);
    if (e == 0) e = pthread_attr_setguardsize(&attr, kThreadGuard);
    if (e == 0) e = pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
    if (e == 0) e = pthread_create(&t, &attr, fontWarmup, nullptr);
    if (e != 0) error = e == EAGAIN || e == EINVAL ? "SystemResources" : "Unexpected";
    pthread_attr_destroy(&attr);
  }
  if (!error.empty()) log::warn("app", "font warmup thread spawn failed err=", log::Err{error});
}

// The address is compared first and the id is read from the listed surface, so a stale pointer is
// never dereferenced.
EmbeddedSurface* App::find(const void* surface, uint64_t id) const {
  for (EmbeddedSurface* s : surfaces)
    if (s == surface && s->surface.id == id) return s;
  return nullptr;
}

void App::releasePreparedGrid() {
  // The flag goes up before the pointer is taken, so a loader that publishes its grid and then
  // reads the flag cannot slip between the two. The exchange leaves null behind, so a second call
  // drops no second reference.
  prepared_grid_released.store(true);
  if (const font::SharedGridSet::Key* key = prepared_grid.exchange(nullptr)) grids.deref(*key);
}

void App::keepGrid(const font::SharedGridSet::Key& key) {
  // Keys are compared by address, not by content.
  if (kept_grid == &key) {
    grids.deref(key);  // one reference is kept already
    return;
  }
  if (kept_grid) grids.deref(*kept_grid);
  kept_grid = &key;
}

void App::parkWarmDraw(std::unique_ptr<renderer::WarmDraw> draw) {
  if (!draw) return;
  idle_draw = std::move(draw);
  const uint64_t generation = ++idle_draw_generation;
  // Let go when no new surface took it meanwhile: a context with its compiled programs and
  // frames is tens of MiB on a software rasteriser.
  memory_return.releaseWarmDrawLater([this, generation] {
    // Say a draw is parked as generation 1, taken (2), and another parked (3): a late release
    // carrying 1 must not free the new one.
    if (generation != idle_draw_generation || !idle_draw) return;
    idle_draw.reset();
    memory_return.trimSoon();
  });
}

std::unique_ptr<renderer::WarmDraw> App::takeWarmDraw() {
  if (!idle_draw) return nullptr;
  memory_return.cancelWarmDrawRelease();
  ++idle_draw_generation;
  return std::move(idle_draw);
}

void App::addSurface(EmbeddedSurface* s) { surfaces.push_back(s); }

bool App::removeSurface(EmbeddedSurface* s) {
  if (focused_surface == s) focused_surface = nullptr;
  // The index stays put after a removal, because the element moved in from the end has to be
  // checked too. Removing a from [a, b, a] takes out both and leaves [b].
  for (size_t i = 0; i < surfaces.size();) {
    if (surfaces[i] == s) {
      surfaces[i] = surfaces.back();
      surfaces.pop_back();
    } else {
      ++i;
    }
  }
  return surfaces.empty();
}

EmbeddedApp::EmbeddedApp(const corvath_runtime_config_s& rt, config::Config cfg)
    : runtime{rt, nullptr}, app(runtime), config(std::move(cfg)) {
  runtime.app = handle();
  platform::gpu::setCustomShadersWanted(!config.custom_shader.list.empty());
}

void EmbeddedApp::tick() {
  app.handoff.drain();
  // Only what is queued now: a program ringing the bell in a loop must not keep the main thread
  // here. What arrives meanwhile waits for the next tick, which the wakeup below asks for.
  size_t budget = app.mailbox.size();
  while (budget-- > 0) {
    std::optional<termio::AppMessage> m = app.mailbox.pop();
    if (!m) break;
    switch (m->kind) {
      case termio::AppMessage::Kind::open_config:
        runtime.send(nullptr, {CORVATH_ACTION_OPEN_CONFIG, action_payload::Boolean{m->flag}});
        break;
      case termio::AppMessage::Kind::new_window: {
        EmbeddedSurface* s = app.find(m->surface, m->surface_id);
        // If the asking surface has gone, the request is still sent, with the application as its
        // target.
        runtime.send(s ? s->handle() : nullptr, {CORVATH_ACTION_NEW_WINDOW, {}});
        break;
      }
      case termio::AppMessage::Kind::close:
        if (EmbeddedSurface* s = app.find(m->surface, m->surface_id)) s->surface.close();
        break;
      case termio::AppMessage::Kind::quit:
        log::info("app", "quit message received, short circuiting mailbox drain");
        runtime.send(nullptr, {CORVATH_ACTION_QUIT, {}});
        // Messages behind the quit stay queued, so another tick is requested for them before
        // leaving.
        if (app.mailbox.size() > 0) runtime.wakeup();
        return;
      case termio::AppMessage::Kind::surface_message: {
        EmbeddedSurface* s = app.find(m->surface, m->surface_id);
        if (!s) break;
        if (std::optional<std::string_view> e = s->surface.handleMessage(m->message)) {
          log::err("embedded_window", "error app tick err=", log::Err{*e});
          if (app.mailbox.size() > 0) runtime.wakeup();
          return;
        }
        break;
      }
    }
  }
  if (app.mailbox.size() > 0) runtime.wakeup();
}

bool EmbeddedApp::updateConfig(EmbeddedSurface* target, const config::Config& cfg) {
  if (target == nullptr) {
    config = cfg.clone();
    platform::gpu::setCustomShadersWanted(!config.custom_shader.list.empty());
  }
  // The action points at the caller's cfg, not at the copy kept above, so the receiver may rely on
  // it only while that object lives.
  RuntimeAction a{CORVATH_ACTION_CONFIG_CHANGE,
                  action_payload::ConfigChange{reinterpret_cast<corvath_config_t>(const_cast<config::Config*>(&cfg))}};
  return runtime.send(target ? target->handle() : nullptr, a);
}

void EmbeddedApp::updateConfigAll(const config::Config& cfg) {
  for (EmbeddedSurface* s : app.surfaces) {
    // The first failure ends the whole update: surfaces before it have the new configuration,
    // while later ones and the application's copy keep the old.
    if (std::optional<std::string_view> e = s->surface.updateConfig(cfg)) {
      log::err("embedded_window", "error updating config err=", log::Err{*e});
      return;
    }
  }
  std::optional<config::Config> rebuilt;
  if (const config::Error e = cfg.changeConditionalState(app.conditional_state, rebuilt); e != config::Error::None) {
    log::warn("app", "failed to apply conditional state to config err=", log::Err{config::errorName(e)});
    // After a failure nothing partly rebuilt may be used, so the unchanged cfg is sent instead.
    rebuilt.reset();
  }
  updateConfig(nullptr, rebuilt ? *rebuilt : cfg);
}

}  // namespace corvath::app
