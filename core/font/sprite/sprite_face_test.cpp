#include "core/font/sprite/sprite_face.h"

#include <gtest/gtest.h>

#include <vector>

#include "core/font/sprite/sprite_glyph.h"
#include "core/font/sprite/testing/sprite_testing.h"

namespace corvath::font::sprite {
namespace {

// The codepoints the core draws itself, written out from the ranges it promises fonts.
bool expectedSprite(uint32_t cp) {
  struct R {
    uint32_t a, b;
  };
  static constexpr R kRanges[] = {
      {0x2500, 0x259F},   {0x25E2, 0x25E5},   {0x25F8, 0x25FA},   {0x25FF, 0x25FF},
      {0x2800, 0x28FF},   {0xE0B0, 0xE0BF},   {0xE0D2, 0xE0D2},   {0xE0D4, 0xE0D4},
      {0xF5D0, 0xF60D},   {0x1CC1B, 0x1CC1E}, {0x1CC21, 0x1CC3F}, {0x1CD00, 0x1CDE5},
      {0x1CE00, 0x1CE01}, {0x1CE0B, 0x1CE0C}, {0x1CE16, 0x1CE19}, {0x1CE51, 0x1CEAF},
      {0x1FB00, 0x1FBAF}, {0x1FBBD, 0x1FBBF}, {0x1FBCE, 0x1FBEF}, {0x200000, 0x20000A},
  };
  for (const R& r : kRanges) {
    if (cp >= r.a && cp <= r.b) return true;
  }
  return false;
}

TEST(SpriteFace, DrawsExactlyTheListedCodepoints) {
  size_t count = 0;
  for (uint32_t cp = 0; cp <= 0x20FFFF; ++cp) {
    const bool has = SpriteFace::drawFnFor(cp) != nullptr;
    ASSERT_EQ(has, expectedSprite(cp)) << std::hex << "U+" << cp;
    count += has;
  }
  EXPECT_EQ(count, 1096u);
  // Program output can carry any value; past the eleven sprites there is nothing to read.
  for (uint32_t cp : {0x20000Bu, 0x2000FFu, 0x7FFFFFFFu, 0xFFFFFFFFu}) {
    EXPECT_EQ(SpriteFace::drawFnFor(cp), nullptr) << std::hex << cp;
  }
}

TEST(SpriteFace, FamiliesShareFunctionsWhereTheGlyphsDo) {
  auto fn = SpriteFace::drawFnFor;
  EXPECT_EQ(fn(0x2500), fn(0x257F));
  EXPECT_EQ(fn(0x2580), fn(0x259F));
  EXPECT_NE(fn(0x2500), fn(0x2580));
  EXPECT_EQ(fn(0x2800), fn(0x28FF));
  EXPECT_EQ(fn(0xE0BB), fn(0xE0BD));
  EXPECT_EQ(fn(0xE0B9), fn(0xE0BF));
  EXPECT_NE(fn(0xE0B9), fn(0xE0BB));
  EXPECT_NE(fn(0xE0D2), fn(0xE0D4));
  EXPECT_EQ(fn(0xF5D0), fn(0xF60D));
  EXPECT_EQ(fn(0x25F8), fn(0x25FF));
  EXPECT_NE(fn(0x25E2), fn(0x25F8));
  // The eleven sprites are eleven different drawings, in the table's order.
  for (uint32_t a = kFirstSprite; a <= kLastSprite; ++a) {
    for (uint32_t b = a + 1; b <= kLastSprite; ++b) EXPECT_NE(fn(a), fn(b));
  }
}

TEST(SpriteGlyph, CanvasIsPaddedByAQuarterOfTheGlyph) {
  const Metrics m = testing::cell(10, 20);
  Canvas one = testing::draw(0x2588, m);
  EXPECT_EQ(one.surface.width(), 14);
  EXPECT_EQ(one.surface.height(), 30);
  EXPECT_EQ(one.padding_x, 2u);
  EXPECT_EQ(one.padding_y, 5u);
  Canvas two = testing::draw(0x2588, m, 2);
  EXPECT_EQ(two.surface.width(), 30);
  EXPECT_EQ(two.surface.height(), 30);
  EXPECT_EQ(two.padding_x, 5u);
  // Cell counts other than 2 and 3 count as one cell.
  EXPECT_EQ(testing::draw(0x2588, m, 4).surface.width(), 14);
  EXPECT_EQ(testing::draw(0x2588, m, 0).surface.width(), 14);
}

TEST(SpriteGlyph, FullBlockTrimsToTheCell) {
  SpriteGlyph g;
  ASSERT_EQ(renderSprite(0x2588, testing::cell(10, 20), 1, g), Error::None);
  EXPECT_EQ(g.width, 10u);
  EXPECT_EQ(g.height, 20u);
  EXPECT_EQ(g.offset_x, 0);
  EXPECT_EQ(g.offset_y, 20);
  ASSERT_EQ(g.pixels.size(), 200u);
  for (uint8_t p : g.pixels) EXPECT_EQ(p, 255);
}

TEST(SpriteGlyph, TrimmedBitmapKeepsItsPlaceInTheCell) {
  // Lower one eighth of a 10 × 20 cell: rows 17-19 (round(2.5) = 3).
  SpriteGlyph g;
  ASSERT_EQ(renderSprite(0x2581, testing::cell(10, 20), 1, g), Error::None);
  EXPECT_EQ(g.width, 10u);
  EXPECT_EQ(g.height, 3u);
  EXPECT_EQ(g.offset_x, 0);
  EXPECT_EQ(g.offset_y, 3);
  // Right one eighth: column 9 (round(1.25) = 1).
  ASSERT_EQ(renderSprite(0x2595, testing::cell(10, 20), 1, g), Error::None);
  EXPECT_EQ(g.width, 1u);
  EXPECT_EQ(g.height, 20u);
  EXPECT_EQ(g.offset_x, 9);
  EXPECT_EQ(g.offset_y, 20);
}

TEST(SpriteGlyph, EmptyGlyphs) {
  SpriteGlyph g;
  g.width = 7;
  ASSERT_EQ(renderSprite(0x41, testing::cell(10, 20), 1, g), Error::None);
  EXPECT_EQ(g.width, 0u);
  EXPECT_EQ(g.height, 0u);
  EXPECT_EQ(g.offset_x, 0);
  EXPECT_EQ(g.offset_y, 0);
  // A sprite that draws nothing (blank braille) gives a 0 × 0 bitmap and nothing to copy.
  ASSERT_EQ(renderSprite(0x2800, testing::cell(10, 20), 1, g), Error::None);
  EXPECT_EQ(g.width, 0u);
  EXPECT_EQ(g.height, 0u);
  EXPECT_TRUE(g.pixels.empty());
}

TEST(SpriteGlyph, BarCursorReachesLeftOfTheCell) {
  Metrics m = testing::cell(10, 20);
  m.cursor_thickness = 3;  // half = 2: columns -2 to 0
  SpriteGlyph g;
  ASSERT_EQ(renderSprite(uint32_t(Sprite::cursor_bar), m, 1, g), Error::None);
  EXPECT_EQ(g.width, 3u);
  EXPECT_EQ(g.height, 20u);
  EXPECT_EQ(g.offset_x, -2);
  EXPECT_EQ(g.offset_y, 20);
}

TEST(SpriteGlyph, CursorOfItsOwnHeightIsCentredOnTheCell) {
  Metrics m = testing::cell(10, 20);
  m.cursor_height = 14;
  SpriteGlyph g;
  ASSERT_EQ(renderSprite(uint32_t(Sprite::cursor_block), m, 1, g), Error::None);
  EXPECT_EQ(g.height, 14u);
  EXPECT_EQ(g.offset_y, 14 + 3);  // three rows of cell below it
  m.cursor_height = 23;
  ASSERT_EQ(renderSprite(uint32_t(Sprite::cursor_block), m, 1, g), Error::None);
  EXPECT_EQ(g.height, 23u);
  EXPECT_EQ(g.offset_y, 23 - 2);  // (20 - 23) / 2 rounded down
  // Decorations keep the cell height whatever the cursor's.
  ASSERT_EQ(renderSprite(uint32_t(Sprite::cursor_underline), m, 1, g), Error::None);
  EXPECT_EQ(g.offset_y, 2);  // rows 18-18 of 20
}

TEST(SpriteGlyph, ImpossibleCanvasesFailBeforeAllocating) {
  SpriteGlyph g;
  EXPECT_EQ(renderSprite(0x2500, testing::cell(0, 20), 1, g), Error::InvalidWidth);
  EXPECT_EQ(renderSprite(0x2500, testing::cell(10, 0), 1, g), Error::InvalidHeight);
  Metrics m = testing::cell(10, 20);
  m.cursor_height = 0;
  EXPECT_EQ(renderSprite(uint32_t(Sprite::cursor_bar), m, 1, g), Error::InvalidHeight);
  // 13108 + 2 × 3277 = 19662 > 16384; 4000 three cells wide is 12000 + 2 × 3000 = 18000.
  EXPECT_EQ(renderSprite(0x2500, testing::cell(10, 13108), 1, g), Error::OutOfMemory);
  EXPECT_EQ(renderSprite(0x2500, testing::cell(4000, 20), 3, g), Error::OutOfMemory);
  EXPECT_EQ(renderSprite(0x2500, testing::cell(UINT32_MAX, UINT32_MAX), 3, g), Error::OutOfMemory);
  // 16384 exactly is allowed: 10923 + 2 × 2730 = 16383.
  EXPECT_EQ(renderSprite(0x2588, testing::cell(4, 10923), 1, g), Error::None);
}

// Metrics come from configuration adjustments: every glyph must draw (or fail cleanly) whatever
// they say, with positions and thicknesses saturating instead of wrapping.
TEST(SpriteGlyph, EverySpriteSurvivesExtremeMetrics) {
  std::vector<uint32_t> cps;
  for (uint32_t cp = 0; cp <= 0x10FFFF; ++cp) {
    if (SpriteFace::drawFnFor(cp) != nullptr) cps.push_back(cp);
  }
  for (uint32_t cp = kFirstSprite; cp <= kLastSprite; ++cp) cps.push_back(cp);
  std::vector<Metrics> cases;
  Metrics huge = testing::cell(6, 12, UINT32_MAX);
  huge.underline_position = huge.strikethrough_position = UINT32_MAX;
  huge.overline_position = INT32_MAX;
  cases.push_back(huge);
  Metrics zero = testing::cell(6, 12, 0);
  zero.overline_position = INT32_MIN;
  cases.push_back(zero);
  cases.push_back(testing::cell(1, 1, 1));
  cases.push_back(testing::cell(2, 3, 5));
  Metrics tall_cursor = testing::cell(6, UINT32_MAX, 1);
  tall_cursor.cursor_height = 12;  // only the cursor sprites get a canvas
  cases.push_back(tall_cursor);
  for (const Metrics& m : cases) {
    for (uint32_t cp : cps) {
      SpriteGlyph g;
      const Error e = renderSprite(cp, m, 1, g);
      if (m.cell_height == UINT32_MAX && (cp < 0x200007 || cp > 0x200009)) {
        EXPECT_EQ(e, Error::OutOfMemory) << std::hex << cp;
        continue;
      }
      ASSERT_EQ(e, Error::None) << std::hex << cp << " " << m.cell_width << "x" << m.cell_height;
      EXPECT_EQ(g.pixels.size(), size_t(g.width) * g.height);
    }
  }
}

TEST(SpriteGlyph, TrimStartsAtRaisedClipMargins) {
  // A negative glyph fills its padding, but clips itself to the cell first.
  SpriteGlyph g;
  ASSERT_EQ(renderSprite(0x1FB68, testing::cell(12, 24), 1, g), Error::None);
  EXPECT_EQ(g.width, 12u);
  EXPECT_EQ(g.height, 24u);
  EXPECT_EQ(g.offset_x, 0);
  EXPECT_EQ(g.offset_y, 24);
}

}  // namespace
}  // namespace corvath::font::sprite
