// The core driven through its embedding interface by surfacerun: real ptys, a real child (the
// tool's own sink, or a shell), the real io and renderer threads and a headless GL view.

#include <gtest/gtest.h>

#include "tests/surfacerun_util.h"
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using surfacerun_test::Outcome;
using surfacerun_test::SurfaceRun;

// Each test hands the fixture a script, runs the tool on it as a separate process and then
// inspects the printed transcript. The tool echoes each script line after "> ", so after() returns
// what one step caused, while has() searches the whole run except the scrollbar reports. The exit
// status is asserted first in most tests, because a run that failed or timed out leaves a
// transcript too short to judge. Pixel sizes that depend on the font are computed from the
// cell_size line of the same run, not written down as constants.
TEST_F(SurfaceRun, CreationReportsInOrderAndTheSinkRoundTrips) {
  const Outcome r = run("output \"hello\\r\\n\"\nscreen\n", {"--config", file("c", "window-width = 5\nwindow-height = 2\n")});
  ASSERT_EQ(r.status, 0) << r.out;
  const std::vector<std::string> start = r.after("(start)");
  std::vector<std::string> actions;
  // The name is the word after the 8 characters of "action: ", so "action: cell_size s1 9 17"
  // gives "cell_size". A line with no further space makes the length huge, and substr then stops
  // at the end of the line.
  for (const std::string& l : start)
    if (l.rfind("action: ", 0) == 0) actions.push_back(l.substr(8, l.find(' ', 8) - 8));
  EXPECT_EQ(actions, (std::vector<std::string>{"quit_timer", "cell_size", "size_limit", "initial_size", "set_title"}))
      << r.out;
  EXPECT_TRUE(r.has("action: quit_timer app 1\n"));
  // The initial size holds at least 10 columns and 4 rows.
  std::smatch m;
  ASSERT_TRUE(std::regex_search(r.out, m, std::regex("action: cell_size s1 (\\d+) (\\d+)")));
  const int cw = std::stoi(m[1]), ch = std::stoi(m[2]);
  // The requested 5 by 2 window is raised to 10 by 4. With a 9 by 17 cell the limit is 90 68, and
  // the initial size is 94 72 because it has 4 more pixels on each axis.
  EXPECT_TRUE(r.has("action: size_limit s1 " + std::to_string(cw * 10) + " " + std::to_string(ch * 4) + " 0 0"));
  EXPECT_TRUE(std::regex_search(r.out, std::regex("action: initial_size s1 " + std::to_string(cw * 10 + 4) + " " +
                                                  std::to_string(ch * 4 + 4))))
      << r.out;
  // The initial size is only a request to the application: the view stays at 800 by 600 here, and
  // that is what the io side is told.
  EXPECT_TRUE(r.has("io: s1 resize 800 600 "));
  const std::vector<std::string> screen = r.after("screen");
  ASSERT_EQ(screen.size(), 1u);
  EXPECT_EQ(screen[0].rfind("screen: \"hello", 0), 0u) << screen[0];
  // Teardown of the last surface restarts the quit timer; nothing was typed.
  EXPECT_EQ(r.after("(end)"), (std::vector<std::string>{"action: quit_timer app 0", "received: \"\""})) << r.out;
}

// A font size is in points at the display's resolution times the scale factor, as the desktop
// counts it: DejaVu Sans Mono at 11 points is 14.67 pixels to the em at 96 dots per inch.
TEST_F(SurfaceRun, FontSizesArePointsAtTheDisplaysResolution) {
  const std::string cfg = file("c", "font-family = DejaVu Sans Mono\nfont-size = 11\n");
  struct Row {
    std::vector<std::string> args;
    std::string cell;
  };
  // At 120 dots per inch 11 points is 11 * 120 / 72 = 18.33 pixels, at 192 it is 29.33. A scale of
  // 2 at 96 gives the same 29.33, so those two rows must agree on 18 34.
  const Row rows[] = {
      {{"--dpi", "96"}, "9 17"},
      {{"--dpi", "120"}, "11 21"},
      {{"--dpi", "192"}, "18 34"},
      {{"--dpi", "96", "--scale", "2"}, "18 34"},
      {{}, "9 17"},                 // a display that says nothing is at 96
      {{"--dpi", "0"}, "9 17"},     // as is one that says nonsense
      {{"--dpi", "nan"}, "9 17"},
  };
  for (const Row& row : rows) {
    std::vector<std::string> args{"--config", cfg};
    args.insert(args.end(), row.args.begin(), row.args.end());
    // The script is empty because the cell size is already reported when the surface is created.
    const Outcome r = run("", args);
    ASSERT_EQ(r.status, 0) << r.out;
    std::smatch m;
    ASSERT_TRUE(std::regex_search(r.out, m, std::regex("action: cell_size s1 (\\d+ \\d+)"))) << r.out;
    std::string all_args;
    for (const std::string& a : row.args) all_args += a + " ";
    EXPECT_EQ(m[1].str(), row.cell) << all_args;
  }
}

