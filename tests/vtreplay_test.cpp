// The vtreplay developer tool as a program: files and standard input in, screen text and replies
// out.

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace {

// Runs vtreplay with `args`, feeding `input` through a file; returns standard output.
std::string run(const std::string& args, const std::string& input, int* status = nullptr) {
  // mkstemp writes the chosen name over the X's, so this must be a writable array and not a
  // pointer to a literal.
  char path[] = "/tmp/vtreplay_test_XXXXXX";
  const int fd = mkstemp(path);
  EXPECT_GE(fd, 0);
  std::ofstream(path, std::ios::binary) << input;
  // The shell opens the file as standard input, so vtreplay gets no file name. It also reads
  // redirections placed in args, which runStderr relies on.
  const std::string cmd = std::string(VTREPLAY_BINARY) + " " + args + " < " + path;
  FILE* p = popen(cmd.c_str(), "r");
  std::string out;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  // This must come before the unlink below: once pclose returns, the program has ended and needs
  // its input no more.
  const int st = pclose(p);
  if (status) *status = st;
  close(fd);
  unlink(path);
  return out;
}

TEST(Vtreplay, PrintsTheScreenAndTheReplies) {
  // "world" and its three spaces fill columns 1 to 8 of row 2, so the cursor report says 2;9. The
  // screen text drops those trailing spaces, and the empty third row is still printed as a line.
  EXPECT_EQ(run("--cols 10 --rows 3", "hello\r\n\x1b[1;31mworld   \x1b[6n"),
            "hello\nworld\n\nreplies: \\e[2;9R\n");
}

TEST(Vtreplay, DefaultSizeAndNoReplies) {
  // The cursor goes to the last cell of an 80x24 screen. On a smaller default it would be clamped,
  // and 23 empty rows with 79 spaces before the x would not come out. With nothing to answer, no
  // "replies:" line is printed.
  const std::string out = run("", "\x1b[24;80Hx");
  std::string want(23, '\n');
  want += std::string(79, ' ') + "x\n";
  EXPECT_EQ(out, want);
}

TEST(Vtreplay, ControlBytesInRepliesAreEscaped) {
  // The answerback is not set, so ENQ answers nothing; DECRQM answers with ESC only.
  EXPECT_EQ(run("--cols 4 --rows 1", "\x05\x1b[?7$p"), "\nreplies: \\e[?7;1$y\n");
}

TEST(Vtreplay, ResizesAfterTheInputInTheOrderGiven) {
  const std::string line = "0123456789abcdefghij";
  // Rewrapped at 8 columns, then joined again at 20.
  EXPECT_EQ(run("--cols 20 --rows 3 --resize 8x4", line + "\r\n$ "), "01234567\n89abcdef\nghij\n$\n");
  EXPECT_EQ(run("--cols 20 --rows 3 --resize 8x4 --resize 20x2", line + "\r\n$ "), line + "\n$\n");
}

TEST(Vtreplay, GlyphRepliesAndTheRegisteredGlyphsInStoreOrder) {
  // A triangle: one contour of three on-curve points, two-byte deltas.
  const std::string glyph = "AAEAAAAAAAAAAAACAAABAQEAAAH0AfQAAAK8/UQ=";
  std::string in;
  // e000 is registered twice on purpose: the second time moves it to the end of the store, so the
  // list printed below is e001 e002 e000 and not the order of first use.
  for (const char* cp : {"e000", "e001", "e002", "e000"})
    in += std::string("\x1b_25a1;r;cp=") + cp + ";" + glyph + "\x1b\\";
  in += "\x1b_25a1;q;cp=e001\x1b\\\x1b_25a1;q;cp=e003\x1b\\\x1b_25a1;s;x\x1b\\";
  // ESC shows as \e; the backslash of the string terminator stays as it is.
  std::string replies;
  for (const char* r : {"r;cp=e000;status=0", "r;cp=e001;status=0", "r;cp=e002;status=0",
                        "r;cp=e000;status=0", "q;cp=e001;status=glossary", "q;cp=e003;status=",
                        "s;fmt=glyf"})
    replies += std::string("\\e_25a1;") + r + "\\e\\";
  // The query for e001 answers "glossary", the one for the unregistered e003 an empty status.
  // Replies come in the order of the commands and stand before the glyph list.
  EXPECT_EQ(run("--cols 4 --rows 1 --glyphs", in),
            "\nreplies: " + replies + "\nglyphs: e001 e002 e000\n");
  // The heading is printed even when no glyph is registered.
  EXPECT_EQ(run("--cols 4 --rows 1 --glyphs", ""), "\nglyphs:\n");
}

TEST(Vtreplay, RefusesBadArguments) {
  int status = 0;
  run("--cols 0", "", &status);
  EXPECT_NE(status, 0);
  run("--bogus", "", &status);
  EXPECT_NE(status, 0);
  // A missing height, a zero width, a missing number on either side of the x, and a well-formed
  // size that is too large must each be refused.
  for (const char* bad : {"--resize 80", "--resize 0x5", "--resize x5", "--resize 80x", "--resize 5000x2"}) {
    run(bad, "", &status);
    EXPECT_NE(status, 0) << bad;
  }
}

// Runs vtreplay with standard error captured in place of standard output.
std::string runStderr(const std::string& args, const std::string& input) {
  // The order of the redirections matters: standard error is first pointed at the pipe, then
  // standard output alone is thrown away. The other way round, both would go to /dev/null.
  return run(args + " 2>&1 >/dev/null", input);
}

TEST(Vtreplay, StateShowsWhatTheOscCommandsLeft) {
  // The title holds a control byte, which is dropped, and a quote, which is printed unescaped. The
  // second link is left open at the end, so it is still the cursor's hyperlink in the state.
  const std::string input =
      "hello\x1b]2;T\x01\"q\x07\x1b]7;file:///x\x07\x1b]22;pointer\x07\x1b]10;#102030\x07"
      "\x1b]4;3;red\x07\r\n\x1b]133;A;k=i;click_events=2;redraw=last\x07$ \x1b]133;I\x07ls"
      "\x1b]8;id=q;http://a\x1b\\cd\x1b]8;;\x1b\\e\x1b]8;;http://b\x1b\\f\x1b]4;3;?\x07";
  // Row 1 is "$ lscdef": two prompt cells, then six input cells, which gives ppiiiiii. The first
  // link covers c and d, columns 4 to 5, and the second covers f, column 7; e lies between them
  // with no link. The palette reply widens each 8-bit channel to 16 bits, ff to ffff.
  EXPECT_EQ(run("--cols 12 --rows 3 --state", input),
            "hello\n"
            "$ lscdef\n"
            "\n"
            "title: \"T\"q\"\n"
            "pwd: \"file:///x\"\n"
            "mouse-shape: pointer\n"
            "colors: foreground=102030 background=- cursor=-\n"
            "palette: 3=ff0000\n"
            "cursor: content=input eol=1 redraw=last click=click_events:1\n"
            "hyperlink: \"http://b\"\n"
            "semantic: 1 prompt ppiiiiii\n"
            "link: 1 4-5 \"http://a\" id=\"q\"\n"
            "link: 1 7-7 \"http://b\"\n"
            "replies: \\e]4;3;rgb:ffff/0000/0000\\x07\n");
  // A fresh terminal: nothing set.
  EXPECT_EQ(run("--cols 4 --rows 1 --state", ""),
            "\n"
            "title: \"\"\n"
            "pwd: \"\"\n"
            "mouse-shape: text\n"
            "colors: foreground=- background=- cursor=-\n"
            "palette:\n"
            "cursor: content=output eol=0 redraw=full click=none\n"
            "hyperlink: -\n");
}

TEST(Vtreplay, EventsFollowTheStateAndPrecedeTheReplies) {
  // The command line arrives percent-encoded: %1b decodes to ESC, which the event line shows as
  // \e. The later C and D marks follow the prompt's start, so the state reports output as the
  // cursor's content.
  const std::string input =
      "\x1b]0;t\x07\x1b]7;/p\x07\x1b]133;A;k=r\x07\x1b]133;C;cmdline_url=a%1bb\x07"
      "\x1b]133;D;-2;err=E\x07\x1b[5n";
  EXPECT_EQ(run("--cols 4 --rows 1 --state --events", input),
            "\n"
            "title: \"t\"\n"
            "pwd: \"/p\"\n"
            "mouse-shape: text\n"
            "colors: foreground=- background=- cursor=-\n"
            "palette:\n"
            "cursor: content=output eol=0 redraw=full click=none\n"
            "hyperlink: -\n"
            "event: title-changed\n"
            "event: pwd-changed\n"
            "event: semantic-prompt prompt_start prompt-kind=1 exit=- err=\"\" cmdline=\"\"\n"
            "event: semantic-prompt end_input_start_output prompt-kind=0 exit=- err=\"\" "
            "cmdline=\"a\\eb\"\n"
            "event: semantic-prompt end_command prompt-kind=0 exit=-2 err=\"E\" cmdline=\"\"\n"
            "replies: \\e[0n\n");
}

TEST(Vtreplay, LogGoesToStandardErrorOnlyWhenAsked) {
  // An unknown pointer name and a title with the byte 0xff, which cannot occur in UTF-8, give one
  // warning each. Without --log the same input must leave standard error empty.
  const std::string input = "\x1b]22;nope\x07\x1b]2;\xff\x07";
  EXPECT_EQ(runStderr("--cols 4 --rows 1", input), "");
  EXPECT_EQ(runStderr("--cols 4 --rows 1 --log", input),
            "warning(stream): unknown cursor shape: nope\n"
            "warning(stream): change title request: invalid utf-8, ignoring request\n");
}

TEST(Vtreplay, CellsOfOneFrame) {
  char cfg[] = "/tmp/vtreplay_cells_XXXXXX";
  const int fd = mkstemp(cfg);
  ASSERT_GE(fd, 0);
  std::ofstream(cfg) << "font-family = DejaVu Sans Mono\nfont-size = 13\nbackground = 102030\nforeground = e0e0e0\n"
                        "palette = 1=#ff0000\ncursor-style = bar\ncursor-text = 000000\n";
  // The input's "\x1b[2 q" asks for a steady block and so overrides the bar set in the config. The
  // three characters take one cell each, which leaves the cursor in column 3.
  const std::string out = run(std::string("--cols 6 --rows 2 --cells --config ") + cfg,
                              "a\x1b[31;7mb\x1b[0m\xe2\x94\x80\x1b[2 q\x1b[6n");
  close(fd);
  unlink(cfg);
  const auto lines = [&] {
    std::vector<std::string> v;
    size_t start = 0;
    // Only lines ended by a newline are kept; a last piece without one would be left out.
    for (size_t nl; (nl = out.find('\n', start)) != std::string::npos; start = nl + 1)
      v.push_back(out.substr(start, nl - start));
    return v;
  }();
  ASSERT_GE(lines.size(), 8u) << out;
  EXPECT_EQ(lines[0], "ab\xe2\x94\x80");
  // rfind with position 0 tests for a prefix. The cell size that follows depends on the font, so
  // it is not compared. The line before this one is the screen's empty second row.
  EXPECT_EQ(lines[2].rfind("cells 6x2 cell ", 0), 0u) << lines[2];
  // The inverse cell: palette 1 as background, the default background as text.
  EXPECT_EQ(lines[3], "bg 1 0 ff0000ff");
  // Row 0's glyphs (list 1) in column order, the box-drawing sprite marked exact; the steady
  // block cursor beneath the text (list 0) comes first, and its uniforms give the text colour.
  EXPECT_EQ(lines[4].rfind("text 0 3 0 e0e0e0ff atlas=0 bools=2 ", 0), 0u) << lines[4];
  EXPECT_EQ(lines[5].rfind("text 1 0 0 e0e0e0ff atlas=0 bools=0 ", 0), 0u) << lines[5];
  EXPECT_EQ(lines[6].rfind("text 1 1 0 102030ff atlas=0 bools=0 ", 0), 0u) << lines[6];
  EXPECT_EQ(lines[7].rfind("text 1 2 0 e0e0e0ff atlas=0 bools=1 ", 0), 0u) << lines[7];
  // The text colour under the cursor is the config's cursor-text, black.
  EXPECT_EQ(lines[8], "cursor 3 0 000000ff wide=0");
  EXPECT_EQ(lines[9].rfind("replies: ", 0), 0u);
}

// A letter with marks stacked above and below it: every mark is drawn, on the letter's own cell
// and inside its row, and the next letter keeps its cell. The second mark above used to stand
// wholly above the row and was cut away.
TEST(Vtreplay, CellsDrawEveryStackedMarkOnItsLettersCell) {
  char cfg[] = "/tmp/vtreplay_marks_XXXXXX";
  const int fd = mkstemp(cfg);
  ASSERT_GE(fd, 0);
  std::ofstream(cfg) << "font-family = DejaVu Sans Mono\nfont-size = 13\n";
  struct Case {
    const char* marks;
    size_t count;
  };
  // The same two marks come in both orders, since stacking depends on which is nearer the letter;
  // the last case adds one below.
  for (const Case& c : {Case{"\u0351", 1}, Case{"\u0351\u0308", 2}, Case{"\u0308\u0351", 2},
                        Case{"\u0351\u0308\u0324", 3}}) {
    SCOPED_TRACE(c.marks);
    // The marks take no cell of their own: they join the Z in column 0, so the x must land in
    // column 1.
    const std::string out = run(std::string("--cols 4 --rows 1 --cells --config ") + cfg, std::string("Z") + c.marks + "x");
    unsigned cell_w = 0, cell_h = 0;
    std::vector<std::vector<std::string>> glyphs(4);  // by column, the glyphs of the text list
    size_t start = 0;
    for (size_t nl; (nl = out.find('\n', start)) != std::string::npos; start = nl + 1) {
      const std::string line = out.substr(start, nl - start);
      unsigned col = 0, row = 0, w = 0, h = 0;
      int bx = 0, by = 0;
      // The starred fields are read but not counted, so 2 means both cell sizes were found. This
      // line precedes the glyphs, whose checks need the sizes.
      if (std::sscanf(line.c_str(), "cells %*ux%*u cell %ux%u", &cell_w, &cell_h) == 2) continue;
      // List 0 holds the cursor's block, which would otherwise be counted as a glyph of its
      // column.
      if (line.rfind("text 1 ", 0) != 0) continue;
      ASSERT_EQ(std::sscanf(line.c_str(), "text 1 %u %u", &col, &row), 2) << line;
      const size_t size = line.find("size=");
      ASSERT_NE(size, std::string::npos) << line;
      ASSERT_EQ(std::sscanf(line.c_str() + size, "size=%ux%u bearing=%d,%d", &w, &h, &bx, &by), 4) << line;
      // This has to stop the test, not just record a failure, because col is the index on the next
      // line.
      ASSERT_LT(col, glyphs.size());
      glyphs[col].push_back(line);
      // Inside its row: the bearing is the glyph's top, counted up from the row's bottom.
      EXPECT_LE(by, int(cell_h)) << line;
      // A glyph 4 pixels high with its top at 10 covers 6 to 10 above the row's bottom; a negative
      // difference would mean it hangs below the row.
      EXPECT_GE(by - int(h), 0) << line;
      // A mark inside its letter's cell (the letter itself, of a proportional face that has the
      // marks, may reach a pixel past it).
      if (glyphs[col].size() > 1) {
        // The letter is listed before its marks, so a column that already holds more than one
        // glyph is now at a mark.
        EXPECT_GE(bx, 0) << line;
        EXPECT_LE(bx + int(w), int(cell_w)) << line;
      }
    }
    // A height still zero means the "cells" line was not found, and the row checks above had no
    // real size to compare with.
    ASSERT_GT(cell_h, 0u) << out;
    // The letter counts as one glyph beside its marks: with three marks, four are expected.
    EXPECT_EQ(glyphs[0].size(), 1 + c.count) << out;
    EXPECT_EQ(glyphs[1].size(), 1u) << out;
  }
  close(fd);
  unlink(cfg);
}

// --cells built its frame without the background image, so a picture the renderer refuses
// left no warning there while --png logged one.
TEST(Vtreplay, CellsLoadTheBackgroundImageAsARendererDoes) {
  char dir[] = "/tmp/vtreplay_bg_XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  const std::string cfg = std::string(dir) + "/cfg", gif = std::string(dir) + "/picture.gif";
  std::ofstream(gif) << "GIF89a";
  std::ofstream(cfg) << "font-family = DejaVu Sans Mono\nbackground-image = " << gif << "\n";
  // Standard error is merged into the output, so one string holds both the warning and the frame.
  const std::string out = run("--cols 4 --rows 1 --cells --log --config " + cfg + " 2>&1", "a");
  // rmdir removes only an empty directory, so both files go first.
  unlink(gif.c_str());
  unlink(cfg.c_str());
  rmdir(dir);
  EXPECT_NE(out.find("warning(generic_renderer): Unsupported file type .gif for background image file \"" + gif +
                     "\"!"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("cells 4x1 cell "), std::string::npos) << "the frame is built all the same";
}

TEST(Vtreplay, OverlayAsAnInspectorAsksForIt) {
  // The link is closed after "ab", so the overlay has two linked cells to mark.
  const std::string out = run("--cols 6 --rows 2 --cells --overlay hyperlinks", "\x1b]8;;http://x\x1b\\ab\x1b]8;;\x1b\\");
  EXPECT_NE(out.find("\noverlay "), std::string::npos) << out;
  EXPECT_EQ(run("--cols 6 --rows 2 --cells", "ab").find("overlay"), std::string::npos);
  int status = 0;
  run("--cells --overlay nothing", "", &status);
  EXPECT_NE(status, 0);
}

}  // namespace

namespace {

TEST(Vtreplay, KittyImagesAndTheirLimits) {
  // The first command also places the image, with no placement id. Placement 5 is first asked for
  // relative to a placement that does not exist and fails, then is made as a virtual one. The last
  // command adds a frame of one pixel with a gap of 70.
  const std::string input =
      "\x1b_Ga=T,i=3,s=2,v=1,f=24;AQIDBAUG\x1b\\"
      "\x1b_Ga=p,i=3,p=5,P=3,Q=0\x1b\\"
      "\x1b_Ga=p,i=3,p=5,U=1\x1b\\"
      "\x1b_Ga=p,i=3,p=7,c=3,r=2\x1b\\"
      "\x1b_Ga=f,i=3,s=1,v=1,z=70;/wAA/w==\x1b\\";
  // The image is stored as RGBA, so 2x1 pixels take 8 bytes, and the added frame 8 more: 16. At
  // 10x20 pixels a cell the image covers one cell, which moves the cursor on, so placement 7 lands
  // at 1,0. The added frame sets its first pixel and leaves the second transparent.
  EXPECT_EQ(run("--cols 10 --rows 2 --cell 10x20 --images", input),
            "\n\n"
            "images: count=1 bytes=16\n"
            "image 3 number=0 2x1 rgba bytes=16 placements=3 frames=1 pixels=010203ff040506ff\n"
            "frame 3/2 gap=70 pixels=ff0000ff00000000\n"
            "animation 3 frame=1 state=stopped loops=0 root-gap=0\n"
            // Stored columns and rows (0: computed from the image), then the grid covered.
            "placement 3/5 virtual columns=0 rows=0 grid=1x1 z=0\n"
            "placement 3/7 at 1,0 columns=3 rows=2 grid=3x2 z=0\n"
            "placement 3/internal at 0,0 columns=0 rows=0 grid=1x1 z=0\n"
            "replies: \\e_Gi=3;OK\\e\\\\e_Gi=3,p=5;ENOPARENT: parent placement not found\\e\\"
            "\\e_Gi=3,p=5;OK\\e\\\\e_Gi=3,p=7;OK\\e\\\\e_Gi=3,r=2;OK\\e\\\n");
  // A limit below the image refuses it; files are refused unless allowed.
  EXPECT_EQ(run("--cols 4 --rows 1 --image-limit 5 --images", input.substr(0, input.find("\x1b_Ga=p"))),
            "\nimages: count=0 bytes=0\nreplies: \\e_Gi=3;ENOMEM: out of memory\\e\\\n");
  const std::string file = "\x1b_Gi=1,t=f;L25vbmV4aXN0ZW50\x1b\\";  // "/nonexistent"
  // By default the medium itself is refused. With "file" allowed below, the command gets as far as
  // the missing file and fails with another error.
  EXPECT_EQ(run("--cols 4 --rows 1", file), "\nreplies: \\e_Gi=1;EINVAL: unsupported medium\\e\\\n");
  EXPECT_EQ(run("--cols 4 --rows 1 --kitty-media file", file),
            "\nreplies: \\e_Gi=1;EINVAL: invalid data\\e\\\n");
  int status = 0;
  run("--kitty-media bogus", "", &status);
  EXPECT_NE(status, 0);
}

TEST(Vtreplay, NotificationStatusAndClipboardEvents) {
  const std::string input =
      "\x1b]9;hi\x07\x1b]777;notify;T;B\x07\x1b]9;4;1;50\x07\x1b]7501;state=done\x07"
      "\x1b]7501;?\x07\x1b]52;c;?\x07\x1b]52;p;eA==\x07"
      "\x1b]5522;type=read:id=1;dGV4dC9wbGFpbg==\x07";
  // OSC 9 is a notification unless it has the progress form 9;4. The 7501 query is answered but
  // raises no event. Both clipboard reads return "hey" in base64, aGV5.
  EXPECT_EQ(run("--cols 4 --rows 1 --events --clipboard hey", input),
            "\n"
            "event: notification title=\"\" body=\"hi\"\n"
            "event: notification title=\"T\" body=\"B\"\n"
            "event: progress set progress=50\n"
            "event: program-status done text=\"state=done\"\n"
            "event: clipboard-read standard types=text/plain list=0 granted=0 password=0 name=\"\"\n"
            "event: clipboard-write primary granted=0 password=0 name=\"\" contents=1\n"
            "event: content \"text/plain\" \"x\"\n"
            "event: clipboard-read standard types=text/plain list=0 granted=0 password=0 name=\"\"\n"
            "replies: \\e]7501;?:states=idle,working,done,blocked,error:kinds=permission,question,"
            "auth\\x07\\e]52;c;aGV5\\x07\\e]5522;type=read:status=OK:id=1\\x07"
            "\\e]5522;type=read:status=DATA:id=1:mime=dGV4dC9wbGFpbg==;aGV5\\x07"
            "\\e]5522;type=read:status=DONE:id=1\\x07\n");
  // A denied OSC 52 read is still answered, with empty contents. The denied write is answered
  // once, and the data sent after it gets no second reply.
  EXPECT_EQ(run("--cols 4 --rows 1 --clipboard-deny", "\x1b]52;c;?\x07\x1b]5522;type=write\x07\x1b]5522;type=wdata\x07"),
            "\nreplies: \\e]52;c;\\x07\\e]5522;type=write:status=EPERM\\x07\n");
  // With neither clipboard option, the read gets no reply at all.
  EXPECT_EQ(run("--cols 4 --rows 1", "\x1b]52;c;?\x07"), "\n");
}

}  // namespace

namespace {

TEST(Vtreplay, TermNameAnswersXtgettcap) {
  // Names and values travel as hex: 544E is TN, answered with "xterm", and 436F is Co, answered
  // with 256. Each name gets a reply string of its own.
  EXPECT_EQ(run("--cols 4 --rows 1 --term-name xterm", "\x1bP+q544E;436F\x1b\\"),
            "\nreplies: \\eP1+r544E=787465726D\\e\\\\eP1+r436F=323536\\e\\\n");
  EXPECT_EQ(run("--cols 4 --rows 1", "\x1bP+q544E\x1b\\"), "\n");
}

}  // namespace

TEST(Vtreplay, ViewerFollowsAControlModeStream) {
  // The layout "10x3,0,0,1" with its checksum.
  const std::string stream =
      "\x1bP1000p%begin 1 1 0\n%end 1 1 0\n%session-changed $1 main\n"
      "%begin 2 2 1\n3.4\n%end 2 2 1\n"
      "%begin 3 3 1\n$1 @1 10 3 " + std::string("e4de,10x3,0,0,1") + "\n%end 3 3 1\n"
      "%begin 4 4 1\nold\r\nolder\n%end 4 4 1\n%begin 5 5 1\nvisible\n%end 5 5 1\n"
      "%output %1 \\033[2;1Hlive\n\x1b\\after";
  const std::string out = run("--viewer --cols 20 --rows 2", stream);
  // The third capture gets no answer, so the viewer stays in command_queue. The pane shows two
  // history rows, then its three screen rows; the %output moved to row 2 and wrote "live", which
  // leaves the cursor at column 4, row 1, counted from zero.
  EXPECT_EQ(out,
            "after\n\n"
            "replies: display-message -p '#{version}'\\x0Alist-windows -F '#{session_id} #{window_id} "
            "#{window_width} #{window_height} #{window_layout}'\\x0Acapture-pane -p -e -q -S - -E -1 -t "
            "%1\\x0Acapture-pane -p -e -q -t %1\\x0Acapture-pane -p -e -q -a -S - -E -1 -t %1\\x0A\n"
            "action: terminal.vesk.viewer.Viewer.Action{ .command = \"display-message -p '#{version}'\" }\n"
            "action: terminal.vesk.viewer.Viewer.Action{ .command = \"list-windows -F '#{session_id} "
            "#{window_id} #{window_width} #{window_height} #{window_layout}'\" }\n"
            "action: terminal.vesk.viewer.Viewer.Action{ .windows = [1 windows] }\n"
            "action: terminal.vesk.viewer.Viewer.Action{ .command = \"capture-pane -p -e -q -S - -E -1 -t %1\" }\n"
            "action: terminal.vesk.viewer.Viewer.Action{ .command = \"capture-pane -p -e -q -t %1\" }\n"
            "action: terminal.vesk.viewer.Viewer.Action{ .command = \"capture-pane -p -e -q -a -S - -E -1 -t "
            "%1\" }\n"
            "viewer: command_queue session=1 version=\"3.4\" windows=1 panes=1\n"
            "window @1 10x3\n"
            "pane %1 10x3 primary cursor=4,1 history=2\n"
            "|old\n|older\n|visible\n|live\n|\n");
  // Without --viewer the control mode changes nothing and answers nothing.
  EXPECT_EQ(run("--cols 20 --rows 2", stream), "after\n\n");
}
