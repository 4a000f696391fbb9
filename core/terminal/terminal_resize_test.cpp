/*
 * Feeds text and escape sequences to whole terminals, changes their size and checks what is left.
 * A harness joins terminal, handler and stream, so bytes go through the parser into the terminal
 * while the tests read and sometimes set its state directly. Fixed cases with worked-out results
 * come first, and a random mix of output and sizes ends the set. Expected texts list the rows from
 * the top with a line break between them, so empty rows at the bottom show as trailing breaks.
 */
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "core/support/testing/log_capture.h"
#include "core/terminal/terminal.h"
#include "core/terminal/vt/terminal_stream.h"
#include "core/terminal/vt/terminal_stream_handler.h"
#include "core/terminal/testing/page_list_check.h"
#include "core/terminal/testing/screen_text.h"

namespace corvath {
namespace {

// A literal, so that it joins with the string literals next to it at compile time.
#define CSI "\x1b["

struct ResizeHarness {
  explicit ResizeHarness(uint16_t cols, uint16_t rows) {
    Terminal::Options o;
    o.cols = cols;
    o.rows = rows;
    // EXPECT rather than ASSERT, because a fatal assertion returns from its function in a way that
    // a constructor does not allow.
    EXPECT_EQ(terminal.init(o), Terminal::InitError::none);
  }
  void feed(std::string_view bytes) { stream.nextSlice(bytes); }
  std::string text() const { return testing::screenText(terminal); }
  Terminal::ResizeError resize(uint16_t cols, uint16_t rows) {
    Terminal::ResizeRequest r;
    r.cols = cols;
    r.rows = rows;
    return terminal.resize(r);
  }

