// Mouse input of a surface driven through the embedding interface by surfacerun (real pty,
// threads and headless view): reports, wheel, clicks, drags, links, the prompt click and the
// caret rectangle.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <regex>
#include <string>
#include <vector>

#include "tests/surfacerun_util.h"

namespace {

using surfacerun_test::Outcome;
using surfacerun_test::SurfaceRun;

// Clicks that must count as repeats get a long interval; clicks that must not repeat move farther
// than a cell.

// The cell size and padding the default font gives, from the set-up's resize line.
struct Cells {
  // All stay zero when no resize line was found, so a test that computes with them first asserts a
  // usable value.
  int w = 0, h = 0, pad = 0;
};
Cells cellsOf(const std::string& out) {
  std::smatch m;
  Cells c;
  // Takes the first match in the output. The two numbers before the groups are skipped, then come
  // cell width, cell height and padding; the last three must be present for the line to match but
  // are not used.
  if (std::regex_search(out, m, std::regex("io: s1 resize \\d+ \\d+ (\\d+) (\\d+) (\\d+) \\d+ \\d+ \\d+"))) {
    c.w = std::stoi(m[1]);
    c.h = std::stoi(m[2]);
    c.pad = std::stoi(m[3]);
  }
  return c;
}

TEST_F(SurfaceRun, MouseReportsFollowTheProgramsModesAndFormats) {
  // The modes build on each other: 1000 reports clicks, 1002 adds motion with a button held, 1003
  // adds motion without one. Format 1006 writes decimal numbers, switching it off returns to
  // single bytes, and 1016 counts pixels. The steps rely on this order.
  const std::string script =
      "output \"\\e[?1000h\\e[?1006h\"\n"
      "mouse-pos @0,0\n"
      "mouse press left\n"
      "mouse-pos @2,1\n"
      "mouse release left\n"
      "mouse press 10\n"
      "mouse release 10\n"
      "output \"\\e[?1006l\\e[?1002h\"\n"
      "mouse press right mods=alt+ctrl\n"
      "mouse-pos @4,1\n"
      "mouse-pos @4,1/0.9,0.9\n"
      "mouse release right\n"
      "mouse-pos @5,1\n"
      "output \"\\e[?1003h\\e[?1016h\"\n"
      "mouse-pos 20.6 7.2 mods=right_shift\n"
      "mouse-pos 21.9 7.4\n";
  const Outcome r = run(script);
  ASSERT_EQ(r.status, 0) << r.out;
  using V = std::vector<std::string>;
  // Script positions count from 0 and reports from 1, so @0,0 is `1;1` and the release at @2,1 is
  // `3;2`. A capital M ends a press, a small m a release.
  EXPECT_EQ(r.after("mouse press left"), (V{"write: s1 small \"\\e[<0;1;1M\"", "-> true"}));
  // Mode 1000 reports no motion, even with the button held.
  EXPECT_EQ(r.after("mouse-pos @2,1"), V{});
  EXPECT_EQ(r.after("mouse release left"), (V{"write: s1 small \"\\e[<0;3;2m\"", "-> true"}));
  // Button ten is taken from the surface but never reported.
  EXPECT_EQ(r.after("mouse press 10"), V{"-> true"});
  // In the byte format 32 is added to each number. Right is 2, alt 8 and ctrl 16, so 26+32 = 58 is
  // a colon; column 3 gives 35, `#`, and row 2 gives 34, the double quote.
  EXPECT_EQ(r.after("mouse press right mods=alt+ctrl"), (V{"write: s1 small \"\\e[M:#\\\"\"", "-> true"}));
  // A drag adds 32 to the button: 2+32+32 = 66 is B, and column 5 gives 37, the percent sign.
  EXPECT_EQ(r.after("mouse-pos @4,1"), V{"write: s1 small \"\\e[MB%\\\"\""});
  // The pointer moved within the same cell, so there is nothing new to report in a format that
  // counts cells.
  EXPECT_EQ(r.after("mouse-pos @4,1/0.9,0.9"), V{});
  // The byte format cannot say which button was released; it sends 3 instead, and 3+32 = 35 is
  // `#`.
  EXPECT_EQ(r.after("mouse release right"), (V{"write: s1 small \"\\e[M#%\\\"\"", "-> true"}));
  // Mode 1002 wants a held button, and the right one has just been released.
  EXPECT_EQ(r.after("mouse-pos @5,1"), V{});
  // Pixels: the padding off, halves away from zero, shift (the right one too) as 4; every pixel.
  const Cells c = cellsOf(r.out);
  // The pixel values below are worked out for a padding of 2, so another padding must stop the
  // test here.
  ASSERT_EQ(c.pad, 2) << r.out;
  // The button code is 3 for none, 32 for motion and 4 for shift, 39 in all. 20.6-2 = 18.6 rounds
  // to 19 and 7.2-2 = 5.2 to 5; pixels are not shifted to count from 1.
  EXPECT_EQ(r.after("mouse-pos 20.6 7.2 mods=right_shift"), V{"write: s1 small \"\\e[<39;19;5M\""});
  EXPECT_EQ(r.after("mouse-pos 21.9 7.4"), V{"write: s1 small \"\\e[<35;20;5M\""});
}

TEST_F(SurfaceRun, X10MouseReportsStopAtColumn223) {
  // Position @223,0 is column 224, and 224+32 = 256 does not fit in a byte. Position @222,1 is
  // column 223, whose 255 is the largest that does.
  const std::string script =
      "output \"\\e[?1000h\"\n"
      "mouse-pos @223,0\n"
      "mouse press left\n"
      "mouse release left\n"
      "mouse-pos @222,1\n"
      "mouse press middle\n";
  // Wide enough for more than 223 columns.
  const Outcome r = run(script, {"--size", "3000x100"});
  ASSERT_EQ(r.status, 0) << r.out;
  using V = std::vector<std::string>;
  // Nothing is written for the column that cannot be encoded, yet the click still belongs to the
  // program and is consumed.
  EXPECT_EQ(r.after("mouse press left"), V{"-> true"});
  // Middle is 1+32 = 33, an exclamation mark; the \xff after it is column 223 and the double quote
  // is row 2.
  EXPECT_EQ(r.after("mouse press middle"), (V{"write: s1 small \"\\e[M!\xff\\\"\"", "-> true"}));
}

TEST_F(SurfaceRun, WheelStepsBecomeReportsArrowKeysOrScrolling) {
  // The wheel passes through three regimes: arrow keys on the alternate screen, nothing once mode
  // 1007 is off, and reports once mouse mode 1000 is on. Later scrolls are spelled `-1.0` and
  // `2.0` so that their lookups do not hit the earlier lines.
  const std::string script =
      "output \"\\e[?1049h\"\n"
      "scroll 0 -1\n"
      "scroll 1 0\n"
      "output \"\\e[?1h\"\n"
      "scroll 0 0.5\n"
      "output \"\\e[?1007l\"\n"
      "scroll 0 1\n"
      "output \"\\e[?1000h\\e[?1006h\"\n"
      "mouse-pos @1,1\n"
      "scroll 0 1 precise\n"
      "scroll 0 40 precise momentum=3\n"
      "scroll -1 0\n"
      "scroll nan inf\n"
      "scroll 0 -1.0\n"
      "scroll 0 2.0\n";
  const Outcome r = run(script);
  ASSERT_EQ(r.status, 0) << r.out;
  using V = std::vector<std::string>;
  // The arrows follow cursor key mode: down is sent before `\e[?1h` and has the CSI form, up is
  // sent after it and has the `\eO` form.
  const std::string down = "write: s1 stable \"\\e[B\"", up = "write: s1 stable \"\\eOA\"";
  EXPECT_EQ(r.after("scroll 0 -1"), (V{down, down, down}));
  // A sideways scroll on the alternate screen sends no arrow keys.
  EXPECT_EQ(r.after("scroll 1 0"), V{});
  // Half a notch of a wheel that is not precise counts as a whole one, so it sends the same three
  // arrows.
  EXPECT_EQ(r.after("scroll 0 0.5"), (V{up, up, up}));
  EXPECT_EQ(r.after("scroll 0 1"), V{});
  // One precise pixel is less than a row, so it causes no step yet.
  EXPECT_EQ(r.after("scroll 0 1 precise"), V{});
  const std::string wheel_up = "write: s1 small \"\\e[<64;2;2M\"";
  // The precise distance is turned into whole steps, here two reports. The pointer at @1,1 makes
  // the position `2;2`; 64 is wheel up, 65 wheel down, and 67 is what the sideways scroll of -1
  // sends.
  EXPECT_EQ(r.after("scroll 0 40 precise momentum=3"), (V{wheel_up, wheel_up}));
  EXPECT_EQ(r.after("scroll -1 0"), V{"write: s1 small \"\\e[<67;2;2M\""});
  // Values that are not finite are dropped, and the two scrolls after this one show that they
  // leave no trace in later steps.
  EXPECT_EQ(r.after("scroll nan inf"), V{});
  // A program that reads the wheel gets one event per notch, whatever the multiplier.
  EXPECT_EQ(r.after("scroll 0 -1.0"), V{"write: s1 small \"\\e[<65;2;2M\""});
  EXPECT_EQ(r.after("scroll 0 2.0"), (V{wheel_up, wheel_up}));
}

TEST_F(SurfaceRun, WheelScrollsTheViewportIntoHistory) {
  std::string lines;
  for (int i = 0; i < 60; ++i) lines += "line" + std::to_string(i) + "\\r\\n";
  // The doubled backslashes reach the script as escapes inside the output text, while the single
  // ones separate the commands.
  const std::string script = "output \"" + lines + "\"\nscroll 0 2\nread viewport:0,0 viewport:5,0\n";
  const Outcome r = run(script, {"--size", "200x100"});
  ASSERT_EQ(r.status, 0) << r.out;
  // Six rows scrolled back from the last screen of text.
  const std::vector<std::string> got = r.after("read viewport:0,0 viewport:5,0");
  ASSERT_EQ(got.size(), 1u) << r.out;
  EXPECT_EQ(got[0].rfind("text: \"line", 0), 0u) << got[0];
  // The same text without the wheel gives the baseline, so the test need not know how many rows
  // fit into the window.
  const Outcome plain = run("output \"" + lines + "\"\nread viewport:0,0 viewport:5,0\n", {"--size", "200x100"});
  const std::vector<std::string> before = plain.after("read viewport:0,0 viewport:5,0");
  ASSERT_EQ(before.size(), 1u) << plain.out;
  std::smatch a, b;
  ASSERT_TRUE(std::regex_search(got[0], a, std::regex("line(\\d+)")));
  ASSERT_TRUE(std::regex_search(before[0], b, std::regex("line(\\d+)")));
  // Two notches of three rows each: if the top row showed line56 before, it must show line50 now.
  EXPECT_EQ(std::stoi(b[1]) - std::stoi(a[1]), 6);
}

TEST_F(SurfaceRun, TheCaretRectangleSitsUnderTheCursor) {
  const Outcome r = run("ime-point\noutput \"abc\\r\\nx\"\nime-point\n");
  ASSERT_EQ(r.status, 0) << r.out;
  const Cells c = cellsOf(r.out);
  ASSERT_GT(c.w, 0) << r.out;
  // Prints like %g, without trailing zeros, so a half cell width appears as 6.5 and a whole one as
  // 6; the expected text is compared as a string.
  auto fmt = [](double v) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%g", v);
    return std::string(buf);
  };
  // The rectangle is x, y, width and height: the middle of the cursor's cell, its lower edge, zero
  // width and one cell height. With an 8 by 16 cell and padding 2 this is `6 18 0 16`.
  EXPECT_EQ(r.after("ime-point"), (std::vector<std::string>{"-> " + fmt(c.w / 2.0 + c.pad) + " " +
                                                            fmt(c.h + c.pad) + " 0 " + fmt(c.h)}));
  // After `abc`, a line break and x, the cursor is one column right and one row down, so the same
  // cell size gives `14 34 0 16`. Both commands read the same and after() answers for the first,
  // hence the search in the whole output.
  EXPECT_TRUE(r.has("-> " + fmt(c.w / 2.0 + c.pad + c.w) + " " + fmt(2.0 * c.h + c.pad) + " 0 " + fmt(c.h)))
      << r.out;
}

