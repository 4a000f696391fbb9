/*
 * Checks matching, measuring and name substitution against the fonts installed on the machine
 * running it. The expected counts and numbers belong to the real DejaVu Sans Mono and Noto Color
 * Emoji files, so both families must be present.
 */
#include "platform/text/font.h"

#include <gtest/gtest.h>

namespace {

using namespace platform::text;

TEST(TextFont, ListsAFamilyAndFiltersTraits) {
  MatchAttributes q;
  q.family = "DejaVu Sans Mono";
  auto all = matchingFontDescriptors(q);
  ASSERT_EQ(all.size(), 4u);
  for (const auto& d : all) EXPECT_TRUE(d.symbolicTraits() & kTraitMonospace);

  q.traits = kTraitBold;
  auto bold = matchingFontDescriptors(q);
  ASSERT_EQ(bold.size(), 2u);  // Bold and Bold Oblique
  // Both bits must hold at once, so the two bold faces shrink to the oblique one.
  q.traits = kTraitBold | kTraitItalic;
  auto bi = matchingFontDescriptors(q);
  ASSERT_EQ(bi.size(), 1u);
  EXPECT_EQ(bi[0].styleName(), "Bold Oblique");

  q.family = "No Such Family Anywhere";
  // Cleared so that the family name alone accounts for the empty result.
  q.traits = 0;
  EXPECT_TRUE(matchingFontDescriptors(q).empty());
}

TEST(TextFont, CodepointFiltersByCharacterSet) {
  MatchAttributes q;
  q.family = "DejaVu Sans Mono";
  q.codepoint = 0x6C34;  // 水: DejaVu has no ideographs
  EXPECT_TRUE(matchingFontDescriptors(q).empty());
  q.codepoint = 0x2500;
  auto found = matchingFontDescriptors(q);
  ASSERT_EQ(found.size(), 4u);
  EXPECT_TRUE(found[0].hasCharacter(0x2500));
  EXPECT_FALSE(found[0].hasCharacter(0x6C34));
  // A default descriptor holds no pattern, hence no character set.
  EXPECT_FALSE(FontDescriptor().hasCharacter('A'));
}

TEST(TextFont, MeasuresAtItsSize) {
  MatchAttributes q;
  q.family = "DejaVu Sans Mono";
  q.style = "Book";
  auto ds = matchingFontDescriptors(q);
  ASSERT_EQ(ds.size(), 1u);
  auto f = Font::createWithDescriptor(ds[0], 2048);  // DejaVu's em is 2048 units
  ASSERT_TRUE(f);
  EXPECT_EQ(f->unitsPerEm(), 2048u);
  EXPECT_EQ(f->copyFamilyName(), "DejaVu Sans Mono");
  // Three units but two characters: 0xD83D, 0xDE00 is the pair for U+1F600. Its missing glyph
  // makes the whole call false, yet M still gets its glyph.
  const uint16_t units[] = {'M', 0xD83D, 0xDE00};
  uint16_t glyphs[3] = {};
  EXPECT_FALSE(f->glyphsForCharacters(units, glyphs));  // no emoji
  EXPECT_NE(glyphs[0], 0);
  double adv = 0;
  f->advancesForGlyphs({glyphs, 1}, {&adv, 1});
  EXPECT_DOUBLE_EQ(adv, 1233);  // the monospace advance in font units
  auto head = f->copyTable(tag("head"));
  ASSERT_TRUE(head);
  EXPECT_EQ(head->size(), 54u);
  EXPECT_FALSE(f->copyTable(tag("sbix")));
  EXPECT_EQ(f->symbolicTraits() & kTraitColorGlyphs, 0u);

  // Half the em size halves the advance, 1233 × 1024 / 2048 = 616.5, which also shows that
  // advances are not rounded to whole pixels.
  auto half = f->createCopyWithAttributes(1024, nullptr, nullptr);
  half->advancesForGlyphs({glyphs, 1}, {&adv, 1});
  EXPECT_DOUBLE_EQ(adv, 616.5);
}

TEST(TextFont, NameMatchMaySubstitute) {
  auto f = Font::createWithName("Noto Color Emoji", 12);
  ASSERT_TRUE(f);
  EXPECT_EQ(f->copyFamilyName(), "Noto Color Emoji");
  EXPECT_TRUE(f->symbolicTraits() & kTraitColorGlyphs);
  auto g = Font::createWithName("No Such Family Anywhere", 12);
  ASSERT_TRUE(g);
  EXPECT_NE(g->copyFamilyName(), "No Such Family Anywhere");
  EXPECT_TRUE(resolveFamilyName("monospace").has_value());
}

}  // namespace