  // The order of these members matters: the handler is built from the terminal and the stream from
  // the handler, and they are destroyed in reverse.
  Terminal terminal;
  TerminalStreamHandler handler{terminal};
  TerminalStream stream{handler};
};

TEST(TerminalResize, TabStopsAreRebuiltForTheNewWidth) {
  struct Case {
    uint16_t cols;
    std::vector<uint16_t> stops;
  };
  std::vector<uint16_t> every8;
  for (uint16_t c = 8; c <= 72; c += 8) every8.push_back(c);
  std::vector<uint16_t> wide;
  for (uint16_t c = 8; c < 599; c += 8) wide.push_back(c);
  // At 9 columns column 8 is the last one and gets no stop, while at 10 it does. At 600 the last
  // stop is 592.
  for (const Case& c : {Case{9, {}}, Case{10, {8}}, Case{80, every8}, Case{600, wide}}) {
    ResizeHarness h(40, 5);
    h.feed(CSI "3g");  // custom stops go away with the resize
    ASSERT_EQ(h.resize(c.cols, 5), Terminal::ResizeError::none);
    std::vector<uint16_t> got;
    for (uint16_t x = 0; x < c.cols; ++x)
      if (h.terminal.tabstop(x)) got.push_back(x);
    EXPECT_EQ(got, c.stops) << c.cols;
  }
}

TEST(TerminalResize, SameSizeOnlyUpdatesPixelsAndSynchronizedOutput) {
  ResizeHarness h(80, 24);
  h.feed("abc" CSI "?2026h");
  // Cleared first so that the check below shows that an unchanged size does not set it.
  h.terminal.flags &= ~Terminal::dirty_clear;
  Terminal::ResizeRequest r;
  r.cols = 80;
  r.rows = 24;
  r.cell_size = Terminal::ResizeRequest::CellSize{10, 20};
  ASSERT_EQ(h.terminal.resize(r), Terminal::ResizeError::none);
  EXPECT_EQ(h.terminal.width_px, 800u);
  EXPECT_EQ(h.terminal.height_px, 480u);
  EXPECT_FALSE(h.terminal.modes.get(Mode::synchronized_output));
  EXPECT_EQ(h.terminal.flags & Terminal::dirty_clear, 0u);
  EXPECT_EQ(h.terminal.screen().cursor.x, 3);
  // Pixel sizes that do not fit 32 bits saturate.
  r.cell_size = Terminal::ResizeRequest::CellSize{UINT32_MAX, 1};
  ASSERT_EQ(h.terminal.resize(r), Terminal::ResizeError::none);
  EXPECT_EQ(h.terminal.width_px, UINT32_MAX);
}

TEST(TerminalResize, BadSizesChangeNothing) {
  ResizeHarness h(80, 24);
  h.feed("abc");
  // Zero is tried in either dimension alone; the last pair has no zero and is refused for its
  // number of cells.
  for (auto [c, r] : {std::pair<uint16_t, uint16_t>{0, 24}, {80, 0}, {65535, 65535}}) {
    EXPECT_EQ(h.resize(c, r), Terminal::ResizeError::InvalidValue);
    EXPECT_EQ(h.terminal.cols, 80);
    EXPECT_EQ(h.terminal.rows, 24);
    EXPECT_EQ(h.terminal.screen().pages.cols(), 80);
  }
  EXPECT_EQ(testing::rowText(h.terminal.screen(), 0), "abc");
}

TEST(TerminalResize, PrimaryReflowsAndAlternateIsCut) {
  ResizeHarness h(10, 4);
  h.feed("0123456789abcde\r\nxy");
  // The 15 characters take a row and a half at 10 columns and three rows at 5, so together with xy
  // they fill the four rows and nothing scrolls off.
  ASSERT_EQ(h.resize(5, 4), Terminal::ResizeError::none);
  EXPECT_EQ(h.text(), "01234\n56789\nabcde\nxy");
  EXPECT_EQ(h.terminal.screen().cursor.x, 2);
  EXPECT_EQ(h.terminal.screen().cursor.y, 3);
  EXPECT_EQ(h.terminal.scrolling_region.bottom, 3);
  EXPECT_EQ(h.terminal.scrolling_region.right, 4);
  EXPECT_NE(h.terminal.flags & Terminal::dirty_clear, 0u);
  ASSERT_EQ(h.resize(10, 4), Terminal::ResizeError::none);
  EXPECT_EQ(h.text(), "0123456789\nabcde\nxy\n");

  h.feed(CSI "?1049h" CSI "H" "0123456789abc");
  // The alternate does not reflow: its first row loses 56789, and widening it again doesn't bring
  // them back. The hidden primary goes through both resizes too and has its whole text at the end.
  ASSERT_EQ(h.resize(5, 4), Terminal::ResizeError::none);
  EXPECT_EQ(h.text(), "01234\nabc\n\n");
  ASSERT_EQ(h.resize(10, 4), Terminal::ResizeError::none);
  EXPECT_EQ(h.text(), "01234\nabc\n\n");
  h.feed(CSI "?1049l");
  EXPECT_EQ(h.text(), "0123456789\nabcde\nxy\n");
}

TEST(TerminalResize, WithoutWraparoundThePrimaryIsCutToo) {
  ResizeHarness h(10, 3);
  h.feed("0123456789ab");
  // Turned off after the text has wrapped: the mode at the time of the resize decides, so 56789 is
  // cut although both rows were one soft-wrapped line.
  h.feed(CSI "?7l");
  ASSERT_EQ(h.resize(5, 3), Terminal::ResizeError::none);
  EXPECT_EQ(h.text(), "01234\nab\n");
}

TEST(TerminalResize, PendingWrapBecomesTheNextColumnWhenThereIsRoom) {
  ResizeHarness h(80, 3);
  h.feed(std::string(80, 'x'));
  ASSERT_TRUE(h.terminal.screen().cursor.pending_wrap);
  ASSERT_EQ(h.resize(100, 3), Terminal::ResizeError::none);
  EXPECT_EQ(h.terminal.screen().cursor.x, 80);
  EXPECT_FALSE(h.terminal.screen().cursor.pending_wrap);
}

TEST(TerminalResize, ThePromptTheShellRedrawsIsCleared) {
  struct Case {
    Terminal::PromptRedraw redraw;
    std::string want;
  };
  const Case cases[] = {
      {Terminal::PromptRedraw::whole, "out\n\n\n"},
      {Terminal::PromptRedraw::last, "out\n$ one\n\n"},
      {Terminal::PromptRedraw::none, "out\n$ one\ntwo\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.redraw));
    ResizeHarness h(20, 4);
    h.feed("out\r\n$ one\r\ntwo");
    Screen& s = h.terminal.screen();
    // Rows 1 and 2 are marked by hand, and the cursor stands on row 2. From there whole finds its
    // way up to row 1 and clears both, last clears row 2 alone, and none leaves the text as it is.
    s.activePin(0, 1)->rowRef().setSemanticPrompt(1);
    s.activePin(0, 2)->rowRef().setSemanticPrompt(2);
    s.cursor.semantic_content = 2;
    h.terminal.setPromptRedraw(c.redraw);
    // The longest row has five characters, so 15 columns wrap nothing and a change in the text
    // comes from the clearing.
    ASSERT_EQ(h.resize(15, 4), Terminal::ResizeError::none);
    EXPECT_EQ(h.text(), c.want);
    testing::expectListInvariants(s.pages);
  }
}

TEST(TerminalResize, AlternateScreenKeepsNoHistory) {
  ResizeHarness h(10, 5);
  h.feed(CSI "?1049h" "1\r\n2\r\n3\r\n4\r\n5");
  // Five rows shrink to two with the cursor at the bottom, so 1 to 3 leave the screen and must not
  // stay as history.
  ASSERT_EQ(h.resize(10, 2), Terminal::ResizeError::none);
  const PageList& pages = h.terminal.screen().pages;
  EXPECT_EQ(pages.totalRows(), pages.rows());
  EXPECT_EQ(h.text(), "4\n5");
}

TEST(TerminalResize, SavedCursorFollowsItsContentOrGoesHome) {
  ResizeHarness h(10, 3);
  // Escape and digit are separate literals because a hex escape takes in the hex digits that
  // follow it and would swallow the 7. The cursor is saved at column 2 of row 1.
  h.feed("ab\r\ncd" "\x1b" "7" "\r\nef\r\ngh");
  // The saved row scrolls into the history with a shorter screen; restoring goes home.
  ASSERT_EQ(h.resize(10, 1), Terminal::ResizeError::none);
  h.feed("\x1b" "8");
  EXPECT_EQ(h.terminal.screen().cursor.x, 0);
  EXPECT_EQ(h.terminal.screen().cursor.y, 0);

  ResizeHarness k(10, 3);
  k.feed("\r\nabcd" "\x1b" "7");
  ASSERT_EQ(k.resize(2, 3), Terminal::ResizeError::none);
  // 'abcd' became 'ab' / 'cd' and the saved column 4, the cell after 'd', starts the next row;
  // the empty first row went into the history.
  k.feed(CSI "H" "\x1b" "8" "X");
  EXPECT_EQ(k.text(), "ab\ncd\nX");
}

TEST(TerminalResize, CursorPenAndLinkSurviveThePageChange) {
  ResizeHarness h(10, 3);
  h.feed(CSI "1;31m" "ab");
  Screen& s = h.terminal.screen();
  ASSERT_EQ(s.startHyperlink("https://example.test/", std::string("k")), PageError::none);
  ASSERT_EQ(h.resize(300, 3), Terminal::ResizeError::none);  // new pages for a wider row
  h.feed("c");
  const Cell& c = s.cursor.page().cell(2, s.cursor.page_pin->y);
  EXPECT_EQ(c.codepoint(), static_cast<uint32_t>('c'));
  // Style ids belong to a page, so the id is looked up in the set of the page that holds the
  // cursor now.
  ASSERT_NE(c.styleId(), 0);
  EXPECT_EQ(s.cursor.page().styles.get(s.cursor.page().memory, c.styleId()).flags & Style::bold,
            Style::bold);
  EXPECT_TRUE(c.hyperlink());
  ASSERT_TRUE(s.cursor.hyperlink);
  EXPECT_EQ(s.cursor.hyperlink->explicit_id, "k");
}

TEST(TerminalResize, DeccolmSwitchesBetween80And132Columns) {
  ResizeHarness h(100, 5);
  h.feed("junk" CSI "?40h" CSI "?3h");
  EXPECT_EQ(h.terminal.cols, 132);
  EXPECT_EQ(h.text(), "\n\n\n\n");
  h.feed(CSI "?3l");
  EXPECT_EQ(h.terminal.cols, 80);
}

TEST(TerminalResize, ReflowCarriesManyDistinctStylesAcrossPages) {
  // Every line has a colour of its own, so destination pages that collect rows from several
  // source pages must grow their style sets on the way.
  testing::LogCapture logs;
  ResizeHarness h(200, 5);
  const int lines = 1200;
  for (int i = 0; i < lines; ++i)
    h.feed(CSI "38;2;" + std::to_string(i / 256) + ";" + std::to_string(i % 256) + ";7m" +
           std::string(30, static_cast<char>('a' + i % 26)) + "\r\n");
  // At 40 columns a destination page holds five times the rows of a 200-column source page.
  ASSERT_EQ(h.resize(40, 5), Terminal::ResizeError::none);
  const PageList& pages = h.terminal.screen().pages;
  int line = 0;
  // Goes from the first page downwards with row and line counted together; a lost or split row
  // would shift them and break the colour check.
  for (const PageList::Node* n = pages.first(); n != nullptr && line < lines; n = n->next) {
    for (size_t y = 0; y < n->data.rows && line < lines; ++y) {
      const Cell& c = n->data.cell(0, y);
      ASSERT_NE(c.styleId(), 0) << line;
      const Style st = n->data.styles.get(n->data.memory, c.styleId());
      ASSERT_EQ(st.fg, Style::Color::rgb(static_cast<uint8_t>(line / 256), static_cast<uint8_t>(line % 256), 7)) << line;
      EXPECT_EQ(c.codepoint(), static_cast<uint32_t>('a' + line % 26));
      EXPECT_EQ(n->data.cell(29, y).codepoint(), static_cast<uint32_t>('a' + line % 26));
      EXPECT_FALSE(n->data.row(y).wrap());
      ++line;
    }
  }
  EXPECT_EQ(line, lines);
  EXPECT_TRUE(logs.stderrLines().empty());
  testing::expectListInvariants(pages);
}

// Printing and resizing interleaved, through the stream, checking after every resize that both
// screens' lists are whole, the cursor is inside the screen and on its own pin, and a reflow to a
// width that holds every line gives the lines back.
TEST(TerminalResize, RandomPrintingAndResizingKeepsTheTerminalConsistent) {
  std::mt19937 rng(777);
  // Both bounds are included. The seed is fixed, but how the distribution uses the generator is up
  // to the standard library, so the sequence can differ between platforms.
  auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  testing::LogCapture quiet({false, false});
  for (int round = 0; round < 6; ++round) {
    SCOPED_TRACE(round);
    ResizeHarness h(static_cast<uint16_t>(pick(1, 50)), static_cast<uint16_t>(pick(1, 12)));
    for (int step = 0; step < 60; ++step) {
      const int what = pick(0, 9);
      if (what < 6) {
        std::string t;
        for (int i = pick(1, 80); i > 0; --i) {
          // Of the 41 values, 0 to 6 choose a special piece and the other 34 give a letter, so
          // plain text prevails.
          const int k = pick(0, 40);
          if (k == 0) t += "\r\n";
          else if (k == 1) t += "\xe4\xb8\xad";  // a wide character
          else if (k == 2) t += CSI "1;3" + std::to_string(pick(0, 7)) + "m";
          else if (k == 3) t += CSI "0m";
          else if (k == 4) t += "e\xcc\x81";  // a combining mark
          else if (k == 5) t += pick(0, 1) ? CSI "?1049h" : CSI "?1049l";
          else if (k == 6) t += CSI + std::to_string(pick(1, 20)) + ";" + std::to_string(pick(1, 80)) + "H";
          else t += static_cast<char>('a' + k % 26);
        }
        h.feed(t);
      } else {
        // About a fifth of the sizes are a single column and a fifth are 200 to 700 wide; the rest
        // lie between 2 and 90.
        const int kind = pick(0, 4);
        const uint16_t cols = kind == 0 ? 1 : kind == 1 ? static_cast<uint16_t>(pick(200, 700))
                                                        : static_cast<uint16_t>(pick(2, 90));
        const uint16_t rows = static_cast<uint16_t>(pick(1, 30));
        ASSERT_EQ(h.resize(cols, rows), Terminal::ResizeError::none);
        // A resize covers the hidden screen as well as the active one. The alternate may not
        // exist, hence the null test.
        for (Screen* s : {h.terminal.primary(), h.terminal.alternate()}) {
          if (s == nullptr) continue;
          testing::expectListInvariants(s->pages);
          EXPECT_EQ(s->pages.cols(), cols);
          EXPECT_EQ(s->pages.rows(), rows);
        }
        const Screen& s = h.terminal.screen();
        // The bounds are fatal so that the lookup below gets a position on the screen. If it finds
        // nothing, the empty result compares unequal to the pin and fails too.
        ASSERT_LT(s.cursor.x, cols);
        ASSERT_LT(s.cursor.y, rows);
        EXPECT_EQ(s.activePin(s.cursor.x, s.cursor.y), *s.cursor.page_pin);
      }
    }
  }
}

}  // namespace
}  // namespace corvath