TEST_F(SurfaceRun, ClickingThePromptMovesTheShellsCursor) {
  // The prompt takes columns 0 and 1, abc takes 2 to 4, and the cursor waits at 5. A click at 2
  // therefore needs three lefts. No shell is there to answer them, so the script moves the cursor
  // to column 2 itself, and a click at 4 then needs two rights.
  const std::string script =
      "output \"\\e]133;A;cl=line\\x07$ \\e]133;B\\x07abc\"\n"
      "mouse-pos @2,0\n"
      "mouse press left\n"
      "mouse release left\n"
      "output \"\\e[?1h\\e[D\\e[D\\e[D\"\n"
      "mouse-pos @4,0\n"
      "mouse press left\n"
      "mouse release left mods=none\n"
      "mouse-pos @9,0\n"
      "mouse press left mods=ctrl\n"
      "mouse release left mods=ctrl\n";
  const Outcome r = run(script, {"--config", file("c", "cursor-click-to-move = true\n")});
  ASSERT_EQ(r.status, 0) << r.out;
  using V = std::vector<std::string>;
  // The two directions differ in form because the script turns on cursor key mode between the
  // clicks.
  const std::string left = "write: s1 stable \"\\e[D\"", right = "write: s1 stable \"\\eOC\"";
  EXPECT_EQ(r.after("mouse release left"), (V{left, left, left, "-> true"}));
  EXPECT_EQ(r.after("mouse release left mods=none"), (V{right, right, "-> true"}));
  // Past the end of the typed text: just after its last character.
  EXPECT_EQ(r.after("mouse release left mods=ctrl"), (V{right, right, right, "-> true"}));

  // With click_events=1 the prompt asks for the click itself. The release sends one mouse report,
  // with @5,3 as `6;4`, and no arrow keys.
  const Outcome events = run("output \"\\e]133;A;click_events=1\\x07$ \\e]133;B\\x07\"\nmouse-pos @5,3\n"
                             "mouse press left\nmouse release left\n",
                             {"--config", file("c", "cursor-click-to-move = true\n")});
  ASSERT_EQ(events.status, 0) << events.out;
  EXPECT_EQ(events.after("mouse release left"), (V{"write: s1 small \"\\e[<0;6;4M\"", "-> true"}));
  // Without the setting the click only clicks.
  const Outcome off = run("output \"\\e]133;A;cl=line\\x07$ \\e]133;B\\x07abc\"\nmouse-pos @2,0\n"
                          "mouse press left\nmouse release left\n",
                          {"--config", file("c", "cursor-click-to-move = false\n")});
  EXPECT_EQ(off.after("mouse release left"), V{"-> false"});
}


