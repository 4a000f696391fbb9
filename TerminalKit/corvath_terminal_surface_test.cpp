// TerminalSurface's members over the view, and the engine's file drops, against the recording core.
#include "TerminalKit/corvath_terminal_surface.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <memory>

#include "TerminalKit/corvath_terminal.h"
#include "TerminalKit/dropped_files.h"
#include "TerminalKit/terminal_engine.h"
#include "TerminalKit/testing/display.h"
#include "TerminalKit/testing/fake_corvath.h"
#include "platform/testing/needs.h"

namespace terminalkit {
namespace {

using testing::fake;

// The rows cover the edges of the printable range: the space and ~ (0x7e) pass unchanged, 0x7f is
// escaped. The two bytes of a UTF-8 é are escaped one by one, and text that already looks like
// \x41 has its backslash doubled so that it stays text.
TEST(SendText, EscapesBackslashesControlsAndEveryByteOutsideAscii) {
  struct Row {
    const char* in;
    const char* out;
  };
  for (const Row& r : {Row{"\\", "\\\\"}, Row{"\t\n", "\\x09\\x0a"}, Row{"\xc3\xa9", "\\xc3\\xa9"},
                       Row{"ls -la ~", "ls -la ~"}, Row{"\x1b[A\x7f", "\\x1b[A\\x7f"}, Row{"a\\x41", "a\\\\x41"}})
    EXPECT_EQ(CorvathTerminalSurface::escapeText(r.in), r.out) << r.in;
}

// Each path is percent-decoded and put in single quotes, with a space between paths. Quotes and
// backslashes are placed outside the quoted parts: it's becomes 'it'\''s', and x\y becomes
// 'x'\\'y'.
TEST(DroppedFilesText, QuotesLocalPathsForAShell) {
  struct Row {
    std::vector<std::string> uris;
    std::optional<std::string> text;
  };
  // One unusable entry refuses the whole drop: the https row also holds a good file path and still
  // gives no text. Control characters are judged after decoding, so %0A is refused like a real
  // newline.
  const std::vector<Row> rows = {
      {{"file:///tmp/a%20b", "file:///tmp/it's"}, "'/tmp/a b' '/tmp/it'\\''s'"},
      {{"file:///tmp/x%5Cy"}, "'/tmp/x'\\\\'y'"},
      {{"file://localhost/etc/hosts"}, "'/etc/hosts'"},
      {{"file:///tmp/caf%C3%A9"}, "'/tmp/caf\xc3\xa9'"},
      {{"file://elsewhere/etc/hosts"}, std::nullopt},
      {{"file:///tmp/a%0Ab"}, std::nullopt},
      {{"file:///tmp/a%09b"}, std::nullopt},
      {{"file:///tmp/a%C2%85b"}, std::nullopt},  // NEL, a C1 control
      {{"file:///tmp/a%E2%80%A8b"}, std::nullopt},  // line separator
      {{"file:///tmp/a%00b"}, std::nullopt},
      {{"file:///tmp/a%FFb"}, std::nullopt},  // not UTF-8
      {{"https://example.com/x", "file:///tmp/a"}, std::nullopt},
      {{"file:relative"}, std::nullopt},
      {{}, std::nullopt},
  };
  // The failure message names the first URI, and the empty list has none to name.
  for (const Row& r : rows) EXPECT_EQ(droppedFilesText(r.uris), r.text) << (r.uris.empty() ? "" : r.uris[0]);
}

TEST(TerminalConfiguration, InitialFontSizeCountsForEquality) {
  TerminalConfiguration a, b;
  EXPECT_EQ(a, b);
  b.initialFontSize = 13;
  EXPECT_NE(a, b);
  a.initialFontSize = 13;
  EXPECT_EQ(a, b);
}

// Each test gets a fresh surface made by the engine, not yet started, and an emptied recording of
// the core's calls.
class CorvathTerminalSurfaceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    KAVRO_NEEDS(testing::displayReady(), testing::displayMissing());
    std::unique_ptr<TerminalSurface> made = TerminalEngine::makeSurface(TerminalConfiguration{});
    ASSERT_NE(made, nullptr);
    // Ownership moves from the interface pointer to the concrete one. The cast is unchecked and
    // relies on the engine making this class.
    surface.reset(static_cast<CorvathTerminalSurface*>(made.release()));
    // Drained before the reset, so work queued while the surface was made does not show up in a
    // test's record.
    testing::drainMainLoop();
    fake().reset();
  }
  void TearDown() override {
    surface.reset();
    // Runs whatever dropping the surface queued now, rather than during the next test.
    testing::drainMainLoop();
  }
  void start() {
    surface->start({"/bin/sh"}, {});
    ASSERT_TRUE(surface->isRunning());
    // Drops the calls made by starting, so the tests count only what follows. The loaded
    // configuration texts are not cleared here, which is why tests look at the last one.
    fake().calls.clear();
  }
  // Plays the core's part by handing the exit action straight to the view's state, then drains the
  // loop so that queued work is done before the caller checks.
  void childExit(uint32_t code) {
    corvath_action_s a{};
    a.tag = CORVATH_ACTION_SHOW_CHILD_EXITED;
    a.action.child_exited.exit_code = code;
    surface->surfaceView().state().handleAction(a);
    testing::drainMainLoop();
  }
  std::unique_ptr<CorvathTerminalSurface> surface;
};

