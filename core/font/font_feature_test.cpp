/*
 * Pins down the setting syntax, the recovery after a bad setting, and the list and warnings that
 * gathering produces. Single settings are parsed directly, comma lists go through a helper that
 * repeats the parse, and the gathering tests compare captured log lines as well as results.
 */
#include "core/font/font_feature.h"

#include <gtest/gtest.h>

#include "core/support/testing/log_capture.h"
#include "platform/text/font.h"

namespace corvath::font {
namespace {

// The array reference of five accepts only four-letter literals plus their terminator, so a tag of
// the wrong length does not compile.
FontFeature F(const char (&tag)[5], uint32_t value) { return {{tag[0], tag[1], tag[2], tag[3]}, value}; }

// Every setting of one string, none for each invalid one.
std::vector<std::optional<FontFeature>> parseAll(std::string_view text) {
  std::vector<std::optional<FontFeature>> out;
  size_t pos = 0;
  while (pos < text.size()) {
    const size_t before = pos;
    out.push_back(FontFeature::parse(text, pos));
    EXPECT_GT(pos, before) << "no progress in \"" << text << "\"";
    // The expectation alone would not stop the loop, so a parse that consumed nothing would run
    // forever without this break.
    if (pos == before) break;
  }
  return out;
}

TEST(FontFeature, ParsesEveryFormOfOneSetting) {
  struct Case {
    std::string_view text;
    std::optional<FontFeature> want;
  };
  const Case cases[] = {
      {"liga", F("liga", 1)},
      {"+liga", F("liga", 1)},
      {"-liga", F("liga", 0)},
      {"\"liga\"", F("liga", 1)},
      {"liga=0", F("liga", 0)},
      {"liga = 2", F("liga", 2)},
      {"cv01=3", F("cv01", 3)},
      {"calt off", F("calt", 0)},
      {"calt OfF", F("calt", 0)},
      {"'calt' On", F("calt", 1)},
      {"l\"iga", F("liga", 1)},
      {"liga 0", F("liga", 0)},
      {"ss01=4294967295", F("ss01", 4294967295u)},
      {"  liga  ", F("liga", 1)},
      {"-liga=0", std::nullopt},
      {"+liga 1", std::nullopt},
      {"-liga on", std::nullopt},
      {"liga=1x", std::nullopt},
      {"liga=1 ", std::nullopt},
      {"ss1", std::nullopt},
      {"liga o", std::nullopt},
      {"liga of", std::nullopt},
      {"liga onx", std::nullopt},
      {"liga x", std::nullopt},
      {"ss01=4294967296", std::nullopt},
      {"li\xc3\xa9", std::nullopt},
  };
  for (const Case& c : cases) {
    size_t pos = 0;
    EXPECT_EQ(FontFeature::parse(c.text, pos), c.want) << c.text;
    // No case holds a comma, so valid and invalid settings alike must be consumed to the end of
    // the text.
    EXPECT_EQ(pos, c.text.size()) << c.text;
  }
}

TEST(FontFeature, CommasSeparateSettingsAndInvalidOnesSkipToTheNextComma) {
  EXPECT_EQ(parseAll("liga on , calt"), (std::vector<std::optional<FontFeature>>{F("liga", 1), F("calt", 1)}));
  EXPECT_EQ(parseAll("liga, -calt, ss01=2"),
            (std::vector<std::optional<FontFeature>>{F("liga", 1), F("calt", 0), F("ss01", 2)}));
  // The blank after the digit makes the setting invalid, and the skip then drops " junk" together
  // with the comma, so calt is read from a fresh start.
  EXPECT_EQ(parseAll("liga=1x junk, calt"), (std::vector<std::optional<FontFeature>>{std::nullopt, F("calt", 1)}));
  // A comma inside the tag ends the attempt at that comma.
  EXPECT_EQ(parseAll("li,calt"), (std::vector<std::optional<FontFeature>>{std::nullopt, F("calt", 1)}));
}

TEST(FontFeature, GatheringStartsWithLigaKeepsOrderAndWarnsPerInvalidSetting) {
  corvath::testing::LogCapture capture({true, false});
  // The empty string yields neither a setting nor a warning. In ",calt,, x" the first comma, the
  // doubled comma and " x" fail, and the blank after "ss01=2," is the fourth failure. The built-in
  // liga and four valid settings make five entries, with repeated liga tags kept.
  const std::vector<std::string> values = {"-liga", "liga", "", ",calt,, x", "ss01=2, "};
  const auto list = gatherFeatures(values);
  EXPECT_EQ(list, (std::vector<FontFeature>{F("liga", 1), F("liga", 0), F("liga", 1), F("calt", 1), F("ss01", 2)}));
  const std::vector<std::string> want = {
      "warning(font_shaper): failed to parse font feature setting: \",\"",
      "warning(font_shaper): failed to parse font feature setting: \",\"",
      "warning(font_shaper): failed to parse font feature setting: \" x\"",
      "warning(font_shaper): failed to parse font feature setting: \" \"",
  };
  EXPECT_EQ(capture.stderrLines(), want);

  const auto settings = featureSettings(list);
  ASSERT_EQ(settings.size(), 5u);
  EXPECT_EQ(settings[0].tag, platform::text::tag("liga"));
  EXPECT_EQ(settings[4].tag, platform::text::tag("ss01"));
  EXPECT_EQ(settings[4].value, 2u);
}

// A tag with a byte outside ASCII once made the whole shaper fail; it is now one invalid setting.
TEST(FontFeature, NonAsciiTagIsSkippedWithAWarning) {
  corvath::testing::LogCapture capture({true, false});
  // The two bytes of the accented letter and "ta" fill the tag, so the skip passes over "g," and
  // calt still parses.
  const std::vector<std::string> values = {"\xc3\xa9tag, calt"};
  EXPECT_EQ(gatherFeatures(values), (std::vector<FontFeature>{F("liga", 1), F("calt", 1)}));
  EXPECT_EQ(capture.stderrLines().size(), 1u);
}

}  // namespace
}  // namespace corvath::font