// The texts of the "text:" lines in order.
std::vector<std::string> selections(const Outcome& r) {
  // Holds one entry per `selection` command, with the quotes kept. The pattern begins with a line
  // break but does not consume the one that ends the line, so two neighbouring text lines are both
  // found.
  std::vector<std::string> out;
  std::smatch m;
  std::string rest = r.out;
  while (std::regex_search(rest, m, std::regex("\ntext: (none|\"[^\n]*\") at|\ntext: none"))) {
    // The second alternative has no group, so an unmatched group also stands for none. The text is
    // copied before `rest` changes, because the match points into that string.
    out.push_back(m[1].matched ? m[1].str() : "none");
    rest = m.suffix();
  }
  return out;
}

TEST_F(SurfaceRun, ClicksSelectWordsThenLines) {
  const std::string script =
      "output \"hello world\\r\\nsecond line\"\n"
      "mouse-pos @1,0\n"
      "mouse press left\nmouse release left\nselection\n"
      "mouse press left\nmouse release left\nselection\n"
      "mouse press left\nmouse release left\nselection\n"
      "mouse press left\nmouse release left\nselection\n"
      "mouse-pos @3,1\n"
      "mouse press left\nselection\n";
  // The one-minute interval makes the count independent of how fast the test runs. Copying is off,
  // so a selection has no clipboard effects here.
  const Outcome r = run(script, {"--config", file("c", "click-repeat-interval = 60000\ncopy-on-select = false\n")});
  ASSERT_EQ(r.status, 0) << r.out;
  // One click selects nothing, two select the word, three the line, and a fourth leaves the line
  // selected. The press on the next row is farther than a cell away, so it starts again at one and
  // clears the selection.
  EXPECT_EQ(selections(r),
            (std::vector<std::string>{"none", "\"hello\"", "\"hello world\"", "\"hello world\"", "none"}))
      << r.out;
}

