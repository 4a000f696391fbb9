#include "helper/screen/input.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "helper/base/colour.h"
#include "helper/screen/grid.h"
#include "helper/screen/input_internal.h"
#include "helper/testing/input_test_util.h"
#include "helper/screen/screen_write_feed_util.h"
#include "helper/tty/tty.h"

namespace {

using Rows = std::vector<std::string>;

// Every state must answer every byte exactly once, or the step loop would end the process.
TEST(InputStates, EveryStateCoversEveryByteOnce) {
  for (unsigned int i = 0; i < input_states_count; i++) {
    const struct input_state *state = input_states[i];
    std::vector<int> seen(256, 0);
    for (const struct input_transition *t = state->transitions; t->first != -1; t++) {
      for (int b = t->first; b <= t->last; b++)
        seen[b]++;
    }
    for (int b = 0; b < 256; b++)
      EXPECT_EQ(seen[b], 1) << state->name << " byte " << b;
  }
}

// What reaches the terminals of a pane, by drawing command.
class DrawRecorder {
 public:
  DrawRecorder() { tty_write_set_sink(record, this); }
  ~DrawRecorder() { tty_write_set_sink(nullptr, nullptr); }
  std::vector<std::string> names;

 private:
  static void record(tty_cmd_fn fn, struct tty_ctx *ctx, void *data) {
    static const struct {
      tty_cmd_fn fn;
      const char *name;
    } known[] = {
        {tty_cmd_alignmenttest, "alignmenttest"},
        {tty_cmd_cell, "cell"},
        {tty_cmd_cells, "cells"},
        {tty_cmd_clearcharacter, "clearcharacter"},
        {tty_cmd_clearendofscreen, "clearendofscreen"},
        {tty_cmd_clearscreen, "clearscreen"},
        {tty_cmd_clearstartofscreen, "clearstartofscreen"},
        {tty_cmd_deletecharacter, "deletecharacter"},
        {tty_cmd_deleteline, "deleteline"},
        {tty_cmd_insertcharacter, "insertcharacter"},
        {tty_cmd_insertline, "insertline"},
        {tty_cmd_rawstring, "rawstring"},
        {tty_cmd_redrawline, "redrawline"},
        {tty_cmd_reverseindex, "reverseindex"},
        {tty_cmd_scrolldown, "scrolldown"},
        {tty_cmd_scrollup, "scrollup"},
        {tty_cmd_setselection, "setselection"},
    };
    auto *self = static_cast<DrawRecorder *>(data);
    for (const auto &k : known) {
      if (k.fn == fn) {
        std::string name = k.name;
        if (fn == tty_cmd_cells)
          name += " " + std::string(static_cast<const char *>(ctx->ptr), ctx->num);
        self->names.push_back(name);
      }
    }
  }
};

struct DrawCase {
  const char *what;
  std::string setup;
  std::string bytes;
  std::vector<std::string> drawn;
};

TEST(InputDispatch, SequenceFamiliesReachTheTerminalsAsDrawingCommands) {
  const DrawCase cases[] = {
      {"text is drawn as one run", "", "abc", {"cells abc"}},
      {"text rewritten before the flush is drawn as it ends", "", "ab\bc", {"cells a", "cells c"}},
      {"an erase of the screen", "x", "\033[2J", {"clearscreen"}},
      {"erase below", "x\r\n", "\033[J", {"clearendofscreen"}},
      {"erase above", "\r\nx", "\033[1J", {"clearstartofscreen"}},
      {"insert and delete lines", "a\r\nb", "\033[L\033[M", {"insertline", "deleteline"}},
      {"insert, delete and erase characters", "abc\r", "\033[@\033[P\033[X",
       {"insertcharacter", "deletecharacter", "clearcharacter"}},
      {"reverse index at the top", "", "\033M", {"reverseindex"}},
      {"scroll up (the new line is cleared)", "", "\033[S", {"scrollup", "clearcharacter"}},
      {"scroll down", "a", "\033[T", {"scrolldown"}},
      {"alignment test", "", "\033#8", {"alignmenttest"}},
      {"a UTF-8 character", "", "\xc3\xa9", {"cell"}},
      {"nothing for a cursor move or a mode", "", "\033[3;4H\033[?25l\033[4h", {}},
      {"a discarded sequence draws nothing", "x",
       "\033[1;2;3;4;5;6;7;8;9;10;11;12;13;14;15;16;17;18;19;20;21;22;23;24J", {}},
  };
  for (const auto &c : cases) {
    InputPane pane;
    pane.feed(c.setup);
    DrawRecorder rec;
    pane.feed(c.bytes);
    EXPECT_EQ(rec.names, c.drawn) << c.what;
  }
}

struct ScreenCase {
  const char *what;
  std::string bytes;
  Rows rows;
  unsigned int cx, cy;
};

TEST(InputDispatch, ControlsEscapesAndCsiMoveAndEditAsTheySay) {
  const ScreenCase cases[] = {
      {"CR and LF", "ab\r\ncd", {"ab   ", "cd   ", "     "}, 2, 1},
      {"VT and FF are line feeds", "a\013b\014c", {"a    ", " b   ", "  c  "}, 3, 2},
      {"BS", "abc\b\bX", {"aXc  ", "     ", "     "}, 2, 0},
      {"NUL and unknown C0 do nothing", std::string("a\000\001\002b", 5), {"ab   ", "     ", "     "}, 2, 0},
      {"IND and NEL", "ab\033Dc\033Ed", {"ab   ", "  c  ", "d    "}, 1, 2},
      {"RI at the top scrolls down", "a\033Mb", {" b   ", "a    ", "     "}, 2, 0},
      {"DECSC and DECRC", "ab\0337\r\ncd\0338X", {"abX  ", "cd   ", "     "}, 3, 0},
      {"CUP and HVP", "\033[2;3Hx\033[1;1fy", {"y    ", "  x  ", "     "}, 1, 0},
      {"CUP with one parameter goes to column 1", "abc\033[2Hx", {"abc  ", "x    ", "     "}, 1, 1},
      {"CUU CUD CUF CUB", "\033[3B\033[3Cx\033[2A\033[2Dy", {"  y  ", "     ", "   x "}, 3, 0},
      {"CNL and CPL", "ab\033[Ec\033[Fd", {"db   ", "c    ", "     "}, 1, 0},
      {"CHA, HPA and VPA", "\033[3Gx\033[1`y\033[3dz", {"y x  ", "     ", " z   "}, 2, 2},
      {"ICH and DCH", "abcde\r\033[2@\033[3P", {"bc   ", "     ", "     "}, 0, 0},
      {"ECH", "abcde\r\033[2X", {"  cde", "     ", "     "}, 0, 0},
      {"EL 0, 1 and 2", "abcde\033[3G\033[K\r\n12345\033[3G\033[1K\r\nxyz\033[2K",
       {"ab   ", "   45", "     "}, 3, 2},
      {"IL and DL", "a\r\nb\r\nc\033[2A\033[L\033[2B\033[M", {"     ", "a    ", "     "}, 1, 2},
      {"REP repeats the last character", "ab\033[3b", {"abbbb", "     ", "     "}, 5, 0},
      {"REP after a control does nothing", "a\r\033[3b", {"a    ", "     ", "     "}, 0, 0},
      {"DECSTBM and SU", "a\r\nb\r\nc\033[2;3r\033[S", {"a    ", "c    ", "     "}, 0, 0},
      {"SD", "a\r\nb\033[T", {"     ", "a    ", "b    "}, 1, 1},
      {"HTS, TBC and HT", "\033[3g\033[3G\033H\r\tx", {"  x  ", "     ", "     "}, 3, 0},
      {"CBT", "\033[5G\033[Zx", {"x    ", "     ", "     "}, 1, 0},
      {"ED 2 clears and keeps the cursor", "abc\r\ndef\033[2J", {"     ", "     ", "     "}, 3, 1},
      {"ESC \\ in ground does nothing", "a\033\\b", {"ab   ", "     ", "     "}, 2, 0},
      {"CAN abandons a CSI sequence", "\033[2\030J", {"J    ", "     ", "     "}, 1, 0},
      {"SUB abandons an escape sequence", "\033(\032B", {"B    ", "     ", "     "}, 1, 0},
      {"DECALN fills with E", "\033#8", {"EEEEE", "EEEEE", "EEEEE"}, 0, 0},
      {"RIS clears and homes", "abc\r\nd\033c", {"     ", "     ", "     "}, 0, 0},
      {"origin mode counts from the region", "\033[2;3r\033[?6h\033[1;1Hx",
       {"     ", "x    ", "     "}, 1, 1},
      {"CRLF mode is not set by LNM", "\033[20ha\nb", {"a    ", " b   ", "     "}, 2, 1},
  };
  for (const auto &c : cases) {
    InputPane pane(5, 3);
    pane.feed(c.bytes);
    EXPECT_EQ(pane.rows(), c.rows) << c.what;
    EXPECT_EQ(pane.base_screen()->cx, c.cx) << c.what;
    EXPECT_EQ(pane.base_screen()->cy, c.cy) << c.what;
  }
}

// A line erased to its end after it wrapped stayed wrapped, so a reflow joined it to the next line.
TEST(InputDispatch, ALineErasedToItsEndNoLongerRunsOnIntoTheNextWhenReflowed) {
  // A shell's input line that fills its second row exactly: at each last column it writes a
  // space and a carriage return to wrap, then it goes back up, erases the last column and writes
  // it again, and the command's output follows on the next line.
  const std::string filled = "abcd \refgh \r\033[A\033[3C";
  struct Case {
    const char *what;
    std::string erase;
    std::vector<std::string> rows;
  };
  const Case cases[] = {
      {"EL 0", "\033[K", {"abc", "def", "gh ", "out", "   ", "   "}},
      {"ED 0", "\033[J", {"abc", "def", "gh ", "out", "   ", "   "}},
      // Nothing erased: the second row still runs on, and the reflow joins it as it should.
      {"no erase", "", {"abc", "def", "gho", "ut ", "   ", "   "}},
  };
  for (const auto &c : cases) {
    InputPane pane(4, 6);
    pane.feed(filled + c.erase + "h\r\nout\r\n");
    ASSERT_EQ(pane.rows(), (std::vector<std::string>{"abcd", "efgh", "out ", "    ", "    ", "    "}))
        << c.what;
    screen_resize(pane.base_screen(), 3, 6, 1);
    EXPECT_EQ(pane.rows(), c.rows) << c.what;
  }
}

TEST(InputDispatch, LineDrawingCharsetMarksCellsAndShiftsSwitchSets) {
  InputPane pane;
  pane.feed("\033(0q\033(Bq\033)0\016q\017q");
  EXPECT_TRUE(pane.cell(0, 0).attr & GRID_ATTR_CHARSET);
  EXPECT_FALSE(pane.cell(1, 0).attr & GRID_ATTR_CHARSET);
  EXPECT_TRUE(pane.cell(2, 0).attr & GRID_ATTR_CHARSET);
  EXPECT_FALSE(pane.cell(3, 0).attr & GRID_ATTR_CHARSET);
}

TEST(InputDispatch, AFourthIntermediateMakesTheEscapeANoOp) {
  InputPane pane;
  pane.feed("\033((((0q\033(0q");
  EXPECT_FALSE(pane.cell(0, 0).attr & GRID_ATTR_CHARSET);
  EXPECT_TRUE(pane.cell(1, 0).attr & GRID_ATTR_CHARSET);
}

TEST(InputDispatch, InvalidUtf8BecomesReplacementCharacters) {
  InputPane pane;
  // A lone continuation byte, a lead byte cut by ASCII, a lead byte cut by a control, a byte
  // that never starts a character, and a bad continuation.
  pane.feed("\x80|\xc3x|\xe2\x82\r\n\xff|\xe2\x28");
  EXPECT_EQ(pane.row(0).substr(0, 12), "\xef\xbf\xbd|\xef\xbf\xbdx|\xef\xbf\xbd");
  EXPECT_EQ(pane.row(1).substr(0, 8), "\xef\xbf\xbd|\xef\xbf\xbd(");
  pane.feed("\r\n\xc3\xa9\xe2\x82\xac");
  EXPECT_EQ(pane.row(2).substr(0, 5), "\xc3\xa9\xe2\x82\xac");
}

TEST(InputDispatch, TabOverBlanksIsStoredAsOneTabCell) {
  InputPane pane(40, 2);
  pane.feed("a\tb");
  struct grid_cell gc = pane.cell(1, 0);
  EXPECT_TRUE(gc.flags & GRID_FLAG_TAB);
  EXPECT_EQ(gc.data.width, 7);
  EXPECT_EQ(pane.base_screen()->cx, 9u);

  // Over written text only the cursor moves.
  pane.feed("\r\nxxxxxxxxxxxxx\r\ty");
  EXPECT_FALSE(pane.cell(0, 1).flags & GRID_FLAG_TAB);
  EXPECT_EQ(pane.row(1).substr(0, 13), "xxxxxxxxyxxxx");

  // Beyond 32 columns only the cursor moves too.
  InputPane wide(80, 1);
  wide.feed("\033[3g\ty");
  EXPECT_FALSE(wide.cell(0, 0).flags & GRID_FLAG_TAB);
  EXPECT_EQ(wide.base_screen()->cx, 80u);
}

TEST(InputDispatch, RestoreWithoutSaveGoesHomeWithTheDefaultRendition) {
  InputPane pane;
  pane.feed("\033[1;31mab\0338x");
  EXPECT_EQ(pane.base_screen()->cx, 1u);
  struct grid_cell gc = pane.cell(0, 0);
  EXPECT_EQ(gc.fg, 8);
  EXPECT_FALSE(gc.attr & GRID_ATTR_BRIGHT);
}

TEST(InputDispatch, FullResetKeepsTheSavedModeButNotTheSavedPosition) {
  InputPane pane;
  pane.feed("\033[?6h\033[2;3H\0337\033c");
  EXPECT_EQ(pane.ictx()->saved_cx, 0u);
  EXPECT_EQ(pane.ictx()->saved_cy, 0u);
  EXPECT_TRUE(pane.ictx()->saved_mode & MODE_ORIGIN);
}

TEST(InputParameters, TwentyThreeAreAcceptedAndATwentyFourthDropsTheSequence) {
  std::string p23 = "\033[31";
  for (int i = 0; i < 22; i++)
    p23 += ";1";
  InputPane pane;
  pane.feed(p23 + "mx");
  EXPECT_EQ(pane.cell(0, 0).fg, 1);
  pane.feed("\033[m" + p23 + ";1mx");
  EXPECT_EQ(pane.cell(1, 0).fg, 8);
}

TEST(InputParameters, ValuesAboveTheSignedRangeDropTheSequence) {
  InputPane pane(10, 3);
  pane.feed("\033[2147483647Bx");
  EXPECT_EQ(pane.base_screen()->cy, 2u);
  pane.feed("\033[H\033[2147483648By");
  EXPECT_EQ(pane.base_screen()->cy, 0u);
  EXPECT_EQ(pane.row(0).substr(0, 1), "y");
}

// Numbers of every length read as their value, leading zeros and all, up to the largest a slot
// holds; the mode query answers with the number it read, and a colour index and a cursor move
// take theirs through the path for whole sequences.
TEST(InputParameters, NumbersOfEveryLengthReadAsTheirValue) {
  const struct {
    const char *digits;
    const char *value;  // nullptr: the sequence is dropped
  } cases[] = {{"7", "7"},           {"42", "42"},
               {"0042", "42"},       {"1234567", "1234567"},
               {"12345678", "12345678"}, {"00000009", "9"},
               {"123456789", "123456789"}, {"000000000000015", "15"},
               {"2147483647", "2147483647"}, {"2147483648", nullptr},
               {"99999999999", nullptr}};
  for (const auto &c : cases) {
    InputPane pane;
    pane.feed(std::string("\033[") + c.digits + "$p");
    EXPECT_EQ(pane.replies(), c.value != nullptr ? std::string("\033[") + c.value + ";0$y" : "")
        << c.digits;
    pane.feed(std::string("\033[38;5;7;48;5;") + c.digits + "mx\033[1;1H\033[" + c.digits + "Cy");
    long long v = c.value != nullptr ? std::atoll(c.value) : -1;
    EXPECT_EQ(pane.cell(0, 0).bg, v >= 0 && v < 256 ? (int)v | COLOUR_FLAG_256 : 8) << c.digits;
    EXPECT_EQ(pane.cell(0, 0).fg, c.value != nullptr ? 7 | COLOUR_FLAG_256 : 8) << c.digits;
    unsigned int x = v < 0 ? 0 : v > 18 ? 19 : (unsigned int)v;
    EXPECT_EQ(pane.row(0)[x], 'y') << c.digits;
  }
}

TEST(InputParameters, OverlongParameterTextIsConsumedAndDiscarded) {
  InputPane pane;
  pane.feed("\033[" + std::string(200, '1') + "Cx");
  EXPECT_EQ(pane.row(0).substr(0, 1), "x");
}

TEST(InputStrings, EscInsideAnOscEndsItAndStartsANewSequence) {
  InputPane pane;
  options_set_number(pane.pane()->options, "allow-set-title", 1);
  pane.feed("\033]2;hello\033[3Cx");
  EXPECT_STREQ(pane.base_screen()->title, "hello");
  EXPECT_EQ(pane.row(0).substr(0, 4), "   x");
}

TEST(InputStrings, CanAndSubEndStringsButAreStoredInDcs) {
  InputPane pane;
  options_set_number(pane.pane()->options, "allow-set-title", 1);
  pane.feed("\033]2;one\030two");
  EXPECT_STREQ(pane.base_screen()->title, "one");
  EXPECT_EQ(pane.row(0).substr(0, 3), "two");

  pane.feed("\033P$q\030 q\033\\");
  EXPECT_EQ(pane.replies(), "\033P0$r\033\\");
}

TEST(InputStrings, PendingShowsTheOpenSequenceUntilGround) {
  InputPane pane;
  pane.feed("ab\033]2;tit");
  EXPECT_EQ(pane.pending(), "\033]2;tit");
  pane.feed("le\007");
  EXPECT_EQ(pane.pending(), "");
}

// The bytes of an open sequence were kept without limit while a string stayed open.
TEST(InputStrings, PendingBytesAreCapped) {
  InputPane pane;
  pane.feed("\033]2;" + std::string(3 * INPUT_SINCE_GROUND_MAX, 'a'));
  EXPECT_EQ(pane.pending().size(), (size_t)INPUT_SINCE_GROUND_MAX);
}

TEST(InputStrings, StringsPastTheBufferSizeAreDiscarded) {
  InputPane pane;
  options_set_number(pane.pane()->options, "allow-set-title", 1);
  size_t old = input_buffer_max;
  input_set_buffer_size(64);
  pane.feed("\033]2;" + std::string(100, 'a') + "\007");
  EXPECT_EQ(pane.base_screen()->title == nullptr ? "" : std::string(pane.base_screen()->title), "");
  pane.feed("\033]2;short\007");
  EXPECT_STREQ(pane.base_screen()->title, "short");
  input_set_buffer_size(old);
}

// A string is kept while its bytes and a terminator fit the largest buffer doubling from 32
// bytes reaches without passing the cap, and discarded whole from the byte that would not: the
// same however the string is cut into reads, and after a longer string left a bigger buffer
// behind, even when the cap was lowered below that buffer since.
TEST(InputStrings, TheCapCutsAStringAtTheSameByteHoweverItArrives) {
  const struct {
    size_t cap, body;  // the cap, and the bytes of "2;" and the title
    bool kept;
  } cases[] = {{64, 62, true}, {64, 63, true}, {64, 64, false}, {64, 65, false},
               {100, 63, true}, {100, 64, false}, {128, 127, true}, {128, 128, false},
               {16, 31, true}, {16, 32, false}};
  size_t old = input_buffer_max;
  for (const auto &c : cases) {
    const std::string title(c.body - 2, 't');
    const std::string input = "\033]2;" + title + "\007";
    for (size_t piece : {input.size(), (size_t)1, (size_t)7, (size_t)40}) {
      InputPane pane;
      options_set_number(pane.pane()->options, "allow-set-title", 1);
      // A longer title first leaves the buffer grown.
      pane.feed("\033]2;" + std::string(600, 'x') + "\007");
      input_set_buffer_size(c.cap);
      for (size_t at = 0; at < input.size(); at += piece)
        pane.feed(input.substr(at, piece));
      input_set_buffer_size(old);
      std::string got = pane.base_screen()->title != nullptr ? pane.base_screen()->title : "";
      EXPECT_EQ(got, c.kept ? title : std::string(600, 'x'))
          << "cap " << c.cap << ", " << c.body << " bytes in pieces of " << piece;
    }
  }
}

// The timer runs only while a string is open between reads: one that ends in the read it began
// in never starts it.
TEST(InputStrings, OnlyAStringLeftOpenStartsTheGroundTimer) {
  InputPane pane;
  pane.feed("\033]2;ends here\007\033]8;;http://x\033\\link\033]8;;\033\\");
  EXPECT_FALSE(evtimer_pending(&pane.ictx()->ground_timer, nullptr));
  pane.feed("\033]2;open");
  EXPECT_TRUE(evtimer_pending(&pane.ictx()->ground_timer, nullptr));
  pane.feed(" still");
  EXPECT_TRUE(evtimer_pending(&pane.ictx()->ground_timer, nullptr));
  pane.feed("\007");
  EXPECT_FALSE(evtimer_pending(&pane.ictx()->ground_timer, nullptr));
}

TEST(InputStrings, AnUnterminatedStringIsGivenUpByTheGroundTimer) {
  InputPane pane;
  pane.feed("\033]2;never ends");
  EXPECT_NE(pane.pending(), "");
  // The timer's expiry, without waiting five seconds for it.
  event_active(&pane.ictx()->ground_timer, EV_TIMEOUT, 0);
  event_base_loop(pane.base(), EVLOOP_NONBLOCK);
  EXPECT_EQ(pane.pending(), "");
  pane.feed("text");
  EXPECT_EQ(pane.row(0).substr(0, 4), "text");
}

// Output that never ends a line, every few characters in another 24-bit colour, wraps line after
// line into a history that stays within its limit, and the lines it keeps hold the characters and
// colours written, in order, however much came before them.
TEST(InputFlood, OutputWithoutANewlineKeepsABoundedHistoryOfTheCellsWritten) {
  const unsigned int sx = 80, sy = 5, hlimit = 200;
  InputPane pane(sx, sy, hlimit);
  auto colour_of = [](size_t run) {
    return colour_join_rgb((unsigned char)(run * 7), (unsigned char)(run >> 3), (unsigned char)(run >> 11));
  };
  auto char_of = [](size_t cell) { return (char)('!' + cell % 94); };
  size_t cells = 0, fed = 0;
  std::string block;
  for (size_t run = 0; fed + block.size() < (4u << 20); run++) {
    unsigned char r, g, b;
    colour_split_rgb(colour_of(run), &r, &g, &b);
    block += "\033[38;2;" + std::to_string(r) + ";" + std::to_string(g) + ";" + std::to_string(b) + "m";
    for (int i = 0; i < 3; i++, cells++)
      block += char_of(cells);
    if (block.size() > 65536) {
      pane.feed(block);
      fed += block.size();
      block.clear();
    }
  }
  pane.feed(block);
  struct grid *gd = pane.base_screen()->grid;
  ASSERT_LE(gd->hsize, hlimit);
  ASSERT_GT(gd->hcollected, 0u);
  // Line n of everything written holds cells n * sx to n * sx + sx - 1; the screen's last line is
  // the one the cursor is on.
  const size_t first = gd->hcollected;
  ASSERT_EQ((first + gd->hsize + sy - 1) * sx + pane.base_screen()->cx, cells);
  for (unsigned int y = 0; y < gd->hsize + sy; y++) {
    for (unsigned int x = 0; x < sx; x++) {
      const size_t cell = (first + y) * sx + x;
      if (cell >= cells)
        break;
      struct grid_cell gc;
      grid_get_cell(gd, x, y, &gc);
      ASSERT_EQ(gc.data.size, 1u) << y << "," << x;
      ASSERT_EQ(gc.data.data[0], char_of(cell)) << y << "," << x;
      ASSERT_EQ(gc.fg, colour_of(cell / 3)) << y << "," << x;
    }
  }
}

TEST(InputReset, ResetReturnsToGroundAndClearsTheScreenWhenAsked) {
  InputPane pane;
  pane.feed("abc\033[31m\033]2;x");
  input_reset(pane.ictx(), 0);
  EXPECT_EQ(pane.row(0).substr(0, 3), "abc");
  pane.feed("d");
  EXPECT_EQ(pane.cell(3, 0).fg, 8);
  input_reset(pane.ictx(), 1);
  EXPECT_EQ(pane.row(0).substr(0, 4), "    ");
}

// Every line of the grid, history included, cell by cell: each cell's text, "|" for padding, and
// "/" after a line that wraps into the next.
std::string grid_cells(struct screen *s) {
  struct grid *gd = s->grid;
  std::string out;
  for (unsigned int y = 0; y < gd->hsize + gd->sy; y++) {
    for (unsigned int x = 0; x < gd->sx; x++) {
      struct grid_cell gc;
      grid_get_cell(gd, x, y, &gc);
      out += (gc.flags & GRID_FLAG_PADDING) ? std::string("|")
                                            : std::string((const char *)gc.data.data, gc.data.size);
    }
    out += (grid_get_line(gd, y)->flags & GRID_LINE_WRAPPED) ? "/\n" : "\n";
  }
  return out;
}

// A client's terminal as far as text goes, cell by cell: what the pane draws of the cells it
// stores, lines drawn whole and scrolls.
class CellTerminal {
 public:
  CellTerminal(unsigned int sx, unsigned int sy)
      : sx_(sx), rows_(sy, std::vector<std::string>(sx, " ")) {
    tty_write_set_sink(apply, this);
  }
  ~CellTerminal() { tty_write_set_sink(nullptr, nullptr); }
  CellTerminal(const CellTerminal &) = delete;
  CellTerminal &operator=(const CellTerminal &) = delete;
  std::string text() const {
    std::string out;
    for (const auto &row : rows_) {
      for (const auto &cell : row)
        out += cell;
      out += "\n";
    }
    return out;
  }
  std::string unknown;

