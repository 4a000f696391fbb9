#include "core/config/compound.h"

#include <gtest/gtest.h>

namespace corvath::config {
namespace {

TEST(CodepointMaps, RangesTrailingCommasAndReplacements) {
  FontCodepointMap m;
  ASSERT_EQ(parseFontCodepointMap("U+E000-U+E0FF,U+F8FF=Symbols Nerd Font", m), Error::None);
  ASSERT_EQ(m.list.size(), 2u);
  EXPECT_EQ(m.list[0].range, (CodepointRange{0xE000, 0xE0FF}));
  EXPECT_EQ(m.list[1].range, (CodepointRange{0xF8FF, 0xF8FF}));
  EXPECT_EQ(m.list[1].family, "Symbols Nerd Font");
  EXPECT_EQ(parseFontCodepointMap("U+F8FF,=X", m), Error::InvalidValue);
  EXPECT_EQ(parseFontCodepointMap("U+E000-U+E0FF,=X", m), Error::None);
  EXPECT_EQ(parseFontCodepointMap("U+E0FF-U+E000=X", m), Error::InvalidValue);
  EXPECT_EQ(parseFontCodepointMap("u+E000=X", m), Error::InvalidValue);
  EXPECT_EQ(parseFontCodepointMap("U+E000", m), Error::InvalidValue);
  // The entries before a bad range stay.
  size_t before = m.list.size();
  EXPECT_EQ(parseFontCodepointMap("U+1,U+2-U+1=X", m), Error::InvalidValue);
  EXPECT_EQ(m.list.size(), before + 1);

  ClipboardCodepointMap c;
  ASSERT_EQ(parseClipboardCodepointMap("U+00A0=U+0020", c), Error::None);
  EXPECT_EQ(c.list[0].replacement, (std::variant<uint32_t, std::string>(uint32_t{0x20})));
  ASSERT_EQ(parseClipboardCodepointMap("U+2500-U+257F=-", c), Error::None);
  EXPECT_EQ(c.list[1].replacement, (std::variant<uint32_t, std::string>(std::string("-"))));
  EXPECT_EQ(parseClipboardCodepointMap("U+00A0=U+", c), Error::InvalidValue);
  EXPECT_EQ(parseClipboardCodepointMap("U+00A0=\xFF", c), Error::InvalidValue);
}

TEST(CompoundValues, VariationsPaletteThemeAndMultiplier) {
  RepeatableFontVariation v;
  ASSERT_EQ(parseFontVariation("wght=700", v), Error::None);
  ASSERT_EQ(parseFontVariation(" wdth = 75 ", v), Error::None);
  EXPECT_EQ(v.list[0], (FontVariation{700.0, 0x77676874}));
  EXPECT_EQ(parseFontVariation("weight=700", v), Error::InvalidValue);

  Palette p = defaultPalette();
  ASSERT_EQ(parsePaletteEntry("255=#000000", p), Error::None);
  EXPECT_TRUE(p.mask.test(255));
  ASSERT_EQ(parsePaletteEntry("0x0f=#ffffff", p), Error::None);
  EXPECT_EQ(p.colors[15], (Rgb{255, 255, 255}));
  EXPECT_EQ(parsePaletteEntry("256=#000000", p), Error::Overflow);
  EXPECT_EQ(parsePaletteEntry("-1=#000000", p), Error::Overflow);
  EXPECT_EQ(parsePaletteEntry("x=#000000", p), Error::InvalidValue);
  EXPECT_EQ(parsePaletteEntry("1=nope", p), Error::InvalidValue);

  Theme t;
  ASSERT_EQ(parseTheme("Solarized", t), Error::None);
  EXPECT_EQ(t, (Theme{"Solarized", "Solarized"}));
  ASSERT_EQ(parseTheme("light:A, dark:\"B, b\"", t), Error::None);
  EXPECT_EQ(t, (Theme{"A", "B, b"}));
  EXPECT_EQ(parseTheme("dark:B", t), Error::InvalidValue);
  EXPECT_EQ(parseTheme("light:A,dim:B", t), Error::InvalidValue);
  EXPECT_EQ(parseTheme("light:\"A", t), Error::UnclosedQuote);

  MouseScrollMultiplier m;
  ASSERT_EQ(parseMouseScrollMultiplier("2", m), Error::None);
  EXPECT_EQ(m, (MouseScrollMultiplier{2, 2}));
  ASSERT_EQ(parseMouseScrollMultiplier("discrete:5", m), Error::None);
  EXPECT_EQ(m, (MouseScrollMultiplier{2, 5}));
  ASSERT_EQ(parseMouseScrollMultiplier("precision:0.5,discrete:", m), Error::None);
  EXPECT_EQ(m, (MouseScrollMultiplier{0.5, 3}));
  EXPECT_EQ(parseMouseScrollMultiplier("precision:abc", m), Error::InvalidValue);
  EXPECT_EQ(parseMouseScrollMultiplier("foo:1", m), Error::InvalidValue);
  EXPECT_EQ(m, (MouseScrollMultiplier{0.5, 3}));
}

TEST(CompoundValues, EnvInputWordCharsAndColorList) {
  EnvMap env;
  ASSERT_EQ(parseEnvEntry("FOO=bar", env), Error::None);
  ASSERT_EQ(parseEnvEntry("BAZ = 1", env), Error::None);
  ASSERT_EQ(parseEnvEntry("FOO=qux", env), Error::None);
  EXPECT_EQ(env.entries.front(), (std::pair<std::string, std::string>{"FOO", "qux"}));
  ASSERT_EQ(parseEnvEntry("FOO=", env), Error::None);
  EXPECT_EQ(env.get("FOO"), nullptr);
  EXPECT_EQ(parseEnvEntry("FOO", env), Error::ValueRequired);

  RepeatableInput in;
  ASSERT_EQ(parseInput("path:/tmp/in.txt", in), Error::None);
  ASSERT_EQ(parseInput("raw:ls\\n", in), Error::None);
  ASSERT_EQ(parseInput("hello:world", in), Error::None);
  EXPECT_EQ(in.list[0], (RepeatableInput::Item{RepeatableInput::Item::Kind::path, "/tmp/in.txt"}));
  EXPECT_EQ(in.list[1].data, "ls\\n");
  EXPECT_EQ(in.list[2], (RepeatableInput::Item{RepeatableInput::Item::Kind::raw, "hello:world"}));
  EXPECT_EQ(parseInput("abc\\", in), Error::InvalidString);
  EXPECT_EQ(in.list.size(), 3u);

  SelectionWordChars w;
  ASSERT_EQ(parseSelectionWordChars(" \\t;,|", w), Error::None);
  EXPECT_EQ(w.codepoints, (std::vector<uint32_t>{0, ' ', '\t', ';', ',', '|'}));
  ASSERT_EQ(parseSelectionWordChars("\xE2\x94\x82", w), Error::None);
  EXPECT_EQ(w.codepoints, (std::vector<uint32_t>{0, 0x2502}));
  EXPECT_EQ(parseSelectionWordChars("\\q", w), Error::InvalidValue);
  EXPECT_EQ(defaultSelectionWordChars().codepoints.size(), 20u);

  ColorList l;
  ASSERT_EQ(parseColorList(",,#fff,,", l), Error::None);
  EXPECT_EQ(l.colors.size(), 1u);
  EXPECT_EQ(parseColorList(",,", l), Error::InvalidValue);
  std::string many;
  for (int i = 0; i < 65; ++i) many += "#000000,";
  EXPECT_EQ(parseColorList(many, l), Error::InvalidValue);
}

TEST(KeyRemap, SidesAliasesAndSummary) {
  KeyRemapSet s;
  ASSERT_EQ(parseKeyRemap("ctrl=super", s), Error::None);
  EXPECT_EQ(s.get(mods::ctrl), mods::super_);
  EXPECT_EQ(s.get(mods::ctrl | mods::ctrl_right), mods::super_);
  EXPECT_EQ(s.summary, 0x2 | 0x20 | 0x200);
  ASSERT_EQ(parseKeyRemap("right_alt=left_ctrl", s), Error::None);
  EXPECT_EQ(s.get(mods::alt | mods::alt_right), mods::ctrl);
  EXPECT_FALSE(s.get(mods::alt));
  ASSERT_EQ(parseKeyRemap("opt=right_cmd", s), Error::None);
  EXPECT_EQ(s.get(mods::alt), mods::super_ | mods::super_right);
  EXPECT_EQ(parseKeyRemap("ctrl", s), Error::InvalidValue);
  EXPECT_EQ(parseKeyRemap("middle_alt=ctrl", s), Error::InvalidValue);
  EXPECT_EQ(parseKeyRemap("caps_lock=ctrl", s), Error::InvalidValue);
  EXPECT_EQ(parseKeyRemap("ctrl = super", s), Error::InvalidValue);
  s.reorderRightFirst();
  for (size_t i = 0; i < s.entries.size(); ++i) {
    bool right = s.entries[i].first & mods::sides;
    if (!right) {
      for (size_t j = i; j < s.entries.size(); ++j) EXPECT_FALSE(s.entries[j].first & mods::sides);
      break;
    }
  }
}

}  // namespace
}  // namespace corvath::config
