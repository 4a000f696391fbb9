// Whole frame time on the GL back end: a 200 × 60 terminal of coloured text in 13-point DejaVu
// Sans Mono (96 dpi) whose every cell changes each frame; per frame the renderer's frame update,
// the draw and the wait for its fence (a synchronous draw into a headless target). Feeding the
// terminal is not part of the figure. Prints the mean and the 99th percentile over 300 frames,
// once with the driver's own thread count and once with LP_NUM_THREADS=2 (llvmpipe reads it when
// it loads, so each run is a child process).

#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/font/shared_grid_set.h"
#include "core/renderer/frame_update.h"
#include "core/renderer/gl_frame_backend.h"
#include "core/terminal/terminal.h"
#include "core/terminal/vt/terminal_stream.h"
#include "core/terminal/vt/terminal_stream_handler.h"
#include "platform/gpu/presenter.h"

extern char** environ;

namespace {

using namespace corvath;

constexpr uint16_t kCols = 200, kRows = 60;
constexpr uint32_t kFrames = 300, kWarmup = 10, kPadding = 2;

// Row y of frame n: words of letters in 24-bit colours that move with n.
std::string row(int y, int n) {
  std::string out = "\x1b[" + std::to_string(y + 1) + ";1H";
  for (int x = 0; x < kCols - 1; ++x) {
    if (x % 8 == 0)
      out += "\x1b[38;2;" + std::to_string((x * 5 + n * 40) % 256) + ";" + std::to_string((y * 4 + n * 16) % 256) +
             ";200;48;5;" + std::to_string(232 + (x / 8 + n) % 8) + "m";
    out += (x + n) % 6 == 5 ? ' ' : static_cast<char>('a' + (x + y + n) % 26);
  }
  return out;
}

// CPU time of every thread of the process: under a busy machine the wall-clock figures swing with
// the load, this much less, so it shows what a change saves.
double processCpuMs() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  auto ms = [](const timeval& t) { return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_usec) / 1e3; };
  return ms(u.ru_utime) + ms(u.ru_stime);
}

int runOnce() {
  renderer::DrawState draw;
  std::string why;
  if (renderer::chooseMetalDevice(&draw.metal.device, &why) != renderer::GpuError::ok) {
    std::fprintf(stderr, "frame_time: no OpenGL 4.5 context: %s\n", why.c_str());
    return 1;
  }
  config::FontDerivedConfig fc;
  fc.family.list = fc.family_bold.list = fc.family_italic.list = fc.family_bold_italic.list = {"DejaVu Sans Mono"};
  font::SharedGridSet grids;
  const font::SharedGridSet::Key* key = nullptr;
  font::SharedGrid* grid = nullptr;
  if (grids.ref(fc, font::DesiredSize{13, 96, 96}, key, grid) != font::Error::None) {
    std::fprintf(stderr, "frame_time: cannot load DejaVu Sans Mono\n");
    return 1;
  }
  const font::Metrics m = grid->metrics();
  Terminal terminal;
  Terminal::Options o;
  o.cols = kCols;
  o.rows = kRows;
  if (terminal.init(o) != Terminal::InitError::none) return 1;
  TerminalStreamHandler handler(terminal);
  TerminalStream stream(handler);

  termio::SizeRecord size;
  size.cell_width = m.cell_width, size.cell_height = m.cell_height;
  size.padding_top = size.padding_bottom = size.padding_left = size.padding_right = kPadding;
  size.screen_width = m.cell_width * kCols + 2 * kPadding;
  size.screen_height = m.cell_height * kRows + 2 * kPadding;
  platform::gpu::HeadlessPresenter presenter({size.screen_width, size.screen_height});
  renderer::GridAtlasSource atlases(*grid);
  draw.metal.layer = &presenter;
  draw.metal.font_grid = &atlases;
  renderer::GlFrameBackend backend(draw);
  termio::RendererState lock;
  renderer::SharedRenderState shared;
  shared.lock = &lock;
  shared.terminal = &terminal;

  std::vector<std::string> screens(4);
  for (int n = 0; n < 4; ++n)
    for (int y = 0; y < kRows; ++y) screens[n] += row(y, n);
  std::vector<double> ms;
  double update_ms = 0;
  double cpu_ms = 0;
  int status = 0;
  {
    renderer::Renderer r(*grid, renderer::RendererConfig{}, backend);
    r.setSize(size);
    for (uint32_t frame = 0; frame < kFrames + kWarmup; ++frame) {
      stream.nextSlice(screens[frame % screens.size()]);
      const double c0 = processCpuMs();
      const auto t0 = std::chrono::steady_clock::now();
      if (r.updateFrame(shared, true) != renderer::Renderer::Error::None) status = 1;
      const auto tu = std::chrono::steady_clock::now();
      backend.drawFrame(true);
      const auto t1 = std::chrono::steady_clock::now();
      if (frame >= kWarmup) cpu_ms += processCpuMs() - c0;
      if (frame >= kWarmup) update_ms += std::chrono::duration<double, std::milli>(tu - t0).count();
      if (backend.lastDrawError() != renderer::GpuError::ok) status = 1;
      if (status != 0) {
        std::fprintf(stderr, "frame_time: frame %u failed\n", frame);
        break;
      }
      if (frame >= kWarmup) ms.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
    }
    std::lock_guard<std::mutex> g(draw.draw_mutex);
    draw.ready = false;
    renderer::releaseFrames(draw);
  }
  grids.deref(*key);
  if (status != 0) return status;
  std::sort(ms.begin(), ms.end());
  double mean = 0;
  for (double v : ms) mean += v;
  mean /= static_cast<double>(ms.size());
  const char* threads = std::getenv("LP_NUM_THREADS");
  std::printf(
      "%ux%u cells of %ux%u px, %u frames, LP_NUM_THREADS=%s (%s): update+draw+fence mean %.2f ms, p99 %.2f ms "
      "(update mean %.2f ms; CPU of all threads %.1f ms per frame)\n",
      kCols, kRows, m.cell_width, m.cell_height, kFrames, threads ? threads : "default",
      draw.metal.device.context->rendererName().c_str(), mean, ms[ms.size() * 99 / 100],
      update_ms / static_cast<double>(ms.size()), cpu_ms / static_cast<double>(ms.size()));
  return 0;
}

int runChild(const char* self, const char* threads) {
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e)
    if (std::strncmp(*e, "LP_NUM_THREADS=", 15) != 0) env.emplace_back(*e);
  if (threads) env.push_back(std::string("LP_NUM_THREADS=") + threads);
  std::vector<char*> envp;
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  char one[] = "--one";
  char* argv[] = {const_cast<char*>(self), one, nullptr};
  pid_t pid;
  if (posix_spawn(&pid, "/proc/self/exe", nullptr, nullptr, argv, envp.data()) != 0) return 1;
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && std::strcmp(argv[1], "--one") == 0) return runOnce();
  const int rc = runChild(argv[0], nullptr);
  return rc | runChild(argv[0], "2");
}