// A font size no terminal can take, from the configuration or from a binding, is brought within
// 1..255 points; a size that is no number keeps the configured default.
TEST_F(SurfaceRun, FontSizesOutOfBoundsAreClamped) {
  // Returns the cell size reported at creation, or the whole transcript when there is none, so
  // that a failed comparison shows what happened. The resolution and font are fixed, which makes
  // the results of different calls comparable. The status check is an EXPECT because gtest's
  // ASSERT cannot be used in a function that returns a value.
  auto cellAt = [&](const std::string& size, const std::string& script = "") {
    const Outcome r = run(script, {"--dpi", "96", "--config", file("c", "font-family = DejaVu Sans Mono\nfont-size = " + size + "\n")});
    EXPECT_EQ(r.status, 0) << r.out;
    std::smatch m;
    return std::regex_search(r.out, m, std::regex("action: cell_size s1 (\\d+ \\d+)")) ? m[1].str() : r.out;
  };
  const std::string smallest = cellAt("1"), largest = cellAt("255"), plain = cellAt("13");
  // If the size were ignored altogether, every comparison below would hold; this rules that out.
  ASSERT_NE(smallest, largest);
  for (const char* s : {"0", "-4", "0.001"}) EXPECT_EQ(cellAt(s), smallest) << s;
  for (const char* s : {"256", "10000", "1e30"}) EXPECT_EQ(cellAt(s), largest) << s;
  EXPECT_EQ(cellAt("nan"), plain);

  // All three actions share one run, so the reset is made at a size that is already 1 point. It
  // must still report a cell size, or cellAfter would return "none".
  const Outcome r = run("action \"set_font_size:10000\"\naction \"set_font_size:-3\"\naction \"reset_font_size\"\n",
                        {"--dpi", "96", "--config", file("c", "font-family = DejaVu Sans Mono\nfont-size = -7\n")});
  ASSERT_EQ(r.status, 0) << r.out;
  // Takes the first cell size reported within the given step; 21 is the length of the prefix
  // "action: cell_size s1 ". The "none" it falls back to can equal no real size.
  auto cellAfter = [&](const std::string& step) {
    for (const std::string& l : r.after(step))
      if (l.rfind("action: cell_size s1 ", 0) == 0) return l.substr(21);
    return std::string("none");
  };
  EXPECT_EQ(cellAfter("action \"set_font_size:10000\""), largest);
  EXPECT_EQ(cellAfter("action \"set_font_size:-3\""), smallest);
  EXPECT_EQ(cellAfter("action \"reset_font_size\""), smallest) << "the configured -7 is 1 point";
}

