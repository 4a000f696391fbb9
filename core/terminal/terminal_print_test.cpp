/*
 * Checks how the terminal prints text and indexes lines by feeding input to small test terminals
 * and comparing the resulting text, cell and row bits, cursor and reference counts. Fixed cases
 * state the expected screen outright. The slice tests instead set up two terminals alike, print
 * the same text one code point at a time into one and as slices into the other, and require both
 * to end in the same state. The random text comes from generators with fixed seeds, so a failing
 * round repeats on the next run. Helpers report fatal failures without ending the calling test,
 * which is why the long loops ask for HasFatalFailure after each comparison.
 */
#include <gtest/gtest.h>

#include <functional>
#include <random>

#include "core/support/testing/log_capture.h"
#include "core/terminal/testing/test_terminal.h"

namespace corvath {
namespace {

using testing::TestTerminal;

// One row of a table test. The input goes to a fresh terminal of 10 columns and 3 rows, so want
// holds three rows joined by two line feeds, even when the lower ones are blank.
struct ScreenCase {
  const char* name;
  // May be nullptr, which makes an empty function that runCases skips.
  std::function<void(Terminal&)> setup;
  const char* input;
  const char* want;
  // The expected cursor, counted from 0. A pending wrap keeps x on the last column: ten digits in
  // ten columns end at x = 9, not 10.
  uint16_t x, y;
};

// Builds a new terminal for each case, so modes, margins and character sets set by one case cannot
// reach the next. The checks are EXPECTs tagged with the case name, so one failing case does not
// hide the others.
void runCases(std::initializer_list<ScreenCase> cases) {
  for (const ScreenCase& c : cases) {
    TestTerminal tt;
    if (c.setup) c.setup(tt.t);
    tt.put(c.input);
    EXPECT_EQ(tt.text(), c.want) << c.name;
    EXPECT_EQ(tt.x(), c.x) << c.name;
    EXPECT_EQ(tt.y(), c.y) << c.name;
  }
}

// A named function rather than a lambda, so the case tables and the slice comparisons can pass it
// as a setup and other setups can call it before adding their own state.
void clustering(Terminal& t) { t.modes.set(Mode::grapheme_clustering, true); }

// The edge cases turn on a character needing two cells when one is left. After nine digits, 中
// finds only column 9 free and moves to row 1, ending at x = 2. With VS16 the base is already
// printed: # sits in column 9, the selector widens it to two cells, and the base itself has to
// move to the next row. With wraparound off there is no next row to use, so the wide character is
// dropped and the cursor stays at 9.
TEST(TerminalPrint, FillsCellsAndWraps) {
  runCases({
      {"plain text", nullptr, "hello", "hello\n\n", 5, 0},
      {"line feed keeps the column", nullptr, "ab\ncd", "ab\n  cd\n", 4, 1},
      {"soft wrap", nullptr, "0123456789AB", "0123456789\nAB\n", 2, 1},
      {"last column leaves a pending wrap", nullptr, "0123456789", "0123456789\n\n", 9, 0},
      {"wraparound off overwrites the last column",
       [](Terminal& t) { t.modes.set(Mode::wraparound, false); }, "0123456789AB", "012345678B\n\n", 9,
       0},
      {"wide characters take two cells", nullptr, "a中b", "a中b\n\n", 4, 0},
      {"wide character at the last column wraps with a spacer head", nullptr, "012345678中",
       "012345678\n中\n", 2, 1},
      {"wide character at the edge with wraparound off is dropped",
       [](Terminal& t) { t.modes.set(Mode::wraparound, false); }, "012345678中", "012345678\n\n", 9, 0},
      {"DEC special graphics", [](Terminal& t) { t.screen().charset.charsets[0] = CharsetState::dec_special; },
       "qx", "─│\n\n", 2, 0},
      {"British set", [](Terminal& t) { t.screen().charset.charsets[0] = CharsetState::british; }, "#",
       "£\n\n", 1, 0},
      {"single shift translates one character",
       [](Terminal& t) {
         // Slot 2 gets the line-drawing set while slot 0 keeps its default. The shift applies to
         // the first q only, giving ─, and the second q is read through slot 0 again.
         t.screen().charset.charsets[2] = CharsetState::dec_special;
         t.screen().charset.single_shift = 2;
       },
       "qq", "─q\n\n", 2, 0},
      {"combining mark joins without clustering", nullptr, "e\u0301x", "e\u0301x\n\n", 2, 0},
      {"combining mark joins with clustering", clustering, "e\u0301x", "e\u0301x\n\n", 2, 0},
      {"zero width at column 0 is ignored", nullptr, "\u0301a", "a\n\n", 1, 0},
      {"zero width at column 0 is dropped with clustering", clustering, "\u0301a", "a\n\n", 1, 0},
      {"skin tone joins a modifier base", clustering, "👍🏽x", "👍🏽x\n\n", 3, 0},
      {"skin tone after a non-base stands alone", clustering, "😀🏽", "😀🏽\n\n", 4, 0},
      {"regional indicators pair up", clustering, "🇺🇸🇩", "🇺🇸🇩\n\n", 4, 0},
      {"VS16 widens an emoji presentation base", clustering, "#\uFE0Fx", "#\uFE0Fx\n\n", 3, 0},
      {"VS16 after a plain letter is dropped", clustering, "a\uFE0Fx", "ax\n\n", 2, 0},
      {"VS16 at the last column wraps the base", clustering, "012345678#\uFE0F",
       "012345678\n#\uFE0F\n", 2, 1},
      {"insert mode shifts the row",
       [](Terminal& t) {
         (void)t.printAsciiSlice(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>("abcdef"), 6));
         // Columns count from 1 here, so this puts the cursor on b at x = 1. Inserting X moves
         // bcdef right by one cell and 中 moves it by two more, which leaves the cursor at x = 4.
         t.setCursorCol(2);
         t.modes.set(Mode::insert, true);
       },
       "X中", "aX中bcdef\n\n", 4, 0},
      {"right margin short of the last column wraps without soft-wrap bits",
       [](Terminal& t) {
         t.modes.set(Mode::left_right_margins, true);
         // Columns 2 to 5 are x = 1 to 4. Printing starts at x = 0, left of the margin, so abcde
         // fits on the first row; f then wraps to the left margin at x = 1, not to column 0.
         t.setLeftAndRightMargin(2, 5);
       },
       "abcdef", "abcde\n f\n", 2, 1},
  });
}

// A wrap at the screen edge marks both rows as one logical line and puts a spacer head in the cell
// that 中 could not use. A wrap at a right margin inside the screen does neither: abcd fills x = 0
// to 3, 中 does not fit at x = 4 alone, and that cell stays an ordinary narrow one.
TEST(TerminalPrint, WrapBitsAndSpacerHeads) {
  TestTerminal tt;
  tt.put("012345678中");
  EXPECT_TRUE(tt.rowWord(0).wrap());
  EXPECT_TRUE(tt.rowWord(1).wrapContinuation());
  EXPECT_EQ(tt.cell(9, 0).wide(), Cell::Wide::spacer_head);
  EXPECT_EQ(tt.cell(0, 1).wide(), Cell::Wide::wide);
  EXPECT_EQ(tt.cell(1, 1).wide(), Cell::Wide::spacer_tail);

  TestTerminal margins;
  margins.t.modes.set(Mode::left_right_margins, true);
  margins.t.setLeftAndRightMargin(1, 5);
  margins.put("abcd中");
  EXPECT_FALSE(margins.rowWord(0).wrap());
  EXPECT_EQ(margins.cell(4, 0).wide(), Cell::Wide::narrow);
  EXPECT_EQ(margins.text(), "abcd\n中\n");
}

// A wide character is a head and a tail that must go together. Writing x on the tail at x = 1
// turns the head at x = 0 into a blank; writing y on the head at x = 2 turns the tail at x = 3
// into a narrow blank.
TEST(TerminalPrint, OverwritingHalfAWideCharacterBlanksTheOtherHalf) {
  TestTerminal tt;
  tt.put("中文");
  tt.t.setCursorCol(2);  // the spacer tail of 中
  tt.put("x");
  EXPECT_EQ(tt.text(), " x文\n\n");
  tt.t.setCursorCol(3);  // the head of 文
  tt.put("y");
  EXPECT_EQ(tt.text(), " xy\n\n");
  EXPECT_EQ(tt.cell(3, 0).wide(), Cell::Wide::narrow);
}

// With the line-drawing set active, q shows as ─, yet previous_char keeps 0x71, the code of q as
// it came in. A combining mark does not replace it.
TEST(TerminalPrint, PreviousCharIsTheLastPrintedUntranslated) {
  TestTerminal tt;
  tt.t.screen().charset.charsets[0] = CharsetState::dec_special;
  tt.put("q");
  EXPECT_EQ(tt.t.previous_char, 0x71u);
  tt.put("\u0301");  // zero width: unchanged
  EXPECT_EQ(tt.t.previous_char, 0x71u);
}

TEST(TerminalPrint, ZeroWidthWithoutBaseIsLogged) {
  // Created before the print, because the message has to be written while the capture is in place.
  testing::LogCapture log;
  TestTerminal tt;
  tt.put("\u0301");
  bool saw = false;
  // Searches for the message as a part of each line, so a prefix or other log lines do not break
  // the test.
  for (const auto& l : log.stderrLines()) {
    saw |= l.find("zero-width character with no prior character, ignoring") != std::string::npos;
  }
  EXPECT_TRUE(saw);
}

TEST(TerminalPrint, PenAndProtectionAreStamped) {
  TestTerminal tt;
  // SGR 1 and 31 are bold and a red foreground, which gives the pen a style of its own and so a
  // nonzero style id.
  const uint16_t params[] = {1, 31};
  ASSERT_EQ(tt.t.screen().setAttributes(SgrParams{params, 0, 0}), PageError::none);
  tt.cursor().protected_ = true;
  tt.put("ab");
  // A copy, not a reference: its style id is still needed below, after the cell itself has been
  // overwritten.
  const Cell a = tt.cell(0, 0);
  EXPECT_NE(a.styleId(), 0);
  EXPECT_TRUE(a.isProtected());
  const Page& page = tt.t.screen().cursor.page();
  // The pen's reference plus one per cell.
  EXPECT_EQ(page.styles.refCount(page.memory, a.styleId()), 3);
  EXPECT_TRUE(tt.rowWord(0).styled());
  tt.t.setCursorCol(1);
  // Changing the style field alone leaves the pen's old reference in place; updateCursorStyle has
  // to follow. It takes the count from 3 to 2, and overwriting the two cells with xy takes it to
  // 0.
  tt.cursor().style = Style{};
  ASSERT_EQ(tt.t.screen().updateCursorStyle(), PageError::none);
  tt.put("xy");
  EXPECT_EQ(page.styles.refCount(page.memory, a.styleId()), 0);
}

// Separates the cases by total row count, which shows whether the line scrolled out was kept. On
// the primary screen four lines in three rows make 4 rows in total; on the alternate screen the
// total stays at 3 and a is gone.
TEST(TerminalIndex, ScrollsAtTheBottomMargin) {
  TestTerminal primary;
  primary.put("a\r\nb\r\nc\r\nd");
  EXPECT_EQ(primary.text(), "b\nc\nd");
  EXPECT_EQ(primary.t.screen().pages.totalRows(), 4u);

  TestTerminal alt;
  ASSERT_EQ(alt.t.switchScreenMode(1049, true), PageError::none);
  alt.put("a\r\nb\r\nc\r\nd");
  EXPECT_EQ(alt.text(), "b\nc\nd");
  EXPECT_EQ(alt.t.screen().pages.totalRows(), 3u);

  // A region at the top of the primary screen scrolls into the history; the rows below stay.
  TestTerminal top_region(10, 4);
  top_region.put("a\r\nb\r\nc\r\nz");
  top_region.t.setTopAndBottomMargin(1, 3);
  // Row 3 is the region's bottom margin, so the line feed that follows scrolls rows 1 to 3 and
  // leaves z alone. Four rows become five because a moves into the history.
  top_region.t.setCursorPos(3, 1);
  top_region.put("\nd");
  EXPECT_EQ(top_region.text(), "b\nc\nd\nz");
  EXPECT_EQ(top_region.t.screen().pages.totalRows(), 5u);

  // A region below the top scrolls without history.
  TestTerminal mid(10, 4);
  mid.put("a\r\nb\r\nc\r\nz");
  mid.t.setTopAndBottomMargin(2, 3);
  // The same line feed with the region starting at row 2: b is scrolled out and discarded, a stays
  // above the region, and the total remains 4.
  mid.t.setCursorPos(3, 1);
  mid.put("\nd");
  EXPECT_EQ(mid.text(), "a\nc\nd\nz");
  EXPECT_EQ(mid.t.screen().pages.totalRows(), 4u);
}

TEST(TerminalIndex, OutsideTheRegion) {
  TestTerminal below(10, 5);
  below.t.setTopAndBottomMargin(1, 2);
  // Row 4 of 5 lies below the region, so the first line feed simply moves down to y = 4. The
  // second finds the last row of the screen and leaves the cursor there.
  below.t.setCursorPos(4, 1);
  below.put("\n");
  EXPECT_EQ(below.y(), 4);
  below.put("\n");
  EXPECT_EQ(below.y(), 4);

  TestTerminal side;
  side.t.modes.set(Mode::left_right_margins, true);
  side.t.setLeftAndRightMargin(3, 6);
  side.t.setCursorPos(3, 1);  // bottom margin, left of the side margins
  side.put("\n");
  EXPECT_EQ(side.y(), 2);
}

// The reference count of every style id of every page, in list order.
std::vector<uint16_t> styleCounts(const Terminal& t) {
  // The vector's order is part of the comparison: two terminals match only if the same style ids
  // carry the same counts on the same pages.
  std::vector<uint16_t> out;
  for (const PageList::Node* n = t.screen().pages.first(); n != nullptr; n = n->next) {
    const Page& page = n->data;
    for (uint16_t id = 1; id < page.styles.capacity; id++) out.push_back(page.styles.refCount(page.memory, id));
  }
  return out;
}

// The reference count of every hyperlink id of every page and the number of linked cells.
std::vector<uint32_t> linkCounts(const Terminal& t) {
  // Adds eight numbers for each page: the counts of ids 1 to 7, then the size of the page's
  // cell-to-link map.
  std::vector<uint32_t> out;
  for (const PageList::Node* n = t.screen().pages.first(); n != nullptr; n = n->next) {
    const Page& page = n->data;
    for (uint16_t id = 1; id < 8; id++) out.push_back(page.hyperlink_set.refCount(page.memory, id));
    out.push_back(page.hyperlink_map.count(page.memory));
  }
  return out;
}

// Every page of `a` and `b` holds the same rows, cells and clusters, with the cluster store laid
// out the same (so later allocations and page growth happen alike).
void expectSamePages(const Terminal& a, const Terminal& b, const std::string& name) {
  // The ASSERTs return from this function only, and the caller runs on. The cheap checks on row
  // totals, capacity and store size come first, so that the loops below index both pages within
  // the same bounds.
  ASSERT_EQ(a.screen().pages.totalRows(), b.screen().pages.totalRows()) << name;
  const PageList::Node* na = a.screen().pages.first();
  const PageList::Node* nb = b.screen().pages.first();
  for (size_t node = 0; na != nullptr && nb != nullptr; na = na->next, nb = nb->next, node++) {
    const Page& pa = na->data;
    const Page& pb = nb->data;
    const std::string where = name + " page " + std::to_string(node);
    ASSERT_EQ(pa.rows, pb.rows) << where;
    ASSERT_TRUE(pa.capacity == pb.capacity) << where;
    ASSERT_EQ(pa.grapheme_map.count(pa.memory), pb.grapheme_map.count(pb.memory)) << where;
    ASSERT_EQ(pa.grapheme_alloc.bitmap_count, pb.grapheme_alloc.bitmap_count) << where;
    // Compares which chunks are taken, not just how many. Equal text with a different layout would
    // pass the cell checks but could make the two pages grow at different moments later.
    for (size_t w = 0; w < pa.grapheme_alloc.bitmap_count; w++) {
      ASSERT_EQ(pa.grapheme_alloc.words(pa.memory)[w], pb.grapheme_alloc.words(pb.memory)[w]) << where;
    }
    for (uint16_t y = 0; y < pa.rows; y++) {
      // Takes only the upper 32 bits of the row word; the cells of the row are compared one by one
      // below.
      ASSERT_EQ(pa.row(y).raw >> 32, pb.row(y).raw >> 32) << where << " row " << y;
      for (uint16_t x = 0; x < pa.cols; x++) {
        const Cell& ca = pa.cell(x, y);
        const Cell& cb = pb.cell(x, y);
        // The raw words must match, so style ids have to be handed out in the same order on both
        // sides, not merely stand for equal styles.
        ASSERT_EQ(ca.raw, cb.raw) << where << " cell " << x << "," << y;
        auto ga = pa.lookupGrapheme(ca);
        auto gb = pb.lookupGrapheme(cb);
        ASSERT_EQ(ga.has_value(), gb.has_value()) << where << " cell " << x << "," << y;
        if (ga) {
          ASSERT_EQ(std::vector<uint32_t>(ga->begin(), ga->end()), std::vector<uint32_t>(gb->begin(), gb->end()))
              << where << " cell " << x << "," << y;
        }
      }
    }
  }
  // The loop ends with the shorter list, so this catches a page that only one of the terminals
  // has.
  ASSERT_EQ(na == nullptr, nb == nullptr) << name;
}

// Prints `cps` one code point at a time and as a slice, and compares every page, the cursor and
// the reference counts.
void expectSliceEqualsSingle(const std::u32string& cps, const std::function<void(Terminal&)>& setup,
                             const std::string& name, uint16_t cols = 12, uint16_t rows = 4) {
  // On the default 12 by 4 screen, 80 narrow characters need seven rows, so longer inputs also
  // exercise wrapping and scrolling. One column is a valid width too.
  TestTerminal one(cols, rows);
  TestTerminal run(cols, rows);
  setup(one.t);
  setup(run.t);
  for (char32_t c : cps) ASSERT_EQ(one.t.print(c), PageError::none) << name;
  // char32_t and uint32_t are distinct types, so the string is copied into a vector of the type
  // the slice is passed as.
  std::vector<uint32_t> v(cps.begin(), cps.end());
  ASSERT_EQ(run.t.printSlice(v), PageError::none) << name;
  // Compared before the pages because a difference in text gives the most readable failure.
  ASSERT_EQ(one.text(), run.text()) << name;
  expectSamePages(one.t, run.t, name);
  EXPECT_EQ(one.x(), run.x()) << name;
  EXPECT_EQ(one.y(), run.y()) << name;
  EXPECT_EQ(one.cursor().pending_wrap, run.cursor().pending_wrap) << name;
  EXPECT_EQ(one.t.previous_char, run.t.previous_char) << name;
  EXPECT_EQ(styleCounts(one.t), styleCounts(run.t)) << name;
  EXPECT_EQ(linkCounts(one.t), linkCounts(run.t)) << name;
}

// Random text for the slice comparisons: single code points of every kind the run writer treats
// differently (Latin-1, narrow and wide, combining marks, variation selectors, ZWJ, skin tones,
// regional indicators, Hangul jamo, conjuncts, the placeholder), and whole clusters as text
// carries them, some longer than a storage chunk or than a cell keeps.
std::u32string randomText(std::mt19937& rng, size_t len) {
  // 0x0B and 0x7F are control codes. Callers hand this text straight to print and printSlice, so
  // both receive them as code points.
  static const uint32_t singles[] = {'a', 'b', ' ', '#', 0x0B, 0x7F, 0xE9, 0x3B1, 0x2764, 0x301, 0x30A,
                                     0x331, 0x4E2D, 0x6587, 0xAC00, 0x1F600, 0x1F44D, 0x1F468, 0x1F469,
                                     0x1F3FB, 0x1F3FD, 0x1F1FA, 0x1F1F8, 0x1F1E9, 0x200D, 0xFE0E, 0xFE0F,
                                     0x200C, 0x1100, 0x1161, 0x11A8, 0x0915, 0x094D, 0x0937, 0x10EEEE};
  static const std::u32string pieces[] = {
      U"e\u0301",       U"a\u030A\u0331",         U"👍🏽",  U"👨\u200D👩\u200D👧", U"\u2764\uFE0F",
      U"#\uFE0F",        U"😀\uFE0E",              U"🇺🇸",  U"🏳\uFE0F\u200D🌈",   U"caf\u00E9 ",
      U"中文",           U"\u0915\u094D\u0937",    U"\u1100\u1161\u11A8",
      U"\u231A\uFE0E",  U"\u2B50\uFE0F",           U"\U0001F170\uFE0F",
      U"o\u0301\u0302\u0303\u0304\u0305\u0306\u0307\u0308\u0309",  // more than a storage chunk
  };
  std::u32string out;
  // Pieces are appended whole, so len is a lower bound: the last one can carry the text up to 70
  // code points past it. A pick of 7 adds the overlong cluster in one of 40 cases and otherwise
  // adds nothing and draws again.
  while (out.size() < len) {
    const uint32_t pick = rng() % 8;
    if (pick < 3) {
      out.push_back(singles[rng() % std::size(singles)]);
    } else if (pick < 6) {
      out += pieces[rng() % std::size(pieces)];
    } else if (pick < 7) {
      out.push_back(U'a' + rng() % 26);
    } else if (rng() % 40 == 0) {
      out.push_back(U'x');
      out.append(70, U'\u0301');  // beyond what a cell keeps
    }
  }
  return out;
}

TEST(TerminalPrint, SlicesPrintExactlyLikeSingleCodePoints) {
  const uint32_t alphabet[] = {'a', 'b', ' ', '#', 0x7F, 0xE9, 0x301, 0x4E2D, 0x6587, 0x1F44D, 0x1F3FD,
                               0x1F600, 0x1F1FA, 0x1F1F8, 0x200D, 0xFE0F, 0xFE0E, 0x0915, 0x094D,
                               0x10EEEE, 0x2764, 0xAC00, 0x11A8, 0x3B1};
  // Leaves bold text on the screen, with wide characters and a combining mark in it, then switches
  // the pen to italic and returns to the top left. The text under test must thus release old
  // styles and clusters and cut through wide characters as it overwrites.
  const auto over_text = [](Terminal& t) {
    const uint16_t bold[] = {1};
    (void)t.screen().setAttributes(SgrParams{bold, 0, 0});
    const uint32_t pre[] = {'a', 'b', 0x4E2D, 'c', 'e', 0x301, 'f', 0x1F44D, 0x1F3FD, 'i', 'j', 'k', 'l', 'm',
                            'n', 0x1F600, 'o', 'p', 'q', 'r', 's', 't'};
    for (uint32_t c : pre) (void)t.print(c);
    // The leading 0 resets bold, so the new pen shares no attribute with the text below it.
    const uint16_t italic[] = {0, 3};
    (void)t.screen().setAttributes(SgrParams{italic, 0, 0});
    t.setCursorPos(1, 1);
  };
  const std::pair<const char*, std::function<void(Terminal&)>> setups[] = {
      {"plain", [](Terminal&) {}},
      {"clustering", clustering},
      {"pen with background",
       [](Terminal& t) {
         const uint16_t p[] = {1, 44};
         (void)t.screen().setAttributes(SgrParams{p, 0, 0});
       }},
      {"dec special", [](Terminal& t) { t.screen().charset.charsets[0] = CharsetState::dec_special; }},
      {"dec special with clustering",
       [](Terminal& t) {
         clustering(t);
         t.screen().charset.charsets[0] = CharsetState::dec_special;
       }},
      {"over styled text", over_text},
      {"over styled text with clustering",
       [&](Terminal& t) {
         // Clustering goes on first, since over_text itself prints a skin tone that should join
         // the emoji before it.
         clustering(t);
         over_text(t);
       }},
      // Rows a region's scroll cleared, blank or holding the eraser's background, written again
      // (and scrolled again as text wraps at the region's bottom).
      {"over text a region scrolled away",
       [&](Terminal& t) {
         clustering(t);
         over_text(t);
         // The region spans three rows, and scrolling by three clears all of them, so the new text
         // meets only cleared rows there.
         t.setTopAndBottomMargin(1, 3);
         (void)t.scrollUp(3);
         t.setCursorPos(1, 1);
       }},
      {"over text a region scrolled away with a background",
       [&](Terminal& t) {
         over_text(t);
         // The background has to be set before the scroll, since the cleared rows take it from the
         // pen, and is reset afterwards so that the printed text does not carry it.
         const uint16_t bg[] = {44};
         (void)t.screen().setAttributes(SgrParams{bg, 0, 0});
         t.setTopAndBottomMargin(1, 3);
         (void)t.scrollUp(2);
         const uint16_t reset[] = {0};
         (void)t.screen().setAttributes(SgrParams{reset, 0, 0});
         t.setCursorPos(1, 1);
       }},
      {"margins",
       [](Terminal& t) {
         t.modes.set(Mode::left_right_margins, true);
         // Columns 3 to 9 are seven wide. The odd width matters: three wide characters leave one
         // column over, so the fourth has to wrap early.
         t.setLeftAndRightMargin(3, 9);
         clustering(t);
       }},
      {"margins without clustering",
       [](Terminal& t) {
         t.modes.set(Mode::left_right_margins, true);
         t.setLeftAndRightMargin(3, 9);
       }},
      {"insert mode", [](Terminal& t) { t.modes.set(Mode::insert, true); }},
      {"hyperlink",
       [](Terminal& t) { (void)t.screen().startHyperlink("https://example.com/a", std::nullopt); }},
      {"hyperlink with clustering",
       [](Terminal& t) {
         clustering(t);
         (void)t.screen().startHyperlink("https://example.com/a", std::nullopt);
       }},
  };
  // One generator runs through all setups, so a setup's text depends on how many numbers the
  // earlier ones drew. Adding or moving a setup changes the text of those after it.
  std::mt19937 rng(1234);
  for (const auto& [name, setup] : setups) {
    for (int round = 0; round < 90; round++) {
      std::u32string cps;
      const size_t len = 1 + rng() % 80;
      // Rounds take turns between three kinds of text: mostly letters with special code points
      // mixed in, mostly wide characters, and whole clusters from randomText. Each setup gets 30
      // rounds of each.
      if (round % 3 == 2) {
        cps = randomText(rng, len);
      } else {
        for (size_t i = 0; i < len; i++) {
          if (round % 3 == 0) {
            cps.push_back(rng() % 3 == 0 ? alphabet[rng() % std::size(alphabet)] : U'a' + rng() % 26);
          } else {
            // Mostly wide text with some narrow characters in between.
            const uint32_t wide[] = {0x4E2D, 0x6587, 0x5B57, 0xAC00, 0x1F600, 0x1F44D};
            cps.push_back(rng() % 4 == 0 ? U'a' + rng() % 26 : wide[rng() % std::size(wide)]);
          }
        }
      }
      expectSliceEqualsSingle(cps, setup, std::string(name) + " round " + std::to_string(round));
      if (::testing::Test::HasFatalFailure()) return;
    }
  }
  // One column: no wide character fits anywhere.
  for (int round = 0; round < 20; round++) {
    // The conditional compiles because a lambda without captures converts to the same function
    // pointer type as clustering. Odd rounds run with clustering, even ones without.
    const std::function<void(Terminal&)> setup = round % 2 ? clustering : [](Terminal&) {};
    expectSliceEqualsSingle(randomText(rng, 1 + rng() % 30), setup, "one column round " + std::to_string(round), 1);
    if (::testing::Test::HasFatalFailure()) return;
  }
}

// Enough clusters to fill a page's cluster store several times over: the slice must grow the page
// exactly when and as code points one at a time do.
TEST(TerminalPrint, SlicesGrowTheClusterStoreLikeSingleCodePoints) {
  std::mt19937 rng(77);
  static const std::u32string short_clusters[] = {U"e\u0301", U"a\u030A\u0331", U"👨\u200D👩\u200D👧",
                                                  U"\u2764\uFE0F", U"x"};
  // Runs all four combinations of mode and cluster length; the name passed on, such as "plain
  // long", tells which one failed.
  for (const bool cluster_mode : {false, true}) {
    // Clusters of three storage chunks use up the store before its map: growth then comes in the
    // middle of a cluster. Short ones fill the map first.
    for (const bool long_clusters : {true, false}) {
      std::u32string cps;
      while (cps.size() < 24000) {
        if (long_clusters) {
          cps += randomText(rng, 40);
          cps.append(U"a\u0301\u0302\u0303\u0304\u0305\u0306\u0307\u0308\u0309");
        } else {
          cps += short_clusters[rng() % std::size(short_clusters)];
        }
      }
      expectSliceEqualsSingle(
          cps, [&](Terminal& t) { t.modes.set(Mode::grapheme_clustering, cluster_mode); },
          std::string(cluster_mode ? "clustering" : "plain") + (long_clusters ? " long" : " short"), 40, 6);
      if (::testing::Test::HasFatalFailure()) return;
    }
  }
}

// Slices that start past column 0 (as text after ASCII does) print as code points one at a time
// do: their first character joining the cell before or standing alone, runs of combining marks
// joining the cluster before the cursor. Split at every point, after a wrap, beside wide
// characters at the margin and past what a cell keeps.
TEST(TerminalPrint, SlicesStartingMidRowPrintLikeSingleCodePoints) {
  const std::u32string marks = U"\u0301\u0302\u0323\u0330\u0308";
  std::u32string long_run = U"o";
  for (int i = 0; i < 14; i++) long_run += marks;  // 70 marks, beyond what a cell keeps
  const std::pair<const char*, std::u32string> texts[] = {
      {"after a letter", U"ab" + marks + U"c" + marks},
      {"after a pending wrap", U"abcdefgh" + marks + U"ij" + marks},
      {"after a wide character", U"a中" + marks + U"文" + marks},
      {"after a wide character at the margin", U"abcdef中" + marks + U"x"},
      {"after a wide character that wrapped", U"abcdefg中" + marks},
      {"after an emoji sequence", U"👨\u200D👩" + marks + U"\u200D👧" + marks},
      {"after a variation selector", U"\u2764\uFE0F" + marks + U"\uFE0E" + marks},
      {"in column 0 after a line feed", U"ab\r" + marks},
      {"beyond what a cell keeps", long_run + U"z" + marks},
      {"between conjunct consonants", U"\u0915\u094D" + marks + U"\u0937" + marks},
      {"wide characters at the margin", U"x中文日本語한국어中文日本"},
      {"regional indicators", U"a🇺🇸🇩🇪\U0001F1EB"},
  };
  for (const auto& [name, all] : texts) {
    // The lambda below captures this reference; structured bindings themselves can be captured
    // only from C++20 on.
    const std::u32string& text = all;
    // Splits at 0 and at the full length both hand over unsplit text, since flush skips an empty
    // range.
    for (size_t split = 0; split <= text.size(); split++) {
      const std::string where = std::string(name) + " split at " + std::to_string(split);
      // Eight columns are what the texts are cut for: abcdefgh ends in a pending wrap, abcdef中
      // ends exactly at the margin, and abcdefg中 leaves one column and so wraps.
      TestTerminal one(8, 3), run(8, 3);
      for (Terminal* t : {&one.t, &run.t}) t->modes.set(Mode::grapheme_clustering, true);
      for (char32_t c : text) {
        // In these texts a carriage return stands for both controls, a return to column 0 and a
        // move down one line.
        if (c == U'\r') {
          one.t.carriageReturn();
          ASSERT_EQ(one.t.index(), PageError::none);
        } else {
          ASSERT_EQ(one.t.print(c), PageError::none) << where;
        }
      }
      // The slices the stream would hand over, with the controls between them.
      size_t from = 0;
      // Prints everything from the last handed-over position up to, but not including, to, then
      // moves that position on. A second call with the same end does nothing, so a split that
      // falls on a control is harmless.
      auto flush = [&](size_t to) {
        if (to > from) {
          std::vector<uint32_t> v(text.begin() + static_cast<ptrdiff_t>(from), text.begin() + static_cast<ptrdiff_t>(to));
          ASSERT_EQ(run.t.printSlice(v), PageError::none) << where;
        }
        from = to;
      };
      for (size_t i = 0; i < text.size(); i++) {
        if (i == split) flush(i);
        if (text[i] == U'\r') {
          flush(i);
          run.t.carriageReturn();
          ASSERT_EQ(run.t.index(), PageError::none);
          // Steps over the control, which must not end up in the next slice.
          from = i + 1;
        }
      }
      flush(text.size());
      ASSERT_EQ(one.text(), run.text()) << where;
      expectSamePages(one.t, run.t, where);
      EXPECT_EQ(one.x(), run.x()) << where;
      EXPECT_EQ(one.cursor().pending_wrap, run.cursor().pending_wrap) << where;
      EXPECT_EQ(one.t.previous_char, run.t.previous_char) << where;
      if (::testing::Test::HasFatalFailure()) return;
    }
  }
}

// Compares the raw cells of the visible rows along with styles and cursor. Up to 60 bytes on 48
// cells make the longer rounds wrap past the bottom.
TEST(TerminalPrint, AsciiSlicesPrintExactlyLikeSingleBytes) {
  std::mt19937 rng(99);
  for (int round = 0; round < 100; round++) {
    TestTerminal one(12, 4), run(12, 4);
    for (TestTerminal* tt : {&one, &run}) {
      const uint16_t bold[] = {1};
      (void)tt->t.screen().setAttributes(SgrParams{bold, 0, 0});
      tt->put("ab中xyz");  // something to overwrite, in another style
      // The British set changes #, so in these rounds the slice has to translate characters and
      // cannot copy the bytes as they are.
      if (round % 3 == 0) tt->t.screen().charset.charsets[0] = CharsetState::british;
      // Underlines in one round of four; otherwise the pen is back at the default style while the
      // old text is still bold.
      const uint16_t p[] = {0, static_cast<uint16_t>(round % 4 == 1 ? 4 : 0)};
      (void)tt->t.screen().setAttributes(SgrParams{p, 0, 0});
      tt->t.setCursorPos(1, 1);
    }
    std::string bytes;
    const size_t len = 1 + rng() % 60;
    // Yields 0x20 to 0x7E, the printable ASCII range without DEL.
    for (size_t i = 0; i < len; i++) bytes.push_back(static_cast<char>(0x20 + rng() % 95));
    for (char b : bytes) ASSERT_EQ(one.t.print(static_cast<uint8_t>(b)), PageError::none);
    ASSERT_EQ(run.t.printAsciiSlice(std::span<const uint8_t>(
                  reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size())),
              PageError::none);
    ASSERT_EQ(one.text(), run.text()) << bytes;
    for (uint32_t y = 0; y < 4; y++) {
      for (uint16_t x = 0; x < 12; x++) ASSERT_EQ(one.cell(x, y).raw, run.cell(x, y).raw) << bytes;
      EXPECT_EQ(one.rowWord(y).raw >> 32, run.rowWord(y).raw >> 32) << bytes;
    }
    EXPECT_EQ(one.x(), run.x());
    EXPECT_EQ(one.y(), run.y());
    EXPECT_EQ(one.cursor().pending_wrap, run.cursor().pending_wrap);
    EXPECT_EQ(styleCounts(one.t), styleCounts(run.t)) << bytes;
  }
}

}  // namespace
}  // namespace corvath

