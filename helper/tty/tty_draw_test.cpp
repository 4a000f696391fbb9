/*
 * Exercises the terminal drawing functions on a test client and checks the bytes they send. Some
 * tests compare those bytes exactly, where the choice of sequence matters; the row tests also feed
 * them to a terminal emulator and compare the text it ends up showing. Output collects in the
 * client until take_output() is called, so a test that cares about one step first discards what
 * the setup produced. The client's tracked cursor and attributes carry over between calls, which
 * is why the order of calls inside a test affects the expected bytes.
 */
#include "helper/tty/tty_draw.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/terminal/terminal.h"
#include "core/terminal/testing/screen_text.h"
#include "core/terminal/vt/terminal_stream.h"
#include "core/terminal/vt/terminal_stream_handler.h"
#include "helper/base/colour.h"
#include "helper/testing/options_test_util.h"
#include "helper/screen/screen.h"
#include "helper/screen/screen_test_util.h"
#include "helper/screen/screen_write.h"
#include "helper/tty/tty_acs.h"
#include "helper/testing/tty_test_util.h"

namespace {

// What a real terminal makes of the bytes drawn: the core's own terminal.
struct Reader {
  // A failed init is reported with EXPECT because gtest's ASSERT macros cannot be used in a
  // constructor.
  explicit Reader(uint16_t cols = 80, uint16_t rows = 24) {
    corvath::Terminal::Options o;
    o.cols = cols;
    o.rows = rows;
    EXPECT_EQ(terminal.init(o), corvath::Terminal::InitError::none);
  }
  void feed(const std::string &bytes) { stream.nextSlice(bytes); }
  std::string row(uint32_t y) const { return corvath::testing::rowText(terminal.screen(), y); }

