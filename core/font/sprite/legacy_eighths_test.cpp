/*
 * Compares flat fills with hand-computed pixel boxes, so the rounding of each tested edge is fixed
 * exactly. Odd cell sizes such as 13 × 27 are used because their eighths and halves fall between
 * pixels. The checker boards get their boxes from a small helper fed with literal edges, and one
 * test calls the draw function directly with extreme metrics.
 */
#include <gtest/gtest.h>

#include "core/font/sprite/sprite_face.h"
#include "core/font/sprite/testing/sprite_testing.h"

namespace corvath::font::sprite {
namespace {

using testing::Box;
using testing::cell;
using testing::coveredExactly;
using testing::draw;

TEST(LegacyEighths, RowsColumnsAndShades) {
  // Box ends are included, and a fifth number gives a coverage other than full. Where boxes
  // overlap, as for U+1FB91, the later one holds. Two eighths from the right are round(3.25) = 3
  // columns, 10 to 12.
  const Metrics m = cell(13, 27);
  struct Case {
    uint32_t cp;
    std::vector<Box> boxes;
  } cases[] = {
      {0x1FB81, {{0, 12, 0, 2}, {0, 12, 7, 9}, {0, 12, 13, 16}, {0, 12, 24, 26}}},
      {0x1FB87, {{10, 12, 0, 26}}},
      {0x1FB8C, {{0, 6, 0, 26, 128}}},
      {0x1FB8D, {{6, 12, 0, 26, 128}}},
      {0x1FB91, {{0, 12, 0, 26, 128}, {0, 12, 0, 13}}},
      {0x1FB7C, {{0, 1, 0, 26}, {0, 12, 24, 26}}},
      {0x1FB97, {{0, 12, 6, 12}, {0, 12, 20, 26}}},
      {0x1FB93, {}},
      {0x1FBCE, {{0, 8, 0, 26}}},  // round(8.67) = 9 columns
      {0x1FBCF, {{0, 3, 0, 26}}},  // round(4.33) = 4
  };
  for (const Case& k : cases) {
    EXPECT_TRUE(coveredExactly(draw(k.cp, m), k.boxes)) << std::hex << "U+" << k.cp;
  }
  // Neighbouring eighth columns may share a pixel column.
  const Metrics twelve = cell(12, 24);
  EXPECT_TRUE(coveredExactly(draw(0x1FB70, twelve), {{1, 2, 0, 23}}));
  EXPECT_TRUE(coveredExactly(draw(0x1FB71, twelve), {{3, 4, 0, 23}}));
  EXPECT_TRUE(coveredExactly(draw(0x1FB72, twelve), {{4, 5, 0, 23}}));
  EXPECT_TRUE(coveredExactly(draw(0x1FB76, twelve), {{0, 11, 3, 5}}));
}

// Takes the edges between fields, so five column edges make four fields. Subtracting one turns an
// edge into the last pixel included.
std::vector<Box> checker(std::initializer_list<int64_t> cols, std::initializer_list<int64_t> rows,
                         int phase) {
  std::vector<Box> out;
  const std::vector<int64_t> c(cols), r(rows);
  for (size_t y = 0; y + 1 < r.size(); ++y) {
    for (size_t x = 0; x + 1 < c.size(); ++x) {
      if (int(x + y) % 2 == phase) out.push_back({c[x], c[x + 1] - 1, r[y], r[y + 1] - 1});
    }
  }
  return out;
}

TEST(LegacyEighths, CheckerBoardsFollowTheAspectRatio) {
  // 13 × 27: round(8.31) = 8 row bands.
  EXPECT_TRUE(coveredExactly(draw(0x1FB95, cell(13, 27)),
                             checker({0, 3, 6, 9, 13}, {0, 3, 6, 10, 13, 16, 20, 23, 27}, 0)));
  // Phase 1 must fill exactly the fields that phase 0 leaves empty.
  EXPECT_TRUE(coveredExactly(draw(0x1FB96, cell(13, 27)),
                             checker({0, 3, 6, 9, 13}, {0, 3, 6, 10, 13, 16, 20, 23, 27}, 1)));
  EXPECT_TRUE(coveredExactly(draw(0x1FB95, cell(12, 24)),
                             checker({0, 3, 6, 9, 12}, {0, 3, 6, 9, 12, 15, 18, 21, 24}, 0)));
  // A cell without width draws nothing, whatever the height.
  Canvas c = testing::blank(0x1FB95, cell(10, 20));
  // Calling the function directly lets the metrics disagree with the canvas, which stays sized for
  // 10 × 20.
  const DrawFn fn = SpriteFace::drawFnFor(0x1FB95);
  EXPECT_EQ(fn(0x1FB95, c, 10, 20, cell(0, 20)), Error::None);
  // Three of the four columns are empty at width 1, and the last fills one pixel row in every
  // fourth band. The loop stops at the canvas's end, after 100 bands, leaving column 0 filled for
  // 25 rows, five past the cell.
  EXPECT_EQ(fn(0x1FB95, c, 10, 20, cell(1, UINT32_MAX)), Error::None);
  EXPECT_TRUE(coveredExactly(c, {{0, 0, 0, 24}}));
}

}  // namespace
}  // namespace corvath::font::sprite
