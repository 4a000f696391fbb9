/*
 * Renders small scenes with the real built-in pipelines and compares single pixels read back from
 * the target. A test calls `prepare` for one blending mode, fills the uniforms `u_` and the record
 * buffers, builds steps with the helpers and passes them to `draw`, which uploads `u_` and runs
 * them in one pass. Steps point at the fixture's buffers and textures, so what those hold when
 * `draw` runs is what gets drawn. Changing the blending mode means a full tear-down and a new
 * `prepare`, because the pipelines and the target depend on the pixel format. Most scenes use
 * cells of 4 × 4 pixels, so expected positions can be worked out by hand.
 */
#include "core/renderer/shaders.h"

#include <cmath>

#include "core/renderer/cell_bg_runs.h"
#include "core/renderer/gpu_resources.h"
#include "core/renderer/testing/gl_fixture.h"
#include "core/support/testing/log_capture.h"

namespace corvath::renderer {
namespace {

using testing::GlTest;
using Px = std::array<uint8_t, 4>;

// A pixel of the cell-background step, drawn with the padding extending to the sides `extend`.
struct BgPixel {
  // Bits as the cases below use them: 1 left, 2 right, 4 up, 8 down.
  uint8_t extend;
  uint32_t x, y;
  Px want;
};

// Draws hand-made inputs with the built-in pipelines into a small target and reads it back.
class ShaderTest : public GlTest {
 protected:
  void SetUp() override {
    GlTest::SetUp();
    if (IsSkipped()) return;
  }
  void TearDown() override {
    // A skipped test has built nothing, so there is nothing to release. Some tests also call this
    // in mid-test, even before the first `prepare`, so releasing has to work on empty members and
    // leave them ready for reuse.
    if (!IsSkipped()) {
      shaders_.deinit();
      target_.deinit();
      for (Buffer* b : {&uniforms_, &cells_bg_, &bg_runs_, &cells_, &instance_}) b->deinit();
      quad_indices_.deinit();
      gray_.deinit();
      color_.deinit();
      image_.deinit();
    }
    GlTest::TearDown();
  }

  void prepare(AlphaBlending blending, uint32_t w, uint32_t h) {
    format_ = targetPixelFormat(blending);
    // The correction is compiled into the text shaders, so it has to be chosen here; setting the
    // uniform flag later does not rebuild them.
    ASSERT_EQ(Shaders::init(&shaders_, {}, format_, false, blending == AlphaBlending::linear_corrected), GpuError::ok);
    ASSERT_EQ(Target::init(&target_, device_, format_, w, h), GpuError::ok);
    ASSERT_EQ(Buffer::init(&uniforms_, sizeof(Uniforms)), GpuError::ok);
    ASSERT_EQ(Buffer::init(&cells_bg_, sizeof(CellBg)), GpuError::ok);
    ASSERT_EQ(Buffer::init(&bg_runs_, sizeof(CellBgRun)), GpuError::ok);
    ASSERT_EQ(Buffer::init(&cells_, sizeof(CellText)), GpuError::ok);
    ASSERT_EQ(Buffer::init(&instance_, sizeof(ImageInstance)), GpuError::ok);
    // A test that assigns a whole new `u_` afterwards loses these two flags and has to set them
    // again where they matter.
    u_.use_linear_blending = blending != AlphaBlending::native;
    u_.use_linear_correction = blending == AlphaBlending::linear_corrected;
  }

  // Runs the given steps in one pass cleared to transparent and returns the target's pixels.
  std::vector<uint8_t> draw(const std::vector<RenderPassStep>& steps) {
    // Uploading on every draw lets a test change `u_` between two draws without further steps.
    EXPECT_EQ(uniforms_.sync(&u_, 1), GpuError::ok);
    RenderPass pass;
    // Cleared to zero in all channels, so a pixel that no step touched reads back as {0, 0, 0, 0}.
    EXPECT_EQ(RenderPass::begin(&pass, {&target_, nullptr, std::array<double, 4>{0, 0, 0, 0}}), GpuError::ok);
    for (const RenderPassStep& s : steps) pass.step(s);
    pass.end();
    EXPECT_EQ(checkMetalError(), GpuError::ok);
    return readBack(target_.texture);
  }

