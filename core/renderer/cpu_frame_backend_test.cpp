#include "core/renderer/cpu_frame_backend.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

#include "core/renderer/cpu_frame_images.h"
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

// A glyph that covers a whole 256 x 256 cell.
CellText wholeCellGlyph() {
  CellText g;
  g.glyph_size[0] = g.glyph_size[1] = 256;
  g.bearings[1] = 256;
  return g;
}

// Makes `s` a frame of one 256 x 256-pixel cell of background `bg` (red first, straight alpha)
// that holds `g`.
void setOneCellFrame(DrawState& s, const std::array<uint8_t, 4>& bg, const CellText& g) {
  GridGeometry geo{256, 256, 0, 0, 0, 0, 1, 1, 256, 256};
  applyGridGeometry(geo, &s.uniforms);
  s.uniforms.cell_size[0] = s.uniforms.cell_size[1] = 256;
  s.uniforms.grid_size[0] = s.uniforms.grid_size[1] = 1;
  std::copy(bg.begin(), bg.end(), s.uniforms.bg_color);
  s.cells_bg.resize(1);
  s.text_lists = {{}, {g}, {}};
}

// The colour text drawn from the per-texel powers it was first drawn with: every alpha and channel
// byte of a colour atlas, laid over opaque and translucent backgrounds, gives the same bytes as
// sampling, encoding and blending each texel in floating point.
TEST(CpuFrameBackend, ColorGlyphTexelsMatchTheShaderFormulas) {
  // Texel (x, y) of a 256 x 256 atlas: alpha y, channels x and two others that move with both.
  std::vector<uint8_t> atlas(256 * 256 * 4);
  for (uint32_t y = 0; y < 256; ++y)
    for (uint32_t x = 0; x < 256; ++x) {
      uint8_t* t = &atlas[(y * 256 + x) * 4];
      t[0] = static_cast<uint8_t>(x), t[1] = static_cast<uint8_t>(x * 7 + y), t[2] = static_cast<uint8_t>(255 - x);
      t[3] = static_cast<uint8_t>(y);
    }
  AtlasView color;
  color.data = atlas.data();
  color.size = 256;
  color.format = AtlasFormat::bgra;
  const auto old_byte = [](float v) { return static_cast<uint8_t>(std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f)); };
  const auto encode = [](float x) { return x <= 0.0031308f ? x * 12.92f : 1.055f * std::pow(x, 1.0f / 2.4f) - 0.055f; };
  const auto& decode = srgbDecodeTable();
  for (const std::array<uint8_t, 4> bg : {std::array<uint8_t, 4>{0x20, 0x30, 0x40, 255}, {200, 10, 90, 128}}) {
    SCOPED_TRACE(::testing::Message() << "background alpha " << int{bg[3]});
    CellText g = wholeCellGlyph();
    g.atlas = 1;
    g.color[3] = 255;
    DrawState s;
    setOneCellFrame(s, bg, g);
    std::vector<uint8_t> out;
    drawCpuFrame(s, AtlasView{}, color, 256, 256, out);
    ASSERT_EQ(out.size(), size_t{256} * 256 * 4);
    // The background as stored (blue first, premultiplied), then each texel source-over it.
    const float ba = bg[3] / 255.0f;
    const uint8_t under[4] = {old_byte(bg[2] / 255.0f * ba), old_byte(bg[1] / 255.0f * ba),
                              old_byte(bg[0] / 255.0f * ba), old_byte(ba)};
    size_t differing = 0;
    for (uint32_t y = 0; y < 256 && differing < 5; ++y)
      for (uint32_t x = 0; x < 256; ++x) {
        const uint8_t* t = &atlas[(y * 256 + x) * 4];
        uint8_t want[4] = {under[0], under[1], under[2], under[3]};
        if (t[3] != 0) {
          const float a = t[3] / 255.0f, k = (1.0f - a) / 255.0f;
          const float src[4] = {encode(decode[t[0]] / a) * a, encode(decode[t[1]] / a) * a, encode(decode[t[2]] / a) * a, a};
          for (int i = 0; i < 4; ++i) want[i] = old_byte(src[i] + want[i] * k);
        }
        const uint8_t* got = &out[(y * 256 + x) * 4];
        if (!std::equal(want, want + 4, got) && ++differing <= 5)
          ADD_FAILURE() << "texel " << x << "," << y << ": got " << int{got[0]} << " " << int{got[1]} << " "
                        << int{got[2]} << " " << int{got[3]} << ", want " << int{want[0]} << " " << int{want[1]}
                        << " " << int{want[2]} << " " << int{want[3]};
      }
  }
}

