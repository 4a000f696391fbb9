/*
 * Checks what erasing does to a small terminal: which cells go blank, what colour the blanks take,
 * which cells protection spares and when rows move into the history. Screen text goes in through
 * put, the erase methods are called directly on the terminal, and the result is read back as text,
 * raw cells, row flags or a count of rows. The expectations assume a screen of 10 columns by 3
 * rows, so a change to the default size of TestTerminal breaks them. DECALN and the rectangle
 * checksum are covered here too, since both depend on margins and origin mode.
 */
#include <gtest/gtest.h>

#include <functional>

#include "core/support/testing/log_capture.h"
#include "core/terminal/testing/test_terminal.h"

namespace corvath {
namespace {

using testing::TestTerminal;

// One erase and the whole screen expected after it. In `want` the rows are joined by newlines and
// trailing blanks are absent, so three erased rows read "\n\n", while blanks to the left of
// remaining text show as spaces.
struct EraseCase {
  const char* name;
  std::function<void(Terminal&)> run;
  const char* want;
};

// Builds a new terminal for each case, so a case sees neither the cursor position nor the erasures
// of the one before it, and cases can be added or reordered freely.
void runErases(const char* start, std::initializer_list<EraseCase> cases) {
  for (const EraseCase& c : cases) {
    TestTerminal tt;
    tt.put(start);
    c.run(tt.t);
    EXPECT_EQ(tt.text(), c.want) << c.name;
  }
}

TEST(TerminalErase, DisplayLineAndCharacters) {
  // Cursor positions are one-based, row first: setCursorPos(2, 3) is the cell holding 'm', and
  // erasing below from there includes that cell and leaves "kl".
  runErases("abcdefghij\r\nklmnopqrst\r\nuvwxyz", {
      {"ED 0 from the middle", [](Terminal& t) { t.setCursorPos(2, 3), t.eraseDisplay(EraseDisplayMode::below, false); },
       "abcdefghij\nkl\n"},
      {"ED 0 on the last row", [](Terminal& t) { t.setCursorPos(3, 3), t.eraseDisplay(EraseDisplayMode::below, false); },
       "abcdefghij\nklmnopqrst\nuv"},
      {"ED 1 includes the cursor cell", [](Terminal& t) { t.setCursorPos(2, 3), t.eraseDisplay(EraseDisplayMode::above, false); },
       "\n   nopqrst\nuvwxyz"},
      {"ED 1 on row 0", [](Terminal& t) { t.setCursorPos(1, 3), t.eraseDisplay(EraseDisplayMode::above, false); },
       "   defghij\nklmnopqrst\nuvwxyz"},
      {"ED 2", [](Terminal& t) { t.eraseDisplay(EraseDisplayMode::complete, false); }, "\n\n"},
      {"EL 0", [](Terminal& t) { t.setCursorPos(1, 4), t.eraseLine(EraseLineMode::right, false); },
       "abc\nklmnopqrst\nuvwxyz"},
      {"EL 1", [](Terminal& t) { t.setCursorPos(1, 4), t.eraseLine(EraseLineMode::left, false); },
       "    efghij\nklmnopqrst\nuvwxyz"},
      {"EL 2", [](Terminal& t) { t.setCursorPos(2, 4), t.eraseLine(EraseLineMode::complete, false); },
       "abcdefghij\n\nuvwxyz"},
      {"ECH 0 erases one", [](Terminal& t) { t.setCursorPos(1, 2), t.eraseChars(0); }, "a cdefghij\nklmnopqrst\nuvwxyz"},
      {"ECH clamps to the row", [](Terminal& t) { t.setCursorPos(1, 8), t.eraseChars(1000); },
       "abcdefg\nklmnopqrst\nuvwxyz"},
  });
  // The wide character fills columns 3 and 4, with 'c' in column 5. Erasing one half must take the
  // other with it, so ECH of 2 from column 2 blanks columns 2 to 4 and leaves "a", three spaces
  // and "cd".
  runErases("ab中cd", {
      {"EL 0 on the right half erases the whole character",
       [](Terminal& t) { t.setCursorPos(1, 4), t.eraseLine(EraseLineMode::right, false); }, "ab\n\n"},
      {"EL 1 on the left half erases the right half too",
       [](Terminal& t) { t.setCursorPos(1, 3), t.eraseLine(EraseLineMode::left, false); }, "    cd\n\n"},
      {"ECH ending on a left half includes its right half",
       [](Terminal& t) { t.setCursorPos(1, 2), t.eraseChars(2); }, "a   cd\n\n"},
  });
}

TEST(TerminalErase, BlankCellsCarryThePenBackground) {
  TestTerminal tt;
  tt.put("abcdefghij\r\nklm");
  const uint16_t p[] = {44};
  // SGR 44 sets the pen's background to palette colour 4.
  ASSERT_EQ(tt.t.screen().setAttributes(SgrParams{p, 0, 0}), PageError::none);
  tt.t.setCursorPos(1, 1);
  tt.t.eraseLine(EraseLineMode::complete, false);
  // Column 3 of row 0 held 'd' before the erase.
  const Cell c = tt.cell(3, 0);
  EXPECT_EQ(c.tag(), Cell::Tag::bg_color_palette);
  // The content field starts at bit 2 of the raw cell, and for this tag its low eight bits are the
  // palette index.
  EXPECT_EQ(c.raw >> 2 & 0xFF, 4u);
  // The colour lives in the cell itself, so an erased cell takes no reference on a style.
  EXPECT_EQ(c.styleId(), 0);
  // A row of coloured blanks has no text but must not count as blank, because blank stands for
  // cells that hold nothing.
  EXPECT_FALSE(tt.rowWord(0).blank());

  // Empty SGR parameters reset the pen, so the next erase leaves all-zero cells and the rows can
  // be flagged blank again.
  ASSERT_EQ(tt.t.screen().setAttributes(SgrParams{}), PageError::none);
  tt.t.eraseDisplay(EraseDisplayMode::complete, false);
  EXPECT_EQ(tt.cell(3, 0).raw, 0u);
  EXPECT_TRUE(tt.rowWord(0).blank());
  EXPECT_TRUE(tt.rowWord(1).blank());
}

TEST(TerminalErase, ProtectedCells) {
  TestTerminal tt;
  tt.put("ab");
  // Protection belongs to the pen and is copied into each cell as it is written, so only "cd" gets
  // it.
  tt.cursor().protected_ = true;
  tt.put("cd");
  tt.cursor().protected_ = false;
  tt.put("ef");
  tt.t.setCursorPos(1, 1);
  // The second argument asks the erase to spare protected cells.
  tt.t.eraseLine(EraseLineMode::complete, true);
  EXPECT_EQ(tt.text(), "  cd\n\n");
  tt.t.eraseChars(10);  // DEC protection does not stop ECH
  EXPECT_EQ(tt.text(), "\n\n");

  TestTerminal iso;
  iso.put("ab");
  iso.cursor().protected_ = true;
  iso.t.screen().protected_mode = ProtectedMode::iso;
  iso.put("cd");
  iso.t.setCursorPos(1, 1);
  iso.t.eraseChars(10);
  // With ISO protection the cells survive even though the argument is false, and the ECH before it
  // spared them as well.
  iso.t.eraseDisplay(EraseDisplayMode::complete, false);
  EXPECT_EQ(iso.text(), "  cd\n\n");
}

TEST(TerminalErase, UnnamedLineModeIsLogged) {
  testing::LogCapture log;
  TestTerminal tt;
  tt.put("abc");
  // A mode that eraseLine does not carry out must leave the row as it was and say so in the log.
  tt.t.eraseLine(EraseLineMode::right_unless_pending_wrap, false);
  EXPECT_EQ(tt.text(), "abc\n\n");
  bool saw = false;
  for (const auto& l : log.stderrLines()) {
    saw |= l.find("unimplemented erase line mode: .right_unless_pending_wrap") != std::string::npos;
  }
  EXPECT_TRUE(saw);
}

TEST(TerminalErase, ScrollbackAndScrollComplete) {
  TestTerminal tt;
  // Five lines on three rows put "a" and "b" in the history, so erasing the scrollback takes the
  // total from 5 to 3.
  tt.put("a\r\nb\r\nc\r\nd\r\ne");
  ASSERT_EQ(tt.t.screen().pages.totalRows(), 5u);
  tt.t.eraseDisplay(EraseDisplayMode::scrollback, false);
  EXPECT_EQ(tt.t.screen().pages.totalRows(), 3u);
  EXPECT_EQ(tt.text(), "c\nd\ne");

  // Pushes the three written rows into the history instead of wiping them: 3 history rows plus 3
  // blank ones make 6.
  tt.t.eraseDisplay(EraseDisplayMode::scroll_complete, false);
  EXPECT_EQ(tt.text(), "\n\n");
  EXPECT_EQ(tt.t.screen().pages.totalRows(), 6u);

  // An all-blank screen changes nothing.
  tt.t.eraseDisplay(EraseDisplayMode::scroll_complete, false);
  EXPECT_EQ(tt.t.screen().pages.totalRows(), 6u);
}

TEST(TerminalErase, Decaln) {
  TestTerminal tt;
  // Bold, foreground 1 and background 2. DECALN is expected to keep the two colours and drop the
  // bold flag.
  const uint16_t p[] = {1, 31, 42};
  ASSERT_EQ(tt.t.screen().setAttributes(SgrParams{p, 0, 0}), PageError::none);
  // Margins, origin mode and cursor are all moved off their defaults so that the checks below can
  // tell that DECALN reset them.
  tt.t.setTopAndBottomMargin(2, 3);
  tt.t.modes.set(Mode::origin, true);
  tt.t.setCursorPos(2, 5);
  ASSERT_EQ(tt.t.decaln(), PageError::none);
  EXPECT_EQ(tt.text(), "EEEEEEEEEE\nEEEEEEEEEE\nEEEEEEEEEE");
  EXPECT_EQ(tt.x(), 0);
  EXPECT_EQ(tt.y(), 0);
  EXPECT_FALSE(tt.t.modes.get(Mode::origin));
  EXPECT_EQ(tt.t.scrolling_region.top, 0);
  EXPECT_EQ(tt.t.scrolling_region.bottom, 2);
  const Style pen = tt.cursor().style;
  EXPECT_EQ(pen.fg, Style::Color::palette(1));
  EXPECT_EQ(pen.bg, Style::Color::palette(2));
  EXPECT_EQ(pen.flags, 0);
  const Page& page = tt.t.screen().cursor.page();
  EXPECT_EQ(tt.cell(5, 1).styleId(), tt.cursor().style_id);
  // One reference for each of the 10 x 3 cells and one held by the cursor. A different count means
  // a style reference was leaked or released too often.
  EXPECT_EQ(page.styles.refCount(page.memory, tt.cursor().style_id), 31);
}

TEST(TerminalErase, RectangleChecksum) {
  // The last four numbers of `req` are top, left, bottom and right, counted from one. `ext` is a
  // set of bits: 1 leaves the sum un-negated, 4 counts unwritten cells as spaces, and 16 adds the
  // full code point of a wide character once instead of a fixed value for each half.
  struct Case {
    const char* name;
    const char* text;
    ChecksumRequest req;
    uint8_t ext;
    int32_t want;
  };
  const Case cases[] = {
      {"never written", "", {0, 0, 0, 0, 0}, 0, 0},
      {"written spaces count the first", "   ", {0, 1, 1, 1, 3}, 0, -32},
      {"letters", "AB", {0, 1, 1, 1, 2}, 0, -(0x41 + 0x42)},
      {"sum not negated with bit 0", "AB", {0, 1, 1, 1, 2}, 1, 0x41 + 0x42},
      {"empty cells as spaces", "A", {0, 1, 1, 1, 3}, 1 | 4, 0x41 + 32 + 32},
      {"inverted rectangle", "AB", {0, 2, 1, 1, 2}, 0, 0},
      {"wide characters", "中", {0, 1, 1, 1, 2}, 1, 27 + 27},
      {"full code points", "中", {0, 1, 1, 1, 2}, 1 | 16, 0x4E2D},
  };
  for (const Case& c : cases) {
    TestTerminal tt;
    tt.put(c.text);
    tt.t.setChecksumExtension(c.ext);
    EXPECT_EQ(tt.t.rectangleChecksum(c.req), c.want) << c.name;
  }
  TestTerminal bold;
  const uint16_t p[] = {1};
  ASSERT_EQ(bold.t.screen().setAttributes(SgrParams{p, 0, 0}), PageError::none);
  bold.put("A");
  // Bold adds 0x80 to the character's value, and a request of all zeros still reaches the first
  // cell.
  EXPECT_EQ(bold.t.rectangleChecksum({}), -(0x41 + 0x80));

  TestTerminal origin;
  origin.put("ab\r\ncd");
  origin.t.setTopAndBottomMargin(2, 3);
  origin.t.modes.set(Mode::origin, true);
  origin.t.setChecksumExtension(1);
  // In origin mode row 1 of the rectangle is the top margin, here the second screen row, so the
  // sum is 'c' and not 'a'.
  EXPECT_EQ(origin.t.rectangleChecksum({0, 1, 1, 1, 1}), 'c');
}

}  // namespace
}  // namespace corvath

