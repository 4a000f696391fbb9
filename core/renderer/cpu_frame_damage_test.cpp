// A frame the processor draws again only on the rows that changed equals the frame drawn whole:
// for a cursor move, one cell, a glyph reaching into the row above, the padding the first and last
// rows extend into, a scroll, a selection and a background under a minimum contrast; a change that
// reaches past the cells (a resize, the background colour) damages the whole frame. The back end
// keeps this over a run of frames whose records it draws into in turn, and counts a frame drawn
// with another font's atlas as changed everywhere.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "core/renderer/cpu_frame_backend.h"
#include "core/renderer/cpu_frame_damage.h"
#include "core/renderer/frame_draw.h"
#include "core/renderer/testing/gl_fixture.h"
#include "platform/gpu/presenter.h"

namespace corvath::renderer {
namespace cpu_damage_test {

// A 16 × 16 grayscale atlas: a 4 × 6 glyph of rising coverage at (0, 0), a 2 × 14 bar at (8, 0).
class Atlas : public AtlasSource {
 public:
  Atlas() {
    for (uint32_t y = 0; y < 6; ++y)
      for (uint32_t x = 0; x < 4; ++x) pixels_[y * 16 + x] = static_cast<uint8_t>(40 + 50 * x + 10 * y);
    for (uint32_t y = 0; y < 14; ++y) pixels_[y * 16 + 8] = pixels_[y * 16 + 9] = 200;
  }
  void withAtlases(const std::function<void(const AtlasView&, const AtlasView&)>& fn) override {
    fn(view(), AtlasView{});
  }
  AtlasView view() const { return AtlasView{pixels_.data(), 16, AtlasFormat::grayscale, 1}; }

