#include "core/renderer/cpu_frame_backend.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "core/renderer/projection.h"
#include "platform/gpu/presenter.h"

namespace corvath::renderer {
namespace {

// A 4 × 4 grayscale atlas whose glyph at (1, 1) is 2 × 2 of full coverage.
class OneGlyphAtlas : public AtlasSource {
 public:
  OneGlyphAtlas() {
    pixels_[1 * 4 + 1] = pixels_[1 * 4 + 2] = pixels_[2 * 4 + 1] = pixels_[2 * 4 + 2] = 255;
  }
  void withAtlases(const std::function<void(const AtlasView&, const AtlasView&)>& fn) override {
    AtlasView gray;
    gray.data = pixels_.data();
    gray.size = 4;
    gray.modified = 1;
    fn(gray, AtlasView{});
  }

 private:
  std::array<uint8_t, 16> pixels_{};
};

// Two 10 × 10 cells on a 20 × 10 view: the first red, the second the blue background, with a
// white glyph in it.
struct Screen {
  Screen() {
    cells.columns = 2, cells.rows = 1;
    cells.bg.resize(2);
    cells.bg[0] = {{255, 0, 0, 255}};
    cells.lists.resize(3);
    CellText g;
    g.glyph_pos[0] = g.glyph_pos[1] = 1;
    g.glyph_size[0] = g.glyph_size[1] = 2;
    g.bearings[0] = 3, g.bearings[1] = 6;  // drawn from (13, 4)
    g.grid_pos[0] = 1;
    g.color[0] = g.color[1] = g.color[2] = g.color[3] = 255;
    cells.lists[1].push_back(g);
    GridGeometry geo{20, 10, 0, 0, 0, 0, 2, 1, 10, 10};
    applyGridGeometry(geo, &uniforms);
    uniforms.cell_size[0] = uniforms.cell_size[1] = 10;
    uniforms.grid_size[0] = 2, uniforms.grid_size[1] = 1;
    uniforms.bg_color[2] = 255, uniforms.bg_color[3] = 255;
  }
  FrameInputs view(bool changed) { return {uniforms, cells, changed, nullptr, nullptr, nullptr, nullptr, nullptr, backdrop}; }
  Uniforms uniforms;
  CellContents cells;
  std::optional<Rgb> backdrop;
};

std::array<uint8_t, 4> at(const std::vector<uint8_t>& rgba, uint32_t width, uint32_t x, uint32_t y) {
  const size_t i = (size_t{y} * width + x) * 4;
  return {rgba[i], rgba[i + 1], rgba[i + 2], rgba[i + 3]};
}

TEST(CpuFrameBackend, DrawsBackgroundsAndGlyphsAndOnlyWhenInputsChanged) {
  DrawState s;
  platform::gpu::HeadlessPresenter view({20, 10});
  OneGlyphAtlas atlas;
  s.metal.layer = &view;
  s.metal.font_grid = &atlas;
  CpuFrameBackend backend(s);
  Screen screen;
  backend.frameInputs(screen.view(true));
  backend.drawFrame(false);
  ASSERT_EQ(view.presentCount(), 1u);
  uint32_t w = 0, h = 0;
  std::vector<uint8_t> px = view.readBack(&w, &h);
  ASSERT_EQ(w, 20u);
  ASSERT_EQ(h, 10u);
  using P = std::array<uint8_t, 4>;
  EXPECT_EQ(at(px, w, 2, 2), (P{255, 0, 0, 255}));      // the red cell
  EXPECT_EQ(at(px, w, 12, 2), (P{0, 0, 255, 255}));     // the background
  EXPECT_EQ(at(px, w, 13, 4), (P{255, 255, 255, 255}));  // the glyph's four pixels
  EXPECT_EQ(at(px, w, 14, 5), (P{255, 255, 255, 255}));
  EXPECT_EQ(at(px, w, 15, 5), (P{0, 0, 255, 255}));
  EXPECT_EQ(at(px, w, 13, 6), (P{0, 0, 255, 255}));

  // The same inputs again are no new frame.
  backend.frameInputs(screen.view(false));
  backend.drawFrame(false);
  EXPECT_EQ(view.presentCount(), 1u);

  // A changed cell is.
  screen.cells.bg[0] = {{0, 255, 0, 255}};
  backend.frameInputs(screen.view(true));
  backend.drawFrame(false);
  ASSERT_EQ(view.presentCount(), 2u);
  px = view.readBack(&w, &h);
  EXPECT_EQ(at(px, w, 2, 2), (P{0, 255, 0, 255}));

  // A translucent background laid over a backdrop is opaque.
  screen.uniforms.bg_color[3] = 0;
  screen.backdrop = Rgb{0, 0, 100};
  backend.frameInputs(screen.view(false));
  backend.drawFrame(false);
  ASSERT_EQ(view.presentCount(), 3u);
  px = view.readBack(&w, &h);
  EXPECT_EQ(at(px, w, 12, 2), (P{0, 0, 100, 255}));
  EXPECT_TRUE(view.contents()->opaque.load());

  // Given back while hidden, the next frame is drawn anew.
  backend.releaseFrames();
  backend.drawFrame(false);
  EXPECT_EQ(view.presentCount(), 4u);
}

}  // namespace
}  // namespace corvath::renderer