TEST_F(CorvathTerminalSurfaceTest, SendPerformsTextActions) {
  surface->send("x");  // no surface yet
  start();
  surface->send("");
  // Sent as one backslash and a real newline; the action carries two backslashes and \x0a. The
  // empty send before it must leave no action at all.
  surface->send("echo \\ done\n");
  EXPECT_EQ(fake().callsStartingWith("binding_action"),
            std::vector<std::string>{"binding_action text:echo \\\\ done\\x0a"});
}

// The core offers only a toggle, so repeating the same setting must send nothing: a second toggle
// would make the terminal writable again.
TEST_F(CorvathTerminalSurfaceTest, DisablingInputTogglesReadOnlyOnce) {
  start();
  surface->setInputEnabled(false);
  surface->setInputEnabled(false);
  EXPECT_EQ(fake().callsStartingWith("binding_action"), std::vector<std::string>{"binding_action toggle_readonly"});
  EXPECT_TRUE(surface->surfaceView().state().isReadOnly());
  surface->setInputEnabled(true);
  EXPECT_FALSE(surface->surfaceView().state().isReadOnly());
}

TEST_F(CorvathTerminalSurfaceTest, ConfigurationRebuildsOnlyWhereTheyMatter) {
  start();
  // Writes are already off at this point, so setting them off again must not rebuild the
  // configuration.
  surface->setAllowsClipboardWrites(false);
  EXPECT_TRUE(fake().callsStartingWith("surface_update_config").empty());
  surface->setAllowsClipboardWrites(true);
  EXPECT_EQ(fake().callsStartingWith("surface_update_config").size(), 1u);
  EXPECT_NE(fake().loaded_texts.back().find("clipboard-write = allow\n"), std::string::npos);
  surface->setSelectionHandler(std::nullopt);  // the same absent value still rebuilds
  EXPECT_EQ(fake().callsStartingWith("surface_update_config").size(), 2u);
  surface->setSelectionHandler(TerminalSelectionHandler{[] { return true; }, [] { return std::string("sel"); }, [] {}, {}, nullptr});
  EXPECT_NE(fake().loaded_texts.back().find("mouse-shift-capture = always\n"), std::string::npos);
  EXPECT_TRUE(surface->hasSelection());
  surface->setLifted(true);
  surface->setLifted(true);
  // Four rebuilds so far: one for allowing writes, two for the selection handler, one for lifting.
  // The repeated lift adds none.
  EXPECT_EQ(fake().callsStartingWith("surface_update_config").size(), 4u);
  EXPECT_NE(fake().loaded_texts.back().find("background-opacity = 0\n"), std::string::npos);
}

// The check's answer decides: with false no action reaches the core, with true exactly one paste
// does.
TEST_F(CorvathTerminalSurfaceTest, PasteAsksFirst) {
  start();
  surface->setPrepareForPaste([](const std::function<void()>&) { return false; });
  surface->paste();
  EXPECT_TRUE(fake().callsStartingWith("binding_action").empty());
  surface->setPrepareForPaste([](const std::function<void()>&) { return true; });
  surface->paste();
  EXPECT_EQ(fake().callsStartingWith("binding_action"), std::vector<std::string>{"binding_action paste_from_clipboard"});
}

