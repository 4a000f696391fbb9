#include "platform/ui/keymap.h"

#include <gtest/gtest.h>

#include <string>

namespace platform::ui {
namespace {

TEST(Keymap, LayoutNamesFromRmlvo) {
  struct Case {
    KeymapNames names;
    uint32_t group;
    std::string want;
  };
  const Case cases[] = {
      {{"", "", "us", "", ""}, 0, "English (US)"},
      {{"", "", "us", "intl", ""}, 0, "English (US, intl., with dead keys)"},
      {{"", "", "de", "", ""}, 0, "German"},
      {{"", "", "us,de", "", ""}, 1, "German"},
      // A group past the keymap's layouts counts as the first.
      {{"", "", "us,de", "", ""}, 7, "English (US)"},
  };
  for (const Case& c : cases) {
    Keymap k;
    ASSERT_TRUE(k.loadNames(c.names, c.group)) << c.want;
    EXPECT_EQ(k.layoutName(), c.want);
  }
}

TEST(Keymap, AltTypesNoCharacterOnCommonLayouts) {
  // AltGr and the level-3 options are other modifiers; Alt+Print's Sys_Req is no character.
  for (const char* layout : {"us", "de", "fr", "ru", "se", "jp", "gb", "ch", "ara"}) {
    for (const char* options : {"", "lv3:ralt_switch", "lv3:lalt_switch"}) {
      Keymap k;
      ASSERT_TRUE(k.loadNames({"", "", layout, "", options})) << layout;
      EXPECT_FALSE(k.altSelectsCharacter()) << layout << " " << options;
    }
  }
}

// A layout whose Alt level types characters (as Option does on most Mac layouts), beside a key
// whose Alt level is a keysym without a character.
std::string keymapWithAltLevel(const char* alt_symbol) {
  return std::string(R"(xkb_keymap {
  xkb_keycodes "test" { minimum = 8; maximum = 255; <AC01> = 38; <PRSC> = 107; <LALT> = 64; };
  xkb_types "test" {
    type "ONE_LEVEL" { modifiers = none; level_name[Level1] = "Any"; };
    type "ALT_LEVEL" { modifiers = Mod1; map[Mod1] = Level2; level_name[Level1] = "Base"; level_name[Level2] = "Alt"; };
  };
  xkb_compat "test" { };
  xkb_symbols "test" {
    name[Group1] = "Test";
    key <AC01> { type = "ALT_LEVEL", [ a, )") +
         alt_symbol + R"( ] };
    key <PRSC> { type = "ALT_LEVEL", [ Print, Sys_Req ] };
    key <LALT> { [ Alt_L ] };
    modifier_map Mod1 { <LALT> };
  };
};)";
}

TEST(Keymap, AltLevelWithCharactersIsFound) {
  Keymap k;
  ASSERT_TRUE(k.loadString(keymapWithAltLevel("aring")));
  EXPECT_EQ(k.layoutName(), "Test");
  EXPECT_TRUE(k.altSelectsCharacter());
  // The key's own character again, or a keysym without one, does not count.
  ASSERT_TRUE(k.loadString(keymapWithAltLevel("a")));
  EXPECT_FALSE(k.altSelectsCharacter());
  ASSERT_TRUE(k.loadString(keymapWithAltLevel("F1")));
  EXPECT_FALSE(k.altSelectsCharacter());
}

TEST(Keymap, FailuresHoldNothing) {
  Keymap k;
  ASSERT_TRUE(k.loadNames({"", "", "us", "", ""}));
  EXPECT_FALSE(k.loadString("not a keymap"));
  EXPECT_FALSE(k.loaded());
  EXPECT_EQ(k.layoutName(), "");
  EXPECT_FALSE(k.altSelectsCharacter());
  // No X server answers here.
  EXPECT_FALSE(k.loadX11("unix:/nonexistent/socket:0"));
  EXPECT_FALSE(k.loaded());
}

}  // namespace
}  // namespace platform::ui
