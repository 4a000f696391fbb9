#include <gtest/gtest.h>

#include <clocale>
#include <string>

#include "helper/format/key_string.h"

namespace {

TEST(KeyString, NamesToCodesAndBack) {
  struct {
    const char *name;
    const char *printed;  // nullptr: the name is Unknown
  } cases[] = {
      {"C-a", "C-a"},          {"c-a", "C-a"},         {"^a", "C-a"},
      {"^A", "C-a"},           {"M-C-Up", "C-M-Up"},   {"C-M-Up", "C-M-Up"},
      {"C-?", "C-?"},          {"None", "None"},       {"any", "Any"},
      {"User1000", "User1000"}, {"User1001", nullptr}, {"C-", nullptr},
      {"X-a", nullptr},        {"\x01", nullptr},      {"", nullptr},
      {"Space", "Space"},      {"enter", "Enter"},     {"Insert", "IC"},
      {"PageDown", "NPage"},   {"KPEnter", "KPEnter"}, {"MouseDown1Pane", "MouseDown1Pane"},
      {"wheelupstatus", "WheelUpStatus"}, {"DoubleClick11Control9", "DoubleClick11Control9"},
      {"mousedragend10scrollbarslider", "MouseDragEnd10ScrollbarSlider"},
      {"MouseMoveBorder", "MouseMoveBorder"}, {"MouseMoveEmpty", nullptr},
      {"MouseMoveStatusDefault", nullptr}, {"MouseDown4Pane", nullptr},
      {"SecondClick3StatusDefault", "SecondClick3StatusDefault"}, {"MouseUp1", nullptr},
      {"S-F12", "S-F12"},      {"^", "^"},             {"FocusIn", nullptr},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    key_code key = key_string_lookup_string(c.name);
    if (c.printed == nullptr) {
      EXPECT_EQ(key, KEYC_UNKNOWN);
    } else {
      EXPECT_NE(key, KEYC_UNKNOWN);
      EXPECT_EQ(std::string(key_string_lookup_key(key, 0)), c.printed);
    }
  }
}

TEST(KeyString, FlagsAndSpecialForms) {
  EXPECT_EQ(key_string_lookup_string("C-a"), key_string_lookup_string("^a"));
  EXPECT_EQ(key_string_lookup_string("M-C-Up"), key_string_lookup_string("C-M-Up"));
  // F1 alone has no implied Meta; with the Meta prefix it keeps it.
  EXPECT_FALSE(key_string_lookup_string("F1") & KEYC_IMPLIED_META);
  EXPECT_TRUE(key_string_lookup_string("M-F1") & KEYC_IMPLIED_META);
  EXPECT_EQ(std::string(key_string_lookup_key(key_string_lookup_string("KP5"), 1)), "KP5[K]");
  EXPECT_EQ(std::string(key_string_lookup_key(127, 0)), "C-?");
  EXPECT_EQ(std::string(key_string_lookup_key(KEYC_UNKNOWN, 0)), "Unknown");
  EXPECT_EQ(key_string_lookup_string("0x1b"), 27u);
  EXPECT_EQ(std::string(key_string_lookup_key(0x41 | KEYC_LITERAL, 1)), "A[L]");
  EXPECT_EQ(std::string(key_string_lookup_key(0x1ffffffffULL << 8, 0)),
            "Invalid#1ffffffff00");
}

}  // namespace

namespace {

// The hexadecimal form goes through the packed character form even for ASCII, so it is not the
// code the letter itself gives.
TEST(KeyString, HexadecimalFormIsThePackedCharacter) {
  EXPECT_NE(key_string_lookup_string("0x41"), key_string_lookup_string("A"));
  EXPECT_NE(key_string_lookup_string("0x41"), KEYC_UNKNOWN);
  EXPECT_EQ(key_string_lookup_string("0xzz"), KEYC_UNKNOWN);
}

}  // namespace

namespace {

TEST(KeyString, MultiByteCharactersAreOneKeyWithModifiers) {
  setlocale(LC_CTYPE, "C.UTF-8");
  key_code e = key_string_lookup_string("é");
  ASSERT_NE(e, KEYC_UNKNOWN);
  EXPECT_EQ(std::string(key_string_lookup_key(e, 0)), "é");
  EXPECT_EQ(key_string_lookup_string("M-é"), e | KEYC_META);
  EXPECT_EQ(std::string(key_string_lookup_key(e | KEYC_CTRL, 0)), "C-é");
  EXPECT_EQ(key_string_lookup_string("0xe9"), e);
  EXPECT_EQ(key_string_lookup_string("éé"), KEYC_UNKNOWN);
  EXPECT_EQ(key_string_lookup_string("\xc3"), KEYC_UNKNOWN);
  EXPECT_EQ(std::string(key_string_lookup_key(key_string_lookup_string("0x41"), 0)), "A");
}

}  // namespace
