#include "core/renderer/cell_contents.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/font/testing/grid_fixture.h"
#include "core/support/testing/log_capture.h"
#include "core/terminal/vt/terminal_stream.h"
#include "core/terminal/vt/terminal_stream_handler.h"

namespace corvath::renderer {
namespace {

#define CSI "\x1b["

struct Harness {
  explicit Harness(uint16_t cols = 10, uint16_t rows = 3) {
    Terminal::Options o;
    o.cols = cols;
    o.rows = rows;
    EXPECT_EQ(terminal.init(o), Terminal::InitError::none);
    config.colors.foreground = {200, 200, 200};
    config.colors.background = {10, 10, 10};
    config.colors.palette = &state.palette;
  }
  void feed(std::string_view bytes) { stream.nextSlice(bytes); }
  void frame(std::span<const PreeditEntry> preedit = {}, bool preedit_present = false) {
    ASSERT_EQ(state.update(terminal), RenderState::Error::none);
    state.applyPendingRanges();
    ASSERT_EQ(builder.rebuildCells(state, *fonts.grid, config, preedit, preedit_present, cursor, &links, uniforms),
              CellBuilder::Error::None);
  }
  const CellContents& cells() const { return builder.contents(); }
  const std::vector<CellText>& row(uint16_t y) const { return cells().lists[size_t{y} + 1]; }
  CellBg bg(uint16_t x, uint16_t y) const { return cells().bg[size_t{y} * cells().columns + x]; }
  font::Glyph sprite(uint32_t cp, uint8_t cell_width = 1) {
    font::RenderOptions o;
    o.grid_metrics = fonts.grid->metrics();
    o.cell_width = cell_width;
    font::SharedGrid::RenderedGlyph g;
    EXPECT_EQ(fonts.grid->renderGlyph(font::FontIndex{font::FontIndex::kSprite}, cp, o, g), font::Error::None);
    return g.glyph;
  }