  // Three vertices cover the whole target, and the vertex stage takes no vertex buffer.
  RenderPassStep bgColorStep() { return {&shaders_.bg_color, &uniforms_, {}, {}, {}, RenderPassStep::Primitive::triangle, 3, 1}; }
  // The cell backgrounds given to `setCellBgs`, as runs for the current grid and padding
  // extension, opaque and translucent ones alike in one blended step.
  RenderPassStep cellBgStep() {
    // The runs depend on the grid and `padding_extend` in `u_`, so set both before calling this.
    // The result goes into `bg_runs_`, which the step only points at: a second call before `draw`
    // would replace the runs of the first.
    CellBgRuns runs;
    buildCellBgRuns(cell_bgs_, u_.grid_size[0], u_.grid_size[1], u_.padding_extend, &runs);
    runs.opaque.insert(runs.opaque.end(), runs.translucent.begin(), runs.translucent.end());
    EXPECT_EQ(bg_runs_.sync(runs.opaque), GpuError::ok);
    // Quad lists are drawn through shared indices, which must reach as far as the number of
    // instances.
    EXPECT_EQ(quad_indices_.reserve(runs.opaque.size()), GpuError::ok);
    return {&shaders_.cell_bg, &uniforms_, {&bg_runs_}, {}, {}, RenderPassStep::Primitive::quad_list, 4,
            static_cast<uint32_t>(runs.opaque.size()), 0, false, &quad_indices_};
  }
  // Each pixel of a surface `width` wide as the cell-background step draws it alone.
  void expectCellBgPixels(uint32_t width, const std::vector<BgPixel>& pixels);
  void setCellBgs(const std::vector<CellBg>& cells) {
    // Kept on the CPU because the runs are built anew for each padding extension. The upload below
    // serves the text step, which reads the colour behind each glyph.
    cell_bgs_ = cells;
    ASSERT_EQ(cells_bg_.sync(cells), GpuError::ok);
  }
  RenderPassStep cellTextStep(uint32_t n) {
    EXPECT_EQ(quad_indices_.reserve(n), GpuError::ok);
    // Draws the first `n` records of `cells_`, which must have been synced before the draw. Both
    // atlases are bound, since this pipeline picks one per glyph.
    return {&shaders_.cell_text, &uniforms_, {&cells_, &cells_bg_}, {&gray_, &color_}, {},
            RenderPassStep::Primitive::quad_list, 4, n, 0, false, &quad_indices_};
  }

  // A fresh set-up for blending `b` drawing into w × h pixels: atlases of `coverage`, and the
  // uniforms `u` with the blending flags that go with `b`.
  void restartFor(AlphaBlending b, uint32_t w, uint32_t h, uint8_t coverage, const Uniforms& u) {
    // Releases everything first, since `prepare` writes new objects into the same members.
    TearDown();
    SetUp();
    prepare(b, w, h);
    atlases(coverage);
    u_ = u;
    // The assignment above has overwritten the flags `prepare` set, so they are derived from the
    // mode once more.
    u_.use_linear_blending = b != AlphaBlending::native;
    u_.use_linear_correction = b == AlphaBlending::linear_corrected;
  }
  // A grayscale atlas of 4 × 4 whose every texel has the coverage given, and a 1 × 1 colour atlas.
  void atlases(uint8_t coverage) {
    // One byte for each of the 4 × 4 texels.
    std::vector<uint8_t> g(16, coverage);
    ASSERT_EQ(Texture::init(&gray_, device_, PixelFormat::r8_unorm, kTextureShaderRead, 4, 4, g.data()), GpuError::ok);
    const uint8_t c[4] = {0, 0, 255, 255};  // BGRA red
    ASSERT_EQ(Texture::init(&color_, device_, PixelFormat::bgra8_unorm_srgb, kTextureShaderRead, 1, 1, c), GpuError::ok);
  }

  // One glyph that fills cell (col, row) of a grid of 4 × 4 cells from the grayscale atlas.
  static CellText fullCellGlyph(uint16_t col, uint16_t row, Px color, uint8_t bools = 0) {
    CellText t;
    t.glyph_size[0] = t.glyph_size[1] = 4;
    // The vertical bearing counts from the bottom of the cell up to the top of the glyph: 4 in a
    // cell 4 high starts at row 0, while 1 would start at row 3. The atlas position stays at its
    // default, the grayscale atlas's origin.
    t.bearings[1] = 4;
    t.grid_pos[0] = col;
    t.grid_pos[1] = row;
    std::copy(color.begin(), color.end(), t.color);
    t.bools = bools;
    return t;
  }

