// Paste, copy and link lookup on a live surface (headless view):
//   - Surface.paste of 16 MiB (the checks and the queueing; the surface is read-only, so the
//     queued copy is dropped instead of written), without and with control bytes;
//   - a mixed copy (plain and HTML) of 10,000 rows of 200 cells of ASCII text;
//   - Surface.linkAtPin on a 500-column line of prose holding one URL, with the default pattern.
//
// Targets: paste >= 2 GB/s without control bytes, >= 1 GB/s with them; mixed copy <= 40 ms;
// link lookup <= 100 us.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "bench/app_world.h"
#include "core/app/surface/surface.h"

namespace {

using Clock = std::chrono::steady_clock;

double secondsOf(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

// A child that prints nothing and outlives the run, so the grid holds only what feed() puts there.
// The count 2 passed in makeSurface must match this array's length.
const char* kChild[] = {"/bin/sleep", "1000"};

// Returns null when creation fails, and the callers check for that. The size set here reaches the
// terminal later, on the io thread, so code that depends on the column count calls waitColumns
// first.
corvath_surface_t makeSurface(corvath_app_t app, platform::gpu::HeadlessPresenter& presenter, uint32_t w, uint32_t h) {
  corvath_surface_t s = bench_surface_new(app, presenter, kChild, 2);
  if (s) corvath_surface_set_size(s, w, h);
  return s;
}

// Waits until the io thread has applied the resize to the terminal.
bool waitColumns(corvath::app::Surface& s, uint16_t cols) {
  // Gives up after 30 seconds and returns false, so a resize that never arrives ends the benchmark
  // instead of hanging it.
  const auto until = Clock::now() + std::chrono::seconds(30);
  while (Clock::now() < until) {
    {
      // The inner block releases the lock before the sleep; held across it, the lock would keep
      // the io thread from applying the very resize awaited here.
      corvath::termio::FutexLock lock(s.renderer_state.mutex);
      if (s.termio->terminal.cols == cols) return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return false;
}

// Parses the bytes on the calling thread under the renderer mutex, bypassing the pty, so the grid
// is up to date on return.
void feed(corvath::app::Surface& s, const std::string& bytes) {
  corvath::termio::FutexLock lock(s.renderer_state.mutex);
  s.termio->processOutput({reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()});
}

}  // namespace

// Targets are printed beside the results but not enforced: a slow run still exits with 0, and only
// a failed set-up gives 1.
int main(int, char** argv) {
  corvath_runtime_config_s rt{};
  rt.action_cb = [](corvath_app_t, corvath_target_s, corvath_action_s) { return true; };
  // Discards the content, so the copy timing includes no real clipboard.
  rt.write_clipboard_cb = [](void*, int32_t, const corvath_clipboard_content_s*, size_t, bool) {};
  corvath_app_t app = bench_app_new(argv, rt);
  if (!app) return 1;

  // Paste.
  {
    platform::gpu::HeadlessPresenter presenter({800, 600});
    corvath_surface_t h = makeSurface(app, presenter, 800, 600);
    if (!h) {
      std::printf("paste_copy: no surface (no OpenGL 4.5?)\n");
      return 1;
    }
    corvath::app::Surface& s = corvath::app::EmbeddedSurface::from(h)->surface;
    s.readonly = true;
    constexpr size_t kSize = 16 << 20;
    std::string clean(kSize, 'a');
    for (size_t i = 0; i < kSize; ++i) clean[i] = static_cast<char>('a' + i % 26);
    std::string controls = clean;
    // Every 80th byte becomes a newline: indexes 79, 159 and so on.
    for (size_t i = 79; i < kSize; i += 80) controls[i] = '\n';
    // Adds 4,096 ETX bytes, at 1000, 5096 and so on. None overwrites a newline, since these
    // indexes modulo 80 are only 40, 56, 72, 8 or 24, never 79.
    for (size_t i = 1000; i < kSize; i += 4096) controls[i] = '\x03';
    for (const auto& [name, text, target] :
         {std::tuple{"paste without control bytes", &clean, 2.0}, std::tuple{"paste with control bytes", &controls, 1.0}}) {
      double best = 1e9;
      for (int i = 0; i < 10; ++i) {
        const auto t0 = Clock::now();
        (void)s.paste(*text, true);
        best = std::min(best, secondsOf(Clock::now() - t0));
      }
      // GB means 10^9 bytes: 16,777,216 bytes in 8 ms print as 2.10 GB/s.
      std::printf("%s: %.2f GB/s (target >= %.0f)\n", name, kSize / best / 1e9, target);
    }
    // Must come before the end of the block, because the surface was created on the presenter
    // declared there.
    corvath_surface_free(h);
  }

  // Mixed copy of 10,000 x 200 cells.
  {
    platform::gpu::HeadlessPresenter presenter({8 * 200 + 4, 600});
    corvath_surface_t h = makeSurface(app, presenter, 8 * 200 + 4, 600);
    if (!h) return 1;
    corvath::app::Surface& s = corvath::app::EmbeddedSurface::from(h)->surface;
    if (!waitColumns(s, 200)) {
      std::printf("paste_copy: the surface did not take 200 columns\n");
      return 1;
    }
    std::string out;
    for (int row = 0; row < 10'000; ++row) {
      // Each row starts one letter later than the one above. Its 200 characters fill the width
      // exactly, so at 200 columns no row wraps.
      for (int c = 0; c < 200; ++c) out += static_cast<char>('a' + (row + c) % 26);
      out += "\r\n";
    }
    feed(s, out);
    std::vector<double> times;
    for (int i = 0; i < 10; ++i) {
      // Taken before the clock starts, so waiting for the lock is not counted.
      corvath::termio::FutexLock lock(s.renderer_state.mutex);
      corvath::Screen& screen = s.termio->terminal.screen();
      corvath::Selection all;
      all.start = screen.pages.getTopLeft(corvath::Point::screen);
      all.end = *screen.pages.getBottomRight(corvath::Point::screen);
      const int32_t standard[] = {CORVATH_CLIPBOARD_STANDARD};
      const auto t0 = Clock::now();
      (void)s.copySelection(all, standard, corvath::app::CopyFormat::mixed);
      times.push_back(secondsOf(Clock::now() - t0) * 1e3);
    }
    std::sort(times.begin(), times.end());
    // With ten sorted samples this picks index 5, the upper of the two middle values.
    std::printf("mixed copy of 10,000 x 200 cells: median %.1f ms (target <= 40)\n", times[times.size() / 2]);
    corvath_surface_free(h);
  }

  // Link lookup on a 500-column line.
  {
    platform::gpu::HeadlessPresenter presenter({8 * 500 + 4, 600});
    corvath_surface_t h = makeSurface(app, presenter, 8 * 500 + 4, 600);
    if (!h) return 1;
    corvath::app::Surface& s = corvath::app::EmbeddedSurface::from(h)->surface;
    if (!waitColumns(s, 500)) {
      std::printf("paste_copy: the surface did not take 500 columns\n");
      return 1;
    }
    std::string line;
    // 62 characters, so four copies (248) end the first loop and the URL covers columns 248 to
    // 284.
    const std::string words = "the quick brown fox jumps over the lazy dog and keeps running ";
    while (line.size() < 240) line += words;
    line += "https://example.com/some/path?query=1 ";
    while (line.size() < 500) line += words;
    // The second loop overshoots to 534 characters; the cut to 500 keeps the text on one row.
    line.resize(500);
    // The escape homes the cursor, putting the line on row 0, where the pin below looks.
    feed(s, "\x1b[H" + line);
    std::vector<double> times;
    for (int i = 0; i < 200; ++i) {
      corvath::termio::FutexLock lock(s.renderer_state.mutex);
      // Column 250 is the URL's third character, so the lookup should hit.
      const corvath::Pin pin = *s.termio->terminal.screen().activePin(250, 0);
      const auto t0 = Clock::now();
      const corvath::app::LinkResult r = s.linkAtPin(pin, 0, false);
      times.push_back(secondsOf(Clock::now() - t0) * 1e6);
      // A miss is reported once, on the first pass, and the timing continues.
      if (i == 0 && !r.link) std::printf("paste_copy: the URL was not found\n");
    }
    std::sort(times.begin(), times.end());
    std::printf("link at pin on a 500-column line: median %.1f us (target <= 100)\n", times[times.size() / 2]);
    corvath_surface_free(h);
  }
  return 0;
}
