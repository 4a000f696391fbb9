/*
 * Runs Collection against fonts installed on the machine and one small font file built for the
 * purpose. The helpers turn a discovery query into a DeferredFace at 12 points, and the tests add
 * it to a collection that loads at 13, so a font size of 13 proves that loading resized it. From
 * there the tests follow an entry from add, through getFace or getFaceByIndex, to the Face it
 * becomes. DejaVu Sans Mono must be installed; the CJK test states its own need.
 */
#include "core/font/collection.h"

#include <gtest/gtest.h>

#include "core/font/testing/sfnt_file.h"
#include "platform/testing/needs.h"

namespace corvath::font {
namespace {

namespace text = platform::text;

// Takes the first match. With no match the result has a null font, which add still accepts, so a
// missing font does not show at the add itself.
DeferredFace installedFace(const char* family, const char* style = nullptr) {
  text::MatchAttributes q;
  q.family = family;
  if (style) q.style = style;
  auto ds = text::matchingFontDescriptors(q);
  if (ds.empty()) return {};
  DeferredFace f;
  f.font = text::Font::createWithDescriptor(ds[0], 12);
  return f;
}

DeferredFace cjk() {
  text::MatchAttributes q;
  // Asked by codepoint and not by family, so whichever font the platform matches for this
  // ideograph will serve.
  q.codepoint = 0x6C34;
  auto ds = text::matchingFontDescriptors(q);
  if (ds.empty()) return {};
  DeferredFace f;
  f.font = text::Font::createWithDescriptor(ds[0], 12);
  return f;
}

// At 72 dots per inch a point is a pixel, so tests can compare point sizes with font sizes
// directly.
Collection loaded(DesiredSize size = {13, 72, 72}) { return Collection(LoadOptions{size, {}}); }

TEST(Collection, IndexesAndErrors) {
  Collection c = loaded();
  FontIndex idx;
  ASSERT_EQ(c.add(installedFace("DejaVu Sans Mono", "Book"), {}, idx), Error::None);
  EXPECT_EQ(idx, FontIndex::make(Style::regular, 0));
  ASSERT_EQ(c.add(installedFace("DejaVu Sans Mono", "Bold"), {Style::bold}, idx), Error::None);
  // The same font again gets its own entry at position 1: add does not merge duplicates. Its index
  // value is (1 << 3) | 1 = 9.
  ASSERT_EQ(c.add(installedFace("DejaVu Sans Mono", "Bold"), {Style::bold}, idx), Error::None);
  EXPECT_EQ(idx.value, (1 << 3) | 1);
  EXPECT_EQ(idx.style(), Style::bold);
  EXPECT_EQ(idx.position(), 1u);

  Face* face = nullptr;
  // Both ends of the special range. Unpacked like ordinary indexes, 0xFFF8 would give regular at
  // position 8191 and 0xFFFF would give style 7, which has no list.
  EXPECT_EQ(c.getFaceByIndex({0xFFF8}, face), Error::SpecialHasNoFace);
  EXPECT_EQ(c.getFaceByIndex({0xFFFF}, face), Error::SpecialHasNoFace);
  EXPECT_EQ(c.getFaceByIndex(FontIndex::make(Style::bold, 2), face), Error::IndexOutOfBounds);
  EXPECT_EQ(c.getFaceByIndex(FontIndex::make(Style::italic, 0), face), Error::IndexOutOfBounds);
  ASSERT_EQ(c.getFaceByIndex(FontIndex::make(Style::bold, 1), face), Error::None);
  EXPECT_DOUBLE_EQ(face->font->size(), 13);
  EXPECT_EQ(face->size, (DesiredSize{13, 72, 72}));
  EXPECT_TRUE(c.entry(Style::bold, 1).loaded());
  // Loading is per entry: position 0 stays deferred although it was added from the same font.
  EXPECT_FALSE(c.entry(Style::bold, 0).loaded());

  // An alias shares its target's face.
  ASSERT_EQ(c.addAlias(Style::italic, c.entry(Style::bold, 1), idx), Error::None);
  Face* aliased = nullptr;
  ASSERT_EQ(c.getFaceByIndex(idx, aliased), Error::None);
  // Equal pointers, not just equal faces: the alias made no second Face.
  EXPECT_EQ(aliased, face);
}

TEST(Collection, WithoutLoadOptions) {
  Collection c;
  FontIndex idx;
  // Without load options there is no size to load a deferred face at, so add refuses it at once
  // instead of failing later in getFace.
  EXPECT_EQ(c.add(installedFace("DejaVu Sans Mono"), {}, idx), Error::DeferredLoadingUnavailable);
  auto font = text::Font::createWithName("DejaVu Sans Mono", 20);
  Face face;
  ASSERT_EQ(Face::initFromFont(font, {20, 72, 72}, face), Error::None);
  ASSERT_EQ(c.addFace(Style::regular, std::move(face), idx), Error::None);
  Face* got = nullptr;
  EXPECT_EQ(c.getFaceByIndex(idx, got), Error::None);
  // A ready-made face is handed back as it was added, at its own 20 points.
  EXPECT_DOUBLE_EQ(got->font->size(), 20);
}

TEST(Collection, EntriesStayPutAndAStyleIsFull) {
  Collection c = loaded();
  FontIndex idx;
  // Empty faces are enough here, because add does not open or load anything.
  ASSERT_EQ(c.add(DeferredFace{}, {Style::italic}, idx), Error::None);
  // Taken before the list grows to 8190 entries, which fill 13 shelves (1 + 2 + ... + 4096 = 8191
  // places). A container that moved its elements would break the comparison below.
  const Collection::Entry* first = &c.entry(Style::italic, 0);
  for (size_t i = 1; i < Collection::kMaxEntriesPerStyle; ++i)
    ASSERT_EQ(c.add(DeferredFace{}, {Style::italic}, idx), Error::None);
  // The last italic index is (8189 << 3) | 2 = 0xFFEA, still below the special values at 0xFFF8.
  EXPECT_EQ(idx.position(), 8189u);
  EXPECT_FALSE(idx.special());
  EXPECT_EQ(&c.entry(Style::italic, 0), first);
  // The limit holds for one style at a time: italic is full while bold still takes an entry.
  EXPECT_EQ(c.add(DeferredFace{}, {Style::italic}, idx), Error::CollectionFull);
  EXPECT_EQ(c.add(DeferredFace{}, {Style::bold}, idx), Error::None);
}

TEST(Collection, LoadingAppliesTheVariations) {
  // A font with a weight axis, so that the settings have something to act on.
  using corvath::font::testing::Be;
  Be fvar;
  fvar.u16(1).u16(0).u16(16).u16(2).u16(1).u16(20).u16(0).u16(8);
  // Axis values are 16.16 fixed point, hence the shifts. The 700 set below lies between the axis
  // limits of 100 and 900.
  fvar.u32(0x77676874).u32(100u << 16).u32(400u << 16).u32(900u << 16).u16(0).u16(256);
  corvath::font::testing::SfntFile file({{corvath::font::testing::tag4("fvar"), fvar.b}});
  DeferredFace d;
  d.font = text::Font::createWithDescriptor(text::FontDescriptor::createWithFile(file.path()), 12);
  ASSERT_TRUE(d.font);
  d.variations = {{0x77676874, 700}};
  Collection c = loaded();
  FontIndex idx;
  ASSERT_EQ(c.add(std::move(d), {}, idx), Error::None);
  Face* face = nullptr;
  ASSERT_EQ(c.getFaceByIndex(idx, face), Error::None);
  ASSERT_EQ(face->font->variations().size(), 1u);
  EXPECT_EQ(face->font->variations()[0].axis, 0x77676874u);
  EXPECT_EQ(face->font->variations()[0].value, 700);
  // The font was opened at 12, so this shows that resizing and applying variations both reach the
  // same font.
  EXPECT_DOUBLE_EQ(face->font->size(), 13);
}

TEST(Collection, FallbackScaledToThePrimary) {
  DeferredFace fallback = cjk();
  KAVRO_NEEDS(fallback.font != nullptr, "a CJK font (fonts-noto-cjk)");
  Collection c = loaded();
  FontIndex primary, idx;
  ASSERT_EQ(c.add(installedFace("DejaVu Sans Mono", "Book"), {}, primary), Error::None);
  ASSERT_EQ(c.add(std::move(fallback), {Style::regular, SizeAdjustment::ic_width, true}, idx), Error::None);
  Face* p = nullptr;
  ASSERT_EQ(c.getFaceByIndex(primary, p), Error::None);
  const FaceMetrics pm = getMetrics(*p);
  ASSERT_FALSE(pm.ic_width);  // so the primary's width is estimated from its ASCII height

  Face* f = nullptr;
  ASSERT_EQ(c.getFaceByIndex(idx, f), Error::None);
  // Only a loaded entry holds a double here; before getFace the variant holds the mode and
  // std::get would throw.
  const double scale = std::get<double>(c.entry(Style::regular, 1).size_adjustment);
  EXPECT_NE(scale, 1.0);
  EXPECT_FLOAT_EQ(f->size.points, float(13 * scale));
  EXPECT_DOUBLE_EQ(f->font->size(), f->size.pixels());
  // Scaled, the ideograph is as wide as the primary's estimate.
  const FaceMetrics fm = getMetrics(*f);
  ASSERT_TRUE(fm.ic_width);
  const double est = std::min(*pm.ascii_height, 2 * pm.cell_width);
  EXPECT_NEAR(*fm.ic_width, est, 0.01);
}

TEST(Collection, ScaleFactorFallsThroughToLineHeight) {
  Collection c = loaded();
  FontIndex idx;
  ASSERT_EQ(c.add(installedFace("DejaVu Sans Mono", "Book"), {}, idx), Error::None);
  Face* p = nullptr;
  ASSERT_EQ(c.getFaceByIndex(idx, p), Error::None);
  const FaceMetrics pm = getMetrics(*p);

  FaceMetrics m;
  m.px_per_em = 20;
  m.ascent = 16;
  m.descent = -4;
  m.line_gap = 2;
  // A cap height of 0 counts as no measurement, so each mode ends at the line height: 16 + 4 + 2 =
  // 22 pixels at 20 per em, a ratio of 1.1.
  m.cap_height = 0;
  const double by_line = (pm.lineHeight() / pm.px_per_em) / (22.0 / 20);
  for (SizeAdjustment mode :
       {SizeAdjustment::ic_width, SizeAdjustment::ex_height, SizeAdjustment::cap_height, SizeAdjustment::line_height})
    EXPECT_DOUBLE_EQ(c.scaleFactor(m, mode), by_line) << int(mode);
  EXPECT_EQ(c.scaleFactor(m, SizeAdjustment::none), 1.0);

  m.cap_height = 14;
  // With a usable cap height of 14, the ic_width mode stops there, at 14 / 20 = 0.7, before it
  // gets to the line height.
  EXPECT_DOUBLE_EQ(c.scaleFactor(m, SizeAdjustment::ic_width), (*pm.cap_height / pm.px_per_em) / (14.0 / 20));
  // Without a primary face there is nothing to match: no adjustment.
  Collection empty = loaded();
  EXPECT_EQ(empty.scaleFactor(m, SizeAdjustment::cap_height), 1.0);
}

}  // namespace
}  // namespace corvath::font
