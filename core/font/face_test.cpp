/*
 * Checks the UTF-16 split and how a face takes its colour state from a font. Installed fonts cover
 * a bitmap colour font and a plain one, while small font files built in memory carry hand-made SVG
 * tables, sound and malformed. Those file cases go through one helper, which also checks who owns
 * the font afterwards.
 */
#include "core/font/face.h"

#include <gtest/gtest.h>

#include "core/font/testing/sfnt_file.h"

namespace corvath::font {
namespace {

using corvath::font::testing::Be;
using corvath::font::testing::SfntFile;
using corvath::font::testing::tag4;
namespace text = platform::text;

Error faceFromFile(const std::string& path, Face& out) {
  auto font = text::Font::createWithDescriptor(text::FontDescriptor::createWithFile(path), 16);
  EXPECT_TRUE(font);
  Error e = Face::initFromFont(font, {16, 72, 72}, out);
  // On failure the caller still holds the font.
  EXPECT_EQ(e != Error::None, font != nullptr);
  return e;
}

TEST(Face, CodepointToUtf16) {
  struct Case {
    uint32_t cp;
    bool pair;
    // For cases that are not pairs, `u1` is a filler that is never compared, since the function
    // leaves the second unit unwritten.
    uint16_t u0, u1;
  } cases[] = {{0x1F600, true, 0xD83D, 0xDE00}, {0xFFFF, false, 0xFFFF, 0}, {0x110000, false, 0x0000, 0},
               {0x10000, true, 0xD800, 0xDC00}, {0x10FFFF, true, 0xDBFF, 0xDFFF}, {'A', false, 'A', 0}};
  for (const auto& c : cases) {
    uint16_t out[2] = {};
    EXPECT_EQ(codepointToUtf16(c.cp, out), c.pair) << std::hex << c.cp;
    EXPECT_EQ(out[0], c.u0) << std::hex << c.cp;
    if (c.pair) {
      EXPECT_EQ(out[1], c.u1) << std::hex << c.cp;
    }
  }
}

TEST(Face, ColourStateOfInstalledFonts) {
  auto emoji = text::Font::createWithName("Noto Color Emoji", 12);
  ASSERT_TRUE(emoji);
  Face face;
  // The font was made at 12 points and the face is asked for 13, so the size check below shows
  // that the face records the requested size, not the font's own.
  ASSERT_EQ(Face::initFromFont(emoji, {13, 72, 72}, face), Error::None);
  ASSERT_TRUE(face.color);
  EXPECT_TRUE(face.color->sbix);  // CBDT: every glyph is a colour bitmap
  EXPECT_FALSE(face.color->svg);
  EXPECT_FALSE(face.synthetic_bold);
  EXPECT_EQ(face.size, (DesiredSize{13, 72, 72}));

  text::MatchAttributes q;
  q.family = "DejaVu Sans Mono";
  auto ds = text::matchingFontDescriptors(q);
  ASSERT_FALSE(ds.empty());
  auto mono = text::Font::createWithDescriptor(ds[0], 12);
  Face plain;
  ASSERT_EQ(Face::initFromFont(mono, {12, 72, 72}, plain), Error::None);
  EXPECT_FALSE(plain.color);
}

std::vector<uint8_t> svg(uint16_t version, uint32_t list, uint16_t count) {
  Be t;
  // Version, list offset and a reserved field take 2 + 4 + 4 = 10 bytes, so a list offset of 10
  // points at the count that follows directly.
  t.u16(version).u32(list).u32(0);
  t.u16(count);
  // Records are 12 bytes and cover glyphs 3 to 7, then 13 to 17, so the ranges are ascending and
  // do not overlap.
  for (uint16_t i = 0; i < count; ++i) t.u16(uint16_t(10 * i + 3)).u16(uint16_t(10 * i + 7)).u32(0).u32(0);
  return t.b;
}

TEST(Face, SvgTableIsCheckedWhenTheFontClaimsColour) {
  {
    // A sound table: a colour font, whose SVG documents this platform does not draw.
    SfntFile f({{tag4("SVG "), svg(0, 10, 2)}});
    Face face;
    ASSERT_EQ(faceFromFile(f.path(), face), Error::None);
    ASSERT_TRUE(face.color);
    EXPECT_FALSE(face.color->sbix);
    EXPECT_FALSE(face.color->svg);
  }
  {
    SfntFile f({{tag4("SVG "), svg(1, 10, 1)}});
    Face face;
    EXPECT_EQ(faceFromFile(f.path(), face), Error::InvalidSVGTable);
  }
  {
    // With one record the table is 10 + 2 + 12 = 24 bytes long, so offset 400 lies past its end.
    SfntFile f({{tag4("SVG "), svg(0, 400, 1)}});
    Face face;
    EXPECT_EQ(faceFromFile(f.path(), face), Error::InvalidSVGTable);
  }
  {
    // An empty document list covers no glyph, and is no reason to give up the face.
    SfntFile f({{tag4("SVG "), svg(0, 10, 0)}, {tag4("sbix"), Be(8).b}});
    Face face;
    ASSERT_EQ(faceFromFile(f.path(), face), Error::None);
    ASSERT_TRUE(face.color);
    EXPECT_TRUE(face.color->sbix);
    EXPECT_FALSE(face.color->svg);
  }
}

}  // namespace
}  // namespace corvath::font