// The sequences are escaped twice: C++ turns \\e into the two characters \e, which the tool
// decodes. Since the tool echoes the script line as written, after() needs that same undecoded
// spelling.
TEST_F(SurfaceRun, ProgramOutputBecomesActions) {
  const std::string script =
      "output \"\\e]2;first\\x07\"\n"
      "output \"\\x07\\x07\\x07\\x07\\x07\\x07\\x07\\x07\"\n"
      "output \"\\e]7;file://localhost/tmp/x\\e\\\\\"\n"
      "output \"\\e]52;c;YQ==\\x07\"\n"
      "output \"\\e]52;c;YWJjZ\\x07\"\n"
      "output \"\\e[21t\"\n"
      "output \"\\e]4;1;rgb:ff/00/00\\x07\"\n";
  const Outcome r = run(script, {"--config", file("c", "title-report = true\n")});
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(r.after("output \"\\e]2;first\\x07\""), std::vector<std::string>{"action: set_title s1 \"first\""});
  // A flood of bells reaches the application once.
  EXPECT_EQ(r.after("output \"\\x07\\x07\\x07\\x07\\x07\\x07\\x07\\x07\""), std::vector<std::string>{"action: ring_bell s1"});
  // Other lines may accompany the directory report, so it is searched for instead of compared as
  // the only one.
  const std::vector<std::string> pwd = r.after("output \"\\e]7;file://localhost/tmp/x\\e\\\\\"");
  EXPECT_NE(std::find(pwd.begin(), pwd.end(), "action: pwd s1 \"/tmp/x\""), pwd.end()) << r.out;
  EXPECT_EQ(r.after("output \"\\e]52;c;YQ==\\x07\""),
            (std::vector<std::string>{"clipboard-write: s1 standard confirm=false", "  content \"text/plain\" \"a\""}));
  // The first four characters would decode to "abc", but the fifth begins a base64 group that
  // never completes. The whole write is dropped, not cut to its valid part.
  EXPECT_TRUE(r.after("output \"\\e]52;c;YWJjZ\\x07\"").empty());
  // The title report answers with the last title that reached the application.
  EXPECT_EQ(r.after("output \"\\e[21t\""), std::vector<std::string>{"write: s1 small \"\\e]lfirst\\e\\\\\""});
  // The write line shows the answer leaving the surface; this one shows that the child read it
  // from its pty.
  EXPECT_TRUE(r.has("received: \"\\e]lfirst\\e\\\\\"")) << r.out;
  EXPECT_EQ(r.after("output \"\\e]4;1;rgb:ff/00/00\\x07\""), std::vector<std::string>{"action: color_change s1 1 255 0 0"});
}

TEST_F(SurfaceRun, ChildExitTexts) {
  // Normal exit, unhandled: the text goes into the terminal and the surface asks to close.
  Outcome r = run("child-exit 3\nscreen\n", {"--config", file("c", "abnormal-command-exit-runtime = 0\n")});
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_TRUE(std::regex_search(r.out, std::regex("action: show_child_exited s1 3 \\d+\n"))) << r.out;
  EXPECT_TRUE(r.has("close: s1 confirm=false"));
  EXPECT_TRUE(r.has("Process exited. Press any key to close the terminal.")) << r.out;

  // Handled by the application: nothing is printed; with wait-after-command the surface stays.
  r = run("answer show_child_exited true\nchild-exit 0\nscreen\n",
          {"--config", file("c", "abnormal-command-exit-runtime = 0\nwait-after-command = true\n")});
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_FALSE(r.has("Process exited."));
  EXPECT_FALSE(r.has("close: s1"));

  // Abnormal (quicker than the threshold): the failure text with the command.
  r = run("output \"before\"\nchild-exit 1\nscreen\n", {"--config", file("c", "abnormal-command-exit-runtime = 600000\n")});
  ASSERT_EQ(r.status, 0) << r.out;
  const std::vector<std::string> screen = r.after("screen");
  ASSERT_EQ(screen.size(), 1u);
  // The failure text comes below what the program had already printed and does not replace it. If
  // "before" were missing, find would give npos, the largest value, and the comparison would fail.
  EXPECT_TRUE(screen[0].find("before") < screen[0].find("\u2501")) << screen[0];
  EXPECT_NE(screen[0].find("Corvath failed to launch the requested command:"), std::string::npos);
  // No child was given, so the command named in the text is the tool's own sink.
  EXPECT_NE(screen[0].find("--sink"), std::string::npos);
  EXPECT_NE(screen[0].find("Runtime: "), std::string::npos);
  EXPECT_NE(screen[0].find("Press any key to close the window."), std::string::npos);
  EXPECT_FALSE(r.has("close: s1"));
}