// Text of the grayscale atlas, by its own loop for opaque colours: every coverage, in opaque and
// translucent colours over opaque and translucent backgrounds, gives the bytes of the source over
// in 255ths of 255ths.
TEST(CpuFrameBackend, GrayscaleGlyphCoverageMatchesSourceOver) {
  // A 256 x 256 atlas whose column x holds coverage x.
  std::vector<uint8_t> atlas(256 * 256);
  for (uint32_t y = 0; y < 256; ++y)
    for (uint32_t x = 0; x < 256; ++x) atlas[y * 256 + x] = static_cast<uint8_t>(x);
  AtlasView gray;
  gray.data = atlas.data();
  gray.size = 256;
  using Rgba = std::array<uint8_t, 4>;
  const Rgba backgrounds[] = {{0x20, 0x30, 0x40, 255}, {250, 240, 7, 255}, {200, 10, 90, 128}};
  const Rgba colours[] = {{255, 255, 255, 255}, {17, 200, 93, 255}, {0, 0, 0, 255}, {120, 60, 250, 77}};
  const auto old_byte = [](float v) { return static_cast<uint8_t>(std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f)); };
  for (const Rgba& bg : backgrounds)
    for (const Rgba& fg : colours) {
      SCOPED_TRACE(::testing::Message() << "background alpha " << int{bg[3]} << ", colour " << int{fg[0]} << " "
                                        << int{fg[1]} << " " << int{fg[2]} << " " << int{fg[3]});
      CellText g = wholeCellGlyph();
      std::copy(fg.begin(), fg.end(), g.color);
      DrawState s;
      setOneCellFrame(s, bg, g);
      s.uniforms.cursor_pos[0] = s.uniforms.cursor_pos[1] = 5;
      std::vector<uint8_t> out;
      drawCpuFrame(s, gray, AtlasView{}, 256, 256, out);
      ASSERT_EQ(out.size(), size_t{256} * 256 * 4);
      const float ba = bg[3] / 255.0f, fa = fg[3] / 255.0f;
      const uint32_t under[4] = {old_byte(bg[2] / 255.0f * ba), old_byte(bg[1] / 255.0f * ba),
                                 old_byte(bg[0] / 255.0f * ba), old_byte(ba)};
      const uint32_t colour[4] = {old_byte(fg[2] / 255.0f * fa), old_byte(fg[1] / 255.0f * fa),
                                  old_byte(fg[0] / 255.0f * fa), old_byte(fa)};
      for (uint32_t c = 0; c < 256; ++c) {
        uint32_t want[4];
        for (int i = 0; i < 4; ++i)
          want[i] = (colour[i] * c * 255 + under[i] * (65025 - colour[3] * c) + 32512) / 65025;
        const uint8_t* got = &out[(100 * 256 + c) * 4];
        EXPECT_TRUE(got[0] == want[0] && got[1] == want[1] && got[2] == want[2] && got[3] == want[3])
            << "coverage " << c << ": got " << int{got[0]} << " " << int{got[1]} << " " << int{got[2]} << " "
            << int{got[3]} << ", want " << want[0] << " " << want[1] << " " << want[2] << " " << want[3];
      }
    }
}

}  // namespace
}  // namespace corvath::renderer