  PixelFormat format_{};
  Shaders shaders_;
  Target target_;
  Buffer uniforms_, cells_bg_, bg_runs_, cells_, instance_;
  QuadIndices quad_indices_;
  std::vector<CellBg> cell_bgs_;
  Texture gray_, color_, image_;
  Uniforms u_;
};

// The sRGB transfer functions on values from 0 to 1, giving expected colours independently of the
// shaders. For example, `encode(0.5)` is about 0.735, so half the light is stored as roughly 188
// of 255.
float decode(float x) { return x <= 0.04045f ? x / 12.92f : std::pow((x + 0.055f) / 1.055f, 2.4f); }
float encode(float x) { return x <= 0.0031308f ? x * 12.92f : 1.055f * std::pow(x, 1 / 2.4f) - 0.055f; }

void expectNear(Px got, Px want, int tolerance, const char* what) {
  // The message converts to int because a `uint8_t` would be printed as a character.
  for (int i = 0; i < 4; ++i)
    EXPECT_NEAR(got[i], want[i], tolerance) << what << " channel " << i << " got (" << int(got[0]) << ","
                                            << int(got[1]) << "," << int(got[2]) << "," << int(got[3]) << ")";
}

void ShaderTest::expectCellBgPixels(uint32_t width, const std::vector<BgPixel>& pixels) {
  for (const BgPixel& c : pixels) {
    // Every pixel gets its own draw, since the extension may differ from case to case and changes
    // the runs. `u_` keeps the last value afterwards, so later draws in the same test must set
    // their own.
    u_.padding_extend = c.extend;
    auto img = draw({cellBgStep()});
    expectNear(pixel(img, width, c.x, c.y), c.want, 0,
               ("extend " + std::to_string(c.extend) + " at " + std::to_string(c.x) + "," + std::to_string(c.y)).c_str());
  }
}

TEST_F(ShaderTest, BackgroundColourReadsBackAsWrittenUnderEveryBlendingMode) {
  for (AlphaBlending b : {AlphaBlending::native, AlphaBlending::linear, AlphaBlending::linear_corrected}) {
    SCOPED_TRACE(static_cast<int>(b));
    // The first round releases empty members; later rounds drop the previous mode's pipelines and
    // target.
    TearDown();
    SetUp();
    prepare(b, 4, 4);
    u_ = testing::gridUniforms(4, 4, 1, 1, 4, 4);
    u_.use_linear_blending = b != AlphaBlending::native;
    const Px bg = {0x12, 0x9a, 0xf0, 255};
    std::copy(bg.begin(), bg.end(), u_.bg_color);
    auto img = draw({bgColorStep()});
    // Native blending stores the bytes unchanged. The linear modes decode the colour and the
    // target encodes it again, which may round by one.
    expectNear(pixel(img, 4, 0, 0), bg, b == AlphaBlending::native ? 0 : 1, "opaque");
    expectNear(pixel(img, 4, 3, 3), bg, b == AlphaBlending::native ? 0 : 1, "opaque corner");
  }
  // Half-transparent background: stored premultiplied.
  u_.bg_color[3] = 128;
  // Still uses the last mode of the loop. Alpha is not sRGB-encoded, so 128 comes back as 128 even
  // from a linear target.
  auto img = draw({bgColorStep()});
  EXPECT_NEAR(pixel(img, 4, 1, 1)[3], 128, 1);
}

TEST_F(ShaderTest, CellBackgroundsFillTheirCellsAndPaddingExtendsOnlyWhereAsked) {
  prepare(AlphaBlending::native, 10, 8);
  // Grid 2 × 1 of 4 × 4 cells with 1 pixel of padding on every side, in a 10 × 8 surface.
  u_ = testing::gridUniforms(10, 8, 2, 1, 4, 4, {1, 1, 1, 1});
  // The cells cover x 1 to 8 and y 1 to 4. Three rows remain below them, and extending down fills
  // all three: with 0xF the pixel at (2, 7) is red.
  const std::vector<CellBg> cells = {{{255, 0, 0, 255}}, {{0, 0, 255, 255}}};
  setCellBgs(cells);
  const Px red = {255, 0, 0, 255}, blue = {0, 0, 255, 255}, clear = {0, 0, 0, 0};
  // The single-bit rows check each side alone. Bit 1 colours (0, 2) from the left cell but leaves
  // (9, 2) clear, and bit 4 colours (3, 0) but not (3, 7).
  expectCellBgPixels(10, {
      {0, 1, 1, red},     {0, 5, 4, blue},   {0, 0, 0, clear},  {0, 9, 2, clear},  {0, 2, 6, clear},
      {0xF, 0, 0, red},   {0xF, 9, 7, blue}, {0xF, 9, 2, blue}, {0xF, 2, 7, red},
      {1, 0, 2, red},     {1, 9, 2, clear},  {2, 9, 2, blue},   {4, 3, 0, red},    {4, 3, 7, clear},
      {8, 6, 7, blue},    {8, 6, 0, clear},
  });
  // A half-transparent cell blends over the background; a transparent one leaves it, padding
  // included, even where the padding extends.
  u_.padding_extend = 0xF;
  std::copy(red.begin(), red.end(), u_.bg_color);
  setCellBgs({{{0, 0, 255, 128}}, {{0, 255, 0, 0}}});
  auto img = draw({bgColorStep(), cellBgStep()});
  // Blue at alpha 128 over opaque red keeps 255 × 127 / 255 = 127 of the red, adds 128 blue, and
  // the alpha sums to 255. Cell and padding belong to one rectangle, so the corner shows the same
  // mix.
  expectNear(pixel(img, 10, 0, 0), {127, 0, 128, 255}, 1, "half-transparent cell and its padding");
  expectNear(pixel(img, 10, 6, 3), red, 0, "transparent cell");
  expectNear(pixel(img, 10, 9, 7), red, 0, "transparent cell's padding");
}

TEST_F(ShaderTest, AStackOfRunsFillsEveryRowItCoversAndExtendsOnlyFromItsEdgeRows) {
  // Three rows of 4 pixels and 1 pixel above and below give the height of 14.
  prepare(AlphaBlending::native, 10, 14);
  // Grid 2 × 3 of 4 × 4 cells with 1 pixel of padding: column 0 red on every row (one rectangle),
  // column 1 blue, green, blue.
  u_ = testing::gridUniforms(10, 14, 2, 3, 4, 4, {1, 1, 1, 1});
  const Px red = {255, 0, 0, 255}, blue = {0, 0, 255, 255}, green = {0, 255, 0, 255}, clear = {0, 0, 0, 0};
  setCellBgs({{{255, 0, 0, 255}}, {{0, 0, 255, 255}}, {{255, 0, 0, 255}}, {{0, 255, 0, 255}}, {{255, 0, 0, 255}},
              {{0, 0, 255, 255}}});
  // The rows meet at y 4/5 and 8/9. Column 0 must be filled at (4, 6) and (4, 12) though one run
  // covers all three rows. Sideways every row extends, hence green at (9, 7), while up and down
  // only the outer rows do: bit 8 colours (1, 13) and leaves (1, 0) clear.
  expectCellBgPixels(10, {
      {0, 1, 1, red},     {0, 4, 6, red},      {0, 4, 12, red},    {0, 1, 13, clear},  {0, 1, 0, clear},
      {0, 5, 6, green},   {0, 8, 12, blue},    {0xF, 0, 0, red},   {0xF, 0, 13, red},  {0xF, 0, 7, red},
      {0xF, 9, 13, blue}, {0xF, 9, 7, green},  {8, 1, 13, red},    {8, 1, 0, clear},   {4, 2, 0, red},
  });
}

TEST_F(ShaderTest, MinimumContrastTurnsTextWhiteOrBlackUnlessTheGlyphOptsOut) {
  prepare(AlphaBlending::native, 8, 4);
  // Full coverage makes the pixels inside a glyph exactly the text colour, so the replaced colour
  // can be read directly.
  atlases(255);
  u_ = testing::gridUniforms(8, 4, 2, 1, 4, 4);
  const std::vector<CellBg> bg = {{{0, 0, 0, 255}}, {{250, 250, 250, 255}}};
  setCellBgs(bg);
  const Px dim = {30, 30, 30, 255}, light = {230, 230, 230, 255};
  // As WCAG contrast ratios, which run from 1 to 21, dim on black is about 1.3 and light on
  // near-white about 1.2. A minimum of 1 or less therefore changes nothing, while 3 and 21 push
  // the text to the extreme opposite its background.
  struct Case {
    float min_contrast;
    uint8_t bools;
    Px want_on_black, want_on_white;
  } cases[] = {
      {1, 0, dim, light},
      {0.5f, 0, dim, light},
      {21, 0, {255, 255, 255, 255}, {0, 0, 0, 255}},
      {21, kCellTextNoMinContrast, dim, light},
      {3, 0, {255, 255, 255, 255}, {0, 0, 0, 255}},
  };
  for (const Case& c : cases) {
    u_.min_contrast = c.min_contrast;
    std::vector<CellText> glyphs = {fullCellGlyph(0, 0, dim, c.bools), fullCellGlyph(1, 0, light, c.bools)};
    ASSERT_EQ(cells_.sync(glyphs), GpuError::ok);
    // The text needs its cell's background twice: drawn beneath it, and in the buffer filled by
    // `setCellBgs`, against which the contrast is measured.
    auto img = draw({cellBgStep(), cellTextStep(2)});
    expectNear(pixel(img, 8, 1, 1), c.want_on_black, 1, "on black");
    expectNear(pixel(img, 8, 5, 2), c.want_on_white, 1, "on white");
  }
}

TEST_F(ShaderTest, TextUnderTheBlockCursorTakesTheCursorTextColour) {
  prepare(AlphaBlending::native, 16, 4);
  atlases(255);
  u_ = testing::gridUniforms(16, 4, 4, 1, 4, 4);
  // The backgrounds are there for the text step to read; they are not drawn in this test.
  setCellBgs(std::vector<CellBg>(4, CellBg{{0, 0, 0, 255}}));
  const Px text = {0, 200, 0, 255}, under = {200, 0, 200, 255};
  std::copy(under.begin(), under.end(), u_.cursor_color);
  u_.cursor_pos[0] = 1;
  u_.cursor_pos[1] = 0;
  // The cursor glyph itself sits under the text of cell 1 and keeps its own colour; the text
  // instances of the cursor's cells take the cursor text colour.
  std::vector<CellText> glyphs = {fullCellGlyph(0, 0, text), fullCellGlyph(1, 0, text, kCellTextIsCursor),
                                  fullCellGlyph(1, 0, text), fullCellGlyph(2, 0, text), fullCellGlyph(3, 0, text)};
  ASSERT_EQ(cells_.sync(glyphs), GpuError::ok);
  // Instances are drawn in order, so in cell 1 the text fully covers the cursor glyph. That hides
  // the glyph's own colour, which is why it is drawn alone at the end.
  auto img = draw({cellTextStep(5)});
  expectNear(pixel(img, 16, 1, 1), text, 0, "cell 0");
  expectNear(pixel(img, 16, 5, 1), under, 0, "cell 1");
  expectNear(pixel(img, 16, 9, 1), text, 0, "cell 2");
  // Wide cursor: cells 1 and 2.
  u_.cursor_wide = true;
  img = draw({cellTextStep(5)});
  expectNear(pixel(img, 16, 9, 1), under, 0, "cell 2 under a wide cursor");
  expectNear(pixel(img, 16, 13, 1), text, 0, "cell 3");
  // A cursor glyph alone keeps its own colour.
  std::vector<CellText> only = {fullCellGlyph(1, 0, text, kCellTextIsCursor)};
  // `cursor_wide` is still set here, so the flag on the glyph also has to win over the wide
  // cursor.
  ASSERT_EQ(cells_.sync(only), GpuError::ok);
  img = draw({cellTextStep(1)});
  expectNear(pixel(img, 16, 5, 1), text, 0, "cursor glyph");
}

TEST_F(ShaderTest, LinearCorrectionGivesHalfCoveredTextTheWeightOfSrgbBlending) {
  const Px fg = {255, 255, 255, 255}, bgc = {0, 0, 0, 255};
  // White text at coverage 128 over black, so the red channel shows directly how much weight the
  // text got. The pixel is returned by value and outlives the next restart.
  auto halfCovered = [&](AlphaBlending b) {
    restartFor(b, 4, 4, 128, testing::gridUniforms(4, 4, 1, 1, 4, 4));
    setCellBgs(std::vector<CellBg>{{{bgc[0], bgc[1], bgc[2], 255}}});
    std::vector<CellText> g = {fullCellGlyph(0, 0, fg)};
    EXPECT_EQ(cells_.sync(g), GpuError::ok);
    return pixel(draw({cellBgStep(), cellTextStep(1)}), 4, 1, 1);
  };
  Px native = halfCovered(AlphaBlending::native);
  Px linear = halfCovered(AlphaBlending::linear);
  Px corrected = halfCovered(AlphaBlending::linear_corrected);
  // 255 × 128 / 255 = 128 when the stored values are blended directly.
  EXPECT_NEAR(native[0], 128, 1);
  // Plain linear blending stores encode(0.5): much brighter than sRGB blending.
  EXPECT_NEAR(linear[0], std::lround(encode(128 / 255.0f) * 255), 2);
  // The correction has to bring the result from about 188 back to about 128, though the blending
  // itself stays linear.
  EXPECT_NEAR(corrected[0], native[0], 2);
}

TEST_F(ShaderTest, DisplayP3InputIsConvertedToSrgb) {
  prepare(AlphaBlending::native, 4, 4);
  u_ = testing::gridUniforms(4, 4, 1, 1, 4, 4);
  u_.use_display_p3 = true;
  // `prepare` compiled for sRGB input, so the uniform alone is not enough: the built-in pipelines
  // must be rebuilt for P3.
  ASSERT_EQ(shaders_.useColourOptions(true, false), GpuError::ok);
  const Px p3 = {200, 100, 50, 255};
  std::copy(p3.begin(), p3.end(), u_.bg_color);
  // Linear Display P3 to linear sRGB. Each row sums to 1 up to rounding, so white and greys keep
  // their value.
  const float m[3][3] = {{1.2249401f, -0.2249404f, 0}, {-0.0420569f, 1.0420571f, 0}, {-0.0196376f, -0.0786361f, 1.0982735f}};
  float lin[3] = {decode(200 / 255.0f), decode(100 / 255.0f), decode(50 / 255.0f)};
  Px want = {0, 0, 0, 255};
  for (int r = 0; r < 3; ++r) {
    float v = m[r][0] * lin[0] + m[r][1] * lin[1] + m[r][2] * lin[2];
    // P3 reaches beyond sRGB, so a channel can leave the range 0 to 1; pure P3 green, for
    // instance, gives a red of about -0.04 or less, and `encode` expects no negative input. Here
    // red 200 becomes about 215.
    want[r] = static_cast<uint8_t>(std::lround(encode(std::clamp(v, 0.0f, 1.0f)) * 255));
  }
  expectNear(pixel(draw({bgColorStep()}), 4, 2, 2), want, 1, "p3 to srgb");
  EXPECT_NE(want[0], 200);  // the conversion does change the colour
}

TEST_F(ShaderTest, ColourGlyphsKeepTheirColours) {
  prepare(AlphaBlending::native, 4, 4);
  atlases(255);
  u_ = testing::gridUniforms(4, 4, 1, 1, 4, 4);
  // Green text over a red atlas texel: if the glyph were tinted with the text colour, the pixel
  // would not come out as pure red.
  CellText t = fullCellGlyph(0, 0, {0, 255, 0, 255});
  t.atlas = 1;
  t.glyph_size[0] = t.glyph_size[1] = 1;
  t.bearings[1] = 1;
  std::vector<CellText> g = {t};
  ASSERT_EQ(cells_.sync(g), GpuError::ok);
  auto img = draw({cellTextStep(1)});
  // The bearing puts the 1 × 1 glyph at the cell's bottom-left pixel.
  expectNear(pixel(img, 4, 0, 3), {255, 0, 0, 255}, 0, "colour glyph");
  expectNear(pixel(img, 4, 1, 3), {0, 0, 0, 0}, 0, "outside the glyph");
}

TEST_F(ShaderTest, OneAtlasPipelinesDrawTheirRunsAsTheCombinedOneDoes) {
  for (AlphaBlending b : {AlphaBlending::native, AlphaBlending::linear_corrected}) {
    SCOPED_TRACE(static_cast<int>(b));
    restartFor(b, 12, 4, 200, testing::gridUniforms(12, 4, 3, 1, 4, 4));
    // Gray, colour, gray: the colour glyph overlaps both neighbours, so the order shows.
    CellText left = fullCellGlyph(0, 0, {200, 40, 90, 255}), mid = fullCellGlyph(1, 0, {0, 0, 0, 255}),
             right = fullCellGlyph(2, 0, {10, 250, 30, 200});
    // The colour glyph is 12 pixels wide and starts at 4 - 4 = 0, so it spans all three cells. It
    // has to cover the left glyph and lie beneath the right one.
    mid.atlas = 1;
    mid.glyph_size[0] = 12;
    mid.bearings[0] = -4;
    std::vector<CellText> g = {left, mid, right};
    ASSERT_EQ(cells_.sync(g), GpuError::ok);
    const auto combined = draw({cellTextStep(3)});
    RenderPassStep gray = cellTextStep(1), color = cellTextStep(1), gray2 = cellTextStep(1);
    // One pipeline per run of glyphs from the same atlas. `first_instance` picks the record: 0 is
    // left, 1 is the colour glyph, 2 is right.
    gray.pipeline = gray2.pipeline = &shaders_.cell_text_gray;
    color.pipeline = &shaders_.cell_text_color;
    color.first_instance = 1;
    gray2.first_instance = 2;
    // Compared byte for byte, without tolerance, so the split pipelines may not differ even in
    // rounding.
    EXPECT_EQ(draw({gray, color, gray2}), combined);
    // Guards against a vacuous match: the translucent right glyph over red must look different
    // from the colour glyph that hides the left one.
    EXPECT_NE(pixel(combined, 12, 1, 1), pixel(combined, 12, 9, 1));
  }
}

TEST_F(ShaderTest, GlyphsSampleTheirOwnAtlasRectangle) {
  prepare(AlphaBlending::native, 8, 4);
  // An 8 × 4 atlas: the left half empty, the right half full coverage.
  std::vector<uint8_t> g(32, 0);
  for (int y = 0; y < 4; ++y)
    for (int x = 4; x < 8; ++x) g[y * 8 + x] = 255;
  ASSERT_EQ(Texture::init(&gray_, device_, PixelFormat::r8_unorm, kTextureShaderRead, 8, 4, g.data()), GpuError::ok);
  // Created without texels, as neither glyph uses the colour atlas; the combined pipeline still
  // has it bound.
  ASSERT_EQ(Texture::init(&color_, device_, PixelFormat::bgra8_unorm_srgb, kTextureShaderRead, 1, 1), GpuError::ok);
  u_ = testing::gridUniforms(8, 4, 2, 1, 4, 4);
  const Px white = {255, 255, 255, 255};
  CellText empty = fullCellGlyph(0, 0, white), full = fullCellGlyph(1, 0, white);
  // Moves the source rectangle to the full half of the atlas. Sampling even one texel too far left
  // or right would show at the border between x 3 and 4.
  full.glyph_pos[0] = 4;
  std::vector<CellText> glyphs = {empty, full};
  ASSERT_EQ(cells_.sync(glyphs), GpuError::ok);
  auto img = draw({cellTextStep(2)});
  for (uint32_t y = 0; y < 4; ++y) {
    for (uint32_t x = 0; x < 8; ++x)
      EXPECT_EQ(pixel(img, 8, x, y), (x < 4 ? Px{0, 0, 0, 0} : white)) << x << "," << y;
  }
}

TEST_F(ShaderTest, ImagesLandAtTheirCellOffsetWithTheirSize) {
  prepare(AlphaBlending::native, 16, 16);
  u_ = testing::gridUniforms(16, 16, 4, 4, 4, 4);
  // A 2 × 2 image: red, green / blue, white.
  const uint8_t px[16] = {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 255};
  ASSERT_EQ(Texture::init(&image_, device_, PixelFormat::rgba8_unorm_srgb, kTextureShaderRead, 2, 2, px), GpuError::ok);
  ImageInstance inst;
  // Cell (1, 2) starts at pixel (4, 8), and the offset of 2 moves the image to x 6. At 4 × 4
  // pixels it covers x 6 to 9 and y 8 to 11, which the checks on each side rely on.
  inst.grid_pos[0] = 1;
  inst.grid_pos[1] = 2;
  inst.cell_offset[0] = 2;
  inst.cell_offset[1] = 0;
  inst.source_rect[2] = inst.source_rect[3] = 2;
  inst.dest_size[0] = inst.dest_size[1] = 4;
  ASSERT_EQ(instance_.sync(&inst, 1), GpuError::ok);
  RenderPassStep s{&shaders_.image, &uniforms_, {&instance_}, {&image_}, {}, RenderPassStep::Primitive::triangle_strip, 4, 1};
  auto img = draw({s});
  // Top-left pixel of the drawn 4 × 4 rectangle at (6, 8).
  expectNear(pixel(img, 16, 6, 8), {255, 0, 0, 255}, 8, "top-left");
  // Only corners are compared. Stretched from 2 texels to 4 pixels, the outer pixel centres lie at
  // 0.25 and 1.75 texels, outside the texel centres 0.5 and 1.5, so clamped linear filtering gives
  // the unmixed corner colours; pixels further in are blends.
  expectNear(pixel(img, 16, 9, 8), {0, 255, 0, 255}, 8, "top-right");
  expectNear(pixel(img, 16, 6, 11), {0, 0, 255, 255}, 8, "bottom-left");
  expectNear(pixel(img, 16, 5, 8), {0, 0, 0, 0}, 0, "left of it");
  expectNear(pixel(img, 16, 10, 8), {0, 0, 0, 0}, 0, "right of it");
  expectNear(pixel(img, 16, 6, 12), {0, 0, 0, 0}, 0, "below it");
  inst.source_rect[0] = inst.source_rect[1] = 1;
  inst.source_rect[2] = inst.source_rect[3] = 1;
  inst.dest_size[0] = inst.dest_size[1] = 1;  // one to one, so filtering cannot blur it
  // The step `s` points at `instance_`, so syncing new contents is enough to draw it again.
  ASSERT_EQ(instance_.sync(&inst, 1), GpuError::ok);
  img = draw({s});
  expectNear(pixel(img, 16, 6, 8), {255, 255, 255, 255}, 0, "source offset picks the white texel");
  expectNear(pixel(img, 16, 7, 8), {0, 0, 0, 0}, 0, "one pixel only");
}

TEST_F(ShaderTest, BackgroundImageFitAndPosition) {
  prepare(AlphaBlending::native, 8, 4);
  u_ = testing::gridUniforms(8, 4, 2, 1, 4, 4);
  const Px bg = {0, 0, 255, 255};
  std::copy(bg.begin(), bg.end(), u_.bg_color);
  // A 1 × 1 opaque red image.
  const uint8_t red[4] = {255, 0, 0, 255};
  ASSERT_EQ(Texture::init(&image_, device_, PixelFormat::rgba8_unorm_srgb, kTextureShaderRead, 1, 1, red), GpuError::ok);
  Buffer inst;
  ASSERT_EQ(Buffer::init(&inst, sizeof(BgImageInstance)), GpuError::ok);
  const Px R = {255, 0, 0, 255}, B = bg;
  // In `info` the low four bits choose the position, the next two the fit, and 64 turns on
  // repetition, as the rows below combine them. The sample points tell them apart: a centred 4 × 4
  // square covers x 2 to 5, so only (3, 2) hits it, while cover scales the pixel to 8 × 8 and
  // fills the surface.
  struct Case {
    uint8_t info;
    float opacity;
    Px at_0_0, at_7_0, at_3_2;
  } cases[] = {
      {0x04, 1, B, B, R},           // contain, centred: a 4 × 4 square in the middle
      {0x00, 1, R, B, R},           // contain, top-left: x 0..3
      {0x02, 1, B, R, B},           // contain, top-right: x 4..7
      {0x14, 1, R, R, R},           // cover
      {0x24, 1, R, R, R},           // stretch
      {0x30, 1, R, B, B},           // none, top-left: one pixel
      {0x30 | 64, 1, R, R, R},      // none, repeated
      {0x24, 0, B, B, B},           // opacity 0 shows the background colour
  };
  for (const Case& c : cases) {
    // The opacity is the float at offset 0 and `info` the byte at offset 4, as the pipeline's
    // vertex layout reads them.
    BgImageInstance bi{c.opacity, c.info, {}};
    ASSERT_EQ(inst.sync(&bi, 1), GpuError::ok);
    RenderPassStep s{&shaders_.bg_image, &uniforms_, {&inst}, {&image_}, {}, RenderPassStep::Primitive::triangle, 3, 1};
    // There is no separate background step, so blue where the image is absent shows that this
    // pipeline fills in `bg_color` itself.
    auto img = draw({s});
    std::string what = "info " + std::to_string(c.info);
    expectNear(pixel(img, 8, 0, 0), c.at_0_0, 2, (what + " at 0,0").c_str());
    expectNear(pixel(img, 8, 7, 0), c.at_7_0, 2, (what + " at 7,0").c_str());
    expectNear(pixel(img, 8, 3, 2), c.at_3_2, 2, (what + " at 3,2").c_str());
  }
  // A local buffer, which `TearDown` does not know about.
  inst.deinit();
}

TEST_F(ShaderTest, BrokenPostShaderLeavesTheBuiltinsAndNoPostPipelines) {
  // Has to exist before `init`, so that the warning is captured.
  corvath::testing::LogCapture logs;
  Shaders s;
  const std::string good = "#version 450 core\nlayout(location = 0) out vec4 c;\nvoid main() { c = vec4(1.0); }\n";
  // The working shader comes first on purpose: an empty list afterwards shows that its finished
  // pipeline was dropped together with the broken one.
  ASSERT_EQ(Shaders::init(&s, {good, "#version 450 core\nvoid main() { nonsense; }\n"}, PixelFormat::bgra8_unorm), GpuError::ok);
  EXPECT_TRUE(s.usable());
  EXPECT_TRUE(s.post_pipelines.empty());
  bool warned = false;
  for (const std::string& line : logs.stderrLines())
    warned |= line.find("error initializing postprocess shaders err=error.MetalFailed") != std::string::npos;
  EXPECT_TRUE(warned);
  s.deinit();
  EXPECT_FALSE(s.usable());
  s.deinit();  // a second deinit does nothing
  // The same object can be built again after a release, and a working custom shader then yields
  // exactly one post pipeline.
  ASSERT_EQ(Shaders::init(&s, {good}, PixelFormat::bgra8_unorm), GpuError::ok);
  EXPECT_EQ(s.post_pipelines.size(), 1u);
  s.deinit();
}

}  // namespace
}  // namespace corvath::renderer