TEST_F(CorvathTerminalSurfaceTest, SelectionGoesToTheHandlerWhenThereIsOne) {
  start();
  // Stays true for the whole test, so the later false and missing text can only come from the
  // handler.
  fake().has_selection = true;
  fake().selection = "core text";
  EXPECT_TRUE(surface->hasSelection());
  EXPECT_EQ(surface->surfaceView().state().selectedText(), "core text");
  surface->selectAll();
  int all = 0;
  surface->setSelectionHandler(TerminalSelectionHandler{[] { return false; }, [] { return std::nullopt; }, [&] { ++all; }, {}, nullptr});
  EXPECT_FALSE(surface->hasSelection());
  EXPECT_EQ(surface->surfaceView().state().selectedText(), std::nullopt);
  surface->selectAll();
  EXPECT_EQ(all, 1);
  // The single select_all dates from before the handler was set; the second selectAll went to the
  // handler alone.
  EXPECT_EQ(fake().callsStartingWith("binding_action"), std::vector<std::string>{"binding_action select_all"});
  fake().binding_action_result = false;
  EXPECT_FALSE(surface->clearScreen());
  surface->stop();
  EXPECT_FALSE(surface->clearScreen());
}

TEST_F(CorvathTerminalSurfaceTest, AFailedStartReportsNoCodeLater) {
  fake().surface_new_fails = true;
  int exits = 0;
  // Starts with a value, so ending up empty proves that the handler was given no code.
  std::optional<int32_t> code = 1;
  surface->setOnExit([&](std::optional<int32_t> c) {
    ++exits;
    code = c;
  });
  surface->start({"/bin/sh"}, {});
  // Nothing is told inside start itself; the report waits for the main loop, which the next line
  // drains.
  EXPECT_EQ(exits, 0);
  testing::drainMainLoop();
  EXPECT_EQ(exits, 1);
  EXPECT_EQ(code, std::nullopt);
}

TEST_F(CorvathTerminalSurfaceTest, ExitCodesAbove255AreNoCode) {
  std::vector<std::optional<int32_t>> codes;
  surface->setOnExit([&](std::optional<int32_t> c) { codes.push_back(c); });
  // One surface is started again after each exit with the same handler in place. 300 and 256 fall
  // outside the range and give no code, 0 and 255 are its two ends.
  for (uint32_t code : {300u, 0u, 255u, 256u}) {
    start();
    childExit(code);
  }
  EXPECT_EQ(codes, (std::vector<std::optional<int32_t>>{std::nullopt, 0, 255, std::nullopt}));
}

TEST_F(CorvathTerminalSurfaceTest, WorkingDirectoryIsTheForegroundProcessesAndSurvivesStop) {
  EXPECT_EQ(surface->workingDirectory(), std::nullopt);
  start();
  std::string reported;
  surface->setOnWorkingDirectory([&](const std::string& d) { reported = d; });
  // The test's own process stands in as the foreground one, so the directory read must be the
  // test's current directory, whatever path the action claims.
  fake().foreground_pid = static_cast<uint64_t>(getpid());
  const std::string here = std::filesystem::current_path();
  corvath_action_s a{};
  a.tag = CORVATH_ACTION_PWD;
  a.action.pwd.pwd = "/claimed/by/the/program";
  surface->surfaceView().state().handleAction(a);
  // Read off the main thread: told once the answer is back.
  EXPECT_TRUE(testing::spinUntil([&] { return !reported.empty(); })) << "no directory was told";
  EXPECT_EQ(reported, here);
  surface->stop();
  // With the surface stopped and no foreground process to ask, the answer must come from the
  // directory last read.
  fake().foreground_pid = 0;
  EXPECT_EQ(surface->workingDirectory(), here);
}

TEST_F(CorvathTerminalSurfaceTest, DroppingTheSurfaceEndsTheTerminal) {
  start();
  // The recording core numbers its surfaces by count, so the newest carries the current size: with
  // one surface it is s1. The exact list also shows that it is freed only once.
  const std::string name = "s" + std::to_string(fake().surfaces.size());
  surface.reset();
  EXPECT_EQ(fake().callsStartingWith("surface_free"), std::vector<std::string>{"surface_free " + name});
}

}  // namespace
}  // namespace terminalkit