 private:
  static void apply(tty_cmd_fn fn, struct tty_ctx *ctx, void *data) {
    auto *self = static_cast<CellTerminal *>(data);
    auto &rows = self->rows_;
    if (fn == tty_cmd_cells) {
      for (unsigned int i = 0; i < ctx->num; i++)
        rows[ctx->ocy][ctx->ocx + i] = std::string(1, static_cast<const char *>(ctx->ptr)[i]);
    } else if (fn == tty_cmd_cell) {
      const struct utf8_data *ud = &ctx->cell->data;
      rows[ctx->ocy][ctx->ocx] = std::string((const char *)ud->data, ud->size);
      for (unsigned int x = ctx->ocx + 1; x < ctx->ocx + ud->width && x < self->sx_; x++)
        rows[ctx->ocy][x] = "|";
    } else if (fn == tty_cmd_clearcharacter) {
      for (unsigned int i = 0; i < ctx->num; i++)
        rows[ctx->ocy][ctx->ocx + i] = " ";
    } else if (fn == tty_cmd_redrawline) {
      struct grid *gd = ctx->s->grid;
      for (unsigned int x = 0; x < self->sx_; x++) {
        struct grid_cell gc;
        grid_view_get_cell(gd, x, ctx->ocy, &gc);
        rows[ctx->ocy][x] = (gc.flags & GRID_FLAG_PADDING)
                                ? std::string("|")
                                : std::string((const char *)gc.data.data, gc.data.size);
      }
    } else if (fn == tty_cmd_scrollup) {
      for (unsigned int i = 0; i < ctx->num; i++) {
        rows.erase(rows.begin() + ctx->orupper);
        rows.insert(rows.begin() + ctx->orlower, std::vector<std::string>(self->sx_, " "));
      }
    } else if (fn != tty_cmd_syncstart) {
      self->unknown += "a command at " + std::to_string(ctx->ocx) + "," +
                       std::to_string(ctx->ocy) + "\n";
    }
  }
  unsigned int sx_;
  std::vector<std::vector<std::string>> rows_;
};

// Text the parser hands the writer in runs ends as it does written one character at a time
// through the cell path, wherever the runs meet the margin: wide characters that do not fit,
// marks, selectors, ZWJ parts and jamo after a wrap, runs longer than the writer gathers at once,
// and lines that already hold wide characters. Each case is written where nothing is drawn, where
// each cell is drawn, and while the pane floods (lines drawn whole); where anything is drawn, the
// client's terminal ends showing what the grid holds.
TEST(InputText, RunsOfTextEndAsWrittenOneCharacterAtATime) {
  const std::string acute = "\xcc\x81", vs16 = "\xef\xb8\x8f", zwj = "\xe2\x80\x8d";
  const std::string wide = "\xe4\xb8\xad", heart = "\xe2\x9d\xa4", woman = "\xf0\x9f\x91\xa9";
  const std::string girl = "\xf0\x9f\x91\xa7", ri_u = "\xf0\x9f\x87\xba",
                    ri_s = "\xf0\x9f\x87\xb8";
  const std::string jamo_l = "\xe1\x84\x80", jamo_v = "\xe1\x85\xa1", e_acute = "\xc3\xa9";
  std::string long_mixed;
  for (int i = 0; i < 300; i++)
    long_mixed += i % 7 == 3 ? wide : i % 5 == 0 ? "e" + acute : e_acute;
  // Marks past the longest cell: fifteen acute accents fill a letter's cell to 31 bytes; nine
  // marks of three bytes and an acute fill a wide character's to exactly 32.
  std::string acutes, arrows, pile;
  for (int i = 0; i < 20; i++)
    acutes += acute;
  // Longer than the parser hands the writer at once: later batches start inside the pile.
  for (int i = 0; i < INPUT_UTF8_BATCH + 100; i++)
    pile += acute;
  for (int i = 0; i < 9; i++)
    arrows += "\xe2\x83\x90";
  const struct {
    const char *name;
    std::string before;  // written first, one character at a time, then the cursor goes home
    std::string text;
  } cases[] = {
      {"a wide character in the last column wraps", "", "abcd" + wide + "x"},
      {"a wide character at the pending wrap", "", "abcde" + wide},
      {"wide characters filling the lines", "", wide + wide + wide + wide + wide + "x"},
      {"a mark at the pending wrap joins the last column", "", "abcde" + acute + "x"},
      {"a mark after a wrap joins the first column", "", "abcdef" + acute + acute + "g"},
      {"a mark joins a wide character that wrapped", "", "abcd" + wide + acute},
      {"a selector at the pending wrap", "", "abcd" + heart + vs16 + "x"},
      {"a selector widening into the last column", "", "abc" + heart + vs16 + "x"},
      {"a selector after a wrap", "", e_acute + "bcde" + heart + vs16 + acute},
      {"a ZWJ sequence across the margin", "", "abcd" + woman + zwj + girl + "x"},
      {"a ZWJ at the pending wrap", "", "abcd" + e_acute + zwj + girl},
      {"flags pairing across the margin", "", "abc" + ri_u + ri_s + ri_u + ri_s},
      {"jamo joining after a wrap", "", "abcde" + jamo_l + jamo_v + jamo_l + "x"},
      {"a mark first on an empty line is dropped", "", acute + e_acute + acute},
      {"over a line that holds wide characters", wide + wide + "a",
       e_acute + e_acute + acute + "x" + e_acute},
      {"a long run of mixed text", "", long_mixed},
      {"a pile of marks is cut at the longest cell", "", "ab" + acutes + "c" + acutes},
      {"a pile of marks after a wrap", "", "abcde" + acutes + "f" + acutes + "g"},
      {"a wide character at the margin filled to 32 bytes", "",
       "abc" + wide + arrows + acute + acutes + "x"},
      {"a wide character that wrapped filled to 32 bytes", "",
       "abcd" + wide + arrows + acute + acute + "x"},
      {"a ZWJ and a selector past the longest cell", "",
       "e" + acutes + zwj + girl + heart + acutes + vs16 + "x"},
      {"a pile of marks over a line that holds wide characters", wide + wide + "a",
       "e" + acutes + e_acute + acutes},
      {"a pile of marks longer than a batch", "",
       "ab" + pile + "\xe2\x83\x90" + acute + "c" + pile + "d"},
  };
  constexpr unsigned int kSx = 5, kSy = 4;
  enum Mode { kUnseen, kDrawn, kFlood };
  for (const auto &tc : cases) {
    struct screen want;
    screen_init(&want, kSx, kSy, 100);
    struct screen_write_ctx ctx;
    screen_write_start(&ctx, &want);
    screen_write_feed_bytes(&ctx, tc.before + "\r");
    screen_write_cursormove(&ctx, 0, 0, 0);
    screen_write_feed_bytes(&ctx, tc.text);
    screen_write_collect_end(&ctx);
    screen_write_stop(&ctx);
    for (Mode mode : {kUnseen, kDrawn, kFlood}) {
      const std::string where = std::string(tc.name) + " (" +
                                (mode == kUnseen ? "unseen" : mode == kDrawn ? "drawn" : "flood") +
                                ")";
      InputPane pane(kSx, kSy);
      std::unique_ptr<CellTerminal> term;
      if (mode != kUnseen)
        term = std::make_unique<CellTerminal>(kSx, kSy);
      pane.feed_each_byte(tc.before + "\r\x1b[H");
      pane.pane()->read_threaded = mode == kFlood;
      pane.feed(tc.text);
      pane.pane()->read_threaded = 0;
      pane.feed("\x1b[m");  // ends the run, and flushes what is queued
      EXPECT_EQ(grid_cells(pane.base_screen()), grid_cells(&want)) << where;
      EXPECT_EQ(pane.base_screen()->cx, want.cx) << where;
      EXPECT_EQ(pane.base_screen()->cy, want.cy) << where;
      if (term != nullptr) {
        std::string shown;
        for (unsigned int y = 0; y < kSy; y++) {
          for (unsigned int x = 0; x < kSx; x++) {
            struct grid_cell gc;
            grid_view_get_cell(pane.base_screen()->grid, x, y, &gc);
            shown += (gc.flags & GRID_FLAG_PADDING)
                         ? std::string("|")
                         : std::string((const char *)gc.data.data, gc.data.size);
          }
          shown += "\n";
        }
        EXPECT_EQ(term->text(), shown) << where;
        EXPECT_EQ(term->unknown, "") << where;
      }
    }
    screen_free(&want);
  }
}

}  // namespace
