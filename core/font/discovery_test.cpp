/*
 * Checks the order in which discovery ranks fonts and the bytes a query hashes to. The score tests
 * pick single bits out of Discover::score, for installed DejaVu fonts and for variable fonts built
 * from an "fvar" table. The candidates helper runs the whole path, discover and then next until it
 * is empty, and returns display names in rank order. Expected counts and names depend on which
 * DejaVu styles are installed.
 */
#include "core/font/discovery.h"

#include <gtest/gtest.h>

#include "core/font/testing/sfnt_file.h"

namespace corvath::font {
namespace {

using corvath::font::testing::Be;
using corvath::font::testing::SfntFile;
using corvath::font::testing::tag4;
namespace text = platform::text;

text::FontDescriptor installed(const char* family, const char* style) {
  text::MatchAttributes q;
  q.family = family;
  q.style = style;
  // The platform may return other styles as well, so the name is compared exactly.
  for (auto& d : text::matchingFontDescriptors(q))
    if (d.styleName() == style) return d;
  // Recorded without stopping, since gtest's fatal assertions cannot be used in a function that
  // returns a value. The test goes on with an empty descriptor.
  ADD_FAILURE() << family << " " << style << " is not installed";
  return {};
}

// The same bit positions as in Discover::score; the two must change together.
constexpr uint32_t kCodepoint = 1u << 28, kMono = 1u << 27, kStyle = 1u << 26, kItalic = 1u << 25,
                   kBold = 1u << 24;
uint32_t coverage(uint32_t score) { return (score >> 16) & 0xFF; }

TEST(DiscoverScore, StyleWordsAndTraits) {
  Descriptor bold;
  bold.bold = true;
  const uint32_t s = Discover::score(bold, installed("DejaVu Sans", "Bold"));
  EXPECT_TRUE(s & kStyle);
  EXPECT_TRUE(s & kBold);
  // Set because query and font agree on not being italic.
  EXPECT_TRUE(s & kItalic);
  EXPECT_FALSE(s & kMono);
  EXPECT_EQ(coverage(s), 255u);
  EXPECT_GT(s & 0xFFFF, 1000u);  // the glyph count sits in the low bits

  // "Condensed " is covered by no desired word.
  const uint32_t c = Discover::score(bold, installed("DejaVu Sans", "Condensed Bold"));
  EXPECT_FALSE(c & kStyle);
  // "Condensed Bold" has 14 characters and "bold" covers 4, so 10 are left, the space among them:
  // 255 - 10 = 245.
  EXPECT_EQ(coverage(c), 245u);
  EXPECT_GT(s, c);

  Descriptor italic;
  italic.italic = true;
  const uint32_t oblique = Discover::score(italic, installed("DejaVu Sans", "Oblique"));
  const uint32_t real = Discover::score(italic, installed("DejaVu Serif", "Italic"));
  EXPECT_EQ(coverage(oblique), 255u);
  // "oblique" is a wanted word for italic, so coverage is full, but only the first word, "italic",
  // earns the exact-style bit.
  EXPECT_FALSE(oblique & kStyle);
  EXPECT_TRUE(real & kStyle);
  EXPECT_GT(real, oblique);

  // Monospace outranks an exact style match.
  Descriptor styled;
  styled.style = "Oblique";
  const uint32_t mono = Discover::score(styled, installed("DejaVu Sans Mono", "Book"));
  const uint32_t exact = Discover::score(styled, installed("DejaVu Sans", "Oblique"));
  // The query did not ask for monospace: the bit depends on the font alone, and bit 27 lies above
  // the style bit.
  EXPECT_TRUE(mono & kMono);
  EXPECT_TRUE(exact & kStyle);
  EXPECT_GT(mono, exact);

  Descriptor box;
  box.codepoint = 0x2500;
  EXPECT_TRUE(Discover::score(box, installed("DejaVu Sans Mono", "Book")) & kCodepoint);
  box.codepoint = 0x6C34;
  EXPECT_FALSE(Discover::score(box, installed("DejaVu Sans Mono", "Book")) & kCodepoint);
}

// A variable font of the given axes (tag, default).
std::vector<uint8_t> fvar(std::vector<std::pair<const char*, int>> axes) {
  Be t;
  t.u16(1).u16(0).u16(16).u16(2).u16(uint16_t(axes.size())).u16(20).u16(0).u16(uint16_t(4 + 4 * axes.size()));
  for (auto [tag, def] : axes) {
    // The range is widened to at least -20 to 1000 so that the values set by the tests, from -10
    // to 700, lie inside it.
    const int lo = std::min(def, -20), hi = std::max(def, 1000);
    // Limits and default are 16.16 fixed point, hence the factor 65536. A negative value wraps to
    // its two's complement form in the cast.
    t.u32(tag4(tag)).u32(uint32_t(lo * 65536)).u32(uint32_t(def * 65536)).u32(uint32_t(hi * 65536)).u16(0).u16(256);
  }
  return t.b;
}

TEST(DiscoverScore, VariationAxesDecideBoldAndItalic) {
  SfntFile wght({{tag4("fvar"), fvar({{"wght", 400}})}});
  auto d = text::FontDescriptor::createWithFile(wght.path());
  Descriptor bold;
  bold.bold = true;
  // The axis at its default counts nothing without a value set.
  EXPECT_FALSE(Discover::score(bold, d) & kBold);
  EXPECT_TRUE(Discover::score(bold, d.createCopyWithVariation(tag4("wght"), 700)) & kBold);
  // The weight must be above 600, so 600 itself is not bold.
  EXPECT_FALSE(Discover::score(bold, d.createCopyWithVariation(tag4("wght"), 600)) & kBold);

  Descriptor italic;
  italic.italic = true;
  SfntFile slnt({{tag4("fvar"), fvar({{"slnt", 0}})}});
  auto s = text::FontDescriptor::createWithFile(slnt.path());
  EXPECT_TRUE(Discover::score(italic, s.createCopyWithVariation(tag4("slnt"), -10)) & kItalic);
  // The slant has to reach -5 to count as italic, and -4 stops short of it.
  EXPECT_FALSE(Discover::score(italic, s.createCopyWithVariation(tag4("slnt"), -4)) & kItalic);
  // An "ital" axis speaks for italic; the slant no longer does.
  SfntFile both({{tag4("fvar"), fvar({{"ital", 0}, {"slnt", 0}})}});
  auto b = text::FontDescriptor::createWithFile(both.path());
  // Only the slant is set, so "ital" counts at its default of 0 and decides against italic despite
  // the -10.
  EXPECT_FALSE(Discover::score(italic, b.createCopyWithVariation(tag4("slnt"), -10)) & kItalic);
  EXPECT_TRUE(Discover::score(italic, b.createCopyWithVariation(tag4("ital"), 1)) & kItalic);
}

// Also checks each face on the way: it must carry the query's variations unchanged and still be at
// 12 points.
std::vector<std::string> candidates(const Descriptor& q) {
  DiscoverIterator it;
  EXPECT_EQ(Discover::discover(q, it), Error::None);
  std::vector<std::string> names;
  for (;;) {
    std::optional<DeferredFace> f;
    EXPECT_EQ(it.next(f), Error::None);
    // The end shows as an empty optional with Error::None, not as an error.
    if (!f) break;
    std::string name;
    EXPECT_EQ(f->name(name), Error::None);
    EXPECT_EQ(f->variations, q.variations);
    EXPECT_DOUBLE_EQ(f->font->size(), 12);
    names.push_back(name);
  }
  return names;
}

TEST(Discover, BestCandidateFirst) {
  Descriptor q;
  q.family = "DejaVu Sans Mono";
  q.variations = {{tag4("wght"), 500}};
  auto all = candidates(q);
  ASSERT_EQ(all.size(), 4u);
  // The query's words do not occur in "Book", so this font leads through the bold and italic bits,
  // which the other styles cannot both earn.
  EXPECT_EQ(all[0], "DejaVu Sans Mono");
  q.bold = true;
  auto bold = candidates(q);
  // The bold trait already narrows the platform's matches from four to two; the score then puts
  // the upright one first.
  ASSERT_EQ(bold.size(), 2u);
  EXPECT_EQ(bold[0], "DejaVu Sans Mono Bold");
  q.italic = true;
  EXPECT_EQ(candidates(q), std::vector<std::string>{"DejaVu Sans Mono Bold Oblique"});

  Descriptor sans;
  sans.family = "dejavu sans";  // families match without regard to case
  sans.bold = true;
  auto s = candidates(sans);
  ASSERT_FALSE(s.empty());
  EXPECT_EQ(s[0], "DejaVu Sans Bold");

  Descriptor none;
  none.family = "No Such Family Anywhere";
  EXPECT_TRUE(candidates(none).empty());
}

TEST(DeferredFace, Names) {
  DeferredFace empty;
  // Starts non-empty to show that name clears it when there is no font.
  std::string name = "x";
  EXPECT_EQ(empty.name(name), Error::None);
  EXPECT_EQ(name, "");
  EXPECT_EQ(empty.familyName(name), Error::None);
  EXPECT_EQ(name, "unknown");
}

TEST(DescriptorHash, FieldsAndTruncatedVariations) {
  auto bytes = [](const Descriptor& d) {
    HashInput in;
    d.hash(in);
    return in.data();
  };
  Descriptor a;
  a.family = "Mono";
  a.variations = {{tag4("wght"), 400.2}};
  Descriptor b = a;
  b.variations[0].value = 400.7;
  // Both weights truncate to 400, so the bytes are equal although the descriptors are not.
  EXPECT_EQ(bytes(a), bytes(b));
  b.variations[0].value = 401;
  EXPECT_NE(bytes(a), bytes(b));
  // Absent text adds nothing; present text adds its bytes and length, so "" differs from none.
  Descriptor c = a;
  // An empty style still writes its length, eight zero bytes.
  c.style = "";
  EXPECT_NE(bytes(a), bytes(c));
}

}  // namespace
}  // namespace corvath::font