TEST_F(SurfaceRun, DragsSelectCellsRectanglesAndExtendWithShift) {
  // The part after the slash is the place within the cell. Ending at 0.7 of column 4 takes in the
  // o, ending at 0.5 leaves it out. The wait outlasts the 1 ms repeat interval, so the shift click
  // extends the selection instead of counting as a double click.
  const std::string script =
      "output \"hello world\\r\\nabc\\r\\ndef\"\n"
      "mouse-pos @0,0/0.1,0.5\n"
      "mouse press left\n"
      "mouse-pos @4,0/0.7,0.5\nselection\n"
      "mouse-pos @4,0/0.5,0.5\nselection\n"
      "mouse release left\n"
      "wait 30\n"
      "mouse-pos @10,0/0.7,0.5 mods=shift\n"
      "mouse press left mods=shift\nselection\n"
      "mouse release left\n"
      "mouse-pos @0,1/0.1,0.5\n"
      "mouse press left\n"
      "mouse-pos @1,2/0.9,0.5 mods=alt\nselection\n"
      "mouse release left mods=alt\n";
  const Outcome r = run(script, {"--config", file("c", "click-repeat-interval = 1\ncopy-on-select = clipboard\n")});
  ASSERT_EQ(r.status, 0) << r.out;
  // The alt drag selects a rectangle of columns 0 and 1 on both rows, `ab` and `de`; an ordinary
  // drag would have taken the c as well.
  EXPECT_EQ(selections(r), (std::vector<std::string>{"\"hello\"", "\"hell\"", "\"hello world\"", "\"ab\\x0Ade\""}))
      << r.out;
  // The press also causes other lines, so its result is searched for instead of comparing the
  // whole list.
  const std::vector<std::string> shifted = r.after("mouse press left mods=shift");
  EXPECT_NE(std::find(shifted.begin(), shifted.end(), "-> true"), shifted.end()) << r.out;
  // Copy on select happens at the release.
  const std::vector<std::string> release = r.after("mouse release left");
  // The lookup finds the first of the releases, which comes before the shift click, so the copied
  // text is still `hell`.
  EXPECT_NE(std::find(release.begin(), release.end(), "  content \"text/plain\" \"hell\""), release.end()) << r.out;
}

