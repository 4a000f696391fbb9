/*
 * Checks the lookup on sample code points, some with no record and some from each kind of fit, by
 * comparing single fields of the constraint returned.
 */
#include "core/renderer/constraint_table.h"

#include <gtest/gtest.h>

namespace corvath::renderer {
namespace {

using C = font::GlyphConstraint;

TEST(ConstraintTable, RecordsOfTheKnownKinds) {
  // One below the first range, one in a gap between two ranges and one above the last.
  EXPECT_EQ(glyphConstraint('a'), std::nullopt);
  EXPECT_EQ(glyphConstraint(0x2500), std::nullopt);
  EXPECT_EQ(glyphConstraint(0x10FFFF), std::nullopt);

  // Icons: fit-cover to the icon height, centred in the first cell; the ends of the ranges.
  for (uint32_t cp : {0x23FBu, 0xE000u, 0xE300u, 0xF51Du, 0xF0001u, 0xF1AF0u}) {
    const auto c = glyphConstraint(cp);
    // Stops the test here when a record is missing, since reading the empty optional below would
    // be undefined.
    ASSERT_TRUE(c) << std::hex << cp;
    EXPECT_EQ(c->size, C::Size::fit_cover);
    EXPECT_EQ(c->align_horizontal, C::Align::center1);
    EXPECT_TRUE(c->icon_height);
    EXPECT_EQ(c->max_constraint_width, 2);
  }
  // One past the end of a range, to show that last is included and nothing beyond it is.
  EXPECT_EQ(glyphConstraint(0xF1AF1), std::nullopt);
  EXPECT_EQ(glyphConstraint(0xE00B), std::nullopt);

  const auto menu = glyphConstraint(0x2630);
  ASSERT_TRUE(menu);
  EXPECT_EQ(menu->size, C::Size::cover);
  EXPECT_EQ(menu->pad_left, 0.05);
  EXPECT_EQ(menu->max_constraint_width, 1);

  const auto angle = glyphConstraint(0x276E);
  ASSERT_TRUE(angle);
  EXPECT_DOUBLE_EQ(angle->relative_width, 0.9885714285714285);
  EXPECT_EQ(angle->pad_top, 0.15);

  const auto tri = glyphConstraint(0xE0B0);
  ASSERT_TRUE(tri);
  EXPECT_EQ(tri->size, C::Size::stretch);
  EXPECT_EQ(tri->align_horizontal, C::Align::start);
  EXPECT_EQ(tri->max_constraint_width, 1);
  EXPECT_EQ(tri->pad_left, -0.03);
  EXPECT_EQ(tri->max_xy_ratio, 0.7);
  // 0xE0BE uses the record of 0xE0BA and 0xE0C8 that of 0xE0C0, so these two cover shared records.
  EXPECT_EQ(glyphConstraint(0xE0BE)->align_horizontal, C::Align::end);
  EXPECT_EQ(glyphConstraint(0xE0C8)->max_constraint_width, 2);
  EXPECT_EQ(glyphConstraint(0xE0CF)->align_horizontal, C::Align::center1);
  EXPECT_EQ(glyphConstraint(0xE0A0)->size, C::Size::fit_cover);
  // Gaps of one code point between neighbours that do have records.
  for (uint32_t none : {0xE0C9u, 0xE0CBu, 0xE0D3u, 0xE0D5u}) EXPECT_EQ(glyphConstraint(none), std::nullopt);
}

}  // namespace
}  // namespace corvath::renderer
