#include "core/font/glyph_render.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "core/font/shared_grid.h"
#include "core/font/testing/grid_fixture.h"

namespace corvath::font {
namespace {

using testing::GridFixture;

uint16_t glyphOf(SharedGrid& grid, FontIndex index, uint32_t cp) {
  Face* face = nullptr;
  EXPECT_EQ(grid.resolver().collection().getFaceByIndex(index, face), Error::None);
  uint16_t units[2], glyphs[2] = {0, 0};
  const size_t n = codepointToUtf16(cp, units) ? 2 : 1;
  face->font->glyphsForCharacters({units, n}, {glyphs, n});
  return glyphs[0];
}

RenderOptions renderOptionsFor(const SharedGrid& g) {
  RenderOptions o;
  o.grid_metrics = g.metrics();
  return o;
}

// Sum of the coverage (or, for colour, alpha) of a glyph's atlas rectangle.
uint64_t ink(const Atlas& atlas, const Glyph& g) {
  uint64_t sum = 0;
  const uint32_t d = atlas.depth();
  for (uint32_t y = 0; y < g.height; ++y)
    for (uint32_t x = 0; x < g.width; ++x)
      sum += atlas.data()[((g.atlas_y + y) * atlas.size() + g.atlas_x + x) * d + (d - 1)];
  return sum;
}

TEST(FontGlyphs, LetterIsDrawnAsCoverageStandingOnTheBaseline) {
  GridFixture f;
  const FontIndex primary = FontIndex::make(Style::regular, 0);
  const RenderOptions o = renderOptionsFor(*f.grid);
  const uint64_t modified = f.grid->atlasGrayscale().modified();
  SharedGrid::RenderedGlyph h;
  ASSERT_EQ(f.grid->renderGlyph(primary, glyphOf(*f.grid, primary, 'H'), o, h), Error::None);
  EXPECT_FALSE(h.color);
  EXPECT_GT(f.grid->atlasGrayscale().modified(), modified);
  // An upright stem: full coverage somewhere, the box no wider than the cell.
  ASSERT_GT(h.glyph.width, 2u);
  EXPECT_LE(h.glyph.width, f.grid->metrics().cell_width + 1);
  const Atlas& a = f.grid->atlasGrayscale();
  uint8_t top = 0;
  for (uint32_t y = 0; y < h.glyph.height; ++y)
    for (uint32_t x = 0; x < h.glyph.width; ++x)
      top = std::max(top, a.data()[(h.glyph.atlas_y + y) * a.size() + h.glyph.atlas_x + x]);
  EXPECT_EQ(top, 255);
  // Without a constraint the box stands on the baseline, above the cell's bottom edge: 'H'
  // rises from it by its cap height, and its left bearing is small and positive.
  EXPECT_NEAR(h.glyph.offset_y, static_cast<int32_t>(f.grid->metrics().cell_baseline + h.glyph.height), 1);
  EXPECT_GE(h.glyph.offset_x, 0);

  // A space has no box: an empty glyph, no atlas space.
  const uint64_t before_space = f.grid->atlasGrayscale().modified();
  SharedGrid::RenderedGlyph space;
  ASSERT_EQ(f.grid->renderGlyph(primary, glyphOf(*f.grid, primary, ' '), o, space), Error::None);
  EXPECT_EQ(space.glyph, Glyph{});
  EXPECT_EQ(f.grid->atlasGrayscale().modified(), before_space);
}

TEST(FontGlyphs, ThickeningIsAnotherGlyphWithMoreInkAndAPadding) {
  GridFixture f;
  const FontIndex primary = FontIndex::make(Style::regular, 0);
  RenderOptions o = renderOptionsFor(*f.grid);
  const uint32_t g = glyphOf(*f.grid, primary, 'l');
  SharedGrid::RenderedGlyph thin, thick;
  ASSERT_EQ(f.grid->renderGlyph(primary, g, o, thin), Error::None);
  o.thicken = true;
  ASSERT_EQ(f.grid->renderGlyph(primary, g, o, thick), Error::None);
  EXPECT_NE(thin.glyph.atlas_x, thick.glyph.atlas_x);
  EXPECT_EQ(thick.glyph.width, thin.glyph.width + 2);
  EXPECT_EQ(thick.glyph.offset_x, thin.glyph.offset_x - 1);
  EXPECT_GT(ink(f.grid->atlasGrayscale(), thick.glyph), ink(f.grid->atlasGrayscale(), thin.glyph));
}

TEST(FontGlyphs, SyntheticBoldWidensTheStrokes) {
  GridFixture f;
  const RenderOptions o = renderOptionsFor(*f.grid);
  Collection& c = f.grid->resolver().collection();
  // DejaVu Sans Mono has a real bold; its regular face emboldened must carry more ink than
  // its regular face.
  const FontIndex regular = FontIndex::make(Style::regular, 0);
  Face* face = nullptr;
  ASSERT_EQ(c.getFaceByIndex(regular, face), Error::None);
  const uint32_t g = glyphOf(*f.grid, regular, 'l');
  SharedGrid::RenderedGlyph plain;
  ASSERT_EQ(f.grid->renderGlyph(regular, g, o, plain), Error::None);
  face->synthetic_bold = 1.0;
  Atlas scratch;
  ASSERT_EQ(Atlas::init(256, AtlasFormat::grayscale, scratch), Error::None);
  Glyph bold;
  ASSERT_EQ(renderGlyphIntoAtlas(c, scratch, regular, g, o, bold), Error::None);
  face->synthetic_bold.reset();
  EXPECT_GE(bold.width, plain.glyph.width + 1);
  EXPECT_GT(ink(scratch, bold), ink(f.grid->atlasGrayscale(), plain.glyph));
}

TEST(FontGlyphs, ColourEmojiIsScaledUniformlyIntoTwoCellsWithMarginsAndCentred) {
  GridFixture f;
  const auto emoji = f.index(0x1F600);
  ASSERT_TRUE(emoji);
  RenderOptions o = renderOptionsFor(*f.grid);
  o.cell_width = 2;
  o.constraint_width = 2;
  SharedGrid::RenderedGlyph e;
  ASSERT_EQ(f.grid->renderGlyph(*emoji, glyphOf(*f.grid, *emoji, 0x1F600), o, e), Error::None);
  ASSERT_TRUE(e.color);
  const Metrics& m = f.grid->metrics();
  // Two cells less 2.5 % of a cell on each side, or the cell height, whichever binds.
  EXPECT_LE(e.glyph.width, 2 * m.cell_width);
  EXPECT_LE(e.glyph.height, m.cell_height);
  EXPECT_GE(e.glyph.offset_x, 0);
  EXPECT_LE(e.glyph.offset_x + static_cast<int32_t>(e.glyph.width), static_cast<int32_t>(2 * m.cell_width));
  // Centred: equal space left and right, to a pixel.
  const int32_t right = static_cast<int32_t>(2 * m.cell_width) - e.glyph.offset_x - static_cast<int32_t>(e.glyph.width);
  EXPECT_LE(std::abs(right - e.glyph.offset_x), 1);
  // Premultiplied BGRA: no channel above its alpha, and real colour present.
  const Atlas& a = f.grid->atlasColor();
  ASSERT_EQ(a.depth(), 4u);
  bool coloured = false;
  for (uint32_t y = 0; y < e.glyph.height; ++y)
    for (uint32_t x = 0; x < e.glyph.width; ++x) {
      const uint8_t* p = &a.data()[((e.glyph.atlas_y + y) * a.size() + e.glyph.atlas_x + x) * 4];
      EXPECT_LE(std::max({p[0], p[1], p[2]}), p[3]);
      if (p[3] > 0 && p[2] != p[0]) coloured = true;
    }
  EXPECT_TRUE(coloured);
}

TEST(FontGlyphs, AColourGlyphInTheGrayscaleAtlasIsRefused) {
  GridFixture f;
  const auto emoji = f.index(0x1F600);
  ASSERT_TRUE(emoji);
  Atlas gray;
  ASSERT_EQ(Atlas::init(256, AtlasFormat::grayscale, gray), Error::None);
  Glyph g;
  EXPECT_EQ(renderGlyphIntoAtlas(f.grid->resolver().collection(), gray, *emoji, glyphOf(*f.grid, *emoji, 0x1F600),
                                 renderOptionsFor(*f.grid), g),
            Error::InvalidAtlasFormat);
}

}  // namespace
}  // namespace corvath::font
