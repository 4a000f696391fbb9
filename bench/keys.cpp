// Key input: `KeyEncoder.encode` in the legacy and kitty forms, with the heap allocations each
// event makes counted; then `corvath_surface_key` for a plain letter with the default bindings
// and 8 active key tables, and `corvath_surface_key_is_binding` for an unbound key, on a
// headless surface.
//
// Targets: encode <= 50 ns per event and no allocation for output up to 38 bytes;
// corvath_surface_key <= 3 us without the io thread (the surface is read-only, so the write
// stops before the io mailbox); key_is_binding <= 1 us.

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <new>
#include <string>

#include "core/app/input/key_encoder.h"
#include "core/app/input/keycode_table.h"
#include "core/app/surface/surface.h"
#include "core/include/corvath.h"
#include "platform/gpu/presenter.h"

namespace {

// Raised by the replaced operator new on whichever thread allocates, hence atomic. Relaxed order
// is enough because it is only a count and publishes no other data.
std::atomic<uint64_t> g_allocations{0};

}  // namespace

// Replaces the global allocator for the whole program; the default array form forwards here too,
// so strings and vectors are counted alike. malloc(0) may return null, which would be taken for
// exhaustion, so a zero size asks for one byte.
void* operator new(size_t n) {
  g_allocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(n ? n : 1)) return p;
  throw std::bad_alloc();
}
// Must stay paired with the malloc above: both forms, plain and sized, hand the block back to
// free.
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, size_t) noexcept { std::free(p); }