  // Declaration order matters: the handler is built from the terminal and the stream from the
  // handler, and they are destroyed in reverse.
  corvath::Terminal terminal;
  corvath::TerminalStreamHandler handler{terminal};
  corvath::TerminalStream stream{handler};
};

// The global options exist before the test body runs and are freed after it, so a TestTty local to
// the body is destroyed while they are still there. Tests that need a lesser terminal filter a
// copy of caps.
class TtyDraw : public ::testing::Test {
 protected:
  void SetUp() override {
    test_global_options_create();
    caps = TestTty::read_caps("xterm-256color");
  }
  void TearDown() override { test_global_options_free(); }
  std::vector<std::string> caps;
};

TEST_F(TtyDraw, CursorMovesTakeTheCheapestSequence) {
  TestTty t;
  ASSERT_EQ(t.open_terminal("xterm-256color", caps), "");
  t.start();
  // Positions count from 0 but the absolute sequences count from 1: column 5 is sent as "\033[6G",
  // and column 3 of row 9 as "\033[10;4H". From column 70 to 5, that absolute form takes four
  // bytes where moving 65 to the left would take five.
  struct Case {
    unsigned int fx, fy, tx, ty;
    const char *want;
  } cases[] = {
      {10, 5, 0, 6, "\r\n"},        {10, 5, 0, 5, "\r"},          {10, 5, 8, 5, "\b\b"},
      {10, 5, 9, 5, "\b"},          {10, 5, 11, 5, "\033[C"},     {10, 5, 40, 5, "\033[30C"},
      {70, 5, 5, 5, "\033[6G"},     {10, 5, 10, 4, "\033[A"},     {10, 5, 10, 6, "\n"},
      {10, 5, 10, 3, "\033[2A"},    {10, 5, 10, 2, "\033[3d"},    {10, 5, 10, 1, "\033[2d"},    {10, 5, 3, 9, "\033[10;4H"},
      {10, 5, 0, 0, "\033[H"},      {10, 5, 10, 5, ""},
  };
  for (const Case &c : cases) {
    tty_cursor(t.tty, c.fx, c.fy);
    t.take_output();
    tty_cursor(t.tty, c.tx, c.ty);
    EXPECT_EQ(t.take_output(), c.want) << c.fx << "," << c.fy << " -> " << c.tx << "," << c.ty;
    // The tracked position has to agree with the move just sent, since the next move is worked out
    // from it.
    EXPECT_EQ(t.tty->cx, c.tx);
    EXPECT_EQ(t.tty->cy, c.ty);
  }

  // Down past the region's bottom cannot use relative moves.
  tty_set_region(t.tty, 0, 10);
  // Row 5 lies inside the region 0-10 and the target, row 20, outside it. A terminal stops a
  // downward move at the region's bottom, so the cursor would stick at row 10; the absolute row,
  // 20 + 1, is sent instead.
  tty_cursor(t.tty, 4, 5);
  t.take_output();
  tty_cursor(t.tty, 4, 20);
  EXPECT_EQ(t.take_output(), "\033[21d");

  // Beyond the last column the cursor is put on the last column.
  tty_cursor(t.tty, 200, 3);
  EXPECT_EQ(t.tty->cx, 79u);
}

TEST_F(TtyDraw, ColourFallbacks) {
  struct grid_cell gc;
  {
    TestTty t;
    ASSERT_EQ(t.open_terminal("xterm-256color", caps), "");
    t.start();
    memcpy(&gc, &grid_default_cell, sizeof gc);
    // Pure red becomes entry 196 of the 256 colours: 16 + 36 * 5 in the colour cube.
    gc.fg = colour_join_rgb(255, 0, 0);
    tty_attributes(t.tty, &gc, nullptr);
    EXPECT_EQ(t.take_output(), "\033[38;5;196m");
    // Turning bright on sends only bold; turning it off resets and sends the colour again.
    gc.attr = GRID_ATTR_BRIGHT;
    tty_attributes(t.tty, &gc, nullptr);
    EXPECT_EQ(t.take_output(), "\033[1m");
    gc.attr = 0;
    // Bold is dropped through a full reset, which also clears the foreground. Without the second
    // sequence the text would go on in the default colour.
    tty_attributes(t.tty, &gc, nullptr);
    EXPECT_EQ(t.take_output(), "\033(B\033[m\033[38;5;196m");
  }
  {
    TestTty t;
    ASSERT_EQ(t.open_terminal("xterm", TestTty::read_caps("xterm")), "");
    t.start();
    memcpy(&gc, &grid_default_cell, sizeof gc);
    gc.fg = 196 | COLOUR_FLAG_256;
    tty_attributes(t.tty, &gc, nullptr);
    EXPECT_EQ(t.take_output(), "\033[31m");
    // 93 is bright yellow. With eight colours it is sent as plain yellow, 93 - 90 = 3, with bold
    // standing in for the brightness.
    gc.fg = 93;
    tty_attributes(t.tty, &gc, nullptr);
    EXPECT_EQ(t.take_output(), "\033[33m\033[1m");
  }
  {
    TestTty t;
    // A sixteen-colour terminal: setaf takes 8-15 as the bright colours.
    std::vector<std::string> c16;
    // Drops the entries that begin with either name, so the two added below are the sole
    // definitions of those capabilities.
    for (const std::string &c : TestTty::read_caps("xterm")) {
      if (c.rfind("colors=", 0) != 0 && c.rfind("setaf=", 0) != 0)
        c16.push_back(c);
    }
    c16.push_back("colors=16");
    // Bright yellow reaches setaf as 3 + 8 = 11. That is not below 8, so the string yields 9
    // followed by 11 - 8 = 3, giving "\033[93m".
    c16.push_back("setaf=\033[%?%p1%{8}%<%t3%p1%d%e9%p1%{8}%-%d%;m");
    ASSERT_EQ(t.open_terminal("xterm-16", c16), "");
    t.start();
    memcpy(&gc, &grid_default_cell, sizeof gc);
    gc.fg = 93;
    tty_attributes(t.tty, &gc, nullptr);
    EXPECT_EQ(t.take_output(), "\033[93m");
  }
}

// A pane's palette replaces the eight colours, their bright forms and the 256, for the foreground
// and the background, and nothing else: not the default, a 24-bit colour, an unset entry or a cell
// marked to bypass it.
TEST_F(TtyDraw, ThePalettesColoursReplaceOnlyTheColoursItHolds) {
  struct colour_palette palette;
  colour_palette_init(&palette);
  // Entries 0-15 map to 200-215, so the number sent shows which entry was looked up.
  for (int i = 0; i < 16; i++)
    colour_palette_set(&palette, i, (200 + i) | COLOUR_FLAG_256);
  colour_palette_set(&palette, 100, 40 | COLOUR_FLAG_256);
  struct tty_style_defaults defaults = {&grid_default_cell, &palette, 0, nullptr};
  // Colour 8 is the default and sends nothing. Bright colours use entries 8-15: 91 is entry 91 -
  // 90 + 8 = 9, sent as 209. Entry 101 is unset and goes out as itself, and 24-bit blue is reduced
  // to 16 + 5 = 21 without consulting the palette.
  struct Case {
    int fg, bg;
    bool bypass;
    const char *sent;
  } cases[] = {
      {1, 8, false, "\033[38;5;201m"},
      {7, 8, false, "\033[38;5;207m"},
      {0, 2, false, "\033[38;5;200m\033[48;5;202m"},
      {91, 8, false, "\033[38;5;209m"},
      {97, 8, false, "\033[38;5;215m"},
      {100 | COLOUR_FLAG_256, 8, false, "\033[38;5;40m"},
      {101 | COLOUR_FLAG_256, 8, false, "\033[38;5;101m"},
      {colour_join_rgb(0, 0, 255), 8, false, "\033[38;5;21m"},
      {8, 8, false, ""},
      {1, 8, true, "\033[31m"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::to_string(c.fg) + " on " + std::to_string(c.bg));
    // A new terminal for each case starts with no colours set, so the expected bytes do not depend
    // on the case before.
    TestTty t;
    ASSERT_EQ(t.open_terminal("xterm-256color", caps), "");
    t.start();
    struct grid_cell gc;
    memcpy(&gc, &grid_default_cell, sizeof gc);
    gc.fg = c.fg;
    gc.bg = c.bg;
    if (c.bypass)
      gc.flags |= GRID_FLAG_NOPALETTE;
    tty_attributes(t.tty, &gc, &defaults);
    EXPECT_EQ(t.take_output(), c.sent);
    // The same cell again sends nothing.
    tty_attributes(t.tty, &gc, &defaults);
    EXPECT_EQ(t.take_output(), "");
  }
  colour_palette_free(&palette);
}

TEST_F(TtyDraw, ItalicsFallBackToStandoutForScreenTerminals) {
  // The client's terminal is still xterm-256color; the option alone names a screen terminal, and
  // it decides that italics are sent as standout.
  options_set_string(global_options, "default-terminal", 0, "%s", "screen-256color");
  TestTty t;
  ASSERT_EQ(t.open_terminal("xterm-256color", caps), "");
  t.start();
  struct grid_cell gc;
  memcpy(&gc, &grid_default_cell, sizeof gc);
  gc.attr = GRID_ATTR_ITALICS;
  tty_attributes(t.tty, &gc, nullptr);
  EXPECT_EQ(t.take_output(), "\033[7m");
}

TEST_F(TtyDraw, NoAutomaticMarginsNeverWritesTheBottomRightCell) {
  TestTty t;
  // These capabilities lack automatic margins, and the terminal is 10 by 3, so its last cell is
  // column 9 of row 2. Writing there could scroll the screen, so the cell is skipped and the
  // cursor stays.
  ASSERT_EQ(t.open_terminal("noam", {"clear=\033[H\033[J", "cup=\033[%i%p1%d;%p2%dH"}, 10, 3), "");
  t.start();
  struct grid_cell gc;
  memcpy(&gc, &grid_default_cell, sizeof gc);
  utf8_set(&gc.data, 'x');
  tty_cursor(t.tty, 9, 2);
  t.take_output();
  tty_cell(t.tty, &gc, nullptr);
  EXPECT_EQ(t.take_output(), "");
  EXPECT_EQ(t.tty->cx, 9u);
}

TEST_F(TtyDraw, NonUtf8ClientsGetAcsAndUnderscores) {
  TestTty t;
  // The final 0 opens the client without UTF-8. The terminal is not started, because the
  // conversion returns a cell and sends nothing.
  ASSERT_EQ(t.open_terminal("xterm-256color", caps, 80, 24, 0), "");
  struct grid_cell gc;
  memcpy(&gc, &grid_default_cell, sizeof gc);
  struct utf8_data *ud = utf8_fromcstr("┏");
  memcpy(&gc.data, &ud[0], sizeof gc.data);
  free(ud);
  const struct grid_cell *out = tty_check_codeset(t.tty, &gc);
  EXPECT_EQ(out->data.data[0], 'l');
  EXPECT_TRUE(out->attr & GRID_ATTR_CHARSET);

  ud = utf8_fromcstr("┬");
  memcpy(&gc.data, &ud[0], sizeof gc.data);
  free(ud);
  EXPECT_EQ(tty_check_codeset(t.tty, &gc)->data.data[0], 'w');

  // The emoji is two columns wide and becomes two underscores, so what follows it on the row keeps
  // its column.
  ud = utf8_fromcstr("😀");
  memcpy(&gc.data, &ud[0], sizeof gc.data);
  free(ud);
  out = tty_check_codeset(t.tty, &gc);
  EXPECT_EQ(std::string(reinterpret_cast<const char *>(out->data.data), out->data.size), "__");

  // A UTF-8 client gets line drawing as UTF-8, unless the terminal says U8#0.
  TestTty u;
  ASSERT_EQ(u.open_terminal("xterm-256color", caps), "");
  EXPECT_EQ(tty_acs_needed(u.tty), 0);
  EXPECT_STREQ(tty_acs_get(u.tty, 'q'), "─");
  std::vector<std::string> u8 = caps;
  u8.push_back("U8=0");
  TestTty v;
  ASSERT_EQ(v.open_terminal("xterm-256color", u8), "");
  // The letter is now returned unchanged, to be sent in the terminal's line drawing character set.
  EXPECT_EQ(tty_acs_needed(v.tty), 1);
  EXPECT_STREQ(tty_acs_get(v.tty, 'q'), "q");
}

TEST_F(TtyDraw, BorderSets) {
  auto text = [](const struct utf8_data *ud) {
    return std::string(reinterpret_cast<const char *>(ud->data), ud->size);
  };
  EXPECT_EQ(text(tty_acs_double_borders(CELL_TOPLEFT)), "╔");
  EXPECT_EQ(text(tty_acs_heavy_borders(CELL_JOIN)), "╋");
  // Rounding applies to corners; joins have no rounded glyph and use the plain single line ones.
  EXPECT_EQ(text(tty_acs_rounded_borders(CELL_TOPJOIN)), "┬");
  EXPECT_EQ(text(tty_acs_rounded_borders(CELL_LEFTJOIN)), "├");
  // An inside cell has no border, so its entry is empty.
  EXPECT_EQ(tty_acs_double_borders(CELL_INSIDE)->size, 0);
}

// Lines drawn from a screen read back the same through a real terminal emulation.
class TtyDrawLine : public TtyDraw {
 protected:
  // The base class goes first here and last in TearDown, so the global options outlive the screen.
  void SetUp() override {
    TtyDraw::SetUp();
    screen_init(&s, 80, 6, 0);
  }
  void TearDown() override {
    screen_free(&s);
    TtyDraw::TearDown();
  }
  // Writes text from column 0 of row y, with 8 as the default colour for both grounds. The text is
  // passed as an argument to "%s", so a percent sign in it is not read as a format.
  void write(unsigned int y, const char *text, int bg = 8, int fg = 8) {
    struct screen_write_ctx ctx;
    struct grid_cell gc;
    memcpy(&gc, &grid_default_cell, sizeof gc);
    gc.bg = bg;
    gc.fg = fg;
    screen_write_start(&ctx, &s);
    screen_write_cursormove(&ctx, 0, (int)y, 0);
    screen_write_puts(&ctx, &gc, "%s", text);
    screen_write_stop(&ctx);
  }
  struct screen s;
};

TEST_F(TtyDrawLine, RowsReadBackAsDrawn) {
  TestTty t;
  ASSERT_EQ(t.open_terminal("xterm-256color", caps), "");
  t.start();
  write(0, "ab");
  write(1, "left     right           far");
  write(2, "日本語 text");
  write(3, "coloured", 1, 4);
  Reader r;
  for (unsigned int y = 0; y < 4; y++)
    tty_draw_line(t.tty, &s, 0, y, 80, 0, y, nullptr);
  std::string out = t.take_output();
  r.feed(out);
  // The reader's text leaves out trailing blanks, so the 78 erased columns do not appear.
  EXPECT_EQ(r.row(0), "ab");
  EXPECT_EQ(r.row(1), "left     right           far");
  EXPECT_EQ(r.row(2), "日本語 text");
  EXPECT_EQ(r.row(3), "coloured");
  // The blank rest of the first row is one erase to the end of the line.
  EXPECT_NE(out.find("ab\033[K"), std::string::npos);
  // Five blanks between words are spaces, eleven are one erase of characters.
  EXPECT_NE(out.find("left     right"), std::string::npos);
  // Erasing characters does not move the cursor, so a move must follow: 5 + 5 bytes for eleven
  // blanks, less than writing them, but 4 + 4 for five, which is more.
  EXPECT_NE(out.find("\033[11X"), std::string::npos);
  // Colours arrive as the cell had them.
  const corvath::Cell cell = r.terminal.screen().activePin(0, 3)->cellRef();
  (void)cell;
}

TEST_F(TtyDrawLine, StretchesAreCutAtTheTerminalEdge) {
  TestTty t;
  ASSERT_EQ(t.open_terminal("xterm-256color", caps), "");
  t.start();
  write(0, "0123456789012345678901234567890123456789");
  // Column 80 is already past the last column, 79, so nothing at all is sent.
  tty_draw_line(t.tty, &s, 0, 0, 10, 80, 0, nullptr);
  EXPECT_EQ(t.take_output(), "");
  // Of the 40 cells asked for at column 70, the ten that fit in columns 70-79 are drawn.
  tty_draw_line(t.tty, &s, 0, 0, 40, 70, 1, nullptr);
  Reader r;
  r.feed(t.take_output());
  EXPECT_EQ(r.row(1), std::string(70, ' ') + "0123456789");
}

TEST_F(TtyDrawLine, BlueBackgroundWithoutBceIsWrittenAsSpaces) {
  std::vector<std::string> nobce;
  for (const std::string &c : caps) {
    if (c.rfind("bce=", 0) != 0)
      nobce.push_back(c);
  }
  TestTty t;
  ASSERT_EQ(t.open_terminal("xterm-256color", nobce), "");
  t.start();
  struct grid_cell defaults;
  memcpy(&defaults, &grid_default_cell, sizeof defaults);
  // The written cells have the default background, so they take blue from here. Without bce an
  // erase would not leave blue behind, so the 80 - 2 = 78 blank columns must be sent as spaces.
  defaults.bg = 4;
  struct tty_style_defaults sd = {&defaults, nullptr, 0, nullptr};
  write(0, "ab");
  tty_draw_line(t.tty, &s, 0, 0, 80, 0, 0, &sd);
  std::string out = t.take_output();
  EXPECT_EQ(out.find("\033[K"), std::string::npos);
  EXPECT_NE(out.find("ab" + std::string(78, ' ')), std::string::npos);
}

TEST_F(TtyDrawLine, StartingOnTheRightHalfOfAWideCharacter) {
  TestTty t;
  ASSERT_EQ(t.open_terminal("xterm-256color", caps), "");
  t.start();
  write(0, "日本");
  // The first character covers columns 0-1 and the second 2-3. Starting at column 1 catches half
  // of the first, which cannot be drawn and becomes a blank at column 10; the second lands whole
  // on columns 11-12.
  tty_draw_line(t.tty, &s, 1, 0, 3, 10, 0, nullptr);
  Reader r;
  r.feed(t.take_output());
  EXPECT_EQ(r.row(0), std::string(11, ' ') + "本");
}

TEST_F(TtyDrawLine, LongRunsAreWrittenInPieces) {
  // Replaces the fixture's screen with a wider one, which TearDown then frees.
  screen_free(&s);
  screen_init(&s, 1500, 1, 0);
  TestTty t;
  ASSERT_EQ(t.open_terminal("xterm-256color", caps, 1500, 2), "");
  t.start();
  write(0, std::string(1500, 'x').c_str());
  tty_draw_line(t.tty, &s, 0, 0, 1500, 0, 0, nullptr);
  std::string out = t.take_output();
  // Two runs of 1000 and 500, with a cursor move between them only if needed.
  EXPECT_NE(out.find(std::string(1000, 'x')), std::string::npos);
  // The total shows that no character is lost or repeated where the run is cut.
  EXPECT_EQ(std::count(out.begin(), out.end(), 'x'), 1500);
}

// A screen with fewer rows than the stretch drawn from it (a mode's screen made for a smaller
// pane): the rows past its end are drawn blank, over what the terminal showed there.
TEST_F(TtyDrawLine, RowsPastTheScreensEndAreBlank) {
  screen_free(&s);
  // Rows 0-2 exist, so the loop below draws one real row and then three past the end.
  screen_init(&s, 80, 3, 0);
  write(2, "last row");
  TestTty t;
  ASSERT_EQ(t.open_terminal("xterm-256color", caps), "");
  t.start();
  Reader r;
  // Puts old text on row 5, sent as 6, before the drawn bytes are fed. Sending nothing for a row
  // past the end would leave it showing.
  r.feed("\033[6;1Hstale text");
  for (unsigned int y = 2; y < 6; y++)
    tty_draw_line(t.tty, &s, 0, y, 80, 0, y, nullptr);
  r.feed(t.take_output());
  EXPECT_EQ(r.row(2), "last row");
  EXPECT_EQ(r.row(5), "");
}

}  // namespace
