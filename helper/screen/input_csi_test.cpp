/*
 * Feeds escape sequences to an InputPane and checks what the parser leaves behind: the rendition
 * of a printed cell, the bytes sent back as replies, the mode bits, the titles, the grid and the
 * history size. Tables of cases drive the larger tests, and their loops build a new pane for each
 * case so that state from one cannot reach the next. Within a case the order matters: setup is fed
 * first, its replies are taken out, and only then is the sequence under test fed. Smaller tests
 * keep one pane through several feeds, because what they check is how one sequence acts on the
 * state left by an earlier one.
 */
#include <gtest/gtest.h>

#include <string>

#include "helper/base/colour.h"
#include "helper/screen/hyperlinks.h"
#include "helper/testing/input_test_util.h"

namespace {

// One rendition sequence and the attributes and colours expected on the character printed right
// after it.
struct SgrCase {
  const char *sgr;  // parameters of one CSI m, after a reset
  unsigned short attr;
  // Expected foreground, background and underscore colours. 8 is the default colour, 0 to 7 are
  // the basic ones, and 91 or 102 comes out as 91 or 92. Palette and RGB values carry their flag,
  // with RGB packed as red, green, blue from the high byte down.
  int fg, bg, us;
};

TEST(InputSgr, BothFormsSetTheRendition) {
  const int rgb = COLOUR_FLAG_RGB;
  // A failed palette form and a failed RGB form differ in what they consume. In "31;42;48;5;;1"
  // the missing index is used up and the background falls back to 8, so the red foreground stays
  // and 1 sets bright. In "31;48;2;;2;3" the RGB form gives its values back: the empty slot is
  // read as 0 and resets the red, then 2 and 3 set dim and italics. With colons the whole group is
  // one parameter, so nothing spills out of a bad one.
  const SgrCase cases[] = {
      {"1;2;3;5;7;8;9;53", GRID_ATTR_BRIGHT | GRID_ATTR_DIM | GRID_ATTR_ITALICS | GRID_ATTR_BLINK |
                               GRID_ATTR_REVERSE | GRID_ATTR_HIDDEN | GRID_ATTR_STRIKETHROUGH |
                               GRID_ATTR_OVERLINE,
       8, 8, 8},
      {"1;2;22", 0, 8, 8, 8},
      {"3;23;5;25;7;27;8;28;9;29;53;55", 0, 8, 8, 8},
      {"4", GRID_ATTR_UNDERSCORE, 8, 8, 8},
      {"4;21", GRID_ATTR_UNDERSCORE_2, 8, 8, 8},
      {"21;24", 0, 8, 8, 8},
      {"31;42", 0, 1, 2, 8},
      {"91;102", 0, 91, 92, 8},
      {"31;39;42;49", 0, 8, 8, 8},
      {"31;0", 0, 8, 8, 8},
      {";31", 0, 1, 8, 8},
      {"38;5;100;48;5;200;58;5;7", 0, 100 | COLOUR_FLAG_256, 200 | COLOUR_FLAG_256,
       7 | COLOUR_FLAG_256},
      {"38;5;300", 0, 8, 8, 8},
      {"31;58;5;300", 0, 1, 8, 8},
      {"38;2;1;2;3;48;2;4;5;6", 0, rgb | 0x010203, rgb | 0x040506, 8},
      // The RGB form fails: 300, 0 and 0 are then read as ordinary numbers.
      {"31;38;2;300;0;0", 0, 8, 8, 8},
      {"38;2;300;0;1", GRID_ATTR_BRIGHT, 8, 8, 8},
      {"38;7;1", GRID_ATTR_BRIGHT, 8, 8, 8},
      {"38", 0, 8, 8, 8},
      {"59", 0, 8, 8, 8},
      {"4:3", GRID_ATTR_UNDERSCORE_3, 8, 8, 8},
      {"4:4", GRID_ATTR_UNDERSCORE_4, 8, 8, 8},
      {"4:5", GRID_ATTR_UNDERSCORE_5, 8, 8, 8},
      {"4;4:9", GRID_ATTR_UNDERSCORE, 8, 8, 8},
      {"4;4:0", 0, 8, 8, 8},
      {"4:1:1", 0, 8, 8, 8},
      {"38:5:100", 0, 100 | COLOUR_FLAG_256, 8, 8},
      {"31;38:5:", 0, 8, 8, 8},
      {"58:2::10:20:30", 0, 8, 8, rgb | 0x0a141e},
      {"58:2:10:20:30", 0, 8, 8, rgb | 0x0a141e},
      {"48:2:0:10:20:30", 0, 8, rgb | 0x0a141e, 8},
      {"48:2:10:20:256", 0, 8, 8, 8},
      {"38:2:1:2:3:4:5:6:7", 0, 8, 8, 8},
      {"38:2:x:2:3", 0, 8, 8, 8},
      // The edges of each form: what is too short or out of range, and what is read after it.
      {"38;2;255;255;255", 0, rgb | 0xffffff, 8, 8},
      {"38;2;0;0;256", 0, 8, 8, 8},
      {"38;2;1;2", GRID_ATTR_BRIGHT | GRID_ATTR_DIM, 8, 8, 8},
      {"38;2;1;2;3;1", GRID_ATTR_BRIGHT, rgb | 0x010203, 8, 8},
      {"31;48;2;;2;3", GRID_ATTR_DIM | GRID_ATTR_ITALICS, 8, 8, 8},
      {"58;2;1;2;3;4", GRID_ATTR_UNDERSCORE, 8, 8, rgb | 0x010203},
      {"38;5;255;48;5;0", 0, 255 | COLOUR_FLAG_256, 0 | COLOUR_FLAG_256, 8},
      {"31;38;5", 0, 8, 8, 8},
      {"31;42;48;5;;1", GRID_ATTR_BRIGHT, 1, 8, 8},
      {"58;5;;4", GRID_ATTR_UNDERSCORE, 8, 8, 8},
      {"31;58;5", 0, 1, 8, 8},
      {"38;;1", GRID_ATTR_BRIGHT, 8, 8, 8},
      {"10000;1;99999;3", GRID_ATTR_BRIGHT | GRID_ATTR_ITALICS, 8, 8, 8},
      {"0001;0000031", GRID_ATTR_BRIGHT, 1, 8, 8},
  };
  // Whole, a rendition of numbers is read and set in one pass; a byte at a time, it is collected
  // and cut into parameters first. Both must give the same cell.
  for (bool whole : {true, false}) {
    for (const auto &c : cases) {
      InputPane pane;
      // The rendition itself is not examined directly; the x printed after it lands in cell 0,0
      // and carries it.
      std::string input = std::string("\033[") + c.sgr + "mx";
      if (whole) {
        pane.feed(input);
      } else {
        // Splitting the input here makes the sequence span many feeds, so the parser has to keep
        // its state between calls.
        for (char ch : input)
          pane.feed(std::string(1, ch));
      }
      struct grid_cell gc = pane.cell(0, 0);
      const char *how = whole ? "whole" : "a byte at a time";
      EXPECT_EQ(gc.attr, c.attr) << c.sgr << ", " << how;
      EXPECT_EQ(gc.fg, c.fg) << c.sgr << ", " << how;
      EXPECT_EQ(gc.bg, c.bg) << c.sgr << ", " << how;
      EXPECT_EQ(gc.us, c.us) << c.sgr << ", " << how;
    }
  }
}

// A 0 inside a list resets attributes and colours but leaves the open hyperlink alone, while a
// sequence with no parameters at all also closes it. So a, printed after "1;0", still has the link
// and b, printed after the empty form, has none.
TEST(InputSgr, ResetWithZeroKeepsTheLinkAndAnEmptyListEndsIt) {
  InputPane pane;
  pane.feed("\033]8;;http://a\033\\\033[1;0ma\033[mb");
  unsigned int link = pane.cell(0, 0).link;
  // A link number of 0 means that the cell has no hyperlink.
  EXPECT_NE(link, 0u);
  const char *uri;
  // This has to be an ASSERT, since uri is not initialised and may only be read when the lookup
  // has succeeded.
  ASSERT_TRUE(hyperlinks_get(pane.base_screen()->hyperlinks, link, &uri, nullptr, nullptr));
  EXPECT_STREQ(uri, "http://a");
  EXPECT_EQ(pane.cell(1, 0).link, 0u);
}

// A query and its exact answer. setup brings the pane into the state being asked about, and an
// empty reply means that the query must be met with silence.
struct ReplyCase {
  const char *what;
  std::string setup;
  std::string query;
  std::string reply;
};

TEST(InputReplies, QueriesAreAnsweredByteForByte) {
  // The size replies show that a default pane has 20 columns and 5 rows. In the origin mode case
  // the region starts at row 2, so moving to 2;3 lands on absolute row 3, and the report says 3;3.
  // In "3;1;2;18" operation 3 takes 1 and 2 as its arguments, which leaves 18 to be answered. Mode
  // reports end in 1 for set, 2 for reset, 4 for permanently reset and 0 for unknown. Colours are
  // reported with four digits a component, the two given being doubled, so 80 becomes 8080.
  const ReplyCase cases[] = {
      {"DA", "", "\033[c", "\033[?1;2c"},
      {"DA with 0", "", "\033[0c", "\033[?1;2c"},
      {"DA with 1 is unknown", "", "\033[1c", ""},
      {"DA2", "", "\033[>c", "\033[>84;0;0c"},
      {"XTVERSION", "", "\033[>q", "\033P>|vesk 3.8\033\\"},
      {"XTVERSION with 1 answers nothing", "", "\033[>1q", ""},
      {"DSR 5", "", "\033[5n", "\033[0n"},
      {"DSR 6", "ab\r\n", "\033[6n", "\033[2;1R"},
      {"DSR 6 in origin mode is absolute", "\033[2;4r\033[?6h\033[2;3H", "\033[6n", "\033[3;3R"},
      {"DSR without a number", "", "\033[n", ""},
      {"DECRQM insert reset", "", "\033[4$p", "\033[4;2$y"},
      {"DECRQM insert set", "\033[4h", "\033[4$p", "\033[4;1$y"},
      {"DECRQM other ANSI mode", "", "\033[20$p", "\033[20;0$y"},
      {"DECRQM 0 answers nothing", "", "\033[0$p", ""},
      {"private mode 1", "\033[?1h", "\033[?1$p", "\033[?1;1$y"},
      {"private mode 3 always 4", "", "\033[?3$p", "\033[?3;4$y"},
      {"private mode 25", "", "\033[?25$p", "\033[?25;1$y"},
      {"private mode 1049 off", "", "\033[?1049$p", "\033[?1049;2$y"},
      {"private mode 1049 on", "\033[?1049h", "\033[?1049$p", "\033[?1049;1$y"},
      {"private mode 2004", "\033[?2004h", "\033[?2004$p", "\033[?2004;1$y"},
      {"private mode 2026 off", "", "\033[?2026$p", "\033[?2026;2$y"},
      {"private mode 2026 on", "\033[?2026h", "\033[?2026$p", "\033[?2026;1$y"},
      {"private mode 1001 unknown", "", "\033[?1001$p", "\033[?1001;0$y"},
      {"private mode 0 answers nothing", "", "\033[?0$p", ""},
      {"private mode 12 from the option", "", "\033[?12$p", "\033[?12;2$y"},
      {"private mode 12 from the screen", "\033[1 q", "\033[?12$p", "\033[?12;1$y"},
      {"size in cells", "", "\033[18t", "\033[8;5;20t"},
      {"screen size in cells", "", "\033[19t", "\033[9;5;20t"},
      {"size in pixels", "", "\033[14t", "\033[4;0;0t"},
      {"a missing slot ends window operations", "", "\033[;18t", ""},
      {"operations consume their arguments", "", "\033[3;1;2;18t", "\033[8;5;20t"},
      {"DECRQSS cursor style", "\033[4 q", "\033P$q q\033\\", "\033P1$r4 q\033\\"},
      {"DECRQSS blinking bar", "\033[5 q", "\033P$q q\033\\", "\033P1$r5 q\033\\"},
      {"DECRQSS default cursor", "", "\033P$q q\033\\", "\033P1$r0 q\033\\"},
      {"DECRQSS anything else", "", "\033P$qm\033\\", "\033P0$r\033\\"},
      {"OSC 4 query of a set entry (BEL)", "\033]4;1;rgb:ff/80/00\007", "\033]4;1;?\007",
       "\033]4;1;rgb:ffff/8080/0000\007"},
      {"OSC 4 query (ST)", "\033]4;2;#102030\033\\", "\033]4;2;?\033\\",
       "\033]4;2;rgb:1010/2020/3030\033\\"},
      {"OSC 10 query after setting", "\033]10;#aabbcc\007", "\033]10;?\007",
       "\033]10;rgb:aaaa/bbbb/cccc\007"},
      {"OSC 12 query after setting", "\033]12;#010203\007", "\033]12;?\007",
       "\033]12;rgb:0101/0202/0303\007"},
      {"OSC 12 query without a colour", "", "\033]12;?\007", ""},
  };
  for (const auto &c : cases) {
    InputPane pane;
    pane.feed(c.setup);
    // Discards anything the setup caused to be sent, so the comparison below sees the answer to
    // the query alone.
    pane.replies();
    pane.feed(c.query);
    EXPECT_EQ(pane.replies(), c.reply) << c.what;
  }
}

TEST(InputReplies, PixelSizesComeFromTheWindow) {
  InputPane pane;
  // These are the pixel sizes of one cell. With 5 rows of 16 and 20 columns of 8, operation 14
  // reports 80 by 160, and operation 16 reports the cell itself as 16 by 8, height first in both.
  pane.host_window()->xpixel = 8;
  pane.host_window()->ypixel = 16;
  pane.feed("\033[14t\033[16t");
  EXPECT_EQ(pane.replies(), "\033[4;80;160t\033[6;16;8t");
}

TEST(InputModes, PrivateModesSetAndResetTheScreenModes) {
  struct {
    int number;
    int mode;
  } modes[] = {
      {1, MODE_KCURSOR},      {7, MODE_WRAP},          {25, MODE_CURSOR},
      {1000, MODE_MOUSE_STANDARD}, {1002, MODE_MOUSE_BUTTON}, {1003, MODE_MOUSE_ALL},
      {1004, MODE_FOCUSON},   {1005, MODE_MOUSE_UTF8}, {1006, MODE_MOUSE_SGR},
      {2004, MODE_BRACKETPASTE}, {2031, MODE_THEME_UPDATES},
  };
  for (const auto &m : modes) {
    InputPane pane;
    std::string n = std::to_string(m.number);
    // Resetting first gives a known start, since some modes, such as 25, are already on in a new
    // pane.
    pane.feed("\033[?" + n + "l");
    EXPECT_FALSE(pane.base_screen()->mode & m.mode) << n;
    pane.feed("\033[?" + n + "h");
    EXPECT_TRUE(pane.base_screen()->mode & m.mode) << n;
    pane.feed("\033[?" + n + "l");
    EXPECT_FALSE(pane.base_screen()->mode & m.mode) << n;
  }

  InputPane pane;
  // The mouse tracking modes exclude one another: setting 1003 drops the bit that 1000 set, which
  // is why the masked value is compared for equality and not just tested for one bit.
  pane.feed("\033[?1000h\033[?1003h");
  EXPECT_EQ(pane.base_screen()->mode & ALL_MOUSE_MODES, MODE_MOUSE_ALL);
  // Resetting 1001 clears whichever mouse mode is on, although setting 1001 turns none on.
  pane.feed("\033[?1001l");
  EXPECT_EQ(pane.base_screen()->mode & ALL_MOUSE_MODES, 0);
  pane.feed("\033[?1001h");
  EXPECT_EQ(pane.base_screen()->mode & ALL_MOUSE_MODES, 0);
  pane.feed("\033[?12h");
  EXPECT_TRUE(pane.base_screen()->mode & MODE_CURSOR_BLINKING);
  pane.feed("\033[?12l");
  EXPECT_FALSE(pane.base_screen()->mode & MODE_CURSOR_BLINKING);
  // Resetting 12 still records that the program has chosen, which keeps "blinking turned off"
  // distinct from "blinking not mentioned".
  EXPECT_TRUE(pane.base_screen()->mode & MODE_CURSOR_BLINKING_SET);
  // Without the question mark these are ANSI modes, numbered apart from the private ones. Mode 34
  // works the other way round from the rest: setting it clears the very visible cursor and
  // resetting it turns that on.
  pane.feed("\033[4h\033[34h");
  EXPECT_TRUE(pane.base_screen()->mode & MODE_INSERT);
  EXPECT_FALSE(pane.base_screen()->mode & MODE_CURSOR_VERY_VISIBLE);
  pane.feed("\033[4l\033[34l");
  EXPECT_FALSE(pane.base_screen()->mode & MODE_INSERT);
  EXPECT_TRUE(pane.base_screen()->mode & MODE_CURSOR_VERY_VISIBLE);
  // The keypad mode has its own two ESC sequences and no mode number here.
  pane.feed("\033=");
  EXPECT_TRUE(pane.base_screen()->mode & MODE_KKEYPAD);
  pane.feed("\033>");
  EXPECT_FALSE(pane.base_screen()->mode & MODE_KKEYPAD);
}

// Each private mode the parser knows, set and then reset, does what it says and is reported as
// it stands: set, reset and report read one entry per mode, so a mode whose set, reset and report
// disagree shows here. An unknown mode changes nothing and is reported as unknown, and several
// modes in one sequence are each set, an unknown one among them skipped.
TEST(InputModes, EveryPrivateModeSetThenResetIsReportedAsItStands) {
  // Stands for modes that leave no bit in the screen's mode. Their bit checks then compare 0 with
  // 0, and the report, the cursor and the grid carry the test.
  const int none = 0;
  struct {
    int number;
    int mode;  // the screen's bits the mode sets
    // Final number of the mode report after setting and after resetting. Mode 3 gives 4 both
    // times, and unknown modes give 0.
    int set_report, reset_report;
    bool homes;      // setting it moves the cursor home
    bool alternate;  // setting it shows the alternate screen, resetting it the main one again
  } cases[] = {
      {1, MODE_KCURSOR, 1, 2, false, false},
      {3, none, 4, 4, true, false},
      {5, MODE_REVERSE_SCREEN, 1, 2, false, false},
      {6, MODE_ORIGIN, 1, 2, true, false},
      {7, MODE_WRAP, 1, 2, false, false},
      {12, MODE_CURSOR_BLINKING, 1, 2, false, false},
      {25, MODE_CURSOR, 1, 2, false, false},
      {47, none, 1, 2, false, true},
      {1000, MODE_MOUSE_STANDARD, 1, 2, false, false},
      {1001, none, 0, 0, false, false},
      {1002, MODE_MOUSE_BUTTON, 1, 2, false, false},
      {1003, MODE_MOUSE_ALL, 1, 2, false, false},
      {1004, MODE_FOCUSON, 1, 2, false, false},
      {1005, MODE_MOUSE_UTF8, 1, 2, false, false},
      {1006, MODE_MOUSE_SGR, 1, 2, false, false},
      {1047, none, 1, 2, false, true},
      {1049, none, 1, 2, false, true},
      {2004, MODE_BRACKETPASTE, 1, 2, false, false},
      {2026, MODE_SYNC, 1, 2, false, false},
      {2031, MODE_THEME_UPDATES, 1, 2, false, false},
      {9999, none, 0, 0, false, false},
  };
  for (const auto &c : cases) {
    const std::string n = std::to_string(c.number);
    InputPane pane(10, 3);
    // The reset goes before the cursor move so that nothing it does to the cursor matters. Moving
    // to 2;2 and printing two letters then leaves the cursor at cx 3, cy 1, counted from 0, which
    // the checks below rely on.
    pane.feed("\033[?" + n + "l\033[2;2Hab");
    pane.replies();
    // All mode bits that do not belong to this case, kept to show at the end that they were left
    // alone.
    const int others = pane.base_screen()->mode & ~c.mode;
    const std::string main_row = pane.row(1);

    pane.feed("\033[?" + n + "h\033[?" + n + "$p");
    // Matches only if the earlier replies are gone, as the whole pending text is compared.
    EXPECT_EQ(pane.replies(), "\033[?" + n + ";" + std::to_string(c.set_report) + "$y") << n;
    EXPECT_EQ(pane.base_screen()->mode & c.mode, c.mode) << n;
    EXPECT_EQ(pane.base_screen()->cx, c.homes ? 0u : 3u) << n;
    EXPECT_EQ(pane.base_screen()->cy, c.homes ? 0u : 1u) << n;
    // saved_grid is where the main screen is held, so it is non-null exactly while the alternate
    // screen shows.
    EXPECT_EQ(pane.base_screen()->saved_grid != nullptr, c.alternate) << n;
    // Mode 3 erases the screen besides homing the cursor, and an alternate screen starts blank, so
    // in both cases the letters on row 1 must be gone.
    if (c.number == 3 || c.alternate)
      EXPECT_EQ(pane.row(1), "          ") << n;

    pane.feed("\033[?" + n + "l\033[?" + n + "$p");
    EXPECT_EQ(pane.replies(), "\033[?" + n + ";" + std::to_string(c.reset_report) + "$y") << n;
    EXPECT_EQ(pane.base_screen()->mode & c.mode, 0) << n;
    EXPECT_EQ(pane.base_screen()->saved_grid, nullptr) << n;
    if (c.alternate)
      EXPECT_EQ(pane.row(1), main_row) << n;
    // Nothing but the mode's own bits changed (12 leaves a note that blinking was asked for).
    const int note = MODE_CURSOR_BLINKING_SET;
    // The note is masked out on both sides because it outlives the reset of 12; every other bit
    // outside the case must match its earlier value.
    EXPECT_EQ(pane.base_screen()->mode & ~(c.mode | note), others & ~note) << n;
  }

  InputPane pane;
  const int three = MODE_KCURSOR | MODE_REVERSE_SCREEN | MODE_FOCUSON;
  // The unknown 9999 sits between known modes in both sequences, so a parser that stopped at it
  // would leave the later ones unchanged.
  pane.feed("\033[?1;9999;5;1004h");
  EXPECT_EQ(pane.base_screen()->mode & three, three);
  pane.feed("\033[?1;5;9999;1004l");
  EXPECT_EQ(pane.base_screen()->mode & three, 0);
}

TEST(InputModes, AlternateScreenKeepsTheMainScreenAndCursor) {
  InputPane pane(10, 3);
  // Entering the alternate screen does not move the cursor: after "main" it is in column 4, so
  // "alt" is printed there behind four blanks. Leaving puts it back at 4, although printing had
  // taken it to 7.
  pane.feed("main\033[?1049halt");
  EXPECT_EQ(pane.row(0), "    alt   ");
  pane.feed("\033[?1049l");
  EXPECT_EQ(pane.row(0), "main      ");
  EXPECT_EQ(pane.base_screen()->cx, 4u);
}

// The cursor saved by 1049 was still remembered after leaving: a later 1049 exit from a screen
// entered by 47 or 1047 restored it outside the smaller saved screen and reflowed from there.
TEST(InputModes, LeavingTheAlternateScreenForgetsTheCursorItRestored) {
  for (const char *enter : {"\033[?47h", "\033[?1047h"}) {
    // Skips the ESC byte so that the trace message is printable.
    SCOPED_TRACE(enter + 1);
    InputPane pane(80, 60);
    struct screen *s = pane.base_screen();
    // Resized as a pane is: reflowed only while the main screen shows.
    auto resize = [&](unsigned int sx, unsigned int sy) {
      // The last argument asks for reflow. A saved grid means the alternate screen is showing, and
      // then the lines must not be rewrapped.
      screen_resize(s, sx, sy, s->saved_grid == nullptr);
    };
    // Puts the cursor in row 56, which is cy 55, and then enters and leaves through 1049 so that
    // this position has been saved and restored once.
    pane.feed("top\033[56;1Hbottom\033[?1049h\033[?1049l");
    EXPECT_EQ(s->cy, 55u);
    // -1 marks that no cursor is saved. If 55 stayed here, the later exit could put the cursor far
    // below a screen of 10 rows.
    EXPECT_EQ(s->saved_cy, -1);
    resize(40, 10);
    pane.feed(enter);
    // The width changes while the alternate screen shows, so the main screen is still 40 columns
    // wide when it is brought back and has to be fitted to 100.
    resize(100, 10);
    // Leaves through 1049 although the screen was entered by 47 or 1047, which saved no cursor to
    // restore.
    pane.feed("\033[?1049l");
    EXPECT_EQ(s->saved_grid, nullptr);
    EXPECT_LT(s->cy, 10u);
    // The cursor must still be on the line it was on before the resizes, not merely somewhere
    // inside the screen.
    EXPECT_EQ(pane.row(s->cy).substr(0, 6), "bottom");
  }
}

TEST(InputModes, ExtendedKeysFollowTheServerOption) {
  InputPane pane;
  // The option has not been set yet, so the program's request has no effect.
  pane.feed("\033[>4;1m");
  EXPECT_EQ(pane.base_screen()->mode & (MODE_KEYS_EXTENDED | MODE_KEYS_EXTENDED_2), 0);

  // With 1 the program decides: a request for 1 or 2 selects the matching bit in place of the
  // other, and "4n" clears both.
  options_set_number(global_options, "extended-keys", 1);
  pane.feed("\033[>4;1m");
  EXPECT_EQ(pane.base_screen()->mode & (MODE_KEYS_EXTENDED | MODE_KEYS_EXTENDED_2),
            MODE_KEYS_EXTENDED);
  pane.feed("\033[>4;2m");
  EXPECT_EQ(pane.base_screen()->mode & (MODE_KEYS_EXTENDED | MODE_KEYS_EXTENDED_2),
            MODE_KEYS_EXTENDED_2);
  pane.feed("\033[>4n");
  EXPECT_EQ(pane.base_screen()->mode & (MODE_KEYS_EXTENDED | MODE_KEYS_EXTENDED_2), 0);

  // With 2 extended keys stay on whatever the program asks. The mode is 0 at this point, so the
  // request for 0 is seen to raise it to MODE_KEYS_EXTENDED, and "4n" does not take it away.
  options_set_number(global_options, "extended-keys", 2);
  pane.feed("\033[>4;0m");
  EXPECT_EQ(pane.base_screen()->mode & (MODE_KEYS_EXTENDED | MODE_KEYS_EXTENDED_2),
            MODE_KEYS_EXTENDED);
  pane.feed("\033[>4n");
  EXPECT_EQ(pane.base_screen()->mode & (MODE_KEYS_EXTENDED | MODE_KEYS_EXTENDED_2),
            MODE_KEYS_EXTENDED);
}

TEST(InputModes, CursorStyleAndItsBlinking) {
  InputPane pane;
  pane.feed("\033[?12h\033[3 q");
  EXPECT_EQ(pane.base_screen()->cursor_style, SCREEN_CURSOR_UNDERLINE);
  // Without a number the style returns to the default and the note left by mode 12 is dropped too,
  // so the cursor counts as not having been set by the program.
  pane.feed("\033[ q");
  EXPECT_EQ(pane.base_screen()->cursor_style, SCREEN_CURSOR_DEFAULT);
  EXPECT_FALSE(pane.base_screen()->mode & MODE_CURSOR_BLINKING_SET);
}

TEST(InputTitles, WindowOperationsPushAndPopTheTitle) {
  InputPane pane;
  options_set_number(pane.pane()->options, "allow-set-title", 1);
  // The push happens between the two titles, so it is "first" that is stored and that the pop
  // below brings back.
  pane.feed("\033]2;first\007\033[22;0t\033]2;second\007");
  EXPECT_STREQ(pane.base_screen()->title, "second");
  pane.feed("\033[23;0t");
  EXPECT_STREQ(pane.base_screen()->title, "first");
  // Without its argument the push consumes nothing and ends.
  pane.feed("\033[22t\033]2;third\007\033[23;2t");
  // The earlier pop emptied the stack and the bare 22 pushed nothing, so this pop finds no title
  // and "third" stays.
  EXPECT_STREQ(pane.base_screen()->title, "third");
}

// History is cleared by a whole-screen erase only where the user asked for it exactly.
TEST(InputClearScrollback, OnlyTheExactValueOnClearsTheHistory) {
  // One erase and whether it empties the history. Moving home and erasing to the end counts as
  // erasing the whole screen, but the same erase from row 2 does not. "3J" clears the history
  // without the option, and "3;1J" does not.
  struct {
    const char *value;  // nullptr: the option is not set
    std::string erase;
    // The erase is sent while the alternate screen shows, where it must leave the main screen's
    // history alone.
    bool alternate;
    bool cleared;
  } cases[] = {
      {nullptr, "\033[2J", false, false}, {"on", "\033[2J", false, true},
      {"On", "\033[2J", false, false},    {"yes", "\033[2J", false, false},
      {"on", "\033[2J", true, false},     {"on", "\033[H\033[J", false, true},
      {"on", "\033[2;1H\033[J", false, false}, {nullptr, "\033[3J", false, true},
      {nullptr, "\033[3;1J", false, false},
  };
  for (const auto &c : cases) {
    InputPane pane(10, 2);
    if (c.value != nullptr)
      options_set_string(pane.host_window()->options, "@kavro-clear-scrollback", 0, "%s", c.value);
    // Four lines on a screen of two rows push two of them into the history.
    pane.feed("1\r\n2\r\n3\r\n4");
    // Without history to begin with, the check for an empty one would pass whatever the erase did.
    ASSERT_EQ(pane.base_screen()->grid->hsize, 2u);
    if (c.alternate)
      pane.feed("\033[?1049h");
    pane.feed(c.erase);
    if (c.alternate)
      pane.feed("\033[?1049l");
    // Read after the main screen is back, so hsize belongs to the main grid in the alternate case
    // as well.
    EXPECT_EQ(pane.base_screen()->grid->hsize == 0, c.cleared)
        << (c.value ? c.value : "(unset)") << " " << c.erase.substr(1);
  }
}

}  // namespace
