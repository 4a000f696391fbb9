// The renderer's frame update on a 200x60 terminal with the DejaVu Sans Mono grid, caches warm:
// every cell changing colour and text each frame, and one changed row; and on a 120x40 terminal
// with grapheme clustering (as a window's pane has it) scrolling vt_gen's mixed Unicode text
// (clusters, emoji, wide and combining characters), a screenful of new lines each frame. The last
// benchmark draws each of those frames by the processor as well (the back end of a machine
// without GL), into a frame of 1200x960 pixels: the update, then the draw of every changed row.

#include <benchmark/benchmark.h>

#include <random>
#include <string>

#include "core/font/shared_grid_set.h"
#include "core/renderer/cpu_frame_backend.h"
#include "core/renderer/frame_update.h"
#include "core/terminal/terminal.h"
#include "core/terminal/vt/terminal_stream.h"
#include "core/terminal/vt/terminal_stream_handler.h"
#include "bench/vt_inputs.h"
#include "platform/gpu/presenter.h"

namespace {

using namespace corvath;

class NullBackend : public renderer::FrameBackend {
 public:
  uint32_t maxTextureSize() const override { return 16384; }
  void frameInputs(const renderer::FrameInputs&) override {}
  void drawFrame(bool) override {}
};

struct Setup {
  static constexpr uint16_t kCols = 200, kRows = 60;
  explicit Setup(uint16_t cols = kCols, uint16_t rows = kRows, bool clustering = false,
                 renderer::FrameBackend* drawn = nullptr) {
    config::FontDerivedConfig c;
    c.family.list = c.family_bold.list = c.family_italic.list = c.family_bold_italic.list = {"DejaVu Sans Mono"};
    if (grids.ref(c, font::DesiredSize{13, 72, 72}, key, grid) != font::Error::None) std::abort();
    Terminal::Options o;
    o.cols = cols;
    o.rows = rows;
    if (clustering) o.default_modes |= ModeState::bit(Mode::grapheme_clustering);
    if (terminal.init(o) != Terminal::InitError::none) std::abort();
    shared.lock = &lock;
    shared.terminal = &terminal;
    r = std::make_unique<renderer::Renderer>(*grid, renderer::RendererConfig{}, drawn ? *drawn : backend);
  }
  ~Setup() {
    r.reset();
    grids.deref(*key);
  }
  void frame() {
    if (r->updateFrame(shared, true) != renderer::Renderer::Error::None) std::abort();
  }

  font::SharedGridSet grids;
  const font::SharedGridSet::Key* key = nullptr;
  font::SharedGrid* grid = nullptr;
  Terminal terminal;
  TerminalStreamHandler handler{terminal};
  TerminalStream stream{handler};
  termio::RendererState lock;
  renderer::SharedRenderState shared;
  NullBackend backend;
  std::unique_ptr<renderer::Renderer> r;
};

// Row y of frame n: words of letters in colours that move with n.
std::string row(int y, int n, int cols) {
  std::string out = "\x1b[" + std::to_string(y + 1) + ";1H";
  for (int x = 0; x < cols; ++x) {
    if (x % 8 == 0) out += "\x1b[3" + std::to_string((x / 8 + n) % 8) + "m";
    out += (x + n) % 6 == 5 ? ' ' : static_cast<char>('a' + (x + y + n) % 26);
  }
  return out;
}

std::string screen(int n) {
  std::string out;
  for (int y = 0; y < Setup::kRows; ++y) out += row(y, n, Setup::kCols - 1);
  return out;
}

void BM_FrameUpdateAllCellsChange(benchmark::State& st) {
  Setup s;
  std::string frames[4];
  for (int i = 0; i < 4; ++i) frames[i] = screen(i);
  // Warm the glyph, shaping and row caches over every frame's contents.
  for (int i = 0; i < 8; ++i) {
    s.stream.nextSlice(frames[i % 4]);
    s.frame();
  }
  int n = 0;
  for (auto _ : st) {
    st.PauseTiming();
    s.stream.nextSlice(frames[n++ % 4]);
    st.ResumeTiming();
    s.frame();
  }
}
BENCHMARK(BM_FrameUpdateAllCellsChange)->Unit(benchmark::kMillisecond);

void BM_FrameUpdateOneRowChanges(benchmark::State& st) {
  Setup s;
  std::string rows[4];
  for (int i = 0; i < 4; ++i) rows[i] = row(30, i, Setup::kCols - 1);
  s.stream.nextSlice(screen(0));
  s.frame();
  for (int i = 0; i < 8; ++i) {
    s.stream.nextSlice(rows[i % 4]);
    s.frame();
  }
  int n = 0;
  for (auto _ : st) {
    st.PauseTiming();
    s.stream.nextSlice(rows[n++ % 4]);
    st.ResumeTiming();
    s.frame();
  }
}
BENCHMARK(BM_FrameUpdateOneRowChanges)->Unit(benchmark::kMicrosecond);

// Eight screenfuls of 40 lines of mixed Unicode, the same every run.
void unicodeScreens(std::string (&screens)[8]) {
  std::mt19937 rng(7);
  for (std::string& text : screens) {
    for (int lines = 0; lines < 40;) {
      const size_t before = text.size();
      kavro::bench::unicodeMixed(rng, text);
      lines += text.compare(text.size() - 2, 2, "\r\n") == 0 && text.size() - before >= 2;
    }
  }
}

void BM_FrameUpdateUnicodeScroll(benchmark::State& st) {
  Setup s(120, 40, true);
  // Eight screenfuls of lines, taken in turn.
  std::string screens[8];
  unicodeScreens(screens);
  for (int i = 0; i < 16; ++i) {
    s.stream.nextSlice(screens[i % 8]);
    s.frame();
  }
  int n = 0;
  for (auto _ : st) {
    st.PauseTiming();
    s.stream.nextSlice(screens[n++ % 8]);
    st.ResumeTiming();
    s.frame();
  }
}
BENCHMARK(BM_FrameUpdateUnicodeScroll)->Unit(benchmark::kMillisecond);

// The mixed Unicode screens of the benchmark above, each frame updated and then drawn by the
// processor into a frame of 10x24-pixel cells.
void BM_CpuFrameUnicodeScroll(benchmark::State& st) {
  renderer::DrawState draw;
  platform::gpu::HeadlessPresenter view({1200, 960});
  renderer::CpuFrameBackend cpu(draw);
  Setup s(120, 40, true, &cpu);
  renderer::GridAtlasSource atlases(*s.grid);
  draw.metal.layer = &view;
  draw.metal.font_grid = &atlases;
  termio::SizeRecord size;
  size.screen_width = 1200, size.screen_height = 960;
  size.cell_width = s.grid->metrics().cell_width, size.cell_height = s.grid->metrics().cell_height;
  s.r->setSize(size);
  std::string screens[8];
  unicodeScreens(screens);
  for (int i = 0; i < 16; ++i) {
    s.stream.nextSlice(screens[i % 8]);
    s.frame();
    cpu.drawFrame(false);
  }
  int n = 0;
  for (auto _ : st) {
    st.PauseTiming();
    s.stream.nextSlice(screens[n++ % 8]);
    st.ResumeTiming();
    s.frame();
    cpu.drawFrame(false);
  }
  st.counters["frames"] = static_cast<double>(view.presentCount());
}
BENCHMARK(BM_CpuFrameUnicodeScroll)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