 private:
  std::vector<uint8_t> pixels_ = std::vector<uint8_t>(256, 0);
};

// 6 × 4 cells of 8 × 8 pixels with 2 pixels of padding: a 52 × 36 surface.
constexpr uint32_t kWidth = 52, kHeight = 36;
constexpr uint16_t kCols = 6, kRows = 4;

CellText glyph(uint16_t column, uint16_t row, uint8_t red) {
  CellText t;
  t.glyph_size[0] = 4, t.glyph_size[1] = 6;
  t.bearings[0] = 2, t.bearings[1] = 7;
  t.grid_pos[0] = column, t.grid_pos[1] = row;
  t.color[0] = red, t.color[1] = 240, t.color[2] = 120, t.color[3] = 255;
  return t;
}

// Cells in three colours, a glyph on each row, a bar on row 2 reaching up into row 1, the cursor
// (a block under the text) on row 1, the padding taken from the edge cells, and a minimum
// contrast.
void baseScreen(DrawState& s) {
  s.columns = kCols, s.rows = kRows;
  s.cell_width = s.cell_height = 8;
  s.padding_top = s.padding_bottom = s.padding_left = s.padding_right = 2;
  s.uniforms = testing::gridUniforms(kWidth, kHeight, kCols, kRows, 8, 8, {2, 2, 2, 2});
  const uint8_t bg[4] = {20, 30, 60, 255};
  std::copy(bg, bg + 4, s.uniforms.bg_color);
  s.uniforms.padding_extend = kExtendLeft | kExtendRight | kExtendUp | kExtendDown;
  s.uniforms.min_contrast = 2.5f;
  s.uniforms.cursor_pos[0] = 2, s.uniforms.cursor_pos[1] = 1;
  const uint8_t cursor[4] = {230, 230, 230, 255};
  std::copy(cursor, cursor + 4, s.uniforms.cursor_color);
  s.cells_bg.assign(size_t{kCols} * kRows, CellBg{});
  s.cells_bg[1] = CellBg{{200, 0, 0, 255}};
  s.cells_bg[8] = CellBg{{0, 180, 90, 128}};
  s.cells_bg[23] = CellBg{{90, 90, 0, 255}};
  s.text_lists.assign(kRows + 2, {});
  for (uint16_t row = 0; row < kRows; ++row) s.text_lists[1 + row].push_back(glyph(row + 1, row, 250));
  CellText bar;
  bar.glyph_pos[0] = 8;
  bar.glyph_size[0] = 2, bar.glyph_size[1] = 14;
  bar.bearings[0] = 3, bar.bearings[1] = 14;
  bar.grid_pos[0] = 4, bar.grid_pos[1] = 2;
  bar.color[0] = bar.color[1] = bar.color[2] = bar.color[3] = 255;
  s.text_lists[3].push_back(bar);
  CellText block = glyph(2, 1, 230);
  block.bools = kCellTextIsCursor;
  s.text_lists[0].push_back(block);
  s.ready = true;
  s.cells_changed = true;
}

std::vector<uint8_t> wholeFrame(const DrawState& s, const Atlas& atlas) {
  std::vector<uint8_t> out;
  drawCpuFrame(s, atlas.view(), AtlasView{}, kWidth, kHeight, out);
  return out;
}

std::string firstDifference(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
  if (a.size() != b.size()) return "sizes " + std::to_string(a.size()) + " and " + std::to_string(b.size());
  for (size_t i = 0; i < a.size(); ++i)
    if (a[i] != b[i])
      return "pixel (" + std::to_string(i / 4 % kWidth) + ", " + std::to_string(i / 4 / kWidth) + ") byte " +
             std::to_string(i % 4) + ": " + std::to_string(a[i]) + " drawn in part, " + std::to_string(b[i]) +
             " drawn whole";
  return "";
}

void moveCursor(DrawState& s) {
  s.uniforms.cursor_pos[0] = 4, s.uniforms.cursor_pos[1] = 3;
  s.text_lists[0][0].grid_pos[0] = 4, s.text_lists[0][0].grid_pos[1] = 3;
}

void scroll(DrawState& s) {
  std::rotate(s.cells_bg.begin(), s.cells_bg.begin() + kCols, s.cells_bg.end());
  std::fill(s.cells_bg.end() - kCols, s.cells_bg.end(), CellBg{});
  std::rotate(s.text_lists.begin() + 1, s.text_lists.begin() + 2, s.text_lists.end() - 1);
  s.text_lists[kRows].clear();
  for (size_t i = 1; i <= kRows; ++i)
    for (CellText& t : s.text_lists[i]) t.grid_pos[1] = static_cast<uint16_t>(i - 1);
}

void select(DrawState& s) {
  for (uint16_t y = 1; y <= 2; ++y)
    for (uint16_t x = 1; x < 5; ++x) s.cells_bg[size_t{y} * kCols + x] = CellBg{{60, 90, 200, 255}};
  for (uint16_t y = 1; y <= 2; ++y)
    for (CellText& t : s.text_lists[1 + y]) t.color[0] = 10;
}

TEST(CpuFrameDamage, DrawingTheDamagedRowsGivesTheWholeFrame) {
  struct Case {
    const char* name;
    std::function<void(DrawState&)> change;
    bool partial;  // damage short of the whole frame
  } cases[] = {
      {"nothing", [](DrawState&) {}, true},
      {"the cursor moves", moveCursor, true},
      {"the cursor's colour", [](DrawState& s) { s.uniforms.cursor_color[0] = 10; }, true},
      {"one cell's background", [](DrawState& s) { s.cells_bg[2 * kCols + 3] = CellBg{{0, 0, 250, 255}}; }, true},
      {"one glyph's colour", [](DrawState& s) { s.text_lists[4][0].color[1] = 20; }, true},
      {"a typed letter", [](DrawState& s) { s.text_lists[2].push_back(glyph(3, 1, 100)); }, true},
      {"the bar reaching up goes", [](DrawState& s) { s.text_lists[3].pop_back(); }, true},
      {"the first row's edge cell, extended up",
       [](DrawState& s) { s.cells_bg[0] = CellBg{{250, 250, 0, 255}}; }, true},
      {"the last row's edge cell, extended down",
       [](DrawState& s) { s.cells_bg[23] = CellBg{{0, 250, 250, 255}}; }, true},
      {"a background under a glyph, under the minimum contrast",
       [](DrawState& s) { s.cells_bg[3 * kCols + 4] = CellBg{{240, 240, 120, 255}}; }, true},
      {"a scroll", scroll, true},
      {"a selection over two rows", select, true},
      {"the background colour", [](DrawState& s) { s.uniforms.bg_color[1] = 200; }, false},
      {"the minimum contrast", [](DrawState& s) { s.uniforms.min_contrast = 1; }, false},
  };
  Atlas atlas;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DrawState before;
    baseScreen(before);
    CpuDrawnInputs kept;
    kept.keep(before, kWidth, kHeight);
    std::vector<uint8_t> frame = wholeFrame(before, atlas);
    DrawState after;
    baseScreen(after);
    c.change(after);
    const std::optional<std::vector<RowSpan>> damage = cpuFrameDamage(kept, after, kWidth, kHeight);
    ASSERT_EQ(damage.has_value(), c.partial);
    if (!damage) continue;
    uint32_t rows = 0;
    for (const RowSpan& r : *damage) rows += r.bottom - r.top;
    if (std::string(c.name) == "nothing") EXPECT_EQ(rows, 0u);
    else EXPECT_GT(rows, 0u);
    if (std::string(c.name) != "a scroll") EXPECT_LT(rows, kHeight);
    drawCpuFrameRows(after, atlas.view(), AtlasView{}, kWidth, kHeight, frame, *damage);
    EXPECT_EQ(firstDifference(frame, wholeFrame(after, atlas)), "");
  }
}

TEST(CpuFrameDamage, ResizeOrPicturesDamageTheWholeFrame) {
  DrawState before;
  baseScreen(before);
  CpuDrawnInputs kept;
  kept.keep(before, kWidth, kHeight);
  EXPECT_FALSE(cpuFrameDamage(kept, before, kWidth + 8, kHeight));
  EXPECT_FALSE(cpuFrameDamage(CpuDrawnInputs{}, before, kWidth, kHeight));
  DrawState backdrop;
  baseScreen(backdrop);
  backdrop.backdrop = Rgb{1, 2, 3};
  EXPECT_FALSE(cpuFrameDamage(kept, backdrop, kWidth, kHeight));
}

TEST(CpuFrameDamage, MergesSpans) {
  EXPECT_EQ(mergeRowSpans({{10, 12}, {0, 4}, {4, 6}, {11, 20}, {30, 30}}),
            (std::vector<RowSpan>{{0, 6}, {10, 20}}));
}

// Over a run of frames the back end draws into its records in turn, each holding an older frame;
// every frame shown equals the frame drawn whole, and says where it differs from the one before.
TEST(CpuFrameDamage, BackEndFramesEqualWholeFramesOverARun) {
  DrawState s;
  platform::gpu::HeadlessPresenter view({kWidth, kHeight});
  Atlas atlas;
  s.metal.layer = &view;
  s.metal.font_grid = &atlas;
  CpuFrameBackend backend(s);
  baseScreen(s);
  const std::function<void(DrawState&)> steps[] = {
      [](DrawState&) {},
      moveCursor,
      [](DrawState& s) { s.text_lists[2].push_back(glyph(3, 1, 100)); },
      [](DrawState& s) { s.cells_bg[0] = CellBg{{250, 250, 0, 255}}; },
      select,
      scroll,
      [](DrawState& s) { s.uniforms.cursor_pos[1] = 0; },
      [](DrawState& s) { s.text_lists[1].clear(); },
  };
  uint64_t last = 0;
  for (size_t i = 0; i < std::size(steps); ++i) {
    SCOPED_TRACE("frame " + std::to_string(i));
    steps[i](s);
    s.cells_changed = true;
    backend.drawFrame(false);
    std::shared_ptr<platform::gpu::PresentedSurface> shown = view.contents();
    ASSERT_TRUE(shown);
    EXPECT_EQ(firstDifference(shown->bgra, wholeFrame(s, atlas)), "");
    EXPECT_GT(shown->frame_number, last);
    EXPECT_EQ(shown->damage_since, last);
    if (i == 1) {
      // A cursor move damages its two rows, not the frame.
      uint32_t rows = 0;
      for (const auto& [top, bottom] : shown->damage) rows += bottom - top;
      EXPECT_GT(rows, 0u);
      EXPECT_LT(rows, kHeight);
    }
    last = shown->frame_number;
  }
  // Another font's glyphs may sit where the last font's did: the next frame is new everywhere.
  Atlas other;
  s.metal.font_grid = &other;
  s.cells_changed = true;
  backend.drawFrame(false);
  std::shared_ptr<platform::gpu::PresentedSurface> shown = view.contents();
  ASSERT_TRUE(shown);
  EXPECT_EQ(shown->damage_since, 0u);
  ASSERT_EQ(shown->damage.size(), 1u);
  EXPECT_EQ(shown->damage[0], std::make_pair(0u, kHeight));
}

}  // namespace cpu_damage_test
}  // namespace corvath::renderer
