/*
 * Checks the decoration and cursor sprites pixel by pixel on untrimmed canvases. Coordinates count
 * from the cell's top left pixel, so the padding above and to the left is negative. The tests
 * start from the metrics of decorations() and change the field under test before drawing. Shapes
 * with straight edges are compared with lists of boxes, while the dotted and curly underlines are
 * compared with a reference painted on a blank canvas of the same size.
 */
#include <gtest/gtest.h>

#include <numbers>

#include "core/font/sprite/sprite_face.h"
#include "core/font/sprite/testing/sprite_testing.h"

namespace corvath::font::sprite {
namespace {

using raster::PathNode;
using testing::coveredExactly;
using testing::draw;

constexpr uint32_t sp(Sprite s) { return uint32_t(s); }

// 10 × 20 cell (padding 2, 5; the canvas ends at row 25), underline at 16, everything 2 thick.
Metrics decorations() {
  Metrics m = testing::cell(10, 20, 2);
  // cell() would put the underline at 18. Starting at 16 leaves room for the double underline,
  // whose lower line then ends on row 19, the last of the cell.
  m.underline_position = 16;
  m.strikethrough_position = 9;
  m.overline_position = 1;
  return m;
}

TEST(SpecialSprites, PixelDecorationsAndCursors) {
  const Metrics m = decorations();
  // A box gives its first and last column, then its first and last row, all included, and an
  // optional coverage value. A later box overrides an earlier one, so the hollow cursor is the
  // full cell with columns 2 to 7 of rows 2 to 17 set back to 0. The double underline lies one
  // thickness either side of the plain one: 16 - 2 = 14 and 16 + 2 = 18.
  struct Case {
    Sprite s;
    std::vector<testing::Box> boxes;
  } cases[] = {
      {Sprite::underline, {{0, 9, 16, 17}}},
      {Sprite::underline_double, {{0, 9, 14, 15}, {0, 9, 18, 19}}},
      // dash 4, count 2: the second dash reaches two columns into the padding.
      {Sprite::underline_dashed, {{0, 3, 16, 17}, {8, 11, 16, 17}}},
      {Sprite::strikethrough, {{0, 9, 9, 10}}},
      {Sprite::overline, {{0, 9, 1, 2}}},
      {Sprite::cursor_block, {{0, 9, 0, 19}}},
      {Sprite::cursor_block_hollow, {{0, 9, 0, 19}, {2, 7, 2, 17, 0}}},
      {Sprite::cursor_bar, {{-1, 0, 0, 19}}},
      {Sprite::cursor_underline, {{0, 9, 16, 17}}},
  };
  for (const Case& k : cases) {
    EXPECT_TRUE(coveredExactly(draw(sp(k.s), m), k.boxes)) << std::hex << sp(k.s);
  }
}

TEST(SpecialSprites, DecorationsStayInsideTheCanvas) {
  Metrics m = decorations();
  m.underline_position = 30;  // below the canvas: moved up to end on its last row
  EXPECT_TRUE(coveredExactly(draw(sp(Sprite::underline), m), {{0, 9, 23, 24}}));
  // The double underline moves up as one block of three thicknesses, rows 19 to 24, so its gap of
  // 2 rows survives.
  EXPECT_TRUE(coveredExactly(draw(sp(Sprite::underline_double), m), {{0, 9, 19, 20}, {0, 9, 23, 24}}));
  EXPECT_TRUE(coveredExactly(draw(sp(Sprite::cursor_underline), m), {{0, 9, 23, 24}}));
  // Position plus thickness would wrap in 32 bits here. The line must fill rows 0 to 24 instead,
  // leaving the five padding rows above the cell empty.
  m.underline_position = UINT32_MAX;
  m.underline_thickness = UINT32_MAX;
  EXPECT_TRUE(coveredExactly(draw(sp(Sprite::underline), m), {{0, 9, 0, 24}}));
  // An overline above the canvas starts at its first row.
  m = decorations();
  m.overline_position = -8;
  EXPECT_TRUE(coveredExactly(draw(sp(Sprite::overline), m), {{0, 9, -5, -4}}));
  // The lowest value must land on the same rows as -8, without wrapping. The -3 below lies within
  // the five padding rows and is kept as it is.
  m.overline_position = INT32_MIN;
  EXPECT_TRUE(coveredExactly(draw(sp(Sprite::overline), m), {{0, 9, -5, -4}}));
  m.overline_position = -3;
  EXPECT_TRUE(coveredExactly(draw(sp(Sprite::overline), m), {{0, 9, -3, -2}}));
}

TEST(SpecialSprites, CursorShapesFollowTheirThickness) {
  Metrics m = decorations();
  // Two borders of 6 need 12 rows and the cursor has only 10, so no hole is left.
  m.cursor_thickness = 6;
  m.cursor_height = 10;  // 2C > h: the hollow block stays solid
  EXPECT_TRUE(coveredExactly(draw(sp(Sprite::cursor_block_hollow), m), {{0, 9, 0, 9}}));
  m.cursor_thickness = 1;  // the wider half of a bar goes left of the cell
  EXPECT_TRUE(coveredExactly(draw(sp(Sprite::cursor_bar), m), {{-1, -1, 0, 9}}));
  m.cursor_thickness = 4;
  EXPECT_TRUE(coveredExactly(draw(sp(Sprite::cursor_bar), m), {{-2, 1, 0, 9}}));
  m.cursor_thickness = 0;
  // An empty box list expects 0 everywhere, padding included. draw() also checks that a thickness
  // of 0 is no error.
  EXPECT_TRUE(coveredExactly(draw(sp(Sprite::cursor_bar), m), {}));
  EXPECT_TRUE(coveredExactly(draw(sp(Sprite::cursor_underline), m), {}));
  // A glyph two cells wide gets a cursor two cells wide.
  m = decorations();
  EXPECT_TRUE(coveredExactly(draw(sp(Sprite::cursor_block), m, 2), {{0, 19, 0, 19}}));
}

TEST(SpecialSprites, DottedUnderlineIsRoundDotsAtTheWorkedCentres) {
  const Metrics m = decorations();
  // r = 2 / √2, n = 2, centres (2.5, 17) and (7.5, 17).
  Canvas expected = testing::blank(sp(Sprite::underline_dotted), m);
  raster::Context ctx(expected.surface);
  ctx.pattern = raster::Pattern::solid(raster::Pixel::alpha8(255));
  ctx.path.transformation = raster::Transformation::translation(2, 5);
  const double r = 2 * 0.7071067811865476;
  ASSERT_EQ(ctx.path.arc(2.5, 17, r, 0, 2 * std::numbers::pi), Error::None);
  ASSERT_EQ(ctx.path.close(), Error::None);
  ASSERT_EQ(ctx.path.arc(7.5, 17, r, 0, 2 * std::numbers::pi), Error::None);
  ASSERT_EQ(ctx.path.close(), Error::None);
  ASSERT_EQ(ctx.fill(), Error::None);
  ctx.deinit();
  EXPECT_TRUE(testing::sameCoverage(draw(sp(Sprite::underline_dotted), m), expected));
}

TEST(SpecialSprites, CurlyUnderlineIsOneRoundCappedWave) {
  const Metrics m = decorations();
  // a = 10 / π, top = 16, low = 16 + a; control points at 0.4 of each half.
  const double low = 16 + 10 / std::numbers::pi;
  Canvas expected = testing::blank(sp(Sprite::underline_curly), m);
  // low is about 19.18. Each half of the wave is 5 wide, so its control points sit 0.4 × 5 = 2 in
  // from its ends: x = 2 and 3, then 7 and 8. Each has the height of its nearer end, which keeps
  // the curve level at the crest and at both cell edges, so the waves of neighbouring cells join
  // without a kink.
  testing::strokeReference(expected,
                           {PathNode::moveTo({0, low}), PathNode::curveTo({2, low}, {3, 16}, {5, 16}),
                            PathNode::curveTo({7, 16}, {8, low}, {10, low})},
                           2, raster::LineCap::round);
  EXPECT_TRUE(testing::sameCoverage(draw(sp(Sprite::underline_curly), m), expected));
}

TEST(SpecialSprites, ZeroThicknessDrawsNothing) {
  Metrics m = decorations();
  m.underline_thickness = 0;
  m.strikethrough_thickness = 0;
  m.overline_thickness = 0;
  for (Sprite s : {Sprite::underline, Sprite::underline_double, Sprite::underline_dotted,
                   Sprite::underline_dashed, Sprite::underline_curly, Sprite::strikethrough,
                   Sprite::overline}) {
    EXPECT_EQ(testing::coveredCount(draw(sp(s), m)), 0u) << std::hex << sp(s);
  }
}

}  // namespace
}  // namespace corvath::font::sprite
