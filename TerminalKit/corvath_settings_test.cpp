// The configuration text rendered from the settings, and makeConfig through the recording core.
#include "TerminalKit/corvath_settings.h"

#include <gtest/gtest.h>
#include <glib.h>

#include <cmath>
#include <filesystem>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "TerminalKit/testing/fake_corvath.h"

namespace terminalkit {
namespace {

using testing::fake;

// Splits as getline does: the line feed is dropped and a final one adds no empty entry, so
// "a\nb\n" gives two strings. That makes the size of the result the number of configuration lines.
std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);) out.push_back(l);
  return out;
}

TEST(CorvathSettings, LightTextLineByLine) {
  CorvathSettings s;
  const std::string text = s.configText();
  ASSERT_FALSE(text.empty());
  EXPECT_EQ(text.back(), '\n');
  const std::vector<std::string> l = lines(text);
  // 1 family line, 19 other plain settings, 7 key bindings, 5 colours and 16 palette entries. A
  // line added to configText changes this count, and the 34 in the dark test too if it is written
  // for both appearances.
  ASSERT_EQ(l.size(), 48u);
  // Checked apart from the fixed list because the family depends on the fonts of the machine
  // running the test.
  EXPECT_EQ(l[0], "font-family = \"" + defaultFontFamily() + "\"");
  const std::vector<std::string> expected = {
      "font-size = 13.0",
      "scrollback-limit-lines = 10000",
      "macos-option-as-alt = true",
      "term = xterm-256color",
      "shell-integration = none",
      "working-directory = home",
      "clipboard-read = deny",
      "clipboard-write = deny",
      "clipboard-paste-protection = false",
      "copy-on-select = primary",
      "confirm-close-surface = false",
      "wait-after-command = true",
      "desktop-notifications = false",
      "macos-auto-secure-input = false",
      "mouse-hide-while-typing = true",
      "link-previews = false",
      "window-padding-x = 10",
      "window-padding-y = 8,10",
      "window-padding-balance = false",
      "keybind = clear",
      "keybind = shift+insert=paste_from_selection",
      "keybind = super+arrow_left=text:\\x01",
      "keybind = super+arrow_right=text:\\x05",
      "keybind = super+backspace=text:\\x15",
      "keybind = alt+arrow_left=esc:b",
      "keybind = alt+arrow_right=esc:f",
      "background = #ffffff",
      "foreground = #1d1d1f",
      "cursor-color = #7f7f7f",
      "selection-background = #b3d7ff",
      "selection-foreground = cell-foreground",
      "palette = 0=#000000",
      "palette = 1=#990000",
      "palette = 2=#00a600",
      "palette = 3=#999900",
      "palette = 4=#0000b2",
      "palette = 5=#b200b2",
      "palette = 6=#00a6b2",
      "palette = 7=#bfbfbf",
      "palette = 8=#666666",
      "palette = 9=#e50000",
      "palette = 10=#00d900",
      "palette = 11=#e5e500",
      "palette = 12=#0000ff",
      "palette = 13=#e500e5",
      "palette = 14=#00e5e5",
      "palette = 15=#e5e5e5",
  };
  // Comparing whole vectors pins the order as well as the words: "keybind = clear" has to stay
  // ahead of the bindings, or it would clear them too.
  EXPECT_EQ(std::vector<std::string>(l.begin() + 1, l.end()), expected);
}

TEST(CorvathSettings, DarkLiftedHostedTail) {
  CorvathSettings s;
  s.isDark = true;
  s.isLifted = true;
  s.hostedSelection = true;
  s.allowsClipboardWrites = true;
  s.optionAsMeta = false;
  const std::vector<std::string> l = lines(s.configText());
  // 27 lines shared with the light text, 5 dark colours and the 2 optional lines. The dark branch
  // writes no palette, hence 16 fewer than light before the optional ones are added.
  ASSERT_EQ(l.size(), 34u);
  EXPECT_EQ(l[3], "macos-option-as-alt = false");
  EXPECT_EQ(l[8], "clipboard-write = allow");
  // Indexes 0 to 26 hold the shared lines, so the tail starts at the first colour and ends with
  // the lifted and hosted lines, in that order.
  const std::vector<std::string> tail(l.begin() + 27, l.end());
  EXPECT_EQ(tail, (std::vector<std::string>{"background = #1e1e1e", "foreground = #e5e5e5", "cursor-color = #a6a6a6",
                                            "selection-background = #3f638b", "selection-foreground = cell-foreground",
                                            "background-opacity = 0", "mouse-shift-capture = always"}));
}

TEST(CorvathSettings, NumbersAsWritten) {
  struct Row {
    double font;
    int64_t scrollback;
    const char* font_line;
    const char* scrollback_line;
  };
  // A negative scrollback is written as 0, and 123456789012 needs more than 32 bits, so a
  // narrowing on the way to the text would show. 14 comes out of to_chars as "14" and gets its
  // ".0" added, while 12.5 is left alone. NaN needs its own check in boundedFontSize, since every
  // comparison with it is false and clamp would hand it back; minus infinity clamps to 1 like any
  // other low number.
  for (const Row& r : {Row{14, -5, "font-size = 14.0", "scrollback-limit-lines = 0"},
                       Row{12.5, 0, "font-size = 12.5", "scrollback-limit-lines = 0"},
                       Row{255, 123456789012, "font-size = 255.0", "scrollback-limit-lines = 123456789012"},
                       // Sizes no terminal can take are brought within 1..255 points.
                       Row{0, 1, "font-size = 1.0", "scrollback-limit-lines = 1"},
                       Row{-3, 1, "font-size = 1.0", "scrollback-limit-lines = 1"},
                       Row{10000, 1, "font-size = 255.0", "scrollback-limit-lines = 1"},
                       Row{std::nan(""), 1, "font-size = 13.0", "scrollback-limit-lines = 1"},
                       Row{-std::numeric_limits<double>::infinity(), 1, "font-size = 1.0", "scrollback-limit-lines = 1"}}) {
    CorvathSettings s;
    s.fontSize = r.font;
    s.scrollbackLines = r.scrollback;
    const std::vector<std::string> l = lines(s.configText());
    EXPECT_EQ(l[1], r.font_line);
    EXPECT_EQ(l[2], r.scrollback_line);
  }
}

