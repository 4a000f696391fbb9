/*
 * Exercises codepoint resolution, the glyph cache and the set of grids against real fonts, so
 * DejaVu, Noto Color Emoji and a CJK family must be installed. Counters carry much of the proof:
 * `fallbackSearches` tells whether the fallback search ran again, and an atlas's `modified` and
 * `resized` tell whether pixels were written or the atlas grew. The tests build their own grids or
 * sets and hand no state to one another.
 */
#include "core/font/shared_grid.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "core/font/sprite/sprite_face.h"
#include "core/font/testing/grid_fixture.h"
#include "core/support/testing/log_capture.h"

namespace corvath::font {
namespace {

using testing::familyConfig;
using testing::GridFixture;

// No installed font draws the last private-use codepoint of plane 16.
constexpr uint32_t kNowhere = 0x10FFFD;

TEST(CodepointResolver, ResolvesOnTheInstalledFonts) {
  GridFixture f;
  const auto primary = f.index('A');
  ASSERT_TRUE(primary);
  EXPECT_EQ(*primary, FontIndex::make(Style::regular, 0));
  EXPECT_EQ(f.family(primary), "DejaVu Sans Mono");
  EXPECT_EQ(f.family(f.index('A', Style::bold)), "DejaVu Sans Mono");
  EXPECT_EQ(f.index('A', Style::bold)->style(), Style::bold);

  // Emoji by default: only a colour face qualifies.
  EXPECT_EQ(f.family(f.index(0x1F600)), "Noto Color Emoji");
  // CJK comes from the system's cascade.
  EXPECT_NE(f.family(f.index(0x4E2D)).find("CJK"), std::string::npos);
  // Box drawing and the special sprites are drawn by the sprite face.
  EXPECT_EQ(f.index(0x2500), FontIndex{FontIndex::kSprite});
  EXPECT_EQ(f.index(0x200007), FontIndex{FontIndex::kSprite});
  // Above Unicode nothing else answers.
  EXPECT_EQ(f.index(0x1FFFFF), std::nullopt);
}

TEST(CodepointResolver, VariationSelectorsChooseThePresentation) {
  GridFixture f;
  // U+2764 is text by default: a face without colour glyphs has it.
  const std::string text = f.family(f.index(0x2764));
  EXPECT_NE(text, "");
  EXPECT_NE(text, "Noto Color Emoji");
  // This does not hit the entry cached for the plain lookup above, since a given presentation sets
  // bit 35 of the codepoint key.
  EXPECT_EQ(f.family(f.index(0x2764, Style::regular, Presentation::emoji)), "Noto Color Emoji");
  // Text presentation of an emoji-by-default codepoint: a face with a plain glyph for it.
  EXPECT_EQ(f.family(f.index(0x1F600, Style::regular, Presentation::text)), "DejaVu Sans");
  // Emoji presentation of a letter: no colour glyph anywhere, so the last pass takes any
  // regular face that has it.
  EXPECT_EQ(f.index('A', Style::regular, Presentation::emoji), FontIndex::make(Style::regular, 0));
}

TEST(CodepointResolver, CodepointNoFontHasIsSearchedOnceThenCached) {
  GridFixture f;
  // Later counts are compared with this starting value, so the test does not depend on searches
  // made while the fixture was built.
  const uint64_t before = f.grid->resolver().fallbackSearches();
  EXPECT_EQ(f.index(kNowhere), std::nullopt);
  EXPECT_EQ(f.grid->resolver().fallbackSearches(), before + 1);
  // A hit on the empty result that `getIndex` stored the first time.
  EXPECT_EQ(f.index(kNowhere), std::nullopt);
  EXPECT_EQ(f.grid->resolver().fallbackSearches(), before + 1);
  // Other styles resolve through the regular search, which is not run again.
  EXPECT_EQ(f.index(kNowhere, Style::bold), std::nullopt);
  // Bold and bold italic have codepoint keys of their own, so they miss the grid's cache and reach
  // the resolver. The unchanged count below is therefore a statement about the resolver, not about
  // the grid.
  EXPECT_EQ(f.index(kNowhere, Style::bold_italic), std::nullopt);
  EXPECT_EQ(f.grid->resolver().fallbackSearches(), before + 1);
  // Another presentation is another search.
  EXPECT_EQ(f.index(kNowhere, Style::regular, Presentation::emoji), std::nullopt);
  EXPECT_EQ(f.grid->resolver().fallbackSearches(), before + 2);
}

TEST(CodepointResolver, BoldCodepointFoundOnlyByFallbackIsRegular) {
  GridFixture f;
  const auto i = f.index(0x4E2D, Style::bold);
  ASSERT_TRUE(i);
  // Fallback faces join the regular list, so a caller has to take the style from the returned
  // index and not from its own request.
  EXPECT_EQ(i->style(), Style::regular);
}

TEST(CodepointResolver, DisabledStyleAnswersAsRegular) {
  auto c = familyConfig("DejaVu Sans Mono");
  c.style_bold.kind = config::FontStyle::Kind::disabled;
  GridFixture f(c);
  EXPECT_EQ(f.index('A', Style::bold), FontIndex::make(Style::regular, 0));
  // Disabling bold leaves italic with faces of its own.
  EXPECT_EQ(f.index('A', Style::italic)->style(), Style::italic);
}

TEST(CodepointResolver, CodepointMapOverridesAndTheLastEntryWins) {
  auto c = familyConfig("DejaVu Sans Mono");
  // 'B' lies in both A-Z and A-C and so tells which entry wins; 'Q' lies only in the first.
  c.codepoint_map.list = {{{'A', 'Z'}, "DejaVu Serif"}, {{'A', 'C'}, "DejaVu Sans"}, {{0x2500, 0x2500}, "DejaVu Sans"}};
  GridFixture f(c);
  EXPECT_EQ(f.family(f.index('B')), "DejaVu Sans");
  EXPECT_EQ(f.family(f.index('B', Style::bold_italic)), "DejaVu Sans");
  EXPECT_EQ(f.family(f.index('Q')), "DejaVu Serif");
  // The map is consulted before the sprite face.
  EXPECT_EQ(f.family(f.index(0x2500)), "DejaVu Sans");
  EXPECT_EQ(f.index(0x2501), FontIndex{FontIndex::kSprite});
}

TEST(CodepointResolver, MapEntryWithoutAFontWarnsOnceAndResolvesAsUnmapped) {
  auto c = familyConfig("DejaVu Sans Mono");
  c.codepoint_map.list = {{{'a', 'z'}, "No Such Family Anywhere"}};
  // Capturing starts before the grid is built and so also sees lines logged while fonts load,
  // hence the filter by message text below.
  corvath::testing::LogCapture capture({true, false});
  GridFixture f(c);
  EXPECT_EQ(f.index('a'), FontIndex::make(Style::regular, 0));
  EXPECT_EQ(f.index('b'), FontIndex::make(Style::regular, 0));
  size_t warnings = 0;
  for (const std::string& line : capture.stderrLines())
    if (line.find("font lookup for codepoint map failed") != std::string::npos) {
      ++warnings;
      // 97 is 'a', the first codepoint looked up. 'b' falls into the same entry and must not warn
      // again.
      EXPECT_EQ(line, "warning(font_codepoint_resolver): font lookup for codepoint map failed codepoint=97 err=FontNotFound");
    }
  EXPECT_EQ(warnings, 1u);
}

TEST(CodepointResolver, MapFaceThatLacksTheCodepointStaysButDoesNotAnswer) {
  auto c = familyConfig("DejaVu Sans Mono");
  c.codepoint_map.list = {{{0x4E2D, 0x4E2D}, "DejaVu Serif"}};
  GridFixture f(c);
  // Counted before the first lookup of the mapped codepoint, because that lookup is what adds
  // faces to the collection.
  const size_t before = f.grid->resolver().collection().count(Style::regular);
  EXPECT_NE(f.family(f.index(0x4E2D)).find("CJK"), std::string::npos);
  // The override face joined (and stays), then the fallback face.
  EXPECT_EQ(f.grid->resolver().collection().count(Style::regular), before + 2);
}

TEST(SharedGrid, HasCodepointFollowsTheFaceAndNeverTheSpriteFace) {
  GridFixture f;
  const FontIndex primary = FontIndex::make(Style::regular, 0);
  EXPECT_TRUE(f.grid->hasCodepoint(primary, 'A', std::nullopt));
  EXPECT_TRUE(f.grid->hasCodepoint(primary, 'A', Presentation::text));
  EXPECT_FALSE(f.grid->hasCodepoint(primary, 'A', Presentation::emoji));
  EXPECT_FALSE(f.grid->hasCodepoint(primary, 0x1F600, std::nullopt));
  // The sprite face does draw 0x2500, yet the answer is false: `hasCodepoint` turns special
  // indices away before it looks at the collection.
  EXPECT_FALSE(f.grid->hasCodepoint(FontIndex{FontIndex::kSprite}, 0x2500, std::nullopt));
  // Position 4000 is past the end of the regular list; the bounds check must answer false before
  // the entry is read.
  EXPECT_FALSE(f.grid->hasCodepoint(FontIndex::make(Style::regular, 4000), 'A', std::nullopt));
  const auto emoji = f.index(0x1F600);
  ASSERT_TRUE(emoji);
  EXPECT_TRUE(f.grid->hasCodepoint(*emoji, 0x1F600, Presentation::emoji));
  EXPECT_FALSE(f.grid->hasCodepoint(*emoji, 0x1F600, Presentation::text));
}

TEST(SharedGrid, ColourGlyphsAreThoseOfTheColourEmojiFace) {
  GridFixture f;
  const auto emoji = f.index(0x1F600);
  ASSERT_TRUE(emoji);
  Collection& c = f.grid->resolver().collection();
  Face* face = nullptr;
  ASSERT_EQ(c.getFaceByIndex(*emoji, face), Error::None);
  // The same glyph number is tried in both faces, so the differing answers come from the face and
  // not from the number.
  EXPECT_TRUE(isColorGlyph(*face, 100));
  ASSERT_EQ(c.getFaceByIndex(FontIndex::make(Style::regular, 0), face), Error::None);
  EXPECT_FALSE(isColorGlyph(*face, 100));
}

TEST(SharedGrid, CacheKeysPackEveryField) {
  EXPECT_EQ(codepointKey('A', Style::regular, std::nullopt), 0x41u);
  // 3 at bit 32 is bold italic, and bit 35 without bit 36 is an explicit text presentation.
  EXPECT_EQ(codepointKey('A', Style::bold_italic, Presentation::text), 0x41u | 3ull << 32 | 1ull << 35);
  EXPECT_EQ(codepointKey('A', Style::regular, Presentation::emoji), 0x41u | 3ull << 35);
  RenderOptions o;
  o.cell_width = 2;
  o.thicken = true;
  o.thicken_strength = 0x80;
  o.constraint_width = 3;
  // No field is zero here, so one packed at the wrong position would change the result. Strength
  // 0x80 sets the top bit of its field, which is bit 58 of the key, right below the constraint
  // width.
  EXPECT_EQ(glyphKey(FontIndex{0xFFF8}, 7, o), 7u | 0xFFF8ull << 32 | 2ull << 48 | 1ull << 50 | 0x80ull << 51 | 3ull << 59);
}

RenderOptions gridOptionsFor(const SharedGrid& g) {
  RenderOptions o;
  // Sprites take their size from these metrics, so a test that wants another cell size changes
  // them in the returned options.
  o.grid_metrics = g.metrics();
  return o;
}

TEST(SharedGrid, SpriteGlyphsGoToTheGrayscaleAtlasOnce) {
  GridFixture f;
  const RenderOptions o = gridOptionsFor(*f.grid);
  const uint64_t modified = f.grid->atlasGrayscale().modified();
  SharedGrid::RenderedGlyph g;
  // For the sprite face the glyph number is the codepoint itself: 0x2588 is the full block, which
  // fills the whole cell.
  ASSERT_EQ(f.grid->renderGlyph(FontIndex{FontIndex::kSprite}, 0x2588, o, g), Error::None);
  EXPECT_FALSE(g.color);
  EXPECT_EQ(g.glyph.width, f.grid->metrics().cell_width);
  EXPECT_EQ(g.glyph.height, f.grid->metrics().cell_height);
  EXPECT_EQ(g.glyph.atlas_x, 1u);
  EXPECT_EQ(g.glyph.atlas_y, 1u);
  // Row 1, column 1 of an atlas 512 wide with one byte per pixel. That is the block's top left
  // pixel, and full coverage is 255.
  EXPECT_EQ(f.grid->atlasGrayscale().data()[512 + 1], 255);
  EXPECT_EQ(f.grid->atlasGrayscale().modified(), modified + 1);
  SharedGrid::RenderedGlyph again;
  ASSERT_EQ(f.grid->renderGlyph(FontIndex{FontIndex::kSprite}, 0x2588, o, again), Error::None);
  EXPECT_EQ(again.glyph, g.glyph);
  // The unchanged count shows that the second call was answered from the cache, without drawing.
  EXPECT_EQ(f.grid->atlasGrayscale().modified(), modified + 1);
  // Another cell count is another glyph.
  RenderOptions wide = o;
  // The 2 goes into bits 48-49 of the glyph key, so this call misses and draws into an area of its
  // own.
  wide.cell_width = 2;
  ASSERT_EQ(f.grid->renderGlyph(FontIndex{FontIndex::kSprite}, 0x2588, wide, again), Error::None);
  EXPECT_NE(again.glyph.atlas_x, g.glyph.atlas_x);

  // A codepoint without a sprite is an empty glyph.
  ASSERT_EQ(f.grid->renderGlyph(FontIndex{FontIndex::kSprite}, 'A', o, again), Error::None);
  EXPECT_EQ(again.glyph, Glyph{});

  // An index past the faces is an error, unlike the codepoint without a sprite above, which
  // succeeds with an empty glyph.
  EXPECT_EQ(f.grid->renderGlyph(FontIndex::make(Style::regular, 4000), 36, o, again), Error::IndexOutOfBounds);
}

TEST(SharedGrid, FullAtlasGrowsOnceAndTheGlyphLandsInTheNewArea) {
  GridFixture f;
  RenderOptions o = gridOptionsFor(*f.grid);
  // Full blocks 100 × 200: two rows of five fill the 510 × 510 usable area.
  o.grid_metrics.cell_width = 100;
  o.grid_metrics.cell_height = 200;
  SharedGrid::RenderedGlyph g;
  uint32_t cp = 0x2588;
  for (int i = 0; i < 10; ++i) {
    // The strength is part of the key even though the block looks the same, so each round is a
    // miss and takes new room.
    o.thicken_strength = static_cast<uint8_t>(i);  // distinct cache keys of one image
    ASSERT_EQ(f.grid->renderGlyph(FontIndex{FontIndex::kSprite}, cp, o, g), Error::None);
  }
  // Ten blocks leave 10 of the 510 columns and 110 of the 510 rows free, too few for another block
  // of 100 × 200. The next draw has to grow the atlas.
  EXPECT_EQ(f.grid->atlasGrayscale().resized(), 0u);
  o.thicken_strength = 10;
  ASSERT_EQ(f.grid->renderGlyph(FontIndex{FontIndex::kSprite}, cp, o, g), Error::None);
  EXPECT_EQ(f.grid->atlasGrayscale().size(), 1024u);
  EXPECT_EQ(f.grid->atlasGrayscale().resized(), 1u);
  // It could not fit below row 510: it sits in the top rows, reaching into the new columns.
  EXPECT_EQ(g.glyph.atlas_y, 1u);
  // The five blocks in the top row end at column 500, so this one starts at 501 or later and the
  // sum is at least 601.
  EXPECT_GT(g.glyph.atlas_x + g.glyph.width, 511u);
}

TEST(SharedGrid, ThreadsMissingOnOneGlyphDrawItOnce) {
  GridFixture f;
  const RenderOptions o = gridOptionsFor(*f.grid);
  const uint64_t modified = f.grid->atlasGrayscale().modified();
  constexpr int kThreads = 4;
  std::vector<SharedGrid::RenderedGlyph> got(kThreads);
  std::vector<Error> errors(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] {
      // Each thread writes only its own elements of `got` and `errors`, so the vectors need no
      // lock; the joins below make the results visible to the checks.
      errors[t] = f.grid->renderGlyph(FontIndex{FontIndex::kSprite}, 0x2592, o, got[t]);
      std::optional<FontIndex> i;
      // Runs only after a successful draw, so that a drawing error is not overwritten by the
      // result of the lookup.
      if (errors[t] == Error::None) errors[t] = f.grid->getIndex(0x4E2D, Style::regular, std::nullopt, i);
    });
  for (auto& t : threads) t.join();
  for (int t = 0; t < kThreads; ++t) {
    EXPECT_EQ(errors[t], Error::None);
    EXPECT_EQ(got[t].glyph, got[0].glyph);
  }
  // One image written, one fallback search.
  EXPECT_EQ(f.grid->atlasGrayscale().modified(), modified + 1);
  EXPECT_EQ(f.grid->resolver().fallbackSearches(), 1u);
}

TEST(SharedGridSet, EqualKeysShareOneGridAndTheLastDerefFreesIt) {
  SharedGridSet set;
  const auto c = familyConfig("DejaVu Sans Mono");
  const SharedGridSet::Key *k1 = nullptr, *k2 = nullptr, *k3 = nullptr;
  SharedGrid *g1 = nullptr, *g2 = nullptr, *g3 = nullptr;
  ASSERT_EQ(set.ref(c, {13, 72, 72}, k1, g1), Error::None);
  ASSERT_EQ(set.ref(c, {13, 72, 72}, k2, g2), Error::None);
  EXPECT_EQ(g1, g2);
  // Both calls return the address of the one key stored in the map, not of a key built for the
  // call.
  EXPECT_EQ(k1, k2);
  EXPECT_EQ(set.refCount(*k1), 2u);
  ASSERT_EQ(set.ref(c, {14, 72, 72}, k3, g3), Error::None);
  EXPECT_NE(g3, g1);
  EXPECT_EQ(set.count(), 2u);
  // One point more must give a taller cell, so the size reaches the metrics as well as the key.
  EXPECT_GT(g3->metrics().cell_height, g1->metrics().cell_height);

  // Copied first, because giving back the last reference erases the stored key and leaves `k3`
  // dangling.
  const SharedGridSet::Key stale = *k3;
  set.deref(*k3);
  EXPECT_EQ(set.count(), 1u);
  set.deref(stale);  // no longer in the set: nothing happens
  EXPECT_EQ(set.count(), 1u);
  set.deref(*k1);
  // `k1` and `k2` are the same pointer, and one reference is left, so the stored key may still be
  // read.
  EXPECT_EQ(set.refCount(*k2), 1u);
  set.deref(*k2);
  EXPECT_EQ(set.count(), 0u);
}

TEST(SharedGridSet, LoaderFailureLeavesNoEntryAndIsTriedAgain) {
  SharedGridSet set;
  // A colour font alone cannot stand in for the text styles.
  const auto c = familyConfig("Noto Color Emoji");
  const SharedGridSet::Key* k = nullptr;
  SharedGrid* g = nullptr;
  corvath::testing::LogCapture quiet({false, false});
  EXPECT_EQ(set.ref(c, {13, 72, 72}, k, g), Error::DefaultUnavailable);
  EXPECT_EQ(set.count(), 0u);
  // The failed entry was erased, so this call loads again and reports the same error; an entry
  // left behind would have been returned as a hit with a null grid.
  EXPECT_EQ(set.ref(c, {13, 72, 72}, k, g), Error::DefaultUnavailable);
  EXPECT_EQ(set.count(), 0u);
}

}  // namespace
}  // namespace corvath::font