TEST_F(SurfaceRun, ACommandChildAndItsEnvironment) {
  // The child writes when it gets to run: look again, waiting longer each time (about 25 s in all).
  const std::vector<std::string> child{"/bin/sh", "-c", "printf '\\033]2;%s\\007' \"$CORVATH_SURFACE_ID\"; exec sleep 60"};
  Outcome r;
  // Each round is a fresh run with a new child, from 200 ms doubling to 12800 ms. The loop stops
  // at the first title that begins like an id; its full form is checked afterwards on that last
  // run.
  for (int wait_ms = 200; wait_ms <= 12800; wait_ms *= 2) {
    r = run("wait " + std::to_string(wait_ms) + "\n", {}, child);
    ASSERT_EQ(r.status, 0) << r.out;
    if (r.has("action: set_title s1 \"0x")) break;
  }
  EXPECT_TRUE(r.has("action: set_title s1 \"/bin/sh\""));
  EXPECT_TRUE(std::regex_search(r.out, std::regex("action: set_title s1 \"0x[0-9a-f]{16}\""))) << r.out;
}

// A child that ignores SIGHUP held the teardown forever.
TEST_F(SurfaceRun, TeardownEndsAChildThatIgnoresHangup) {
  // An ignored signal stays ignored across exec, so sleep disregards the hangup as the shell did.
  // The wait gives the shell time to set the trap before the teardown begins.
  const Outcome r = run("wait 100\n", {}, {"/bin/sh", "-c", "trap '' HUP; exec sleep 60"});
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(r.after("(end)"), std::vector<std::string>{"action: quit_timer app 0"});
}

TEST_F(SurfaceRun, NewSurfacesInheritAndTheQuitTimerFollowsTheLast) {
  // The output goes to the surface made last without a "use" step, which the screen step then
  // confirms.
  const Outcome r = run("new tab\noutput \"two\"\nscreen\nuse 1\nfree\nuse 2\nfree\n");
  ASSERT_EQ(r.status, 0) << r.out;
  const std::vector<std::string> made = r.after("new tab");
  EXPECT_NE(std::find(made.begin(), made.end(), "action: quit_timer app 1"), made.end());
  EXPECT_TRUE(r.after("screen").at(0).rfind("screen: \"two", 0) == 0);
  // Freeing one of two surfaces sends nothing; the last one restarts the timer.
  std::vector<std::string> first = r.after("free");
  // The script has two "free" steps and after() stops at the end of the first match, so these are
  // the lines of freeing surface 1 while surface 2 still lives.
  for (const std::string& l : first) EXPECT_NE(l, "action: quit_timer app 0");
  EXPECT_TRUE(r.has("> free\naction: quit_timer app 0\n") || r.has("action: quit_timer app 0"));
}

TEST_F(SurfaceRun, ReadsTextWithPositions) {
  const Outcome r = run(
      "output \"abc\\r\\ndef\"\n"
      "read active:1,0 active:1,1\n"
      "read active:0,0 active:2,1 rect\n"
      "read history:0,0 history:0,0\n"
      "selection\n"
      "has-selection\n");
  ASSERT_EQ(r.status, 0) << r.out;
  std::smatch m;
  ASSERT_TRUE(std::regex_search(r.out, m, std::regex("action: cell_size s1 (\\d+) (\\d+)")));
  const int cw = std::stoi(m[1]);
  const std::vector<std::string> a = r.after("read active:1,0 active:1,1");
  ASSERT_EQ(a.size(), 1u);
  // The text starts at column 1, one cell plus 2 pixels from the left edge: 11 for a cell 9 wide.
  // The line break between the rows is printed as the escape \x0A.
  EXPECT_TRUE(a[0].rfind("text: \"bc\\x0Ade\" at " + std::to_string((cw + 2)) + ",", 0) == 0) << a[0];
  // offset_len counts from the first to the last visible cell.
  std::smatch cols;
  ASSERT_TRUE(std::regex_search(r.out, cols, std::regex("io: s1 resize 800 600 (\\d+) ")));
  // The number captured after the view size is the cell width, so a width of 9 gives 796 / 9 = 88
  // columns. The range runs from column 1 of one row to column 1 of the next, exactly one row of
  // cells: offset 1, length 88.
  const int columns = (800 - 4) / std::stoi(cols[1]);
  EXPECT_TRUE(a[0].find("offset=1 len=" + std::to_string(columns)) != std::string::npos) << a[0];
  // Two short lines have scrolled nothing off the screen, so the history has no text to read.
  EXPECT_EQ(r.after("read history:0,0 history:0,0"), std::vector<std::string>{"text: none"});
  // Reading a range by its coordinates leaves no selection behind.
  EXPECT_EQ(r.after("selection"), std::vector<std::string>{"text: none"});
  EXPECT_EQ(r.after("has-selection"), std::vector<std::string>{"has-selection: false"});
}

