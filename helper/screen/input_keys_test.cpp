#include "helper/screen/input_keys.h"

#include <gtest/gtest.h>

#include <string>

#include "helper/base/utf8.h"
#include "helper/format/key_string.h"

#include "helper/testing/input_test_util.h"

namespace {

struct KeyCase {
  int mode;
  const char *name;  // as key names are written; nullptr uses `key`
  key_code key;
  std::string bytes;
  int format = 1;  // "extended-keys-format": 1 xterm, 0 csi-u
};

// A character beyond ASCII as keys carry it: in its packed form.
key_code packed(const char *text) {
  struct utf8_data ud;
  utf8_open(&ud, (unsigned char)text[0]);
  for (const char *p = text + 1; *p != '\0'; p++)
    utf8_append(&ud, (unsigned char)*p);
  utf8_char uc;
  utf8_from_data(&ud, &uc);
  return uc;
}

TEST(InputKeys, KeysAreEncodedForTheProgramsModes) {
  const key_code e_acute = packed("\xc3\xa9");
  const key_code meta_up_typed = KEYC_UP | KEYC_CURSOR | KEYC_META;
  const KeyCase cases[] = {
      {0, "a", 0, "a"},
      {0, "Enter", 0, "\r"},
      {0, "Escape", 0, "\033"},
      {0, "Tab", 0, "\t"},
      {0, "Space", 0, " "},
      {0, nullptr, e_acute, "\xc3\xa9"},
      {0, nullptr, e_acute | KEYC_META, "\033\xc3\xa9"},
      {0, "M-a", 0, "\033a"},
      {0, "BSpace", 0, "\177"},
      {0, "Up", 0, "\033[A"},
      {MODE_KCURSOR, "Up", 0, "\033OA"},
      {0, "C-Up", 0, "\033[1;5A"},
      {MODE_KCURSOR, "C-Up", 0, "\033[1;5A"},
      {0, "M-Up", 0, "\033[1;3A"},
      {0, nullptr, meta_up_typed, "\033\033[A"},
      {MODE_KCURSOR, nullptr, meta_up_typed, "\033\033OA"},
      {0, "S-Left", 0, "\033[1;2D"},
      {0, "C-S-M-End", 0, "\033[1;8F"},
      {0, "KP5", 0, "5"},
      {MODE_KKEYPAD, "KP5", 0, "\033Ou"},
      {MODE_KKEYPAD, "KPEnter", 0, "\033OM"},
      {0, "KPEnter", 0, "\n"},
      {0, "F1", 0, "\033OP"},
      {0, "S-F1", 0, "\033[1;2P"},
      {0, "F5", 0, "\033[15~"},
      {0, "C-F12", 0, "\033[24;5~"},
      {0, "IC", 0, "\033[2~"},
      {0, "PPage", 0, "\033[5~"},
      {0, "M-NPage", 0, "\033[6;3~"},
      {0, nullptr, KEYC_PASTE_START, ""},
      {MODE_BRACKETPASTE, nullptr, KEYC_PASTE_START, "\033[200~"},
      {MODE_BRACKETPASTE, nullptr, KEYC_PASTE_START | KEYC_IMPLIED_META, "\033[200~"},
      {MODE_BRACKETPASTE, nullptr, KEYC_PASTE_END, "\033[201~"},
      {0, "C-a", 0, "\001"},
      {0, "C-;", 0, ";"},
      {0, "C-2", 0, std::string(1, '\0')},
      {0, "C-Space", 0, std::string(1, '\0')},
      {0, "C-8", 0, "\177"},
      {0, "C-?", 0, "\177"},
      {0, "C-Tab", 0, "\t"},
      {0, "C-3", 0, "\033"},
      {0, "C-/", 0, "\037"},
      {0, "C-M-a", 0, "\033\001"},
      {0, "BTab", 0, "\033[Z"},
      {0, "S-BTab", 0, "\033[Z"},
      {MODE_KEYS_EXTENDED_2, "BTab", 0, "\033[27;2;9~"},
      {MODE_KEYS_EXTENDED_2, "C-a", 0, "\033[27;5;97~"},
      {MODE_KEYS_EXTENDED_2, "C-a", 0, "\033[97;5u", 0},
      {MODE_KEYS_EXTENDED_2, nullptr, e_acute | KEYC_CTRL, "\033[233;5u", 0},
      {MODE_KEYS_EXTENDED_2, "M-a", 0, "\033[27;3;97~"},
      {MODE_KEYS_EXTENDED, "C-a", 0, "\001"},
      {MODE_KEYS_EXTENDED, "C-1", 0, "\033[27;5;49~"},
      {MODE_KEYS_EXTENDED, "M-a", 0, "\033a"},
      {MODE_KEYS_EXTENDED, "S-a", 0, "\033[27;2;97~"},
      {MODE_KEYS_EXTENDED | MODE_KEYS_EXTENDED_2, "C-1", 0, "1"},
      {0, nullptr, 'x' | KEYC_LITERAL, "x"},
      {0, nullptr, KEYC_USER(3), ""},
      {0, nullptr, KEYC_MOUSE, ""},
      {0, nullptr, KEYC_FOCUS_IN, ""},
  };
  input_key_build();
  for (const auto &c : cases) {
    InputPane pane;
    options_set_number(global_options, "extended-keys-format", c.format);
    pane.base_screen()->mode |= c.mode;
    key_code key = c.name != nullptr ? key_string_lookup_string(c.name) : c.key;
    std::string what = c.name != nullptr ? c.name : std::to_string(c.key);
    ASSERT_NE(key, KEYC_UNKNOWN) << what;
    EXPECT_EQ(input_key_pane(pane.pane(), key, nullptr), 0) << what;
    EXPECT_EQ(pane.replies(), c.bytes) << what << " in mode " << std::hex << c.mode;
  }
}

TEST(InputKeys, BackspaceFollowsTheOption) {
  struct {
    const char *option;
    const char *key;
    std::string bytes;
  } cases[] = {
      {"C-h", "BSpace", "\010"},    {"C-?", "BSpace", "\177"},  {"C-@", "BSpace", std::string(1, '\0')},
      {"x", "BSpace", "x"},         {"M-x", "BSpace", ""},      {"C-h", "M-BSpace", "\033\010"},
  };
  for (const auto &c : cases) {
    InputPane pane;
    options_set_number(global_options, "backspace", (long long)key_string_lookup_string(c.option));
    input_key_pane(pane.pane(), key_string_lookup_string(c.key), nullptr);
    EXPECT_EQ(pane.replies(), c.bytes) << c.option << " " << c.key;
  }
}

struct MouseCase {
  const char *what;
  int mode;
  unsigned int b, lb;
  unsigned int sgr_type, sgr_b;
  unsigned int x, y;
  std::string bytes;
};

TEST(InputMouse, ReportsFollowTheFormatTheProgramAskedFor) {
  const int std_mode = MODE_MOUSE_STANDARD;
  const MouseCase cases[] = {
      {"SGR release to an SGR program", std_mode | MODE_MOUSE_SGR, 3, 0, 'm', 0, 4, 2,
       "\033[<0;5;3m"},
      {"SGR press to an SGR program", std_mode | MODE_MOUSE_SGR, 0, 0, 'M', 0, 0, 0,
       "\033[<0;1;1M"},
      {"SGR release to an X10 program", std_mode, 3, 0, 'm', 0, 4, 2, "\033[M#%#"},
      {"X10 press to an SGR program", std_mode | MODE_MOUSE_SGR, 0, 0, ' ', 0, 1, 1, "\033[M \"\""},
      {"X10 coordinates stop at 255", std_mode, 0, 0, ' ', 0, 300, 1, "\033[M \377\""},
      {"X10 high buttons are dropped", std_mode, 224, 0, ' ', 0, 1, 1, ""},
      {"UTF-8 coordinates use two bytes", std_mode | MODE_MOUSE_UTF8, 0, 0, ' ', 0, 200, 1,
       "\033[M \xc3\xa9\""},
      {"UTF-8 beyond its range is dropped", std_mode | MODE_MOUSE_UTF8, 0, 0, ' ', 0, 2015, 1, ""},
      {"no mouse mode, no report", MODE_MOUSE_SGR, 0, 0, 'M', 0, 1, 1, ""},
      {"motion needs button or all mode", std_mode, 32, 0, ' ', 0, 1, 1, ""},
      {"drag with the button mode", MODE_MOUSE_BUTTON, 32, 0, ' ', 0, 1, 1, "\033[M@\"\""},
      {"motion after a release needs all mode", MODE_MOUSE_BUTTON, 35, 3, ' ', 0, 1, 1, ""},
      {"motion after a release in all mode", MODE_MOUSE_ALL, 35, 3, ' ', 0, 1, 1, "\033[MC\"\""},
      {"SGR motion without a button needs all mode", MODE_MOUSE_BUTTON | MODE_MOUSE_SGR, 35, 0,
       'M', 35, 1, 1, ""},
      {"SGR motion in all mode", MODE_MOUSE_ALL | MODE_MOUSE_SGR, 35, 0, 'M', 35, 1, 1,
       "\033[<35;2;2M"},
  };
  for (const auto &c : cases) {
    InputPane pane;
    pane.base_screen()->mode |= c.mode;
    struct mouse_event m = {};
    m.b = c.b;
    m.lb = c.lb;
    m.sgr_type = c.sgr_type;
    m.sgr_b = c.sgr_b;
    const char *buf;
    size_t len;
    int sent = input_key_get_mouse(pane.base_screen(), &m, c.x, c.y, &buf, &len);
    EXPECT_EQ(sent ? std::string(buf, len) : std::string(), c.bytes) << c.what;
  }
}

TEST(InputMouse, OnlyEventsForThePaneReachIt) {
  InputPane pane(10, 5);
  pane.base_screen()->mode |= MODE_MOUSE_STANDARD | MODE_MOUSE_SGR;
  pane.pane()->xoff = 2;
  pane.pane()->yoff = 1;
  struct mouse_event m = {};
  m.wp = (int)pane.pane()->id;
  m.x = 5;
  m.y = 3;
  m.sgr_type = 'M';
  key_code key = KEYC_MOUSE;
  input_key_pane(pane.pane(), key, &m);
  EXPECT_EQ(pane.replies(), "\033[<0;4;3M");

  m.wp = (int)pane.pane()->id + 1;
  input_key_pane(pane.pane(), key, &m);
  m.wp = (int)pane.pane()->id;
  m.ignore = 1;
  input_key_pane(pane.pane(), key, &m);
  m.ignore = 0;
  m.x = 1;
  input_key_pane(pane.pane(), key, &m);
  input_key_pane(pane.pane(), key, nullptr);
  EXPECT_EQ(pane.replies(), "");
}

}  // namespace
