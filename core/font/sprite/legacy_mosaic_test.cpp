#include <gtest/gtest.h>

#include "core/font/sprite/testing/sprite_testing.h"

namespace corvath::font::sprite {
namespace {

using testing::cell;
using testing::coveredExactly;
using testing::draw;

TEST(LegacyMosaics, SextantPatternsSkipTheHalfBlocks) {
  // 12 × 24: columns 0-5 and 6-11, rows 0-7, 8-15, 16-23.
  const Metrics m = cell(12, 24);
  struct Case {
    uint32_t cp;
    std::vector<testing::Box> boxes;
  } cases[] = {
      {0x1FB00, {{0, 5, 0, 7}}},                                    // pattern 1
      {0x1FB13, {{0, 5, 8, 23}}},                                   // 20
      {0x1FB14, {{6, 11, 0, 7}, {0, 5, 8, 23}}},                    // 22: 21 is the left half
      {0x1FB27, {{0, 5, 0, 7}, {6, 11, 8, 23}}},                    // 41
      {0x1FB28, {{0, 11, 0, 7}, {6, 11, 8, 23}}},                   // 43: 42 is the right half
      {0x1FB3B, {{6, 11, 0, 7}, {0, 11, 8, 23}}},                   // 62
  };
  for (const Case& k : cases) {
    EXPECT_TRUE(coveredExactly(draw(k.cp, m), k.boxes)) << std::hex << "U+" << k.cp;
  }
  // Odd sizes: the columns share x = 6 on 13 pixels; thirds of 27 are 9 rows.
  const Metrics odd = cell(13, 27);
  EXPECT_TRUE(coveredExactly(draw(0x1FB00, odd), {{0, 6, 0, 8}}));
  EXPECT_TRUE(coveredExactly(draw(0x1FB01, odd), {{6, 12, 0, 8}}));
  EXPECT_TRUE(coveredExactly(draw(0x1FB03, odd), {{0, 6, 9, 17}}));
}

TEST(LegacyMosaics, OctantsAndSixteenths) {
  const Metrics m = cell(12, 24);
  EXPECT_TRUE(coveredExactly(draw(0x1CD00, m), {{0, 5, 6, 11}}));  // pattern 4
  EXPECT_TRUE(coveredExactly(draw(0x1CD01, m), {{6, 11, 0, 5}, {0, 5, 6, 11}}));  // 6
  EXPECT_TRUE(coveredExactly(draw(0x1CDE5, m), {{6, 11, 0, 5}, {0, 11, 6, 23}}));  // 254
  EXPECT_TRUE(coveredExactly(draw(0x1CE90, m), {{0, 2, 0, 5}}));
  EXPECT_TRUE(coveredExactly(draw(0x1CE96, m), {{6, 8, 6, 11}}));
  EXPECT_TRUE(coveredExactly(draw(0x1CE9F, m), {{9, 11, 18, 23}}));
  EXPECT_TRUE(coveredExactly(draw(0x1CEA0, m), {{6, 11, 18, 23}}));
  EXPECT_TRUE(coveredExactly(draw(0x1CEAC, m), {{9, 11, 0, 11}}));
  EXPECT_TRUE(coveredExactly(draw(0x1CEAF, m), {{9, 11, 12, 23}}));
}

TEST(LegacyMosaics, SeparatedPartsLeaveGaps) {
  EXPECT_TRUE(coveredExactly(draw(0x1CC2F, cell(12, 24)),
                             {{1, 4, 1, 10}, {7, 10, 1, 10}, {1, 4, 13, 22}, {7, 10, 13, 22}}));
  EXPECT_TRUE(coveredExactly(draw(0x1CC26, cell(12, 24)), {{7, 10, 1, 10}, {1, 4, 13, 22}}));
  EXPECT_TRUE(coveredExactly(draw(0x1CE8F, cell(12, 24)),
                             {{1, 4, 1, 6}, {7, 10, 1, 6}, {1, 4, 9, 14}, {7, 10, 9, 14},
                              {1, 4, 17, 22}, {7, 10, 17, 22}}));
  // 24 × 49: gap unit 2, the middle row takes the extra pixel.
  EXPECT_TRUE(coveredExactly(draw(0x1CE8F, cell(24, 49)),
                             {{2, 9, 2, 13}, {14, 21, 2, 13}, {2, 9, 18, 30}, {14, 21, 18, 30},
                              {2, 9, 35, 46}, {14, 21, 35, 46}}));
  // Too small: nothing on 4 × 6; negative part sizes on 3 × 5 still fill single pixels.
  EXPECT_TRUE(coveredExactly(draw(0x1CC2F, cell(4, 6)), {}));
  EXPECT_TRUE(coveredExactly(draw(0x1CE8F, cell(3, 5)),
                             {{0, 0, 0, 0}, {2, 2, 0, 0}, {0, 0, 2, 2}, {2, 2, 2, 2},
                              {0, 0, 4, 4}, {2, 2, 4, 4}}));
  // The gap unit grows by one every 12 pixels of width from 24 on.
  for (auto [w, g] : {std::pair{23u, 1}, {24u, 2}, {35u, 2}, {36u, 3}}) {
    const Canvas c = draw(0x1CC21, cell(w, 48));
    EXPECT_EQ(c.at(g, g), 255) << w;
    EXPECT_EQ(c.at(g - 1, g), 0) << w;
    EXPECT_EQ(c.at(g, g - 1), 0) << w;
  }
}

TEST(LegacyMosaics, SeparatedMosaicsSpreadOverTheGlyphWidth) {
  // Two cells of 6 are one 12-pixel glyph.
  EXPECT_TRUE(coveredExactly(draw(0x1CC21, cell(6, 24), 2), {{1, 4, 1, 10}}));
}

}  // namespace
}  // namespace corvath::font::sprite
