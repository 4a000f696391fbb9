#include "core/renderer/cell_contents.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <functional>
#include <random>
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
  explicit Harness(uint16_t cols = 10, uint16_t rows = 3,
                   const config::FontDerivedConfig& font = font::testing::familyConfig("DejaVu Sans Mono"),
                   float font_size = 13)
      : fonts(font, font::DesiredSize{font_size, 72, 72}) {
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
    snapshot();
    rebuild(preedit, preedit_present);
  }
  void snapshot() {
    ASSERT_EQ(state.update(terminal), RenderState::Error::none);
    state.applyPendingRanges();
  }
  void rebuild(std::span<const PreeditEntry> preedit = {}, bool preedit_present = false,
               font::SharedGrid* grid = nullptr) {
    ASSERT_EQ(builder.rebuildCells(state, grid ? *grid : *fonts.grid, config, preedit, preedit_present, cursor, &links,
                                   uniforms),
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

  font::testing::GridFixture fonts;
  Terminal terminal;
  TerminalStreamHandler handler{terminal};
  TerminalStream stream{handler};
  RenderState state;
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

// Where an instance's rows lie in its cell, in pixels up from the cell's bottom edge.
struct Span {
  int32_t bottom, top;
};
Span spanOf(const CellText& t) { return {t.bearings[1] - static_cast<int32_t>(t.glyph_size[1]), t.bearings[1]}; }

// Every font glyph stood on the cell's bottom edge instead of the baseline, so descenders fell
// into the row below.
TEST(CellContents, LettersStandOnTheBaselineAndSpritesAndEmojiKeepTheirPlaces) {
  for (const float size : {13.0f, 22.0f}) {
    SCOPED_TRACE(size);
    Harness h(10, 2, font::testing::familyConfig("DejaVu Sans Mono"), size);
    h.feed("ng\xe2\x94\x80\xe2\x96\x88\xf0\x9f\x98\x80");  // n g, a box line, a full block, a wide emoji
    h.frame();
    const font::Metrics& m = h.fonts.grid->metrics();
    const int32_t base = static_cast<int32_t>(m.cell_baseline), height = static_cast<int32_t>(m.cell_height);
    ASSERT_GT(base, 1);
    ASSERT_EQ(h.row(0).size(), 5u);
    const Span n = spanOf(h.row(0)[0]), g = spanOf(h.row(0)[1]), line = spanOf(h.row(0)[2]),
               block = spanOf(h.row(0)[3]), emoji = spanOf(h.row(0)[4]);
    EXPECT_NEAR(n.bottom, base, 1) << "a letter without descender stands on the baseline";
    EXPECT_GT(n.top, base + height / 4);
    EXPECT_LT(g.bottom, base - 1) << "a descender reaches below the baseline";
    EXPECT_GE(g.bottom, 0) << "and stays in its own row";
    // Sprites are drawn in the cell's own coordinates: the block fills it, the line crosses its
    // middle.
    EXPECT_EQ(block.bottom, 0);
    EXPECT_EQ(block.top, height);
    EXPECT_NEAR((line.bottom + line.top) / 2.0, height / 2.0, 1.0);
    // The colour emoji is fitted into the cell's height, not lifted by the baseline.
    EXPECT_EQ(h.row(0)[4].atlas, 1);
    EXPECT_GE(emoji.bottom, 0);
    EXPECT_LE(emoji.top, height);
    EXPECT_GT(emoji.top - emoji.bottom, height / 2);
  }
}

// Odd font metrics drew glyphs and decorations over the neighbouring rows.
TEST(CellContents, OddMetricsKeepGlyphsAndDecorationsInsideTheRow) {
  config::FontDerivedConfig c = font::testing::familyConfig("DejaVu Sans Mono");
  const auto by = [](int32_t d) { return config::MetricModifier{config::MetricModifier::Kind::absolute, 0, d}; };
  c.metric_modifiers[2] = by(8);    // the baseline high in the cell: tall letters pass its top
  c.metric_modifiers[3] = by(40);   // the underline far below the cell
  c.metric_modifiers[7] = by(-40);  // the overline far above it
  Harness h(10, 2, c);
  h.feed(CSI "4;53m\xc3\x89" CSI "0mg");  // an underlined, overlined capital E acute; a g
  h.frame();
  const font::Metrics& m = h.fonts.grid->metrics();
  const int32_t height = static_cast<int32_t>(m.cell_height);
  ASSERT_EQ(h.row(0).size(), 4u);
  for (const CellText& t : h.row(0)) {
    const Span s = spanOf(t);
    EXPECT_GE(s.bottom, 0);
    EXPECT_LE(s.top, height);
    EXPECT_GT(t.glyph_size[1], 0u);
  }
  // The decorations are moved in whole, the letter is cut at the cell's top.
  EXPECT_EQ(spanOf(h.row(0)[0]).bottom, 0);
  EXPECT_EQ(h.row(0)[0].glyph_size[1], m.underline_thickness);
  EXPECT_EQ(spanOf(h.row(0)[1]).top, height);
  EXPECT_EQ(h.row(0)[1].glyph_size[1], m.overline_thickness);
  EXPECT_EQ(spanOf(h.row(0)[2]).top, height);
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

// Every rebuild counted as new, so a key the program had not answered yet cost a whole frame.
TEST(CellContents, OnlyRebuildsThatChangeWhatIsDrawnCountAsNewGenerations) {
  font::testing::GridFixture other_grid;
  struct Case {
    const char* name;
    std::function<void(Harness&)> change;
    bool new_generation;
    // The snapshot asks for rows to be built again: what the rebuild arrives at decides.
    bool rebuilds_rows = false;
    bool preedit = false;
    bool other_grid = false;
  };
  const std::vector<Case> cases = {
      {"nothing changed", [](Harness&) {}, false},
      {"a scroll to the bottom while at the bottom", [](Harness& h) { h.terminal.screen().pages.scroll({}); }, false},
      {"a row written again with what it held", [](Harness& h) { h.feed(CSI "1;1Hab" CSI "2;3H"); }, false, true},
      {"a whole rebuild that arrives at the same cells",
       [](Harness& h) { h.state.dirty = RenderState::Dirty::full; }, false, true},
      {"text", [](Harness& h) { h.feed("e"); }, true, true},
      {"a background colour", [](Harness& h) { h.feed(CSI "1;1H" CSI "44ma" CSI "2;3H"); }, true, true},
      {"the cursor moved", [](Harness& h) { h.terminal.setCursorPos(1, 1); }, true},
      {"the blink phase", [](Harness& h) { h.cursor.draw = false; }, true},
      {"the cursor style", [](Harness& h) { h.cursor.style = CursorStyle::bar; }, true},
      {"the focus (hollow cursor)", [](Harness& h) { h.cursor.style = CursorStyle::block_hollow; }, true},
      {"a preedit", [](Harness& h) { h.terminal.flags |= Terminal::dirty_preedit; }, true, true, true},
      {"the hovered link", [](Harness& h) { h.links.insert(0, 0); h.state.row_list[0].dirty = true; }, true, true},
      {"a new font grid", [](Harness& h) { h.state.dirty = RenderState::Dirty::full; }, true, true, false, true},
  };
  const std::vector<PreeditEntry> preedit = {{'x', false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Harness h;
    h.feed("ab\r\ncd");
    h.frame();
    const uint64_t before = h.builder.generation();
    c.change(h);
    h.snapshot();
    if (c.rebuilds_rows) {
      bool any = h.state.dirty == RenderState::Dirty::full;
      for (const RenderState::Row& r : h.state.row_list) any = any || r.dirty;
      EXPECT_TRUE(any) << "the case must make the rebuild build rows";
    }
    h.rebuild(c.preedit ? std::span<const PreeditEntry>(preedit) : std::span<const PreeditEntry>(), c.preedit,
              c.other_grid ? other_grid.grid : nullptr);
    EXPECT_EQ(h.builder.generation() != before, c.new_generation);
    // And a rebuild that follows with nothing new is none.
    const uint64_t settled = h.builder.generation();
    h.frame(c.preedit ? std::span<const PreeditEntry>(preedit) : std::span<const PreeditEntry>(), c.preedit);
    if (!c.other_grid) EXPECT_EQ(h.builder.generation(), settled) << "the same inputs again";
  }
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

// A flood of mixed text drawn frame by frame, each frame rebuilding only what changed, ends on
// the same cells as one frame built whole from the final screen: no row keeps text, colours or
// a length from before it was last written.
TEST(CellContents, IncrementalFramesOfAFloodEndAsAFreshFrame) {
  const std::vector<std::string> pieces = {
      "plain ascii words ", "\xe6\xbc\xa2\xe5\xad\x97\xe3\x81\x8b\xe3\x81\xaa", "\xf0\x9f\x98\x80",
      "Z\xcd\x91\xcc\x88\xcc\xa4", "e\xcc\x81", "\xe2\x94\x8c\xe2\x94\x80\xe2\x94\x90", "\r\n", "\r\n", "\n",
      CSI "31m", CSI "42m", CSI "0m", CSI "1;4m", CSI "K", CSI "2K", CSI "1J", CSI "3;5H", CSI "2P",
      CSI "3@", CSI "L", CSI "M", CSI "7m", "\t", "\xd9\x85\xd8\xb1\xd8\xad\xd8\xa8\xd8\xa7",
      "\xe0\xa4\xa8\xe0\xa4\xae\xe0\xa4\xb8\xe0\xa5\x8d\xe0\xa4\xa4\xe0\xa5\x87", CSI "2;8r", CSI "r", "\x1b" "D",
      "\x1b" "M", CSI "S", CSI "T", "0123456789abcdefghijklmnopqrstuvwxyz"};
  for (uint32_t seed = 1; seed <= 13; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 rng(seed);
    Harness live(23, 7), fresh(23, 7);
    std::string all;
    for (int chunk = 0; chunk < 150; ++chunk) {
      std::string bytes;
      const int n = 1 + static_cast<int>(rng() % 12);
      for (int i = 0; i < n; ++i) bytes += pieces[rng() % pieces.size()];
      // Cut anywhere, also inside a character or a sequence: the next chunk completes it.
      const size_t cut = rng() % (bytes.size() + 1);
      live.feed(std::string_view(bytes).substr(0, cut));
      live.frame();
      live.feed(std::string_view(bytes).substr(cut));
      if (rng() % 3 != 0) live.frame();
      all += bytes;
    }
    live.frame();
    fresh.feed(all);
    fresh.frame();
    ASSERT_EQ(live.cells().columns, fresh.cells().columns);
    ASSERT_EQ(live.cells().rows, fresh.cells().rows);
    for (uint16_t y = 0; y < fresh.cells().rows; ++y) {
      // Each harness has atlases of its own, filled in another order: all but the atlas place.
      auto drawn = [](const std::vector<CellText>& list) {
        std::vector<std::array<int64_t, 11>> out;
        for (const CellText& t : list)
          out.push_back({t.glyph_size[0], t.glyph_size[1], t.bearings[0], t.bearings[1], t.grid_pos[0],
                         t.grid_pos[1], int64_t{t.color[0]} << 16 | t.color[1] << 8 | t.color[2], t.color[3],
                         t.atlas, t.bools, 0});
        return out;
      };
      EXPECT_EQ(drawn(live.row(y)), drawn(fresh.row(y))) << "row " << y;
      for (uint16_t x = 0; x < fresh.cells().columns; ++x) {
        const CellBg p = live.bg(x, y), q = fresh.bg(x, y);
        EXPECT_EQ(std::memcmp(p.rgba, q.rgba, sizeof p.rgba), 0) << "background at " << x << "," << y;
      }
    }
    if (HasFailure()) return;
  }
}

}  // namespace
}  // namespace corvath::renderer

#undef CSI
