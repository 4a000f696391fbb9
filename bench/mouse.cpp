// Mouse input through the embedding interface on a headless view with a silent cat as the child:
// - a pointer move that the program gets as a report (any-event mode, SGR), with the io thread
//   woken for each, and the heap allocations counted over the loop;
// - a pointer move that refreshes the link under it on a 200-column line of prose with one URL,
//   under the default link pattern;
// - a drag step after a double click (word units) on a full 200x60 screen.
//
// Targets: report <= 3 us and no allocation; link hover <= 50 us; word drag step <= 20 us.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "bench/app_world.h"
#include "core/app/surface/surface.h"
#include "core/terminal/vt/terminal_stream.h"
#include "core/terminal/vt/terminal_stream_handler.h"

namespace {

// Allocations of the main thread while it counts (the io and renderer threads allocate on their
// own schedule).
thread_local bool t_counting = false;
uint64_t g_allocations = 0;

}  // namespace

void* operator new(size_t n) {
  if (t_counting) ++g_allocations;
  if (void* p = std::malloc(n == 0 ? 1 : n)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, size_t) noexcept { std::free(p); }

namespace {

using Clock = std::chrono::steady_clock;

// A child that reads everything and echoes nothing: the reports cost only their own way to the
// pty, not the parsing of an echo.
const char* kChild[] = {"/bin/sh", "-c", "stty raw -echo; exec cat >/dev/null"};

struct View {
  platform::gpu::HeadlessPresenter presenter;
  corvath_surface_t s = nullptr;
  corvath::app::Surface* surface = nullptr;
  int cw = 0, ch = 0, pad = 0;

  View(corvath_app_t app, uint32_t w, uint32_t h) : presenter({w, h}) {
    s = bench_surface_new(app, presenter, kChild, 3);
    if (s == nullptr) return;
    corvath_surface_set_size(s, w, h);
    surface = &corvath::app::EmbeddedSurface::from(s)->surface;
    cw = static_cast<int>(surface->size.cell_width);
    ch = static_cast<int>(surface->size.cell_height);
    pad = static_cast<int>(surface->size.padding_left);
  }
  ~View() {
    if (s) corvath_surface_free(s);
  }
  // Bytes applied to the terminal as if the program wrote them.
  void feed(std::string_view bytes) {
    corvath::termio::FutexLock lock(surface->renderer_state.mutex);
    corvath::TerminalStreamHandler h{surface->termio->terminal};
    corvath::TerminalStream st{h};
    st.nextSlice(bytes);
  }
  double x(int col) const { return pad + (col + 0.5) * cw; }
  double y(int row) const { return surface->size.padding_top + (row + 0.5) * ch; }
};

template <typename F>
double nsPer(int n, F step) {
  const auto t0 = Clock::now();
  for (int i = 0; i < n; ++i) step(i);
  return std::chrono::duration<double, std::nano>(Clock::now() - t0).count() / n;
}

}  // namespace

int main(int, char** argv) {
  corvath_runtime_config_s rt{};
  rt.action_cb = [](corvath_app_t, corvath_target_s, corvath_action_s) { return true; };
  corvath_app_t app = bench_app_new(argv, rt);
  if (!app) return 1;

  {
    View v(app, 800, 600);
    if (!v.s) {
      std::printf("mouse: no surface (no OpenGL 4.5?)\n");
      return 1;
    }
    v.feed("\x1b[?1003h\x1b[?1006h");
    // Batches that fit the io mailbox, so that each move is timed without waiting for room; the
    // io thread drains the mailbox between batches.
    constexpr int kBatches = 2000, kBatch = 32;
    corvath::termio::TermioMailbox& mailbox = v.surface->termio->mailbox;
    double total_ns = 0;
    int col = 0;
    for (int b = 0; b < kBatches; ++b) {
      while (mailbox.size() != 0) std::this_thread::yield();
      t_counting = true;
      total_ns += nsPer(kBatch, [&](int) {
        col ^= 1;
        corvath_surface_mouse_pos(v.s, v.x(col), v.y(1), 0);
      });
      t_counting = false;
    }
    std::printf("report on move: %.2f us (target <= 3), %llu allocations in %d moves (target 0)\n",
                total_ns / kBatches / 1000, static_cast<unsigned long long>(g_allocations), kBatches * kBatch);
  }

  {
    View v(app, 200 * 8 + 4, 600);
    if (!v.s) return 1;
    std::string line;
    const std::string words = "the quick brown fox jumps over the lazy dog and ";
    while (line.size() < 90) line += words;
    line = line.substr(0, 90) + "https://example.com/some/path?q=1 ";
    while (line.size() < 200) line += words;
    line.resize(200);
    v.feed(line);
    constexpr int kMoves = 20000;
    // Between two cells of the URL: every move looks the link up again.
    const double ns = nsPer(kMoves, [&](int i) { corvath_surface_mouse_pos(v.s, v.x(95 + i % 2), v.y(0), 0); });
    std::printf("link hover on a 200-column line: %.2f us (target <= 50)\n", ns / 1000);
  }

  {
    View v(app, 200 * 8 + 4, 60 * 15 + 4);
    if (!v.s) return 1;
    std::string text;
    const std::string words = "lorem ipsum dolor sit amet consectetur adipiscing elit sed do ";
    for (int row = 0; row < 60; ++row) {
      std::string line;
      while (line.size() < 200) line += words;
      line.resize(200);
      text += line;
    }
    v.feed(text);
    corvath_surface_mouse_pos(v.s, v.x(10), v.y(10), 0);
    corvath_surface_mouse_button(v.s, CORVATH_MOUSE_PRESS, CORVATH_MOUSE_LEFT, 0);
    corvath_surface_mouse_button(v.s, CORVATH_MOUSE_RELEASE, CORVATH_MOUSE_LEFT, 0);
    corvath_surface_mouse_button(v.s, CORVATH_MOUSE_PRESS, CORVATH_MOUSE_LEFT, 0);
    constexpr int kMoves = 20000;
    // Back and forth across the screen, the selection recomputed by words each time.
    const double ns = nsPer(kMoves, [&](int i) {
      corvath_surface_mouse_pos(v.s, v.x(i % 2 ? 190 : 20), v.y(i % 2 ? 50 : 5), 0);
    });
    corvath_surface_mouse_button(v.s, CORVATH_MOUSE_RELEASE, CORVATH_MOUSE_LEFT, 0);
    std::printf("word drag step on 200x60: %.2f us (target <= 20)\n", ns / 1000);
  }
  for (int i = 0; i < 10; ++i) corvath_app_tick(app);
  return 0;
}