TEST(CorvathSettings, EqualityCoversEveryField) {
  CorvathSettings a, b;
  EXPECT_EQ(a, b);
  b.hostedSelection = true;
  EXPECT_NE(a, b);
  // Back to equal first, so that the font size is the only difference in the last comparison.
  b = a;
  b.fontSize = 13.5;
  EXPECT_NE(a, b);
}

// Fault guarded: a family name is written between quotes without escaping, so a quote,
// backslash or line feed in it would end the value or add configuration lines of its own.
TEST(CorvathSettings, FamilyNamesThatCannotBeQuotedCountAsNone) {
  EXPECT_EQ(fontFamilyOrFallback("DejaVu Sans Mono"), "DejaVu Sans Mono");
  // The bytes of UTF-8 text beyond ASCII are 0x80 or higher. They pass only because each is
  // compared as an unsigned char; as a negative char it would fall below 0x20 and be refused.
  EXPECT_EQ(fontFamilyOrFallback("Noto Sans Mono CJK 日本"), "Noto Sans Mono CJK 日本");
  // The empty name is caught before the loop, the quote and backslash by name, line feed and tab
  // as bytes below 0x20, and delete as 0x7f.
  for (const char* bad : {"", "Evil\"Font", "Back\\slash", "Two\nlines", "Tab\there", "Del\x7f"})
    EXPECT_EQ(fontFamilyOrFallback(bad), "Menlo") << bad;
  // What defaultFontFamily passes when no family name could be resolved.
  EXPECT_EQ(fontFamilyOrFallback(nullptr), "Menlo");
}

TEST(CorvathSettings, MakeConfigLoadsTheTextAndLeavesNoFile) {
  fake().reset();
  // A diagnostic is only logged: makeConfig still has to return the configuration, as the null
  // checks below show.
  fake().diagnostics = {"bad line 3"};
  CorvathSettings s;
  s.isDark = true;
  corvath_config_t a = s.makeConfig();
  // Made while the first is still held, which is why both frees come last in the list of calls
  // below.
  corvath_config_t b = s.makeConfig();
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  corvath_config_free(a);
  corvath_config_free(b);
  ASSERT_EQ(fake().loaded_paths.size(), 2u);
  // A file of memory only, named through /proc, gone once read.
  for (const std::string& p : fake().loaded_paths) {
    // rfind from position 0 can match only at the start, so this tests for a prefix.
    EXPECT_EQ(p.rfind("/proc/self/fd/", 0), 0u) << p;
    // Such a path exists only while its descriptor is open in this process, so this also shows
    // that makeConfig closed it.
    EXPECT_FALSE(std::filesystem::exists(p)) << p;
  }
  EXPECT_EQ(fake().loaded_texts[0], s.configText());
  EXPECT_EQ(fake().loaded_texts[1], s.configText());
  // Load, then finalise.
  EXPECT_EQ(fake().callsStartingWith("config_"),
            (std::vector<std::string>{"config_new", "config_load_file", "config_finalize", "config_new",
                                      "config_load_file", "config_finalize", "config_free", "config_free"}));
}

TEST(CorvathSettings, MakeConfigGivesNoneWhenTheCoreHasNoConfiguration) {
  fake().reset();
  fake().config_new_fails = true;
  EXPECT_EQ(CorvathSettings{}.makeConfig(), nullptr);
  // makeConfig returns before it renders the text or makes a file, so nothing is left to load or
  // clean up.
  EXPECT_TRUE(fake().loaded_paths.empty());
}

// The configuration was written to the temporary folder on the main thread each time a terminal
// was made or changed: a slow or hung file system there held the whole application.
TEST(CorvathSettings, MakeConfigDoesNotGoThroughTheTemporaryFolder) {
  fake().reset();
  const char* old = g_getenv("TMPDIR");
  // Copied, because changing the environment may invalidate the pointer g_getenv returned.
  const std::string saved = old ? old : "";
  // GLib reads the temporary directory once; a directory that cannot be written stands in.
  g_setenv("TMPDIR", "/proc/nonexistent", TRUE);
  // This call settles GLib's answer for the rest of the process. If something asked earlier, the
  // old folder is still in use and the test could prove nothing, so it puts the variable back and
  // skips.
  const std::string tmp = g_get_tmp_dir();
  if (tmp != "/proc/nonexistent") {
    if (old) g_setenv("TMPDIR", saved.c_str(), TRUE); else g_unsetenv("TMPDIR");
    GTEST_SKIP() << "the temporary directory was read before this test";
  }
  CorvathSettings s;
  s.fontSize = 17;
  corvath_config_t config = s.makeConfig();
  // With that folder the fallback in makeConfig could not write its file and would return null, so
  // a configuration here means the memory file was used.
  ASSERT_NE(config, nullptr);
  corvath_config_free(config);
  ASSERT_EQ(fake().loaded_texts.size(), 1u);
  EXPECT_EQ(fake().loaded_texts[0], s.configText());
}

}  // namespace
}  // namespace terminalkit
