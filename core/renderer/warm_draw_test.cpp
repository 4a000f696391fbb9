#include "core/renderer/warm_draw.h"

#include "core/renderer/testing/draw_states.h"
#include "core/renderer/testing/gl_fixture.h"

namespace corvath::renderer {
namespace {

using Px = std::array<uint8_t, 4>;

// A solid grayscale atlas of 16 × 16 pixels that has seen `modified` changes.
class SolidGrid : public AtlasSource {
 public:
  SolidGrid(uint8_t value, uint64_t modified) : gray_(16 * 16, value), modified_(modified) {}
  void withAtlases(const std::function<void(const AtlasView&, const AtlasView&)>& fn) override {
    fn(AtlasView{gray_.data(), 16, AtlasFormat::grayscale, modified_},
       AtlasView{color_.data(), 1, AtlasFormat::bgra, 1});
  }

 private:
  std::vector<uint8_t> gray_;
  std::vector<uint8_t> color_ = std::vector<uint8_t>(4, 0);
  uint64_t modified_;
};

constexpr Px kBg = {0x20, 0x30, 0x40, 255}, kFg = {0, 255, 0, 255};

// One cell of 4 × 4 pixels with a 2 × 2 glyph at (1, 1), drawn synchronously.
void drawOneGlyph(DrawState& s, platform::gpu::HeadlessPresenter& view, AtlasSource& grid) {
  testing::useSquareGrid(s, view, grid, 1, 4);
  std::copy(kBg.begin(), kBg.end(), s.uniforms.bg_color);
  CellText t;
  t.glyph_size[0] = t.glyph_size[1] = 2;
  t.bearings[0] = 1;
  t.bearings[1] = 3;
  std::copy(kFg.begin(), kFg.end(), t.color);
  s.text_lists = {{}, {t}, {}};
  s.cells_changed = true;
  s.ready = true;
  ASSERT_EQ(drawFrame(s, true), GpuError::ok);
}

class WarmDrawTest : public testing::GlTest {
 protected:
  Px glyphPixel(const platform::gpu::HeadlessPresenter& view) {
    uint32_t w = 0, h = 0;
    const std::vector<uint8_t> img = view.readBack(&w, &h);
    return w == 4 ? pixel(img, w, 1, 1) : Px{};
  }
  // The fixture's context goes back to it from whoever holds it, with nothing left made in it.
  void TearDown() override {
    if (!IsSkipped()) testing::returnDevice(device_, warm_, first_, next_);
    GlTest::TearDown();
  }

  platform::gpu::HeadlessPresenter first_view_{{4, 4}}, view_{{4, 4}};
  DrawState first_, next_;
  std::unique_ptr<WarmDraw> warm_;
};

TEST_F(WarmDrawTest, TheNextRendererDrawsItsOwnGridWithTheWarmPipelinesAndFrames) {
  first_.metal.device = std::move(device_);
  SolidGrid opaque(255, 5);
  drawOneGlyph(first_, first_view_, opaque);
  ASSERT_EQ(glyphPixel(first_view_), kFg);
  const unsigned program = first_.shaders.bg_color.program;
  const uint64_t shown = first_view_.presentCount();

  warm_ = parkDraw(first_);
  ASSERT_NE(warm_, nullptr);
  EXPECT_FALSE(first_.metal.device.context) << "the context went with the warm draw";
  EXPECT_FALSE(first_.frames_exist);

  adoptWarmDraw(next_, std::move(*warm_));
  warm_.reset();
  // Fault guarded: the frames' atlas copies kept the first grid's change count, so a grid that
  // has seen fewer changes was never copied and the old glyphs were drawn.
  SolidGrid blank(0, 1);
  drawOneGlyph(next_, view_, blank);
  EXPECT_EQ(glyphPixel(view_), kBg);
  EXPECT_EQ(next_.shaders.bg_color.program, program) << "the pipelines were built again";
  EXPECT_EQ(first_view_.presentCount(), shown) << "the going renderer's view was drawn into";
}

TEST_F(WarmDrawTest, WarmPipelinesForAnotherTargetFormatAreBuiltAgain) {
  first_.metal.device = std::move(device_);
  SolidGrid opaque(255, 1);
  drawOneGlyph(first_, first_view_, opaque);
  warm_ = parkDraw(first_);
  ASSERT_NE(warm_, nullptr);

  adoptWarmDraw(next_, std::move(*warm_));
  warm_.reset();
  next_.metal.blending = AlphaBlending::linear;
  next_.uniforms.use_linear_blending = true;
  drawOneGlyph(next_, view_, opaque);
  EXPECT_EQ(next_.shaders.format, targetPixelFormat(AlphaBlending::linear));
  EXPECT_EQ(glyphPixel(view_), kFg);
}

}  // namespace
}  // namespace corvath::renderer
