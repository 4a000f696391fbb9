#include "helper/base/colour.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <iterator>
#include <map>
#include <string>

#include "helper/base/attributes.h"
#include "helper/screen/hyperlinks.h"

// The names table itself, to hold every row against the lookup.
#include "helper/base/colour_x11.inc"

namespace {

TEST(Colour, NamesParseToTheirValues) {
  const struct {
    const char *name;
    int colour;
  } cases[] = {
      {"colour256", -1},
      {"color-1", -1},
      {"Colour255", 0x10000ff},
      {"#abcde", -1},
      {"#abcdeg", -1},
      {"#abcdef", 0x2abcdef},
      {"grey", 0x2bebebe},
      {"grey50", 0x27f7f7f},
      {"grey100", 0x2ffffff},
      {"gray101", -1},
      {"brightred", 91},
      {"93", 93},
      {"themered", 6 | COLOUR_FLAG_THEME},
      {"AliceBlue", 0x2f0f8ff},
      {"alice blue", 0x2f0f8ff},
      {"DarkSlateGray1", 0x297ffff},
      {"nosuchcolour", -1},
  };
  for (const auto &c : cases)
    EXPECT_EQ(colour_fromstring(c.name), c.colour) << c.name;
  EXPECT_STREQ(colour_tostring(0x2abcdef), "#abcdef");
  EXPECT_STREQ(colour_tostring(0x10000ff), "colour255");
  EXPECT_STREQ(colour_tostring(6 | COLOUR_FLAG_THEME), "themered");
  EXPECT_STREQ(colour_tostring(12 | COLOUR_FLAG_THEME), "invalid");
}

// Fault: the names table came from an older database, so bg=crimson was an invalid style.
TEST(Colour, X11NamesOfTheWholeDatabaseInBothSpellings) {
  const struct {
    const char *name;
    int colour;
  } cases[] = {
      // The CSS names the database took in later.
      {"crimson", 0x2dc143c},
      {"RebeccaPurple", 0x2663399},
      {"rebecca purple", 0x2663399},
      {"aqua", 0x200ffff},
      {"teal", 0x2008080},
      {"indigo", 0x24b0082},
      {"olive", 0x2808000},
      {"silver", 0x2c0c0c0},
      {"lime", 0x200ff00},
      {"fuchsia", 0x2ff00ff},
      // The web and X11 pairs of the names on which CSS and X11 disagree.
      {"WebGreen", 0x2008000},
      {"x11 green", 0x200ff00},
      {"X11Gray", 0x2bebebe},
      {"web grey", 0x2808080},
      {"WebMaroon", 0x2800000},
      {"X11Purple", 0x2a020f0},
      // The older families: plain, spaced, numbered, dark and light forms.
      {"snow", 0x2fffafa},
      {"navy blue", 0x2000080},
      {"NavyBlue", 0x2000080},
      {"DarkSlateGray1", 0x297ffff},
      {"dark slate grey", 0x22f4f4f},
      {"LightGoldenrodYellow", 0x2fafad2},
      {"PaleVioletRed4", 0x28b475d},
      {"medium spring green", 0x200fa9a},
      // Case never matters; spacing is the database's own.
      {"ALICEBLUE", 0x2f0f8ff},
      {"aLiCe BlUe", 0x2f0f8ff},
      {"Alice   Blue", -1},
      {"Alice-Blue", -1},
      // A name of one distribution's own is not the database's.
      {"DebianRed", -1},
  };
  for (const auto &c : cases) {
    EXPECT_EQ(colour_fromstring(c.name), c.colour) << c.name;
    EXPECT_EQ(colour_byname(c.name), c.colour) << c.name;
  }
  // Outer spaces are trimmed by the X11 specification form only.
  EXPECT_EQ(colour_parseX11("  Rebecca Purple "), 0x2663399);
  EXPECT_EQ(colour_parseX11("Alice   Blue"), -1);
}

TEST(Colour, EveryDatabaseNameResolvesToItsOwnValueAndHasBothSpellings) {
  // The X.Org database's 578 names; none is shadowed by the computed grey ramp or by an earlier
  // entry of another value, and each spaced name has its joined spelling.
  EXPECT_EQ(std::size(colour_x11_names), 578u);
  std::map<std::string, int> joined;
  for (const auto &entry : colour_x11_names) {
    EXPECT_EQ(colour_byname(entry.name), entry.c | COLOUR_FLAG_RGB) << entry.name;
    std::string key;
    for (const char *p = entry.name; *p != '\0'; p++)
      if (*p != ' ')
        key += (char)tolower((unsigned char)*p);
    if (strchr(entry.name, ' ') == nullptr)
      joined[key] = entry.c;
  }
  for (const auto &entry : colour_x11_names) {
    if (strchr(entry.name, ' ') == nullptr)
      continue;
    std::string key;
    for (const char *p = entry.name; *p != '\0'; p++)
      if (*p != ' ')
        key += (char)tolower((unsigned char)*p);
    ASSERT_TRUE(joined.count(key)) << entry.name;
    EXPECT_EQ(joined[key], entry.c) << entry.name;
  }
}

TEST(Colour, X11SpecificationsOfEveryForm) {
  const struct {
    const char *spec;
    int colour;
  } cases[] = {
      {"rgb:ffff/8000/0000", 0x2ff8000},
      {"rgb:ff/80/00", 0x2ff8000},
      {"#ff8000", 0x2ff8000},
      {"#ffff80000000", 0x2ff8000},
      {"255,128,256", 0x2ff8000},
      {"cmy:0/1/1", 0x2ff0000},
      {"cmyk:0/0/0/1.5", -1},
      {"  red ", 0x2ff0000},
  };
  for (const auto &c : cases)
    EXPECT_EQ(colour_parseX11(c.spec), c.colour) << c.spec;
}

TEST(Colour, ConversionsBetweenRgbTheCubeAndTheBasicColours) {
  EXPECT_EQ(colour_find_rgb(0, 0, 0), 16 | COLOUR_FLAG_256);
  EXPECT_EQ(colour_find_rgb(8, 8, 8), 232 | COLOUR_FLAG_256);
  EXPECT_EQ(colour_find_rgb(128, 128, 128), 244 | COLOUR_FLAG_256);
  EXPECT_EQ(colour_256toRGB(196), 0x2ff0000);
  EXPECT_EQ(colour_256toRGB(255), 0x2eeeeee);
  EXPECT_EQ(colour_256to16(196), 9);
  EXPECT_EQ(colour_force_rgb(92), 0x200ff00);
  EXPECT_EQ(colour_force_rgb(8), -1);

  EXPECT_EQ(colour_totheme(colour_join_rgb(127, 128, 127)), 2);
  EXPECT_EQ(colour_totheme(colour_join_rgb(128, 128, 127)), 1);
  EXPECT_EQ(colour_totheme(9), 0);
  EXPECT_EQ(colour_dim(1, 50), 0x2400000);
  EXPECT_EQ(colour_dim(8, 50), 8);
  EXPECT_EQ(colour_dim(1, 100), 0x2000000);

  EXPECT_STREQ(colour_toescape(nullptr, 1, 0), "\033[31m");
  EXPECT_STREQ(colour_toescape(nullptr, 93, 1), "\033[103m");
  EXPECT_STREQ(colour_toescape(nullptr, 9, 1), "\033[49m");
  EXPECT_STREQ(colour_toescape(nullptr, 0x2010203, 0), "\033[38;2;1;2;3m");
  EXPECT_STREQ(colour_toescape(nullptr, 6 | COLOUR_FLAG_THEME, 0), "\033[31m");
  EXPECT_EQ(colour_toescape(nullptr, -1, 0), nullptr);
}

TEST(Colour, PaletteEntriesOfProgramsWinOverTheDefaultPalette) {
  struct colour_palette p;
  colour_palette_init(&p);
  EXPECT_EQ(colour_palette_get(&p, 92), -1);
  EXPECT_EQ(colour_palette_set(&p, 10, -1), 0);
  EXPECT_EQ(colour_palette_set(&p, 256, 1), 0);
  EXPECT_EQ(colour_palette_set(&p, 10, 0x2112233), 1);
  EXPECT_EQ(colour_palette_get(&p, 92), 0x2112233);
  EXPECT_EQ(colour_palette_get(&p, 10 | COLOUR_FLAG_256), 0x2112233);
  EXPECT_EQ(colour_palette_get(&p, 8), -1);
  colour_palette_clear(&p);
  EXPECT_EQ(colour_palette_get(&p, 92), -1);
  colour_palette_free(&p);
}

TEST(Hyperlinks, IdsShareNumbersAndAnonymousLinksNever) {
  struct hyperlinks *hl = hyperlinks_init();
  unsigned int a = hyperlinks_put(hl, "https://a/", "x");
  EXPECT_EQ(hyperlinks_put(hl, "https://a/", "x"), a);
  EXPECT_NE(hyperlinks_put(hl, "https://a/", "y"), a);
  unsigned int a_other = hyperlinks_put(hl, "https://other/", "x");
  EXPECT_NE(a_other, a);
  EXPECT_EQ(hyperlinks_put(hl, "https://other/", "x"), a_other);
  // Ids and URIs are kept visibly encoded, and found again from the same bytes.
  unsigned int encoded = hyperlinks_put(hl, "https://a/\\b", "i\001d");
  EXPECT_EQ(hyperlinks_put(hl, "https://a/\\b", "i\001d"), encoded);
  EXPECT_NE(hyperlinks_put(hl, "https://a/\\\\b", "i\\001d"), encoded);
  const char *encoded_uri, *encoded_id;
  ASSERT_EQ(hyperlinks_get(hl, encoded, &encoded_uri, &encoded_id, nullptr), 1);
  EXPECT_STREQ(encoded_uri, "https://a/\\\\b");
  EXPECT_STREQ(encoded_id, "i\\001d");
  unsigned int anon1 = hyperlinks_put(hl, "https://a/", nullptr);
  unsigned int anon2 = hyperlinks_put(hl, "https://a/", "");
  EXPECT_NE(anon1, anon2);

  const char *uri, *external, *internal;
  ASSERT_EQ(hyperlinks_get(hl, a, &uri, &external, &internal), 1);
  EXPECT_STREQ(uri, "https://a/");
  EXPECT_STREQ(external, "x");
  EXPECT_EQ(std::string(internal).rfind("vesk", 0), 0u);

  // A second set continues the process-wide internal ids.
  struct hyperlinks *other = hyperlinks_init();
  unsigned int b = hyperlinks_put(other, "https://b/", nullptr);
  const char *internal_b;
  hyperlinks_get(other, b, &uri, nullptr, &internal_b);
  EXPECT_GT(std::stoull(internal_b + 4, nullptr, 16), std::stoull(internal + 4, nullptr, 16));
  hyperlinks_free(other);

  hyperlinks_reset(hl);
  EXPECT_EQ(hyperlinks_get(hl, a, &uri, nullptr, nullptr), 0);
  EXPECT_GT(hyperlinks_put(hl, "https://a/", "x"), anon2);

  EXPECT_EQ(hyperlinks_put(hl, std::string(1025, 'u').c_str(), nullptr), 0u);
  EXPECT_EQ(hyperlinks_put(hl, std::string(300, '\x01').c_str(), nullptr), 0u);

  struct hyperlinks *shared = hyperlinks_copy(hl);
  hyperlinks_free(hl);
  EXPECT_EQ(hyperlinks_get(shared, anon2 + 1, &uri, nullptr, nullptr), 1);
  hyperlinks_free(shared);
}

// A program that gives every link an id of its own fills the set: new links are refused from
// then on, the ones it has are still found, and a reset makes room again.
TEST(Hyperlinks, AFullSetRefusesNewLinksAndFindsOldOnes) {
  struct hyperlinks *hl = hyperlinks_init();
  unsigned int first = hyperlinks_put(hl, "https://a/", "id0");
  unsigned int last = 0;
  for (int i = 1; i < 16384; i++)
    last = hyperlinks_put(hl, "https://a/", ("id" + std::to_string(i)).c_str());
  EXPECT_NE(last, 0u);
  EXPECT_EQ(hyperlinks_put(hl, "https://a/", "id16384"), 0u);
  EXPECT_EQ(hyperlinks_put(hl, "https://a/", nullptr), 0u);
  EXPECT_EQ(hyperlinks_put(hl, "https://a/", "id0"), first);
  EXPECT_EQ(hyperlinks_put(hl, "https://a/", "id16383"), last);
  hyperlinks_reset(hl);
  EXPECT_NE(hyperlinks_put(hl, "https://a/", "id16384"), 0u);
  hyperlinks_free(hl);
}

TEST(Attributes, WordsAndBits) {
  EXPECT_EQ(attributes_fromstring("bold,italics"), 0x41);
  EXPECT_EQ(attributes_fromstring("Bold | ITALICS"), 0x41);
  EXPECT_EQ(attributes_fromstring("bold,"), -1);
  EXPECT_EQ(attributes_fromstring("bold,default"), -1);
  EXPECT_EQ(attributes_fromstring("none"), 0);
  EXPECT_STREQ(attributes_tostring(0x41), "bright,italics");
  EXPECT_STREQ(attributes_tostring(0), "none");
  // "noattr" is written but never read; "bold" is read but written as "bright".
  EXPECT_EQ(attributes_fromstring("noattr"), -1);
  EXPECT_STREQ(attributes_tostring(GRID_ATTR_NOATTR | GRID_ATTR_CHARSET), "acs,noattr");
}

}  // namespace