  Terminal terminal;
  TerminalStreamHandler handler{terminal};
  TerminalStream stream{handler};
  RenderState state;
  font::testing::GridFixture fonts;
  CellConfig config;
  FrameCursor cursor;
  LinkCellSet links;
  Uniforms uniforms;
  CellBuilder builder;
};

bool isSpriteAt(const CellText& t, const font::Glyph& g) {
  return t.glyph_pos[0] == g.atlas_x && t.glyph_pos[1] == g.atlas_y && t.atlas == 0 && t.bools == 0;
}

TEST(CellContents, TextRowsAndTheBlockCursor) {
  Harness h;
  h.feed("ab" CSI "41mc");
  h.frame();
  EXPECT_EQ(h.uniforms.grid_size[0], 10);
  EXPECT_EQ(h.uniforms.grid_size[1], 3);
  ASSERT_EQ(h.row(0).size(), 3u);
  for (uint16_t x = 0; x < 3; ++x) {
    const CellText& t = h.row(0)[x];
    EXPECT_EQ(t.grid_pos[0], x);
    EXPECT_EQ(t.grid_pos[1], 0);
    EXPECT_EQ(t.color[0], 200);
    EXPECT_EQ(t.color[3], 255);
    EXPECT_GT(t.glyph_size[0], 0u);
    EXPECT_EQ(t.atlas, 0);
  }
  EXPECT_EQ(h.bg(0, 0).rgba[3], 0);
  const Rgb red = h.state.palette[1];
  EXPECT_EQ(h.bg(2, 0).rgba[0], red.r);
  EXPECT_EQ(h.bg(2, 0).rgba[3], 255);
  // The block cursor goes beneath the text, and the text under it takes the background colour.
  ASSERT_EQ(h.cells().lists.front().size(), 1u);
  EXPECT_TRUE(h.cells().lists.back().empty());
  const CellText& c = h.cells().lists.front()[0];
  EXPECT_EQ(c.bools, kCellTextIsCursor);
  EXPECT_EQ(c.grid_pos[0], 3);
  EXPECT_EQ(h.uniforms.cursor_pos[0], 3);
  EXPECT_EQ(h.uniforms.cursor_pos[1], 0);
  EXPECT_EQ(h.uniforms.cursor_color[0], 10);
  EXPECT_FALSE(h.uniforms.cursor_wide);
}

TEST(CellContents, DecorationsInDrawOrderAndTheHoveredLink) {
  Harness h;
  h.feed(CSI "4;9;53mx");
  h.links.insert(0, 0);
  h.frame();
  ASSERT_EQ(h.row(0).size(), 4u);
  // The hovered single underline becomes double.
  EXPECT_TRUE(isSpriteAt(h.row(0)[0], h.sprite(0x200001)));
  EXPECT_TRUE(isSpriteAt(h.row(0)[1], h.sprite(0x200006)));
  EXPECT_EQ(h.row(0)[2].bools, 0);
  EXPECT_FALSE(isSpriteAt(h.row(0)[2], h.sprite(0x200006)));
  EXPECT_TRUE(isSpriteAt(h.row(0)[3], h.sprite(0x200005)));

  // Invisible text keeps its background and nothing else.
  Harness inv;
  inv.feed(CSI "8;4;44mx");
  inv.frame();
  EXPECT_TRUE(inv.row(0).empty());
  EXPECT_EQ(inv.bg(0, 0).rgba[3], 255);
}

TEST(CellContents, OnlyDirtyRowsAreRebuilt) {
  Harness h;
  h.feed("a\r\nb");
  h.frame();
  const std::vector<CellText> first = h.row(0);
  ASSERT_EQ(first.size(), 1u);
  h.feed("c");
  h.frame();
  EXPECT_EQ(h.row(1).size(), 2u);
  ASSERT_EQ(h.row(0).size(), 1u);
  EXPECT_EQ(std::memcmp(&h.row(0)[0], &first[0], sizeof(CellText)), 0);
  // Box drawing is drawn exactly: the contrast bit.
  h.feed("\xe2\x94\x80");
  h.frame();
  ASSERT_EQ(h.row(1).size(), 3u);
  EXPECT_EQ(h.row(1)[2].bools, kCellTextNoMinContrast);
}

TEST(CellContents, CursorStylesAndWideCells) {
  Harness h;
  h.cursor.style = CursorStyle::block_hollow;
  h.cursor.focused = false;
  h.config.cursor_opacity = 0.5;
  h.feed("\xe4\xb8\xad" CSI "D");  // a wide CJK character, cursor back on its first half
  h.frame();
  EXPECT_TRUE(h.cells().lists.front().empty());
  ASSERT_EQ(h.cells().lists.back().size(), 1u);
  EXPECT_EQ(h.cells().lists.back()[0].color[3], 255);
  EXPECT_EQ(h.uniforms.cursor_pos[0], 0xFFFF);
  const font::Glyph hollow2 = h.sprite(0x200008, 2);
  EXPECT_EQ(h.cells().lists.back()[0].glyph_size[0], hollow2.width);

  h.cursor.style = CursorStyle::block;
  h.cursor.focused = true;
  h.terminal.setCursorPos(1, 2);
  h.frame();
  ASSERT_EQ(h.cells().lists.front().size(), 1u);
  EXPECT_EQ(h.cells().lists.front()[0].color[3], 128);  // 127.5 rounded up
  EXPECT_EQ(h.uniforms.cursor_pos[0], 0);
  EXPECT_TRUE(h.uniforms.cursor_wide);

  // Not drawn (blink phase off): nothing.
  h.cursor.draw = false;
  h.frame();
  EXPECT_TRUE(h.cells().lists.front().empty());
  EXPECT_EQ(h.uniforms.cursor_pos[0], 0xFFFF);
}

TEST(CellContents, PreeditCoversTheEndOfTheRowInsteadOfTheCursor) {
  Harness h(80, 2);
  h.feed(CSI "41m" + std::string(79, 'x') + CSI "1;71H");
  std::vector<PreeditEntry> preedit;
  for (int i = 0; i < 15; ++i) preedit.push_back({static_cast<uint32_t>('a' + i), false});
  h.frame(preedit, true);
  EXPECT_TRUE(h.cells().lists.front().empty());
  EXPECT_TRUE(h.cells().lists.back().empty());
  // Columns 0-68 keep their text and background; 69-79 show the last 11 entries, underlined.
  EXPECT_EQ(h.bg(68, 0).rgba[3], 255);
  EXPECT_EQ(h.bg(69, 0).rgba[3], 0);
  std::vector<int> text_columns;
  for (const CellText& t : h.row(0))
    if (t.grid_pos[0] >= 69) text_columns.push_back(t.grid_pos[0]);
  ASSERT_EQ(text_columns.size(), 22u);  // a glyph and an underline each
  EXPECT_EQ(text_columns.front(), 69);
  EXPECT_EQ(text_columns.back(), 79);

  // A preedit wider than the row starts at column 0 and is clipped at the last column.
  Harness w(4, 1);
  std::vector<PreeditEntry> wide(3, PreeditEntry{0x4E2D, true});
  w.frame(wide, true);
  for (const CellText& t : w.row(0)) EXPECT_LT(t.grid_pos[0], 4);
  EXPECT_FALSE(w.row(0).empty());
}

TEST(CellContents, RenderCodepointFindsFontGlyphsAndRefusesSprites) {
  font::testing::GridFixture f;
  font::RenderOptions o;
  o.grid_metrics = f.grid->metrics();
  std::optional<font::SharedGrid::RenderedGlyph> g;
  ASSERT_EQ(renderCodepoint(*f.grid, 'A', o, g), font::Error::None);
  ASSERT_TRUE(g);
  EXPECT_GT(g->glyph.width, 0u);
  EXPECT_EQ(renderCodepoint(*f.grid, 0x2500, o, g), font::Error::SpecialHasNoFace);
  ASSERT_EQ(renderCodepoint(*f.grid, 0x10FFFD, o, g), font::Error::None);
  EXPECT_FALSE(g);
}

}  // namespace
}  // namespace corvath::renderer