namespace corvath {
namespace {

// Only b and c are printed between the start and end of the link, so a and d on either side must
// stay unlinked while the row as a whole is marked as holding links.
TEST(TerminalPrint, HyperlinkedCellsHoldTheCursorLink) {
  TestTerminal tt;
  tt.put("a");
  ASSERT_EQ(tt.t.screen().startHyperlink("https://example.com", std::string("x")), PageError::none);
  const uint32_t text[] = {'b', 'c'};
  ASSERT_EQ(tt.t.printSlice(text), PageError::none);
  tt.t.screen().endHyperlink();
  tt.put("d");
  const Page& page = tt.t.screen().cursor.page();
  EXPECT_FALSE(tt.cell(0, 0).hyperlink());
  ASSERT_TRUE(tt.cell(1, 0).hyperlink());
  const Cell b = tt.cell(1, 0);
  // The id is kept in a variable because the cell's own link is gone once Z replaces it, while the
  // count is still checked after that.
  std::optional<uint16_t> id = page.lookupHyperlink(page.cell(1, 0));
  ASSERT_TRUE(id);
  EXPECT_EQ(page.hyperlink_set.refCount(page.memory, *id), 2);  // two cells, the cursor let go
  EXPECT_TRUE(b.hyperlink());
  EXPECT_FALSE(tt.cell(3, 0).hyperlink());
  EXPECT_TRUE(tt.rowWord(0).hyperlink());

  // Overwriting a linked cell without a link drops the link and its reference.
  tt.t.setCursorCol(2);
  tt.put("Z");
  EXPECT_FALSE(tt.cell(1, 0).hyperlink());
  // The reference of b is gone and that of c remains: 2 becomes 1.
  EXPECT_EQ(page.hyperlink_set.refCount(page.memory, *id), 1);
}

// Rows given to activePin count from 0 and margins from 1, so the region 2 to 4 covers rows 1 to
// 3. The placement on row 3 lies inside and moves to 2; the one on row 5 lies below and stays.
TEST(TerminalIndex, PlacementsInsideARegionMoveWithIt) {
  TestTerminal tt(10, 6);
  tt.t.width_px = 100;
  tt.t.height_px = 120;  // 10x20 cells
  Screen& s = tt.t.screen();
  Image img;
  img.id = 1;
  // Ten by twenty pixels is exactly one cell here, so the placement lies within a single row and
  // cannot straddle the region's edge.
  img.width = 10;
  img.height = 20;
  s.images.addImage(std::move(img));
  Placement p;
  // The pin has to be a tracked one, as the check at the end reads the placement's new row through
  // it.
  p.pin = s.pages.trackPin(*s.activePin(0, 3));
  s.images.placements[PlacementKey{1, false, 1}] = p;
  s.images.images.at(1).placement_count = 1;
  Placement q;
  q.pin = s.pages.trackPin(*s.activePin(0, 5));
  s.images.placements[PlacementKey{2, false, 1}] = q;
  s.images.images.at(1).placement_count = 2;

  tt.t.setTopAndBottomMargin(2, 4);
  tt.t.setCursorPos(4, 1);
  tt.put("\n");  // index at the bottom margin scrolls rows 1-3 up by one
  EXPECT_EQ(activeRowOf(s.pages, *s.images.placements.at(PlacementKey{1, false, 1}).pin), 2);
  EXPECT_EQ(activeRowOf(s.pages, *s.images.placements.at(PlacementKey{2, false, 1}).pin), 5);
}

}  // namespace
}  // namespace corvath
