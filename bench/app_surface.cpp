// The surface's life through the embedding interface on a headless view: create to first frame
// and free, over 60 cycles (or the count given as the first argument), with the memory kept
// from cycle 10 to 60, the memory after cycles 10, 50, 100, 200, ... and what giving the C
// allocator's free pages back leaves; then the app tick's throughput with a producer thread
// filling the app mailbox.
//
// Targets: median create-to-first-frame <= 50 ms, median free <= 25 ms, RSS growth from cycle
// 10 to 60 <= 2 MiB, tick >= 0.5 M messages/s.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <thread>
#include <utility>
#include <vector>

#include <malloc.h>
#include <unistd.h>

#include "bench/app_world.h"
#include "core/app/surface/surface.h"

namespace {

using Clock = std::chrono::steady_clock;

std::atomic<uint64_t> g_actions{0};

double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

long rssKiB() {
  std::ifstream in("/proc/self/statm");
  long pages = 0, resident = 0;
  in >> pages >> resident;
  return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

const char* kChild[] = {"/bin/cat"};

corvath_surface_t makeSurface(corvath_app_t app, platform::gpu::HeadlessPresenter& presenter) {
  return bench_surface_new(app, presenter, kChild, 1);
}

}  // namespace

int main(int argc, char** argv) {
  const int cycles = argc > 1 ? std::max(60, std::atoi(argv[1])) : 60;
  corvath_runtime_config_s rt{};
  rt.action_cb = [](corvath_app_t, corvath_target_s, corvath_action_s a) {
    if (a.tag == CORVATH_ACTION_MOUSE_SHAPE) g_actions.fetch_add(1, std::memory_order_relaxed);
    return true;
  };
  corvath_app_t app = bench_app_new(argv, rt);
  if (!app) return 1;

  std::vector<double> create_ms, free_ms;
  long rss10 = 0, rss60 = 0;
  std::vector<std::pair<int, long>> rss_at;
  for (int i = 1; i <= cycles; ++i) {
    platform::gpu::HeadlessPresenter presenter({800, 600});
    const auto t0 = Clock::now();
    corvath_surface_t s = makeSurface(app, presenter);
    if (!s) {
      std::printf("app_surface: no surface (no OpenGL 4.5?)\n");
      return 1;
    }
    corvath_surface_set_size(s, 800, 600);
    while (presenter.presentCount() == 0) {
      corvath_app_tick(app);
      if (Clock::now() - t0 > std::chrono::seconds(30)) {
        std::printf("app_surface: no frame in 30 s\n");
        return 1;
      }
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    create_ms.push_back(ms(Clock::now() - t0));
    const auto t1 = Clock::now();
    corvath_surface_free(s);
    free_ms.push_back(ms(Clock::now() - t1));
    corvath_app_tick(app);
    if (i == 10) rss10 = rssKiB();
    if (i == 60) rss60 = rssKiB();
    if (i == 10 || i == 50 || (i % 100 == 0)) rss_at.emplace_back(i, rssKiB());
  }
  std::printf("create to first frame: median %.1f ms (target <= 50)\n", median(create_ms));
  std::printf("free: median %.1f ms (target <= 25)\n", median(free_ms));
  std::printf("rss growth cycles 10-60: %ld KiB (target <= 2048)\n", rss60 - rss10);
  if (cycles > 60) {
    std::printf("rss after cycles:");
    for (auto [cycle, kib] : rss_at) std::printf(" %d: %ld KiB", cycle, kib);
    std::printf("\n");
  }
  // What the C allocator keeps of freed memory, as against what is still in use.
  const long before_trim = rssKiB();
  malloc_trim(0);
  std::printf("rss %ld KiB, after giving free allocator pages back %ld KiB\n", before_trim, rssKiB());

  // The tick: one surface, a producer on its own thread, the main thread ticking.
  platform::gpu::HeadlessPresenter presenter({800, 600});
  corvath_surface_t s = makeSurface(app, presenter);
  if (!s) return 1;
  for (int i = 0; i < 20; ++i) corvath_app_tick(app);
  corvath::termio::SurfaceMailbox to = corvath::app::EmbeddedSurface::from(s)->surface.surfaceMailbox();
  constexpr uint64_t kMessages = 1'000'000;
  g_actions = 0;
  const auto t0 = Clock::now();
  std::thread producer([&] {
    // A push that waited for room and lost the freed entry to another producer (the surface's
    // own threads push too) gives up; it is pushed again, so that every message arrives.
    for (uint64_t i = 0; i < kMessages; ++i) {
      for (;;) {
        corvath::termio::SurfaceMessage m;
        m.payload = corvath::termio::SurfaceMessage::SetMouseShape{1};
        if (to.push(std::move(m), nullptr)) break;
      }
    }
  });
  while (g_actions.load(std::memory_order_relaxed) < kMessages) corvath_app_tick(app);
  const double secs = std::chrono::duration<double>(Clock::now() - t0).count();
  producer.join();
  std::printf("tick: %.2f M messages/s (target >= 0.5)\n", kMessages / secs / 1e6);
  corvath_surface_free(s);
  return 0;
}
