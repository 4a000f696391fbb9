#include <gtest/gtest.h>

#include "core/font/sprite/testing/sprite_testing.h"

namespace corvath::font::sprite {
namespace {

using testing::cell;
using testing::coveredExactly;
using testing::draw;

TEST(BlockElements, OddCellsRoundHalvesAndEighths) {
  const Metrics m = cell(9, 17);
  struct Case {
    uint32_t cp;
    std::vector<testing::Box> boxes;
  } cases[] = {
      {0x2580, {{0, 8, 0, 8}}},
      {0x2584, {{0, 8, 8, 16}}},
      {0x2581, {{0, 8, 15, 16}}},  // round(2.125) = 2
      {0x2585, {{0, 8, 6, 16}}},   // round(10.625) = 11
      {0x2588, {{0, 8, 0, 16}}},
      {0x2589, {{0, 7, 0, 16}}},   // round(7.875) = 8
      {0x258F, {{0, 0, 0, 16}}},   // round(1.125) = 1
      {0x2590, {{4, 8, 0, 16}}},
      {0x2595, {{8, 8, 0, 16}}},
      {0x2594, {{0, 8, 0, 1}}},    // round(2.125) = 2
      // The two halves share the middle column and row on odd sizes.
      {0x259A, {{0, 4, 0, 8}, {4, 8, 8, 16}}},
      {0x2599, {{0, 4, 0, 8}, {0, 4, 8, 16}, {4, 8, 8, 16}}},
      {0x259D, {{4, 8, 0, 8}}},
      {0x2591, {{0, 8, 0, 16, 64}}},
      {0x2592, {{0, 8, 0, 16, 128}}},
      {0x2593, {{0, 8, 0, 16, 192}}},
  };
  for (const Case& k : cases) {
    EXPECT_TRUE(coveredExactly(draw(k.cp, m), k.boxes)) << std::hex << "U+" << k.cp;
  }
  // One eighth of a 3-pixel-high cell rounds to nothing.
  EXPECT_TRUE(coveredExactly(draw(0x2594, cell(9, 3)), {}));
}

TEST(BlockElements, BlocksUseTheCellNotTheGlyphWidth) {
  // Two cells wide, the full block still covers one cell.
  EXPECT_TRUE(coveredExactly(draw(0x2588, cell(10, 20), 2), {{0, 9, 0, 19}}));
}

// Dot size and positions for each cell size, worked by hand from the spacing rules.
TEST(Braille, DotGrid) {
  struct Case {
    uint32_t w, h, dot;
    int64_t c0, c1, r0, r1, r2, r3;
  } cases[] = {
      {10, 20, 2, 1, 6, 1, 6, 11, 16}, {8, 16, 2, 1, 5, 1, 5, 9, 13},
      {6, 12, 1, 1, 4, 1, 4, 7, 10},   {3, 6, 1, 0, 2, 1, 2, 3, 4},
      {16, 32, 4, 2, 10, 2, 10, 18, 26}, {20, 20, 2, 3, 11, 1, 6, 11, 16},
  };
  for (const Case& k : cases) {
    Metrics m = cell(k.w, k.h);
    const int64_t d = k.dot - 1;
    EXPECT_TRUE(coveredExactly(draw(0x28FF, m),
                               {{k.c0, k.c0 + d, k.r0, k.r0 + d}, {k.c0, k.c0 + d, k.r1, k.r1 + d},
                                {k.c0, k.c0 + d, k.r2, k.r2 + d}, {k.c0, k.c0 + d, k.r3, k.r3 + d},
                                {k.c1, k.c1 + d, k.r0, k.r0 + d}, {k.c1, k.c1 + d, k.r1, k.r1 + d},
                                {k.c1, k.c1 + d, k.r2, k.r2 + d}, {k.c1, k.c1 + d, k.r3, k.r3 + d}}))
        << k.w << "x" << k.h;
    // Dots 1, 7 and 8 alone, in the Unicode numbering.
    EXPECT_TRUE(coveredExactly(draw(0x2801, m), {{k.c0, k.c0 + d, k.r0, k.r0 + d}}));
    EXPECT_TRUE(coveredExactly(draw(0x2840, m), {{k.c0, k.c0 + d, k.r3, k.r3 + d}}));
    EXPECT_TRUE(coveredExactly(draw(0x2880, m), {{k.c1, k.c1 + d, k.r3, k.r3 + d}}));
    // Dot 5 (bit 4): right column, second row.
    EXPECT_TRUE(coveredExactly(draw(0x2810, m), {{k.c1, k.c1 + d, k.r1, k.r1 + d}}));
  }
  EXPECT_TRUE(coveredExactly(draw(0x2800, cell(10, 20)), {}));
}

TEST(Braille, SpreadsOverTheGlyphWidth) {
  // Two 10 × 20 cells are laid out as one 20 × 20 pattern.
  EXPECT_TRUE(coveredExactly(draw(0x2809, cell(10, 20), 2), {{3, 4, 1, 2}, {11, 12, 1, 2}}));
}

}  // namespace
}  // namespace corvath::font::sprite