TEST_F(SurfaceRun, DraggingPastTheTopScrollsIntoHistory) {
  std::string lines;
  for (int i = 0; i < 80; ++i) lines += "line" + std::to_string(i) + "\\r\\n";
  // The io thread's ticks scroll the viewport while the pointer stays above the top.
  const std::string script = "output \"" + lines +
                             "\"\nmouse-pos @2,5\nmouse press left\nmouse-pos 0 0\nwait-scrolled\nselection\n"
                             "mouse-pos @2,5/0.5,0.4\nmouse release left\n";
  const Outcome r = run(script, {"--config", file("c", "copy-on-select = false\n")});
  ASSERT_EQ(r.status, 0) << r.out;
  const std::vector<std::string> start = r.after("mouse-pos 0 0");
  EXPECT_NE(std::find(start.begin(), start.end(), "io: s1 selection_scroll true"), start.end()) << r.out;
  EXPECT_GT(r.out.find("io: s1 selection_scroll false"), r.out.find("> mouse-pos 0 0"));
  // The selection reaches rows that were in the history before the drag.
  const Cells c = cellsOf(r.out);
  // The height is a divisor on the next line, and cellsOf leaves it zero when it finds nothing.
  ASSERT_GT(c.h, 0);
  // Eighty lines and the empty one holding the cursor make 81 rows. With cells 16 high and padding
  // 2, 596/16 gives 37 visible rows, so the first visible one is 44 and holds line44; the
  // selection must begin with a lower number.
  const int rows = (600 - 2 * c.pad) / c.h, first_visible = 81 - rows;
  std::smatch m;
  ASSERT_TRUE(std::regex_search(r.out, m, std::regex("text: \"line(\\d+)"))) << r.out;
  EXPECT_LT(std::stoi(m[1]), first_visible) << r.out;
}

