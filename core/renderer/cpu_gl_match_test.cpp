// The processor draws the frames the GL back end draws: the same screens, with kitty images in
// their three layers (at their own size and scaled), the overlay, and the background picture in
// each fit, position, repeat and opacity, come out the same within a rounding step or two.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "core/renderer/cpu_frame_backend.h"
#include "core/renderer/frame_draw.h"
#include "core/renderer/testing/gl_fixture.h"

namespace corvath::renderer {
namespace {

// A 16 × 16 grayscale atlas: its glyph at (0, 0) is 4 × 6 of rising coverage.
class Atlas : public AtlasSource {
 public:
  Atlas() {
    for (uint32_t y = 0; y < 6; ++y)
      for (uint32_t x = 0; x < 4; ++x) pixels_[y * 16 + x] = static_cast<uint8_t>(40 + 50 * x + 10 * y);
  }
  void withAtlases(const std::function<void(const AtlasView&, const AtlasView&)>& fn) override {
    fn(AtlasView{pixels_.data(), 16, AtlasFormat::grayscale, 1}, AtlasView{});
  }

 private:
  std::vector<uint8_t> pixels_ = std::vector<uint8_t>(256, 0);
};

// A picture of `w` × `h` RGBA pixels whose colours and alpha change from pixel to pixel.
PendingPixels picture(uint32_t w, uint32_t h, uint8_t seed, bool translucent) {
  PendingPixels p;
  p.width = w, p.height = h;
  p.layout = PixelLayout::rgba;
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x) {
      p.data.push_back(static_cast<uint8_t>(seed + 70 * x));
      p.data.push_back(static_cast<uint8_t>(200 - 40 * y));
      p.data.push_back(static_cast<uint8_t>(seed * 3 + 25 * (x + y)));
      p.data.push_back(translucent ? static_cast<uint8_t>(90 + 40 * ((x + y) % 4)) : 255);
    }
  return p;
}

// 6 × 4 cells of 8 × 8 pixels with 2 pixels of padding: a 52 × 36 surface.
constexpr uint32_t kWidth = 52, kHeight = 36;

// One screen: red and translucent cells, a glyph on each row, and what `extra` adds.
void fillScreen(DrawState& s, const std::function<void(DrawState&)>& extra) {
  s.columns = 6, s.rows = 4;
  s.cell_width = s.cell_height = 8;
  s.padding_top = s.padding_bottom = s.padding_left = s.padding_right = 2;
  s.uniforms = testing::gridUniforms(kWidth, kHeight, 6, 4, 8, 8, {2, 2, 2, 2});
  const uint8_t bg[4] = {20, 30, 60, 255};
  std::copy(bg, bg + 4, s.uniforms.bg_color);
  s.cells_bg.assign(24, CellBg{});
  s.cells_bg[1] = CellBg{{200, 0, 0, 255}};
  s.cells_bg[8] = CellBg{{0, 180, 90, 128}};
  s.text_lists.assign(6, {});
  for (uint16_t row = 0; row < 4; ++row) {
    CellText t;
    t.glyph_size[0] = 4, t.glyph_size[1] = 6;
    t.bearings[0] = 2, t.bearings[1] = 7;
    t.grid_pos[0] = static_cast<uint16_t>(row + 1), t.grid_pos[1] = row;
    t.color[0] = 250, t.color[1] = 240, t.color[2] = 120, t.color[3] = 255;
    s.text_lists[1 + row].push_back(t);
  }
  s.ready = true;
  s.cells_changed = true;
  extra(s);
}

ImagePlacement placed(uint32_t id, int32_t column, int32_t row, uint32_t sw, uint32_t sh, uint32_t dw, uint32_t dh) {
  ImagePlacement p;
  p.key = {id, ImageKey::Kind::kitty};
  p.column = column, p.row = row;
  p.source_width = sw, p.source_height = sh;
  p.dest_width = dw, p.dest_height = dh;
  return p;
}

void kittyImages(DrawState& s) {
  s.images.emplace(ImageKey{1, ImageKey::Kind::kitty}, RendererImage::fromPixels(picture(3, 2, 10, false)));
  s.images.emplace(ImageKey{2, ImageKey::Kind::kitty}, RendererImage::fromPixels(picture(4, 3, 90, true)));
  PendingPixels gray;
  gray.width = gray.height = 2;
  gray.layout = PixelLayout::gray_alpha;
  gray.data = {0, 255, 80, 200, 160, 120, 255, 60};
  s.images.emplace(ImageKey{3, ImageKey::Kind::kitty}, RendererImage::fromPixels(gray));
  ImagePlacement offset = placed(2, 3, 1, 2, 2, 2, 2);
  offset.source_x = 1, offset.source_y = 1, offset.offset_x = 3, offset.offset_y = 2;
  // Below the cell backgrounds: at its own size, and scaled three times; between backgrounds
  // and text: a part of one, moved inside its cell; above the text: scaled to a size of its own,
  // and one that starts left of the grid.
  s.placements.kitty = {placed(1, 0, 0, 3, 2, 3, 2),  placed(1, 0, 2, 3, 2, 9, 6), offset,
                        placed(2, 1, 0, 4, 3, 13, 7), placed(3, 4, 2, 2, 2, 11, 9), placed(1, -1, 3, 3, 2, 12, 8)};
  s.placements.bg_end = 2;
  s.placements.text_end = 3;
}

void overlay(DrawState& s) {
  PendingPixels p = picture(48, 32, 40, true);
  // Mostly clear, as the overlay's boxes leave it.
  for (size_t i = 0; i < p.data.size(); i += 4)
    if ((i / 4) % 48 > 30) p.data[i + 3] = 0;
  const ImageKey key{0, ImageKey::Kind::overlay};
  s.images.emplace(key, RendererImage::fromPixels(p));
  ImagePlacement pl;
  pl.key = key;
  pl.source_width = pl.dest_width = 48;
  pl.source_height = pl.dest_height = 32;
  s.placements.overlay = {pl};
  s.overlay = true;
}

std::function<void(DrawState&)> backgroundPicture(uint8_t info, float opacity, uint8_t bg_alpha, bool backdrop) {
  return [=](DrawState& s) {
    s.bg_image = RendererImage::fromPixels(picture(5, 3, 60, true));
    s.bg_image_instance = {opacity, info, {}};
    s.bg_image_generation = 1;
    s.uniforms.bg_color[3] = bg_alpha;
    if (backdrop) s.backdrop = Rgb{90, 10, 40};
  };
}

class CpuMatchesGl : public testing::GlTest {
 protected:
  // The frame `draw` shows of the screen, read back as RGBA.
  std::vector<uint8_t> frame(const std::function<void(DrawState&)>& extra, bool gl) {
    DrawState s;
    platform::gpu::HeadlessPresenter view({kWidth, kHeight});
    Atlas atlas;
    s.metal.layer = &view;
    s.metal.font_grid = &atlas;
    fillScreen(s, extra);
    uint32_t w = 0, h = 0;
    std::vector<uint8_t> out;
    if (gl) {
      s.metal.device = std::move(device_);
      EXPECT_EQ(drawFrame(s, true), GpuError::ok);
      out = view.readBack(&w, &h);
      s.ready = false;
      releaseFrames(s);
      releaseImageTextures(s);
      device_ = std::move(s.metal.device);
    } else {
      CpuFrameBackend backend(s);
      backend.drawFrame(true);
      out = view.readBack(&w, &h);
    }
    EXPECT_EQ(w, kWidth);
    EXPECT_EQ(h, kHeight);
    return out;
  }
};

TEST_F(CpuMatchesGl, ImagesTheOverlayAndTheBackgroundPicture) {
  struct Case {
    const char* name;
    std::function<void(DrawState&)> extra;
  } cases[] = {
      {"text and cells", [](DrawState&) {}},
      {"kitty images in three layers", kittyImages},
      {"the overlay over images", [](DrawState& s) { kittyImages(s), overlay(s); }},
      {"background picture, contained and centred", backgroundPicture(0x04, 1, 255, false)},
      {"background picture, covering, top right", backgroundPicture(0x12, 1, 255, false)},
      {"background picture, stretched, half opaque", backgroundPicture(0x24, 0.5f, 255, false)},
      {"background picture at its size, repeated, bottom", backgroundPicture(0x37 | 64, 0.8f, 255, false)},
      {"background picture on a translucent background", backgroundPicture(0x04, 1, 140, false)},
      {"background picture over a backdrop", backgroundPicture(0x18, 0.7f, 100, true)},
      {"background picture under images", [](DrawState& s) { backgroundPicture(0x24, 1, 255, false)(s), kittyImages(s); }},
  };
  for (const Case& c : cases) {
    const std::vector<uint8_t> gl = frame(c.extra, true);
    const std::vector<uint8_t> cpu = frame(c.extra, false);
    ASSERT_EQ(gl.size(), size_t{kWidth} * kHeight * 4) << c.name;
    ASSERT_EQ(cpu.size(), gl.size()) << c.name;
    int worst = 0;
    size_t worst_at = 0, over = 0;
    for (size_t i = 0; i < gl.size(); ++i) {
      const int d = std::abs(int(gl[i]) - int(cpu[i]));
      if (d > worst) worst = d, worst_at = i;
      over += d > 2;
    }
    std::printf("%s: largest channel difference %d\n", c.name, worst);
    EXPECT_LE(worst, 2) << c.name << ": " << over << " channels more than 2 apart; the worst at (" << worst_at / 4 % kWidth
                        << ", " << worst_at / 4 / kWidth << ") channel " << worst_at % 4 << ": GL " << int(gl[worst_at])
                        << ", processor " << int(cpu[worst_at]);
    // The screens differ from the plain one: what was added is drawn at all.
    if (std::string(c.name) != "text and cells") {
      const std::vector<uint8_t> plain = frame([](DrawState&) {}, false);
      EXPECT_NE(cpu, plain) << c.name << " drew nothing of its own";
    }
  }
}

}  // namespace
}  // namespace corvath::renderer
