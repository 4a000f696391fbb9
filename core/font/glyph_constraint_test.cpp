#include "core/font/glyph_constraint.h"

#include <gtest/gtest.h>

namespace corvath::font {
namespace {

using C = GlyphConstraint;
using R = GlyphConstraint::Rect;

// A 10 × 20 cell; icons 18 high over two cells, 16 over one.
C makeConstraint(C::Size size, C::Align v, C::Align h, uint8_t max_width = 2) {
  C c;
  c.size = size, c.align_vertical = v, c.align_horizontal = h, c.max_constraint_width = max_width;
  return c;
}

const C::Box kBox{18, 16, 10, 20, 0, 10};

void expectNear(const R& got, const R& want) {
  EXPECT_NEAR(got.width, want.width, 1e-9);
  EXPECT_NEAR(got.height, want.height, 1e-9);
  EXPECT_NEAR(got.x, want.x, 1e-9);
  EXPECT_NEAR(got.y, want.y, 1e-9);
}

TEST(GlyphConstraint, SizeModes) {
  C fit = kDefaultFitConstraint;
  // Smaller than the box: fit leaves the size alone and clamps into the box.
  expectNear(fit.constrain({4, 5, 2, 3}, kBox, 1), {4, 5, 2, 3});
  // Larger: scaled down uniformly, keeping its centre then clamped into the cell.
  expectNear(fit.constrain({20, 10, 0, 0}, kBox, 1), {10, 5, 0, 2.5});
  // Cover enlarges until one side touches the box.
  const C cover = makeConstraint(C::Size::cover, C::Align::center, C::Align::center);
  expectNear(cover.constrain({4, 5, 0, 0}, kBox, 1), {10, 12.5, 0, 3.75});
  // Stretch scales each side to the box on its own.
  const C stretch = makeConstraint(C::Size::stretch, C::Align::start, C::Align::start);
  expectNear(stretch.constrain({4, 5, 1, 1}, kBox, 1), {10, 20, 0, 0});
}

TEST(GlyphConstraint, IconSpreadsOverTwoCellsOnlyWhenOffered) {
  // The default fit constraint with room for two cells: a wide icon keeps its size when it fits
  // two cells, and is shrunk to fit when only one is offered.
  const C fit = kDefaultFitConstraint;
  expectNear(fit.constrain({18, 10, 0, 0}, kBox, 2), {18, 10, 0, 0});
  expectNear(fit.constrain({18, 10, 0, 0}, kBox, 1), {10, 10.0 * 10 / 18, 0, (10 - 10.0 * 10 / 18) / 2});
  // Fit-cover over two cells grows a small icon only to its one-cell size.
  C fc = makeConstraint(C::Size::fit_cover, C::Align::center, C::Align::center1);
  fc.icon_height = true;
  const R one = fc.constrain({5, 5, 0, 0}, kBox, 1);
  const R two = fc.constrain({5, 5, 0, 0}, kBox, 2);
  EXPECT_NEAR(one.width, 10, 1e-9);  // min(10/5, 16/5) = 2
  EXPECT_NEAR(two.width, 10, 1e-9);  // fit over two cells is 3.6 > 1: max(fit_1, 1) = 2
  EXPECT_NEAR(two.x, 0, 1e-9);       // centred within the first cell
}

TEST(GlyphConstraint, PowerlineTriangleCoversItsCellAndStaysOneCellWide) {
  C tri = makeConstraint(C::Size::stretch, C::Align::center, C::Align::start, 1);
  tri.max_xy_ratio = 0.7;
  const R r = tri.constrain({7, 17, 1, -3}, kBox, 2);
  expectNear(r, {10, 20, 0, 0});
  // A cell wider than 0.7 of its height: the ratio limit narrows the glyph.
  const C::Box square{20, 20, 20, 20, 0, 20};
  EXPECT_NEAR(tri.constrain({7, 17, 0, 0}, square, 1).width, 14, 1e-9);
}

TEST(GlyphConstraint, RelativeGeometryPlacesTheGroupNotTheGlyph) {
  // A glyph that is the right half of its group: scaled as the group, placed at its half.
  C half = makeConstraint(C::Size::cover, C::Align::start, C::Align::start, 1);
  half.relative_width = 0.5, half.relative_x = 0.5;
  const R r = half.constrain({5, 10, 5, 0}, kBox, 1);
  // The 10 × 10 group covers the 10-wide cell: scale 1, its right half starts at x 5.
  expectNear(r, {5, 10, 5, 0});
}

TEST(GlyphConstraint, PaddingsAndOffsetBoundTheBox) {
  C padded = makeConstraint(C::Size::cover, C::Align::end, C::Align::end, 1);
  padded.pad_top = padded.pad_left = padded.pad_right = padded.pad_bottom = 0.1;
  C::Box b = kBox;
  b.offset_y = 1;
  // Width binds: 8 / 4 = 2, so 8 × 8; right edge at 9, top at 18 + 1.
  expectNear(padded.constrain({4, 4, 0, 0}, b, 1), {8, 8, 1, 11});
}

}  // namespace
}  // namespace corvath::font