TEST_F(SurfaceRun, LinksUnderThePointer) {
  // The default URL pattern and program hyperlinks both want super held.
  const std::string script =
      "output \"go https://example.com/a now\\r\\n\\e]8;;https://osc8.example/\\e\\\\here\\e]8;;\\e\\\\\"\n"
      "mouse-pos @7,0\n"
      "mouse-pos @8,0 mods=super\n"
      "mouse press left mods=super\nmouse release left mods=super\n"
      "mouse-pos @30,0 mods=super\n"
      "mouse-pos @1,1 mods=0x8\n"
      "mouse press left mods=0x8\nmouse release left mods=0x8\n"
      "mouse-pos @8,0/0.2,0.5 mods=0x08\n"
      "mouse press left mods=0x08\nmouse-pos @12,0 mods=0x08\nmouse-pos @8,0/0.3,0.5 mods=0x08\n"
      "mouse release left mods=0x08\n";
  const Outcome r = run(script, {"--config", file("c", "copy-on-select = false\n")});
  ASSERT_EQ(r.status, 0) << r.out;
  using V = std::vector<std::string>;
  EXPECT_EQ(r.after("mouse-pos @7,0"), V{});
  // Both the pointer shape and the link are announced, as soon as the pointer is over the link
  // with super held.
  EXPECT_EQ(r.after("mouse-pos @8,0 mods=super"),
            (V{"action: mouse_shape s1 3", "action: mouse_over_link s1 \"https://example.com/a\""}));
  // The link opens at the release and not at the press. The number tells the two sources apart: 0
  // for an address found in the text, 3 for a hyperlink set by the program.
  EXPECT_EQ(r.after("mouse release left mods=super"),
            (V{"action: open_url s1 0 \"https://example.com/a\"", "-> false"}))
      << r.out;
  // Leaving the link takes both back: the text pointer's shape returns and the link becomes null.
  EXPECT_EQ(r.after("mouse-pos @30,0 mods=super"), (V{"action: mouse_shape s1 8", "action: mouse_over_link s1 null"}));
  EXPECT_EQ(r.after("mouse-pos @1,1 mods=0x8"),
            (V{"action: mouse_shape s1 3", "action: mouse_over_link s1 \"https://osc8.example/\""}));
  EXPECT_EQ(r.after("mouse release left mods=0x8"), (V{"action: open_url s1 3 \"https://osc8.example/\"", "-> false"}));
  // Dragged away and back: nothing opens.
  const V back = r.after("mouse release left mods=0x08");
  // The link covers columns 3 to 23, so column 12 is still on it: it is the drag that cancels the
  // opening, although the release is back in the cell of the press.
  EXPECT_EQ(std::count_if(back.begin(), back.end(), [](const std::string& l) { return l.rfind("action: open_url", 0) == 0; }),
            0)
      << r.out;
}

