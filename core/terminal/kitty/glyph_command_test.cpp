#include "core/terminal/kitty/glyph_command.h"

#include <gtest/gtest.h>

namespace corvath {
namespace {

std::vector<uint8_t> bytes(std::string_view s) { return {s.begin(), s.end()}; }

TEST(GlyphCommand, Framing) {
  using K = GlyphCommand::Kind;
  struct Case {
    const char* body;
    GlyphError want;
    K kind = K::support;
    std::string_view keys = {};
    std::string_view payload = {};
  };
  const Case cases[] = {
      {"s", GlyphError::none, K::support},
      {"s;", GlyphError::none, K::support},
      {"s;anything=at;all", GlyphError::none, K::support},
      {"q", GlyphError::none, K::query, ""},
      {"q;cp=e000;x", GlyphError::none, K::query, "cp=e000;x"},
      {"c", GlyphError::none, K::clear, ""},
      {"c;", GlyphError::none, K::clear, ""},
      {"c;cp=e000", GlyphError::none, K::clear, "cp=e000"},
      {"r;;", GlyphError::none, K::register_, "", ""},
      {"r;cp=e000;QUJD", GlyphError::none, K::register_, "cp=e000", "QUJD"},
      {"r;cp=e000;upm=5;", GlyphError::none, K::register_, "cp=e000;upm=5", ""},
      {"", GlyphError::InvalidFormat},
      {";", GlyphError::InvalidFormat},
      {"x;cp=e000", GlyphError::InvalidFormat},
      {"S", GlyphError::InvalidFormat},
      {"Q;cp=e000", GlyphError::InvalidFormat},
      {"qcp=e000", GlyphError::InvalidFormat},
      {"r", GlyphError::InvalidFormat},
      {"r;", GlyphError::InvalidFormat},
      {"r;cp=e000", GlyphError::InvalidFormat},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    GlyphCommand cmd;
    ASSERT_EQ(frameGlyphCommand(bytes(c.body), cmd), c.want);
    if (c.want != GlyphError::none) continue;
    EXPECT_EQ(cmd.kind, c.kind);
    if (c.kind == K::support) {
      EXPECT_TRUE(cmd.body.empty());
      continue;
    }
    EXPECT_EQ(cmd.keys(), c.keys);
    EXPECT_EQ(cmd.payload(), c.payload);
  }
}

TEST(GlyphCommand, KeyListLastValueWinsAndOddSegmentsAreSkipped) {
  struct Case {
    const char* keys;
    const char* key;
    std::optional<std::string_view> want;
  };
  const Case cases[] = {
      {"cp=e000", "cp", "e000"},       {"cp=e000;cp=e001", "cp", "e001"},
      {";;cp=e000;;", "cp", "e000"},   {"cp;cp", "cp", std::nullopt},
      {"cp=e000;cp", "cp", "e000"},    {"cp=", "cp", ""},
      {"pad=a=b", "pad", "a=b"},       {"xcp=1;cpx=2", "cp", std::nullopt},
      {"CP=e000", "cp", std::nullopt}, {"", "cp", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(findKeyValue(c.keys, c.key), c.want) << c.keys;
}

TEST(GlyphCommand, NumberGrammars) {
  struct Case {
    const char* text;
    std::optional<uint32_t> hex, dec;
  };
  const Case cases[] = {
      {"e000", 0xE000, std::nullopt},
      {"E000", 0xE000, std::nullopt},
      {"+e_0_00", 0xE000, std::nullopt},
      {"10", 0x10, 10},
      {"+1_000", 0x1000, 1000},
      {"1fffff", 0x1FFFFF, std::nullopt},
      {"200000", std::nullopt, 200000},
      {"4294967295", std::nullopt, 4294967295u},
      {"4294967296", std::nullopt, std::nullopt},
      {"0000000000000000000001", 1, 1},
      {"_1", std::nullopt, std::nullopt},
      {"1_", std::nullopt, std::nullopt},
      {"+_1", std::nullopt, std::nullopt},
      {"+", std::nullopt, std::nullopt},
      {"", std::nullopt, std::nullopt},
      {"-5", std::nullopt, std::nullopt},
      {"0x41", std::nullopt, std::nullopt},
      {"1 ", std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(parseHexCodepoint(c.text), c.hex) << c.text;
    EXPECT_EQ(parseDecimalU32(c.text), c.dec) << c.text;
  }
}

TEST(GlyphCommand, UnitFractions) {
  struct Case {
    const char* text;
    std::optional<double> want;
  };
  const Case cases[] = {
      {"0", 0.0},
      {"-0", 0.0},
      {"+0.25", 0.25},
      {".5", 0.5},
      {"1.", 1.0},
      {"1", 1.0},
      {"001.000", 1.0},
      {"0.123456789012345", 0.123456789012345},
      // Digits past the fifteenth are checked but do not count.
      {"0.1234567890123459999", 0.123456789012345},
      {"1.0000000000000009", 1.0},
      {"0.1234567890123459x", std::nullopt},
      {"1.5", std::nullopt},
      {"2", std::nullopt},
      {"-0.1", std::nullopt},
      {".", std::nullopt},
      {"-", std::nullopt},
      {"", std::nullopt},
      {"0.5.", std::nullopt},
      {"1e0", std::nullopt},
      {" 0.5", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(parseUnitFraction(c.text), c.want) << c.text;
}

TEST(GlyphCommand, NamespaceIsThePrivateUseAreas) {
  for (uint32_t cp : {0xE000u, 0xF8FFu, 0xF0000u, 0xFFFFDu, 0x100000u, 0x10FFFDu})
    EXPECT_TRUE(inGlyphNamespace(cp)) << std::hex << cp;
  for (uint32_t cp : {0x41u, 0xDFFFu, 0xF900u, 0xEFFFFu, 0xFFFFEu, 0xFFFFFu, 0x10FFFEu, 0x110000u})
    EXPECT_FALSE(inGlyphNamespace(cp)) << std::hex << cp;
}

}  // namespace
}  // namespace corvath