namespace {

using namespace corvath::app;
namespace m = corvath::config::mods;

struct Sample {
  const char* name;
  KeyEvent event;
  KeyEncoder::Options options;
};

KeyEvent ev(Key key, std::string_view text, uint16_t mods = 0, KeyAction action = KeyAction::press) {
  KeyEvent e;
  e.key = key;
  e.text = text;
  e.mods = mods;
  e.action = action;
  // Keys without a codepoint of their own get 0.
  e.unshifted_codepoint = keyCodepoint(key).value_or(0);
  return e;
}

KeyEncoder::Options kitty(uint8_t flags) {
  KeyEncoder::Options o;
  o.kitty_flags = flags;
  return o;
}

// Built before main, so making the events costs the timed loop nothing. `key_a + 2` is the C key
// and relies on the letter keys being numbered consecutively.
const Sample kSamples[] = {
    {"legacy_letter", ev(keys::key_a, "a"), {}},
    {"legacy_ctrl_c", ev(keys::key_a + 2, "c", m::ctrl), {}},
    {"legacy_ctrl_arrow", ev(keys::arrow_up, "", m::ctrl), {}},
    {"legacy_f12_shift", ev(keys::f12, "", m::shift), {}},
    {"legacy_ctrl_shift_a", ev(keys::key_a, "A", m::ctrl | m::shift), {}},
    {"kitty1_ctrl_a", ev(keys::key_a, "a", m::ctrl), kitty(1)},
    {"kitty31_shift_a", ev(keys::key_a, "A", m::shift), kitty(31)},
    {"kitty11_release_up", ev(keys::arrow_up, "", m::shift, KeyAction::release), kitty(11)},
};

void BM_Encode(benchmark::State& state) {
  const Sample& s = kSamples[state.range(0)];
  state.SetLabel(s.name);
  char buf[38];
  // Taken after SetLabel, so that the label's own string is not counted.
  const uint64_t before = g_allocations.load();
  for (auto _ : state) {
    KeyWriter w(buf, sizeof buf);
    benchmark::DoNotOptimize(KeyEncoder::encode(w, s.event, s.options));
    benchmark::DoNotOptimize(buf);
  }
  // The total over all iterations of the run, not an average: a single stray allocation shows as 1
  // instead of vanishing in a division.
  state.counters["allocations"] = static_cast<double>(g_allocations.load() - before);
}
// DenseRange includes both ends, hence the - 1: the eight samples give arguments 0 to 7, each an
// index into kSamples.
BENCHMARK(BM_Encode)->DenseRange(0, std::size(kSamples) - 1);

// ---- The surface ------------------------------------------------------------------------------

struct World {
  corvath_app_t app = nullptr;
  corvath_surface_t surface = nullptr;
  std::unique_ptr<platform::gpu::HeadlessPresenter> presenter;
  std::string config_path;
};

// Built on the first call and shared by both surface benchmarks, then left alive until the process
// ends. When a step fails, the World comes back early with `surface` still null, which callers
// must test before use.
World* world() {
  static World* w = [] {
    auto* out = new World;
    setenv("CORVATH_LOG", "false", 1);
    char name[] = "bench_keys";
    char* argv[] = {name, nullptr};
    if (corvath_init(1, argv) != 0) return out;
    // Eight tables, each binding a few keys that the benchmark never presses.
    out->config_path = std::string(std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp") + "/bench_keys.conf";
    {
      // The inner block closes the stream, so the text is on disk before the load below. It writes
      // 8 x 3 = 24 lines, the first being "keybind = t0/f1=ignore".
      std::ofstream f(out->config_path);
      for (int t = 0; t < 8; ++t)
        for (const char* k : {"f1", "f2", "ctrl+y"}) f << "keybind = t" << t << "/" << k << "=ignore\n";
    }
    corvath_config_t cfg = corvath_config_new();
    corvath_config_load_file(cfg, out->config_path.c_str());
    corvath_config_finalize(cfg);
    corvath_runtime_config_s rt{};
    rt.action_cb = [](corvath_app_t, corvath_target_s, corvath_action_s) { return true; };
    out->app = corvath_app_new(&rt, cfg);
    corvath_config_free(cfg);
    if (!out->app) return out;
    // World owns the presenter because the surface configuration takes only a raw pointer to it.
    out->presenter = std::make_unique<platform::gpu::HeadlessPresenter>(platform::gpu::PixelSize{800, 600});
    static const char* child[] = {"/bin/cat"};
    corvath_surface_config_s sc = corvath_surface_config_new();
    sc.platform_tag = CORVATH_PLATFORM_MACOS;
    sc.platform = out->presenter.get();
    sc.command_argv = child;
    sc.command_argc = 1;
    out->surface = corvath_surface_new(out->app, &sc);
    if (!out->surface) return out;
    // Activates t0 first and t7 last. None of them binds a plain "a", the key both benchmarks
    // send.
    for (int t = 0; t < 8; ++t) {
      const std::string action = "activate_key_table:t" + std::to_string(t);
      (void)corvath_surface_binding_action(out->surface, action.data(), action.size());
    }
    // Writes stop at the read-only check: the io thread takes no part.
    EmbeddedSurface::from(out->surface)->surface.readonly = true;
    return out;
  }();
  return w;
}

corvath_input_key_s letter(int32_t action) {
  corvath_input_key_s k{};
  k.action = action;
  // The surface takes the platform's native code, not the Key value, so the table converts it.
  k.keycode = nativeCodeForKey(keys::key_a);
  k.text = "a";
  k.unshifted_codepoint = 'a';
  return k;
}

void BM_SurfaceKey(benchmark::State& state) {
  World* w = world();
  if (!w->surface) {
    state.SkipWithError("no surface (no OpenGL 4.5?)");
    return;
  }
  const corvath_input_key_s press = letter(CORVATH_ACTION_PRESS), release = letter(CORVATH_ACTION_RELEASE);
  for (auto _ : state) {
    benchmark::DoNotOptimize(corvath_surface_key(w->surface, press));
    benchmark::DoNotOptimize(corvath_surface_key(w->surface, release));
  }
  // Each iteration sends a press and a release, so 1000 iterations count as 2000 items. The time
  // per iteration covers both events; halve it to compare with the target per event.
  state.SetItemsProcessed(state.iterations() * 2);
  // Comes after the loop, so its cost stays out of the timing.
  corvath_app_tick(w->app);
}
BENCHMARK(BM_SurfaceKey);

void BM_KeyIsBinding(benchmark::State& state) {
  World* w = world();
  if (!w->surface) {
    state.SkipWithError("no surface (no OpenGL 4.5?)");
    return;
  }
  const corvath_input_key_s k = letter(CORVATH_ACTION_PRESS);
  uint8_t flags = 0;
  // One query per iteration, so the reported time is directly that of one call.
  for (auto _ : state) benchmark::DoNotOptimize(corvath_surface_key_is_binding(w->surface, k, &flags));
}
BENCHMARK(BM_KeyIsBinding);

}  // namespace

BENCHMARK_MAIN();