// A program reading the mouse gets every click but one on a link with Ctrl (or Super) held alone:
// that one shows the link under the pointer and opens it, and the program sees neither the press
// nor the release.
TEST_F(SurfaceRun, LinkClicksAreTakenFromAProgramThatReadsTheMouse) {
  // The mouse modes are switched on after the text is printed and before the first pointer move,
  // so all the clicks below happen while the program is reading the mouse.
  const std::string script =
      "output \"go https://example.com/a now\\r\\n\\e]8;;https://osc8.example/\\e\\\\here\\e]8;;\\e\\\\\\e[?1002h\\e[?1006h\"\n"
      "mouse-pos @8,0\n"
      "mouse-pos @9,0 mods=ctrl\n"
      "mouse press left mods=ctrl\nmouse release left mods=ctrl\n"
      "mouse-pos @1,1 mods=super\n"
      "mouse press left mods=super\nmouse release left mods=super\n"
      "mouse-pos @2,1 mods=ctrl+alt\n"
      "mouse press left mods=ctrl+alt\nmouse release left mods=ctrl+alt\n"
      "mouse-pos @8,0\n"
      "mouse press left\n";
  const Outcome r = run(script, {"--config", file("c", "copy-on-select = false\n")});
  ASSERT_EQ(r.status, 0) << r.out;
  using V = std::vector<std::string>;
  EXPECT_EQ(r.after("mouse-pos @9,0 mods=ctrl"),
            (V{"action: mouse_shape s1 3", "action: mouse_over_link s1 \"https://example.com/a\""}))
      << r.out;
  // The exact list shows that no report was written for the press.
  EXPECT_EQ(r.after("mouse press left mods=ctrl"), V{"-> false"});
  EXPECT_EQ(r.after("mouse release left mods=ctrl"),
            (V{"action: open_url s1 0 \"https://example.com/a\"", "-> false"}));
  EXPECT_EQ(r.after("mouse release left mods=super"), (V{"action: open_url s1 3 \"https://osc8.example/\"", "-> false"}));
  // Other modifiers with ctrl, and plain clicks, are the program's.
  EXPECT_EQ(r.after("mouse press left mods=ctrl+alt"), (V{"write: s1 small \"\\e[<24;3;2M\"", "-> true"}));
  EXPECT_EQ(r.after("mouse press left"), (V{"write: s1 small \"\\e[<0;9;1M\"", "-> true"}));
}

TEST_F(SurfaceRun, DeepPressSelectsTheWordAndOpensNothing) {
  // The pointer is on the link's first word, which a plain click there would not select. Several
  // pressure stages follow the press, an unknown one among them, before the selection is read.
  const std::string script =
      "output \"see https://example.com/x\"\n"
      "mouse-pos @6,0\n"
      "mouse press left\n"
      "pressure 1\npressure 2 0.8\npressure 2\npressure 7\nselection\n"
      "mouse release left\n";
  const Outcome r = run(script, {"--config", file("c", "copy-on-select = false\n")});
  ASSERT_EQ(r.status, 0) << r.out;
  // The word ends at the colon, so the pressure selects `https` and not the whole address.
  EXPECT_EQ(selections(r), std::vector<std::string>{"\"https\""}) << r.out;
  // The list holds the result alone: the release after a deep press opens no link.
  EXPECT_EQ(r.after("mouse release left"), std::vector<std::string>{"-> false"}) << r.out;
}