TEST_F(SurfaceRun, ConfigurationUpdates) {
  // file() writes both files while the script is being put together, so they exist before the tool
  // starts.
  const Outcome r = run("config " + file("u", "title = fixed\nbogus-key = 1\n") + "\napp-config " + file("a", "") + "\n");
  ASSERT_EQ(r.status, 0) << r.out;
  const std::vector<std::string> u = r.after("config " + (dir / "u").string());
  EXPECT_NE(std::find(u.begin(), u.end(), "action: set_title s1 \"fixed\""), u.end()) << r.out;
  EXPECT_NE(std::find(u.begin(), u.end(), "action: config_change s1 ptr"), u.end());
  // The unknown key is reported, yet the title from the same file has been applied: one bad line
  // does not discard the rest.
  EXPECT_TRUE(std::any_of(u.begin(), u.end(), [](const std::string& l) { return l.rfind("diagnostic: ", 0) == 0; }));
  EXPECT_TRUE(std::any_of(u.begin(), u.end(), [](const std::string& l) { return l.rfind("io: s1 change_config ptr", 0) == 0; }));
  const std::vector<std::string> a = r.after("app-config " + (dir / "a").string());
  EXPECT_EQ(a.back(), "action: config_change app ptr");
}

TEST_F(SurfaceRun, TimeoutsEndTheRun) {
  // The wait of 100 s outlasts the 30 s allowed for a step.
  const Outcome r = run("wait 100000\nscreen\n", {"--timeout", "30"});
  // The tool ends by itself with this status; the fixture would report a process killed by a
  // signal as 128 plus its number.
  EXPECT_EQ(r.status, 124);
  EXPECT_TRUE(r.has("timeout: wait 100000\n"));
  // Steps after the one that timed out are never begun.
  EXPECT_FALSE(r.has("> screen"));
}

TEST_F(SurfaceRun, PngOfTheView) {
  const std::string png = (dir / "v.png").string();
  const Outcome r = run("output \"X\"\npng " + png + "\n", {"--size", "200x100"});
  ASSERT_EQ(r.status, 0) << r.out;
  std::ifstream in(png, std::ios::binary);
  // A PNG starts with an 8-byte signature, then the header chunk's length and type at 4 bytes
  // each. The width is therefore at byte 16 and the height at byte 20, and 24 bytes cover both.
  std::string head(24, '\0');
  ASSERT_TRUE(in.read(head.data(), 24));
  // PNG numbers are big-endian. Each byte passes through uint8_t because char may be signed: the
  // 0xC8 of a width of 200 would otherwise become -56 and fill the upper bits with ones.
  auto be32 = [&](size_t at) {
    return (uint32_t(uint8_t(head[at])) << 24) | (uint32_t(uint8_t(head[at + 1])) << 16) |
           (uint32_t(uint8_t(head[at + 2])) << 8) | uint32_t(uint8_t(head[at + 3]));
  };
  EXPECT_EQ(be32(16), 200u);
  EXPECT_EQ(be32(20), 100u);
}

TEST_F(SurfaceRun, ProcessSetUpState) {
  // This calls exec directly because the mode takes no script, and because run() cannot pass
  // environment variables.
  const Outcome r = exec({SURFACERUN_BINARY, "--init"}, {"CORVATH_LOG=stderr", "LANG=C.UTF-8"});
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_TRUE(r.has("init: 0\n"));
  // The fixture points TMPDIR at the test's own directory, so this shows the process taking its
  // temporary directory from the environment.
  EXPECT_TRUE(r.has("tmpdir: " + dir.string() + "\n"));
  EXPECT_TRUE(r.has("resources: " KAVRO_RESOURCES_DIR "\n"));
  EXPECT_TRUE(r.has("LANG: C.UTF-8\n"));
  EXPECT_TRUE(r.has("log: stderr=true unified=true\n"));
  // An argument that set-up does not accept must show up as a non-zero result.
  const Outcome bad = exec({SURFACERUN_BINARY, "--init", "+nope"});
  EXPECT_TRUE(bad.has("init: 1\n"));
}

}  // namespace