namespace corvath {
namespace {

// Erasing the complete display first moves the rows down to the prompt into the history, but only
// on the primary screen and only when nothing is written below the prompt. With "out" and the
// prompt row saved, the total is 2 + 3 = 5; otherwise the rows are cleared in place and it stays
// 3.
TEST(TerminalErase, CompleteEraseBelowAPromptKeepsTheScreenInTheHistory) {
  struct Case {
    const char* name;
    bool alternate;
    bool text_below_prompt;
    uint64_t total_rows;
  };
  const Case cases[] = {
      {"prompt is the lowest marked or written row", false, false, 5},
      {"text below the prompt", false, true, 3},
      {"alternate screen", true, false, 3},
  };
  for (const Case& c : cases) {
    testing::TestTerminal tt;
    if (c.alternate) {
      ASSERT_EQ(tt.t.switchScreenMode(1049, true), PageError::none);
    }
    tt.put("out\r\n$ ");
    // The mark is set by hand, together with the screen's flag that prompts have been seen, in
    // place of sending OSC 133.
    tt.t.screen().semantic_prompts_seen = true;
    tt.t.screen().activePin(0, 1)->rowRef().setSemanticPrompt(1);  // the prompt row
    if (c.text_below_prompt) tt.put("\r\nmore");
    tt.t.eraseDisplay(EraseDisplayMode::complete, false);
    EXPECT_EQ(tt.text(), "\n\n") << c.name;
    EXPECT_EQ(tt.t.screen().pages.totalRows(), c.total_rows) << c.name;
  }
}

}  // namespace
}  // namespace corvath