TEST_F(SurfaceRun, RightAndMiddleButtons) {
  // Column 7 lies in beta, so the first right click selects that word. The second is made at the
  // same place, inside the selection, and is spelled with `mods=none` to have its own lookup.
  const std::string script =
      "output \"alpha beta\"\n"
      "mouse-pos @7,0\n"
      "mouse press right\nselection\n"
      "mouse press right mods=none\n"
      "mouse press middle\n";
  const Outcome r = run(script);
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(selections(r), std::vector<std::string>{"\"beta\""}) << r.out;
  // The context menu keeps a selection clicked inside it.
  EXPECT_EQ(r.after("mouse press right mods=none"), std::vector<std::string>{"-> false"});
  // The middle button pastes the selection clipboard; a started paste is not consumed.
  EXPECT_EQ(r.after("mouse press middle"),
            (std::vector<std::string>{"clipboard-read: s1 selection types=text/plain list=false -> pending", "-> false"}));
  // With the action set to ignore, the surface itself takes the click, so the result changes from
  // false to true.
  const Outcome ignore = run("mouse press right\n", {"--config", file("c", "right-click-action = ignore\n")});
  EXPECT_EQ(ignore.after("mouse press right"), std::vector<std::string>{"-> true"});
}

TEST_F(SurfaceRun, ShiftClicksGoToTheProgramOnlyWhenCaptured) {
  // Both runs use the same script and differ only in the configuration, so the setting alone
  // decides who gets the shift click.
  const std::string script =
      "output \"word\\e[?1000h\\e[?1006h\"\n"
      "mouse-pos @1,0\n"
      "mouse press left mods=shift\nmouse release left mods=shift\n";
  const Outcome free_shift = run(script, {"--config", file("c", "copy-on-select = false\n")});
  ASSERT_EQ(free_shift.status, 0) << free_shift.out;
  // No report is written although the program has asked for clicks: shift keeps the click for the
  // surface.
  EXPECT_EQ(free_shift.after("mouse press left mods=shift"), std::vector<std::string>{"-> false"});
  const Outcome captured = run(script, {"--config", file("c", "mouse-shift-capture = always\n")});
  // Shift shows up as 4 in the button number, and @1,0 becomes `2;1`.
  EXPECT_EQ(captured.after("mouse press left mods=shift"),
            (std::vector<std::string>{"write: s1 small \"\\e[<4;2;1M\"", "-> true"}));
}


TEST_F(SurfaceRun, AnyPositionDeltaButtonOrStageIsHarmless) {
  // The values are chosen to overflow or defeat a conversion to whole numbers: huge, infinite, not
  // a number, negative. The final move to an ordinary position shows that the surface still
  // reports correctly after them.
  const std::string script =
      "output \"text\\r\\n\"\n"
      "scroll 1e308 -1e308 precise\n"
      "scroll -1e300 1e300\n"
      "scroll nan -inf precise\n"
      "output \"\\e[?1003h\\e[?1016h\"\n"
      "mouse-pos 1e300 -1e300 mods=0xFFFF\n"
      "mouse-pos inf 3\n"
      "mouse-pos 5 nan\n"
      "mouse press 11 mods=0xFFFFFFFF\n"
      "mouse-pos 1e300 5\n"
      "mouse-pos -3e9 -3e9\n"
      "pressure 4294967295\n"
      "mouse release 11\n"
      "mouse-pos 7 7\n";
  const Outcome r = run(script);
  // A normal exit is a claim of its own here, since several of the odd inputs have no other check.
  ASSERT_EQ(r.status, 0) << r.out;
  using V = std::vector<std::string>;
  // The position is far outside the window and no button is held, so even the mode that reports
  // all motion stays silent.
  EXPECT_EQ(r.after("mouse-pos 1e300 -1e300 mods=0xFFFF"), V{});
  // Shift is among the bits and not captured: the surface keeps the click.
  EXPECT_EQ(r.after("mouse press 11 mods=0xFFFFFFFF"), V{"-> false"});
  // Button eleven has no code: its drag is not reported either.
  EXPECT_EQ(r.after("mouse-pos 1e300 5"), V{});
  // Back inside with no button: a motion report with the pixel position.
  EXPECT_EQ(r.after("mouse-pos 7 7"), V{"write: s1 small \"\\e[<35;5;5M\""});
}

}  // namespace
