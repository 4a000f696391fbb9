/*
 * Drives configuration loading end to end and compares the resulting values, diagnostic texts and
 * captured log lines with literal expectations. Input reaches the code as small files in a
 * temporary directory, as a scripted argument list, or as recorded steps fed back through the
 * replay source. Most cases start from a fresh default configuration, load into it and then check
 * both what was set and what was reported, since a mistake in the input leaves the returned error
 * at None. The last cases cover the path and environment helpers that relative and home paths
 * depend on.
 */
#include "core/config/loader.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "core/config/paths.h"
#include "core/config/testing_files.h"
#include "core/support/testing/log_capture.h"

namespace corvath::config {
namespace {

using testing::ScopedEnv;
using testing::TempDir;

// Scripted arguments for the loop. It keeps the base class's location(), which is None, so
// diagnostics raised through it start directly with the key and have no path or line in front.
class VectorArgs : public ArgSource {
 public:
  explicit VectorArgs(std::vector<std::string> args) : args_(std::move(args)) {}
  std::optional<std::string> next() override {
    // pos_ stays at the end once reached, so further calls keep returning nullopt.
    if (pos_ == args_.size()) return std::nullopt;
    return args_[pos_++];
  }

 private:
  std::vector<std::string> args_;
  size_t pos_ = 0;
};

// Goes through a real file because LineIterator reads from a descriptor. The iterator declares no
// destructor that would close it, so the descriptor is closed here after the last line has been
// copied out.
std::vector<std::string> linesOf(const std::string& content) {
  TempDir dir;
  std::string path = dir.write("lines.conf", content);
  int fd = ::open(path.c_str(), O_RDONLY);
  LineIterator it(fd, path);
  std::vector<std::string> out;
  while (auto a = it.next()) out.push_back(*a);
  ::close(fd);
  return out;
}

// Matches a substring, so whatever the logger puts around a message does not matter.
bool anyLineContains(const std::vector<std::string>& lines, std::string_view text) {
  for (const auto& l : lines)
    if (l.find(text) != std::string::npos) return true;
  return false;
}

TEST(LineIterator, TrimsSplitsAndUnquotes) {
  EXPECT_EQ(linesOf("  font-size =  14  \r\n"), (std::vector<std::string>{"--font-size=14"}));
  // A pair of quotes needs two characters: the lone quote of c and the unclosed one of d stay in
  // the value. b keeps its "=", which tells an empty value apart from a bare key such as flag.
  EXPECT_EQ(linesOf("a = \"x y\"\nb = \"\"\nc = \"\nd = \"x\n"),
            (std::vector<std::string>{"--a=x y", "--b=", "--c=\"", "--d=\"x"}));
  // The split is at the first "=", so k=a=b has the value a=b and =v has an empty key. A "#"
  // starts a comment only at the beginning of a line, and the last line counts even without a
  // newline.
  EXPECT_EQ(linesOf("# comment\n\n \t \nflag\n=v\nk=a=b\nk = v # not a comment"),
            (std::vector<std::string>{"--flag", "--=v", "--k=a=b", "--k=v # not a comment"}));
}

TEST(LineIterator, LongLinesEndTheFileWithAWarning) {
  // 4094 bytes plus the "--" prefix fill the 4096-byte line buffer exactly.
  std::string ok(4094, 'x');
  EXPECT_EQ(linesOf(ok + "\nnext=1\n").size(), 2u);
  corvath::testing::LogCapture cap({true, false});
  // One byte more does not fit. Reading stops there, so next=1 is lost although it is well formed,
  // while first=1 has already been delivered.
  auto lines = linesOf("first=1\n" + std::string(4095, 'x') + "\nnext=1\n");
  EXPECT_EQ(lines, (std::vector<std::string>{"--first=1"}));
  EXPECT_TRUE(anyLineContains(cap.stderrLines(), "error.WriteFailed"));
}

TEST(LoadFile, MistakesBecomeDiagnosticsWithFileAndLine) {
  TempDir dir;
  std::string path = dir.write("app.conf",
                               "# settings\n"
                               "font-size = 14\n"
                               "nonexistent = 1\n"
                               "\n"
                               "cursor-style = blink\n"
                               "background = notacolor\n"
                               "font-family\n"
                               "keybind = nav/chain=quit\n"
                               "auto-update = weekly\n");
  Config c = Config::makeDefault();
  ASSERT_EQ(c.loadOptionalFile(path), Error::None);
  EXPECT_EQ(c.font_size, 14.0f);
  std::vector<std::string> want = {
      path + ":3:nonexistent: unknown field",
      path + ":5:cursor-style: invalid value \"blink\", valid values are: bar, block, underline, block_hollow",
      path + ":6:background: invalid value \"notacolor\"",
      path + ":7:font-family: value required",
      path + ":8:keybind: unknown error error.InvalidFormat",
      path + ":9:auto-update: invalid value \"weekly\"",
  };
  // Comparing the whole list also pins the order, which follows the file, and shows that the valid
  // font-size line reports nothing.
  EXPECT_EQ(c._diagnostics.texts(), want);
}

TEST(LoadFile, ByteOrderMarkIsSkippedOnce) {
  TempDir dir;
  // The literal is split after the mark because a hex escape takes as many hex digits as follow,
  // and the "f" of font-size is one. The second mark is followed by "x", which is not, so it needs
  // no split.
  std::string path = dir.write("bom.conf", "\xEF\xBB\xBF" "font-size=15\ntitle=\xEF\xBB\xBFx\n");
  Config c = Config::makeDefault();
  corvath::testing::LogCapture cap({true, false});
  ASSERT_EQ(c.loadOptionalFile(path), Error::None);
  EXPECT_EQ(c.font_size, 15.0f);
  // A mark inside a value is ordinary text and is kept; just the one at the start of the file is
  // dropped.
  EXPECT_EQ(c.title, "\xEF\xBB\xBFx");
  EXPECT_TRUE(c._diagnostics.empty());
  size_t n = 0;
  for (const auto& l : cap.stderrLines())
    if (l.find("skipping UTF-8 byte order mark") != std::string::npos) ++n;
  EXPECT_EQ(n, 1u);
}

TEST(LoadOptionalFile, DirectoriesEmptyAndMissingFiles) {
  TempDir dir;
  Config c = Config::makeDefault();
  {
    corvath::testing::LogCapture cap({true, false});
    // A directory is passed over with a log line and counts as success, whereas the empty and the
    // missing file below return their own errors. None of the three adds a diagnostic.
    EXPECT_EQ(c.loadOptionalFile(dir.path()), Error::None);
    EXPECT_TRUE(anyLineContains(cap.stderrLines(), "config-file " + dir.path() + ": not reading because it is not a file"));
  }
  EXPECT_EQ(c.loadOptionalFile(dir.write("empty.conf", "")), Error::FileIsEmpty);
  EXPECT_EQ(c.loadOptionalFile(dir.file("missing.conf")), Error::FileNotFound);
  EXPECT_TRUE(c._diagnostics.empty());
}

TEST(LoadIter, ArgumentsCompatibilityHandlersAndExec) {
  Config c = Config::makeDefault();
  corvath::testing::LogCapture cap({true, false});
  // Old spellings and bad values are mixed on purpose of order: copy-on-select=yes and
  // scrollback-limit=lots come after good values, so the checks below show that a failed argument
  // leaves the earlier value, primary and 1000, in place.
  VectorArgs args({"foo", "--bold-is-bright", "--copy-on-select=true", "--copy-on-select=yes",
                   "--scrollback-limit=1000", "--scrollback-limit=lots", "--gtk-tabs-location=hidden",
                   "--", "-e", "vim", "file.txt"});
  ASSERT_EQ(c.loadIter(args), Error::None);
  EXPECT_EQ(c.bold_color->kind, BoldColor::Kind::bright);
  EXPECT_EQ(c.copy_on_select, CopyOnSelect::primary);
  EXPECT_EQ(c.scrollback_limit_bytes.value, 1000u);
  // The old value hidden for the tab location ends up in a different field, and the location
  // itself reads top.
  EXPECT_EQ(c.window_show_tab_bar, WindowShowTabBar::never);
  EXPECT_EQ(c.gtk_tabs_location, GtkTabsLocation::top);
  // What follows -e is taken as the command. Without that, vim would be reported as an invalid
  // field, as foo is.
  EXPECT_EQ(c.initial_command, (Command{Command::Kind::direct, {}, {"vim", "file.txt"}}));
  EXPECT_EQ(c.gtk_single_instance, GtkSingleInstance::false_);
  EXPECT_TRUE(c.quit_after_last_window_closed);
  // The last text has no key in front because "--" leaves an empty key once the dashes are
  // removed.
  std::vector<std::string> want = {
      "foo: invalid field",
      "copy-on-select: invalid value \"yes\", valid values are: none, primary, clipboard, both",
      "scrollback-limit: unknown field",
      "unknown field",
  };
  EXPECT_EQ(c._diagnostics.texts(), want);
  auto lines = cap.stderrLines();
  EXPECT_TRUE(anyLineContains(lines, "compatibility handler for bold-is-bright handled error, you may be using a deprecated field: error.InvalidField"));
  EXPECT_TRUE(anyLineContains(lines, "error parsing renamed field scrollback-limit-bytes: error.InvalidValue"));
  // The marker and the two command arguments are recorded.
  ASSERT_GE(c._replay_steps.size(), 3u);
  // The size is unsigned, so the assertion before this keeps n - 3 from wrapping around.
  auto n = c._replay_steps.size();
  EXPECT_TRUE(std::holds_alternative<ReplayStep::ExecMarker>(c._replay_steps[n - 3].step));

  Config d = Config::makeDefault();
  // With nothing after it, -e becomes a diagnostic and the load still returns None.
  VectorArgs missing({"-e"});
  ASSERT_EQ(d.loadIter(missing), Error::None);
  EXPECT_EQ(d._diagnostics.texts(), (std::vector<std::string>{"missing command after -e"}));
}

TEST(LoadFile, RelativePathsResolveAgainstTheFilesDirectory) {
  TempDir dir;
  dir.write("cfg/sub/exists.conf", "x=1\n");
  std::string path = dir.write("cfg/main.conf",
                               "config-file = sub/exists.conf\n"
                               "config-file = ?sub/missing.conf\n"
                               "custom-shader = ../shaders/./a.glsl\n"
                               "background-image = ~/bg.png\n");
  ScopedEnv home("HOME", "/home/tester");
  Config c = Config::makeDefault();
  ASSERT_EQ(c.loadOptionalFile(path), Error::None);
  // An include that exists comes back with symbolic links resolved, so it is compared with the
  // canonical directory. Paths that do not exist are compared with the plain joined path.
  std::string real = std::filesystem::canonical(dir.file("cfg")).string();
  ASSERT_EQ(c.config_file.list.size(), 2u);
  EXPECT_EQ(c.config_file.list[0].path, real + "/sub/exists.conf");
  // The leading "?" is removed from the path and recorded as false in the second member; includes
  // without it carry true.
  EXPECT_EQ(c.config_file.list[1], (ConfigPath{dir.file("cfg/sub/missing.conf"), false}));
  EXPECT_EQ(c.custom_shader.list[0].path, dir.file("shaders/a.glsl"));
  EXPECT_EQ(c.background_image->path, "/home/tester/bg.png");
  EXPECT_TRUE(c._diagnostics.empty());
}

TEST(LoadFile, IncludesAreRecordedButNeverRead) {
  TempDir dir;
  // A file that names itself and one that names it back: neither is read, so there is no cycle.
  dir.write("b.conf", "config-file = a.conf\nfont-size = 30\n");
  std::string a = dir.write("a.conf", "config-file = a.conf\nconfig-file = b.conf\nconfig-file = gone.conf\n");
  Config c = Config::makeDefault();
  ASSERT_EQ(c.loadOptionalFile(a), Error::None);
  std::string real = std::filesystem::canonical(dir.path()).string();
  std::vector<ConfigPath> want = {{real + "/a.conf", true}, {real + "/b.conf", true}, {dir.file("gone.conf"), true}};
  EXPECT_EQ(c.config_file.list, want);
  // b.conf would have set 30, so 13, the default, shows that its content was not applied.
  EXPECT_EQ(c.font_size, 13.0f);
  EXPECT_TRUE(c._diagnostics.empty());
}

TEST(Replay, RebuildsAnEqualConfigurationFromCleanText) {
  TempDir dir;
  std::string path = dir.write("app.conf",
                               "font-size = 15\nkeybind = ctrl+a>b=new_tab\nkeybind = chain=reset\n"
                               "keybind = t/x=quit\ncommand-palette-entry = title:T,action:quit\n"
                               "palette = 3=#010203\nenv = A=b\ncustom-shader = s.glsl\ntheme = light:x,dark:y\n");
  Config c = Config::makeDefault();
  ASSERT_EQ(c.loadOptionalFile(path), Error::None);
  ASSERT_TRUE(c._diagnostics.empty());
  Config r = Config::makeDefault();
  // The iterator holds references to both the target and the steps, so c must stay alive and
  // unchanged while r loads. The target is the same object that runs loadIter, because replayed
  // diagnostics go straight into it.
  ReplayIterator replay(r, c._replay_steps);
  ASSERT_EQ(r.loadIter(replay), Error::None);
  EXPECT_EQ(r, c);
}

TEST(Replay, RebuildsAnEqualConfiguration) {
  TempDir dir;
  std::string path = dir.write("app.conf",
                               "font-size = 15\nkeybind = ctrl+a>b=new_tab\nkeybind = chain=reset\n"
                               "palette = 3=#010203\nenv = A=b\nnonsense = 1\nconfig-file = rel.conf\n");
  Config c = Config::makeDefault();
  ASSERT_EQ(c.loadOptionalFile(path), Error::None);
  Config r = Config::makeDefault();
  ReplayIterator replay(r, c._replay_steps);
  ASSERT_EQ(r.loadIter(replay), Error::None);
  // Fields are compared one by one here: the diagnostic for nonsense has a path and line in c but
  // not in r.
  EXPECT_EQ(r.font_size, 15.0f);
  EXPECT_EQ(r.keybind, c.keybind);
  EXPECT_EQ(r.config_file, c.config_file);
  // Replaying records the same steps again, so the result could itself be replayed.
  EXPECT_EQ(r._replay_steps, c._replay_steps);
  // Replayed diagnostics carry no location.
  EXPECT_EQ(r._diagnostics.texts(), (std::vector<std::string>{"nonsense: unknown field"}));
}

TEST(Replay, ConditionalStepsFollowTheTargetState) {
  std::vector<ReplayStep> steps = {
      {ReplayStep::ConditionalArg{{{ReplayCondition::Key::theme, ReplayCondition::Compare::equal, "light"}}, "--font-size=10"}},
      {ReplayStep::ConditionalArg{{{ReplayCondition::Key::theme, ReplayCondition::Compare::equal, "dark"}}, "--font-size=20"}},
      {ReplayStep::ConditionalArg{{{ReplayCondition::Key::theme, ReplayCondition::Compare::not_equal, "light"}}, "--title=t"}},
      {ReplayStep::DiagnosticStep{Diagnostic{Diagnostic::None{}, "k", "m"}}},
  };
  Config dark = Config::makeDefault();
  // The state has to be set before the steps are pulled, since conditions are tested against the
  // target. With dark, the first step fails its test, the second matches, and "not equal to light"
  // matches as well.
  dark._conditional_state.theme = ConditionalState::Theme::dark;
  ReplayIterator it(dark, steps);
  std::vector<std::string> got;
  while (auto a = it.next()) got.push_back(*a);
  EXPECT_EQ(got, (std::vector<std::string>{"--font-size=20", "--title=t"}));
  // The diagnostic step is not returned as an argument; it is added to the target while next()
  // moves past it.
  EXPECT_EQ(dark._diagnostics.texts(), (std::vector<std::string>{"k: m"}));
}

TEST(Paths, HomeConfigDirJoinAndDirname) {
  EnvironmentMap env;
  env.set("HOME", "/Users/a");
  std::string out;
  ASSERT_EQ(xdgConfigDir(env, "corvath/themes", std::nullopt, out), Error::None);
  EXPECT_EQ(out, "/Users/a/.config/corvath/themes");
  // An empty variable counts as unset and the path falls back to HOME.
  env.set("XDG_CONFIG_HOME", "");
  ASSERT_EQ(xdgConfigDir(env, "corvath/themes", std::nullopt, out), Error::None);
  EXPECT_EQ(out, "/Users/a/.config/corvath/themes");
  env.set("XDG_CONFIG_HOME", "/x");
  ASSERT_EQ(xdgConfigDir(env, std::nullopt, std::nullopt, out), Error::None);
  EXPECT_EQ(out, "/x");
  // A home directory passed explicitly wins over both variables, although XDG_CONFIG_HOME is still
  // "/x".
  ASSERT_EQ(xdgConfigDir(env, "s", "/h", out), Error::None);
  EXPECT_EQ(out, "/h/.config/s");

  EnvironmentMap big;
  std::optional<std::string> home;
  // The limit is inclusive: 1024 bytes fit, 1025 do not.
  big.set("HOME", std::string(1024, 'h'));
  EXPECT_EQ(homeDir(big, home), Error::None);
  big.set("HOME", std::string(1025, 'h'));
  EXPECT_EQ(homeDir(big, home), Error::BufferTooSmall);

  EXPECT_EQ(pathJoin({"/a/", "/b"}), "/a/b");
  EXPECT_EQ(pathJoin({"a", "", "b"}), "a/b");
  EXPECT_EQ(pathResolve("/a/b", "../c/./d"), "/a/c/d");
  EXPECT_EQ(pathDirname("/home/u/.cfg/main.conf"), "/home/u/.cfg");
  EXPECT_EQ(pathDirname("/main.conf"), "/");
  // A bare name and the root have no parent and give nullopt, while a trailing slash is ignored,
  // so "a/b/" gives "a".
  EXPECT_EQ(pathDirname("main.conf"), std::nullopt);
  EXPECT_EQ(pathDirname("/"), std::nullopt);
  EXPECT_EQ(pathDirname("a/b/"), "a");
}

TEST(Paths, ExpandHomeOnlyForTildeSlash) {
  ScopedEnv home("HOME", "/home/u");
  EXPECT_EQ(expandHome("~/x/y"), "/home/u/x/y");
  EXPECT_EQ(expandHome("~"), "~");
  EXPECT_EQ(expandHome("~bob/x"), "~bob/x");
  // This home is within the limit by itself, but with "/xy" added it comes to 1026 bytes. The path
  // then comes back unexpanded and a warning is logged.
  ScopedEnv longHome("HOME", std::string(1023, 'h').c_str());
  corvath::testing::LogCapture cap({true, false});
  EXPECT_EQ(expandHome("~/xy"), "~/xy");
  EXPECT_TRUE(anyLineContains(cap.stderrLines(), "error.BufferTooSmall"));
}

TEST(Paths, LaunchSourceNeedsTheExactValue) {
  ScopedEnv app("CORVATH_MAC_LAUNCH_SOURCE", "app");
  EXPECT_TRUE(launchSource());
  ScopedEnv capital("CORVATH_MAC_LAUNCH_SOURCE", "App");
  // The comparison is case-sensitive. Any other value leaves the answer to whether the parent
  // process is process 1, which depends on how the test is run.
  EXPECT_EQ(launchSource(), getppid() == 1);
}

}  // namespace
}  // namespace corvath::config
