// Frame draw time on the GL back end: 200 × 60 cells of coloured text, all changing every frame,
// drawn synchronously (uploads, draw and fence) into a headless target. Prints the mean and the
// 99th percentile over 300 frames, once with the driver's own thread count and once with
// LP_NUM_THREADS=2 (llvmpipe reads it when it loads, so each run is a child process).
//
// The cells are hand-made: a 1024 × 1024 grayscale atlas of glyph-like coverage and one glyph
// per cell, 9 × 19 cells, as 13-point text lays out at 96 dpi. The renderer's frame update is
// not part of this figure.

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "core/renderer/frame_draw.h"

extern char** environ;

namespace {

using namespace corvath::renderer;

constexpr uint16_t kCols = 200, kRows = 60;
constexpr uint32_t kCellW = 9, kCellH = 19, kFrames = 300, kAtlas = 1024;

class StillAtlas : public AtlasSource {
 public:
  StillAtlas() : gray(kAtlas * kAtlas), color(4) {
    std::mt19937 rng(7);
    for (auto& b : gray) b = static_cast<uint8_t>(rng() % 4 == 0 ? rng() : 0);
  }
  void withAtlases(const std::function<void(const AtlasView&, const AtlasView&)>& fn) override {
    fn({gray.data(), kAtlas, AtlasFormat::grayscale, 1}, {color.data(), 1, AtlasFormat::bgra, 0});
  }
  std::vector<uint8_t> gray, color;
};

int runOnce() {
  DrawState s;
  std::string why;
  if (chooseMetalDevice(&s.metal.device, &why) != GpuError::ok) {
    std::fprintf(stderr, "frame_draw_time: no OpenGL 4.5 context: %s\n", why.c_str());
    return 1;
  }
  platform::gpu::HeadlessPresenter presenter({kCols * kCellW + 4, kRows * kCellH + 4});
  StillAtlas atlas;
  s.metal.layer = &presenter;
  s.metal.font_grid = &atlas;
  s.ready = true;
  s.columns = kCols;
  s.rows = kRows;
  s.cell_width = kCellW;
  s.cell_height = kCellH;
  s.padding_top = s.padding_bottom = s.padding_left = s.padding_right = 2;
  s.uniforms.cell_size[0] = kCellW;
  s.uniforms.cell_size[1] = kCellH;
  s.uniforms.grid_size[0] = kCols;
  s.uniforms.grid_size[1] = kRows;
  s.uniforms.bg_color[3] = 255;
  s.cells_bg.resize(size_t{kCols} * kRows);
  s.text_lists.assign(kRows + 2, {});
  std::vector<double> ms;
  for (uint32_t frame = 0; frame < kFrames + 10; ++frame) {
    for (uint16_t row = 0; row < kRows; ++row) {
      auto& list = s.text_lists[row + 1];
      list.resize(kCols);
      for (uint16_t col = 0; col < kCols; ++col) {
        CellText& t = list[col];
        uint32_t g = (frame + row * 7u + col) % 100;
        t.glyph_pos[0] = (g % 10) * 12;
        t.glyph_pos[1] = (g / 10) * 22;
        t.glyph_size[0] = 8;
        t.glyph_size[1] = 15;
        t.bearings[1] = 15;
        t.grid_pos[0] = col;
        t.grid_pos[1] = row;
        t.color[0] = static_cast<uint8_t>(frame + col);
        t.color[1] = static_cast<uint8_t>(row * 4);
        t.color[2] = static_cast<uint8_t>(255 - col);
        t.color[3] = 255;
        s.cells_bg[size_t{row} * kCols + col] = CellBg{{static_cast<uint8_t>(col), 0, static_cast<uint8_t>(frame), 255}};
      }
    }
    s.cells_changed = true;
    auto t0 = std::chrono::steady_clock::now();
    if (drawFrame(s, true) != GpuError::ok) {
      std::fprintf(stderr, "frame_draw_time: draw failed\n");
      return 1;
    }
    auto t1 = std::chrono::steady_clock::now();
    if (frame >= 10) ms.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
  }
  std::sort(ms.begin(), ms.end());
  double mean = 0;
  for (double v : ms) mean += v;
  mean /= static_cast<double>(ms.size());
  double p99 = ms[ms.size() * 99 / 100];
  const char* threads = std::getenv("LP_NUM_THREADS");
  std::printf("%ux%u cells, %u frames, LP_NUM_THREADS=%s (%s): mean %.2f ms, p99 %.2f ms\n", kCols, kRows, kFrames,
              threads ? threads : "default", s.metal.device.context->rendererName().c_str(), mean, p99);
  {
    std::lock_guard<std::mutex> g(s.draw_mutex);
    s.ready = false;
    releaseFrames(s);
  }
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
  int rc = runChild(argv[0], nullptr);
  return rc | runChild(argv[0], "2");
}
