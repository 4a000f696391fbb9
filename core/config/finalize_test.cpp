/*
 * Drives configuration finalisation end to end against a temporary directory tree. The fixture
 * points the process-wide finalize environment and a few environment variables at that tree,
 * load() parses a short text into a default Config, and finalize() then fills in what the text
 * left open. The tests compare the resulting fields, the diagnostics and the captured log lines
 * with what the text and the surroundings should give. Order matters: theme files have to exist
 * before finalize() runs, and changeConditionalState() is called on a config that is already
 * finalised.
 */
#include "core/config/finalize.h"

#include <gtest/gtest.h>

#include "core/config/loader.h"
#include "core/config/testing_files.h"
#include "core/support/testing/log_capture.h"

namespace corvath::config {
namespace {

using testing::ScopedEnv;
using testing::TempDir;

// A substring match over single lines, so text that spans two log lines is not found; an empty
// list gives false.
bool someLineContains(const std::vector<std::string>& lines, std::string_view text) {
  for (const auto& l : lines)
    if (l.find(text) != std::string::npos) return true;
  return false;
}

// A process environment for finalisation: theme directories in a temporary tree, a command-line
// launch with a known shell, and no window system.
class FinalizeTest : public ::testing::Test {
 protected:
  // double_click_interval is left unset, which is why the clamp test expects the 500 default for
  // click_repeat_interval.
  FinalizeTest()
      : xdg_("XDG_CONFIG_HOME", dir_.file("xdg").c_str()),
        launch_("CORVATH_MAC_LAUNCH_SOURCE", nullptr),
        termProgram_("TERM_PROGRAM", "test"),
        shell_("SHELL", "/bin/zsh") {
    finalizeEnvironment().resources_dir = dir_.file("res");
    finalizeEnvironment().argument_count = [] { return size_t{1}; };
  }
  // The finalize environment is shared by the whole process, so it is emptied here; otherwise the
  // next test would search a resources directory that belonged to this one.
  ~FinalizeTest() override { finalizeEnvironment() = {}; }

  // Returns a parsed but not yet finalised config. The text must not be empty, because an empty
  // file makes loadOptionalFile return FileIsEmpty; tests with nothing special to set therefore
  // pass a harmless font-size line. EXPECT is used since ASSERT works only in functions that
  // return void.
  Config load(const std::string& text) {
    Config c = Config::makeDefault();
    std::string path = dir_.write("app.conf", text);
    EXPECT_EQ(c.loadOptionalFile(path), Error::None);
    return c;
  }

  // Declared before the ScopedEnv members because members are built in declaration order and xdg_
  // takes its path from dir_.
  TempDir dir_;
  ScopedEnv xdg_, launch_, termProgram_, shell_;
};

// A comes from the user's theme directory and B from the resources one, so both search places are
// used. The foreground set in the main file has to win over the one in A.
TEST_F(FinalizeTest, ThemesFollowTheLightDarkStateAndUserSettingsWin) {
  dir_.write("xdg/corvath/themes/A", "background = #111111\nforeground = #aaaaaa\n");
  dir_.write("res/themes/B", "background = #222222\ncommand = /bin/evil\nenv = X=1\n");
  Config c = load("theme = light:A,dark:B\nforeground = #123456\n");
  ASSERT_EQ(c.finalize(), Error::None);
  EXPECT_EQ(c.background, (Rgb{0x11, 0x11, 0x11}));
  EXPECT_EQ(c.foreground, (Rgb{0x12, 0x34, 0x56}));
  EXPECT_EQ(c.window_theme, WindowTheme::system);
  // Records that this result depended on the theme state; the later calls rebuild or skip
  // according to it.
  EXPECT_EQ(c._conditional_set, kConditionTheme);
  EXPECT_TRUE(c._diagnostics.empty());

  std::optional<Config> dark;
  // The rebuilt config arrives in the second argument, which stays empty when the new state would
  // change nothing.
  ASSERT_EQ(c.changeConditionalState({ConditionalState::Theme::dark, 0}, dark), Error::None);
  ASSERT_TRUE(dark);
  EXPECT_EQ(dark->background, (Rgb{0x22, 0x22, 0x22}));
  EXPECT_EQ(dark->foreground, (Rgb{0x12, 0x34, 0x56}));
  // A theme may not change what a pane runs.
  EXPECT_EQ(dark->command, (Command{Command::Kind::shell, "/bin/zsh", {}}));
  EXPECT_EQ(dark->env.get("X"), nullptr);
  std::vector<std::string> want = {"dir/res/themes/B:2:command: not allowed in a theme file",
                                   "dir/res/themes/B:3:env: not allowed in a theme file"};
  // The first three characters, "dir", are a placeholder for the temporary path, which is known
  // only at run time.
  for (auto& w : want) w.replace(0, 3, dir_.path());
  EXPECT_EQ(dark->_diagnostics.texts(), want);

  std::optional<Config> light;
  ASSERT_EQ(dark->changeConditionalState({ConditionalState::Theme::light, 0}, light), Error::None);
  ASSERT_TRUE(light);
  // Going light, dark and light again must give back the first config in full, so a rebuild may
  // leave no trace of the dark theme or its diagnostics.
  EXPECT_EQ(*light, c);

  std::optional<Config> same;
  ASSERT_EQ(c.changeConditionalState({ConditionalState::Theme::light, 0}, same), Error::None);
  EXPECT_FALSE(same);
  // Only the second field differs here, and _conditional_set holds just the theme condition, so no
  // rebuild is due.
  ASSERT_EQ(c.changeConditionalState({ConditionalState::Theme::light, 7}, same), Error::None);
  EXPECT_FALSE(same);
}

// A single name serves both states, so window_theme stays auto_ and a switch to dark produces no
// new config.
TEST_F(FinalizeTest, OneThemeNameNeverDependsOnTheState) {
  dir_.write("xdg/corvath/themes/Solo", "background = #010101\n");
  Config c = load("theme = Solo\n");
  ASSERT_EQ(c.finalize(), Error::None);
  EXPECT_EQ(c.background, (Rgb{1, 1, 1}));
  EXPECT_EQ(c.window_theme, WindowTheme::auto_);
  std::optional<Config> dark;
  ASSERT_EQ(c.changeConditionalState({ConditionalState::Theme::dark, 0}, dark), Error::None);
  EXPECT_FALSE(dark);
}

// A bad theme name is no failure of finalize(): it returns None and explains itself in the
// diagnostics. A plain name reports each directory tried, in search order, while an absolute path
// skips the search and gets one message.
TEST_F(FinalizeTest, ThemeProblemsBecomeDiagnostics) {
  std::filesystem::create_directories(dir_.file("xdg/corvath/themes"));
  std::filesystem::create_directories(dir_.file("res/themes/adir"));
  struct Case {
    std::string theme;
    std::vector<std::string> want;
  };
  const std::string user = dir_.file("xdg/corvath/themes"), res = dir_.file("res/themes");
  const Case cases[] = {
      {"Nowhere",
       {"theme \"Nowhere\" not found, tried path \"" + user + "/Nowhere\"",
        "theme \"Nowhere\" not found, tried path \"" + res + "/Nowhere\""}},
      {"dir/name", {"theme \"dir/name\" cannot include path separators unless it is an absolute path"}},
      {res + "/adir", {"not reading theme from \"" + res + "/adir\": it is a directory"}},
      {res + "/none", {"failed to load theme from the path \"" + res + "/none\""}},
  };
  for (const auto& k : cases) {
    Config c = load("theme = " + k.theme + "\n");
    ASSERT_EQ(c.finalize(), Error::None);
    EXPECT_EQ(c._diagnostics.texts(), k.want) << k.theme;
  }
}

TEST_F(FinalizeTest, ShellAndWorkingDirectoryFromTheEnvironment) {
  corvath::testing::LogCapture cap({true, false});
  Config c = load("font-size = 12\n");
  ASSERT_EQ(c.finalize(), Error::None);
  EXPECT_EQ(c.command, (Command{Command::Kind::shell, "/bin/zsh", {}}));
  EXPECT_EQ(c.working_directory->kind, WorkingDirectory::Kind::inherit);
  EXPECT_TRUE(someLineContains(cap.stderrLines(), "default shell source=env value=/bin/zsh"));
  // With the shell taken from SHELL and no home directory needed, the user database is not
  // consulted.
  EXPECT_FALSE(someLineContains(cap.stderrLines(), "src=passwd"));

  Config d = load("command = vim\nworking-directory = /tmp\n");
  corvath::testing::LogCapture cap2({true, false});
  ASSERT_EQ(d.finalize(), Error::None);
  // Both the command and the directory are given, so there is no default to look up and nothing
  // about a shell is logged.
  EXPECT_FALSE(someLineContains(cap2.stderrLines(), "shell"));
  EXPECT_EQ(d.working_directory, (WorkingDirectory{WorkingDirectory::Kind::path, "/tmp"}));

  // A configured command with the home directory still takes the home from the user database.
  Config h = load("command = vim\nworking-directory = home\n");
  corvath::testing::LogCapture cap3({true, false});
  ASSERT_EQ(h.finalize(), Error::None);
  EXPECT_TRUE(someLineContains(cap3.stderrLines(), "shell src=config value=shell:vim"));
  // The expected home is read with the same lookup the code uses, since it differs from machine to
  // machine.
  PasswdEntry pw = getPasswdEntry();
  ASSERT_TRUE(pw.home);
  EXPECT_EQ(h.working_directory, (WorkingDirectory{WorkingDirectory::Kind::path, *pw.home}));
}

// The launch source "app" replaces the fixture's value for this test. SHELL is still set, yet both
// the shell and the working directory must now come from the user database.
TEST_F(FinalizeTest, LauncherStartUsesThePasswdEntry) {
  ScopedEnv app("CORVATH_MAC_LAUNCH_SOURCE", "app");
  PasswdEntry pw = getPasswdEntry();
  Config c = load("font-size = 12\n");
  ASSERT_EQ(c.finalize(), Error::None);
  ASSERT_TRUE(pw.shell && pw.home);
  EXPECT_EQ(c.command, (Command{Command::Kind::shell, *pw.shell, {}}));
  EXPECT_EQ(c.working_directory, (WorkingDirectory{WorkingDirectory::Kind::path, *pw.home}));
}

TEST_F(FinalizeTest, ClampsAndDerivedDefaults) {
  Config c = load(
      "minimum-contrast = 30\nunfocused-split-opacity = 0.1\nfaint-opacity = 2\n"
      "mouse-scroll-multiplier = 0\nwindow-width = 3\nwindow-height = 2\nterm =\nlink-url = false\n"
      "font-family = Mono\nfont-family-italic = Slanted\nkey-remap = ctrl=alt\nkey-remap = right_shift=super\n");
  corvath::testing::LogCapture cap({true, false});
  ASSERT_EQ(c.finalize(), Error::None);
  EXPECT_EQ(c.minimum_contrast, 21.0);
  EXPECT_EQ(c.unfocused_split_opacity, 0.15);
  EXPECT_EQ(c.faint_opacity, 1.0);
  EXPECT_EQ(c.mouse_scroll_multiplier, (MouseScrollMultiplier{0.01, 0.01}));
  EXPECT_EQ(c.window_width, 10u);
  EXPECT_EQ(c.window_height, 4u);
  EXPECT_EQ(c.term, "xterm-corvath");
  EXPECT_TRUE(c.link.links.empty());
  // An unset bold family takes over the regular one, while the italic family that was set keeps
  // its own value.
  EXPECT_EQ(c.font_family_bold.list, (std::vector<std::string>{"Mono"}));
  EXPECT_EQ(c.font_family_italic.list, (std::vector<std::string>{"Slanted"}));
  EXPECT_EQ(c.click_repeat_interval, 500u);
  EXPECT_EQ(c.auto_update_channel, AutoUpdateChannel::tip);
  // Two remap lines give three sources: the sideless ctrl expands to a right and a plain entry,
  // right_shift gives one. The entries with a side bit come first, whatever the order in the file.
  std::vector<uint16_t> sources;
  for (const auto& e : c.key_remap.entries) sources.push_back(e.first);
  EXPECT_EQ(sources, (std::vector<uint16_t>{mods::ctrl | mods::ctrl_right, mods::shift | mods::shift_right, mods::ctrl}));

  // The lower ends of the ranges: 0.5 rises to 1 and -1 rises to 0. The capture made above is
  // still collecting, so it also sees this warning.
  Config d = load("minimum-contrast = 0.5\nfaint-opacity = -1\nquit-after-last-window-closed-delay = 1s\n");
  ASSERT_EQ(d.finalize(), Error::None);
  EXPECT_EQ(d.minimum_contrast, 1.0);
  EXPECT_EQ(d.faint_opacity, 0.0);
  EXPECT_TRUE(someLineContains(cap.stderrLines(), "quit-after-last-window-closed-delay is set to a very short value (1s), which might cause problems"));
}

TEST_F(FinalizeTest, CloneIsEqualAndIndependent) {
  Config c = load("keybind = ctrl+a>b=new_tab\nkeybind = t/x=reset\nfont-family = A\nbogus\n");
  ASSERT_EQ(c.finalize(), Error::None);
  std::optional<Config> copy(c.clone());
  EXPECT_EQ(*copy, c);
  // The source is changed in place and then replaced altogether; the copy must notice neither,
  // which shows that it shares no storage with it.
  c.font_family.list[0] = "changed";
  c = Config::makeDefault();
  EXPECT_EQ(copy->font_family.list[0], "A");
  EXPECT_NE(copy->keybind.getTable("t"), nullptr);
  // The one diagnostic comes from the "bogus" line, so a clone carries the diagnostics along with
  // the settings.
  EXPECT_EQ(copy->_diagnostics.size(), 1u);
}

}  // namespace
}  // namespace corvath::config
