#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "core/support/testing/log_capture.h"
#include "core/terminal/page/page_list.h"
#include "core/terminal/testing/page_list_check.h"
#include "core/terminal/testing/text_screen.h"

namespace corvath {
namespace {

using testing::expectListInvariants;
using testing::lines;
using testing::logicalLines;
using testing::TextScreen;
using Lines = std::vector<std::string>;

std::string letters(size_t n) {
  std::string s;
  for (size_t i = 0; i < n; ++i) s += static_cast<char>('a' + i % 26);
  return s;
}

// ---------------------------------------------------------------------------------------------
// Reflow

TEST(PageListReflow, RewrapsLinesAsScreensShowThem) {
  struct Case {
    const char* name;
    uint16_t cols, rows;
    std::string text;
    uint16_t to_cols;
    Lines want;
  };
  const std::string l100 = letters(100);
  const Case cases[] = {
      {"100 columns at 40", 100, 3, l100 + "\n", 40,
       {l100.substr(0, 40) + "\\", l100.substr(40, 40) + "\\", l100.substr(80), ""}},
      {"trailing blanks do not wrap", 80, 3, "hello\n", 40, {"hello", "", ""}},
      {"two soft-wrapped rows into one", 80, 3, l100 + "\n", 120, {l100, "", ""}},
      {"two soft-wrapped rows at 50", 80, 3, l100 + "\n", 50,
       {l100.substr(0, 50) + "\\", l100.substr(50), ""}},
      // The cursor's cell counts as content: the row is as long as the cursor needs.
      {"the cursor's cell wraps too", 80, 3, l100, 50,
       {l100.substr(0, 50) + "\\", l100.substr(50) + "\\", ""}},
      {"wide character at the new edge", 10, 3, "abcd#", 5, {"abcd>\\", "#", ""}},
      {"wide characters at one column", 6, 4, "a#b", 1, {"a\\", "\\", "b\\", ""}},
      {"empty rows between lines stay", 10, 6, "one\n\n\n\nfour", 5, {"one", "", "", "", "four", ""}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TextScreen s(c.cols, c.rows);
    s.print(c.text);
    ASSERT_EQ(s.resize(c.to_cols, c.rows), PageError::none);
    EXPECT_EQ(lines(s.list), c.want);
    expectListInvariants(s.list);
  }
}

TEST(PageListReflow, RoundTripGivesTheOriginalLinesBack) {
  TextScreen s(100, 4);
  const std::string l100 = letters(100);
  s.print(l100);
  ASSERT_EQ(s.resize(40, 4), PageError::none);
  EXPECT_EQ(lines(s.list), (Lines{l100.substr(0, 40) + "\\", l100.substr(40, 40) + "\\", l100.substr(80), ""}));
  ASSERT_EQ(s.resize(100, 4), PageError::none);
  EXPECT_EQ(lines(s.list), (Lines{l100, "", "", ""}));
  // The continuation flags went with the rows they described.
  EXPECT_FALSE(s.list.first()->data.row(0).wrapContinuation());
  expectListInvariants(s.list);
}

TEST(PageListReflow, WrappedRowsCarryContinuationAndPromptKinds) {
  TextScreen s(10, 3);
  s.cursor->rowRef().setSemanticPrompt(1);
  s.print(letters(8) + "\n");
  ASSERT_EQ(s.resize(4, 3), PageError::none);
  const Page& p = s.list.first()->data;
  EXPECT_EQ(lines(s.list), (Lines{"abcd\\", "efgh", ""}));
  EXPECT_EQ(p.row(0).semanticPrompt(), 1);
  EXPECT_EQ(p.row(1).semanticPrompt(), 2);
  EXPECT_TRUE(p.row(1).wrapContinuation());
  EXPECT_FALSE(p.row(0).wrapContinuation());
}

TEST(PageListReflow, AnEmptyContinuationRowEndsItsLine) {
  // A line that wrapped onto a row left empty (its text erased) must not swallow the next line.
  TextScreen s(5, 4);
  s.print("abcdef");
  s.cursor->x = 0;
  s.cursor->cellRef() = Cell{};  // the 'f' erased: an empty continuation row, not wrapped
  s.print("\nnext");
  ASSERT_EQ(lines(s.list), (Lines{"abcde\\", "", "next", ""}));
  ASSERT_EQ(s.resize(8, 4), PageError::none);
  EXPECT_EQ(lines(s.list), (Lines{"abcde", "next", "", ""}));
  expectListInvariants(s.list);
}

TEST(PageListReflow, CursorOnAnEmptyRowKeepsItsColumnAcrossRows) {
  TextScreen s(80, 5);
  s.print("x\n");
  s.cursor->x = 70;
  ASSERT_EQ(s.resize(40, 5), PageError::none);
  // The row is as long as the cursor needs: two rows, the first soft-wrapped.
  EXPECT_EQ(s.cursorY(), 2u);
  EXPECT_EQ(s.cursor->x, 30);
  EXPECT_TRUE(s.list.first()->data.row(1).wrap());
  expectListInvariants(s.list);
}

TEST(PageListReflow, PinsFollowTheirCellsAndAreClampedPastTheText) {
  TextScreen s(30, 4);
  s.print("abc\n" + letters(26));
  // On the 'q' of the second line, and far right of the 3-character first line.
  Pin* on_q = s.list.trackPin(Pin{s.list.first(), 1, 16});
  Pin* past = s.list.trackPin(Pin{s.list.first(), 0, 25});
  ASSERT_EQ(s.resize(10, 4), PageError::none);
  EXPECT_EQ(on_q->cellRef().codepoint(), static_cast<uint32_t>('q'));
  EXPECT_EQ(s.activeRowOf(*on_q), 2u);
  EXPECT_EQ(on_q->x, 6);
  // Lowered to the last column of the line's only destination row; no extra row for it.
  EXPECT_EQ(s.activeRowOf(*past), 0u);
  EXPECT_EQ(past->x, 9);
  EXPECT_EQ(lines(s.list)[0], "abc");
  ASSERT_EQ(s.resize(30, 4), PageError::none);
  EXPECT_EQ(on_q->cellRef().codepoint(), static_cast<uint32_t>('q'));
  EXPECT_EQ(on_q->x, 16);
  expectListInvariants(s.list);
}

TEST(PageListReflow, StylesGraphemesAndHyperlinksStayOnTheirCells) {
  TextScreen s(20, 3);
  s.print(letters(20));
  Page& p = s.list.first()->data;
  Style bold;
  bold.flags = Style::bold;
  bold.fg = Style::Color::rgb(1, 2, 3);
  auto sr = p.styles.add(p.memory, bold, p.ctx());
  ASSERT_FALSE(sr.error);
  for (int x = 12; x < 16; ++x) {
    p.cell(x, 0).setStyleId(sr.id);
    if (x > 12) p.styles.use(p.memory, sr.id);
  }
  p.row(0).setStyled(true);
  const uint32_t accent[] = {0x301};
  ASSERT_EQ(p.setGraphemes(p.row(0), p.cell(14, 0), accent), PageError::none);
  Hyperlink link;
  link.explicit_id = "id1";
  link.uri = "https://example.test/x";
  auto hr = p.insertHyperlink(link);
  ASSERT_EQ(hr.error, PageError::none);
  ASSERT_EQ(p.setHyperlink(p.row(0), p.cell(15, 0), hr.id), PageError::none);

  ASSERT_EQ(s.resize(7, 3), PageError::none);
  // Column 12 of the old row is column 5 of the second new row.
  const Page& q = s.list.first()->data;
  for (int x = 5; x < 7; ++x) {
    const Cell& c = q.cell(x, 1);
    ASSERT_NE(c.styleId(), 0) << x;
    EXPECT_EQ(q.styles.get(q.memory, c.styleId()), bold);
  }
  const Cell& g = q.cell(0, 2);
  EXPECT_EQ(g.codepoint(), static_cast<uint32_t>('o'));
  ASSERT_EQ(g.tag(), Cell::Tag::codepoint_grapheme);
  auto cps = q.lookupGrapheme(g);
  ASSERT_TRUE(cps.has_value());
  EXPECT_EQ((*cps)[0], 0x301u);
  const Cell& h = q.cell(1, 2);
  ASSERT_TRUE(h.hyperlink());
  auto id = q.lookupHyperlink(h);
  ASSERT_TRUE(id.has_value());
  const HyperlinkEntry& e = q.hyperlink_set.get(q.memory, *id);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(q.memory + e.uri_offset), e.uri_len), link.uri);
  EXPECT_EQ(q.styles.get(q.memory, q.cell(2, 2).styleId()), Style{});
  expectListInvariants(s.list);
}

TEST(PageListReflow, PromptRowsAreClearedForTheShellToRedraw) {
  for (bool to_end : {false, true}) {
    SCOPED_TRACE(to_end);
    TextScreen s(10, 5);
    s.print("out\n");
    s.cursor->rowRef().setSemanticPrompt(1);
    s.print("$ cmd\nmore\nlast");
    Pin* prompt = s.list.trackPin(Pin{s.list.first(), 1, 0});
    PageList::ResizeOptions o = s.options(8, 5, true);
    o.prompt = PageList::ResizeOptions::Prompt{prompt, to_end};
    ASSERT_EQ(s.list.resize(o), PageError::none);
    // The prompt's row stays, empty, with its kind; below it only the cursor's row is kept.
    const Lines want = to_end ? Lines{"out", "", "", "", ""} : Lines{"out", "", "more", "last", ""};
    EXPECT_EQ(lines(s.list), want);
    EXPECT_EQ(s.list.first()->data.row(1).semanticPrompt(), 1);
    s.list.untrackPin(prompt);
    expectListInvariants(s.list);
  }
}

TEST(PageListReflow, CursorKeepsItsDistanceFromTheBottom) {
  TextScreen s(20, 5);
  s.print("a\nb\n" + letters(20) + "c\nd");  // the cursor on the last row
  ASSERT_EQ(s.cursorY(), 4u);
  ASSERT_EQ(s.resize(10, 5), PageError::none);
  // Rewrapping put one more row above the cursor: the screen scrolled, the cursor stays last.
  EXPECT_EQ(s.cursorY(), 4u);
  EXPECT_EQ(s.cursor->cellRef().codepoint(), 0u);
  EXPECT_EQ(lines(s.list).back(), "d");
  expectListInvariants(s.list);
}

TEST(PageListReflow, WideningPlacesTheActiveAreaByCursorOrByOldTopRow) {
  // With history reclaimed the cursor keeps its place at the bottom; without, the row that was
  // on top stays on top and blank rows come in below.
  for (bool reclaim : {true, false}) {
    SCOPED_TRACE(reclaim);
    TextScreen s(10, 5);
    s.print("1\n2\n" + letters(20) + "\n4\n5\n6");
    PageList::ResizeOptions o = s.options(20, 5, true);
    o.reclaimHistory = reclaim;
    ASSERT_EQ(s.list.resize(o), PageError::none);
    auto [n, y] = s.list.activeTop();
    EXPECT_EQ(testing::rowText(n->data, y), reclaim ? "2" : letters(20));
    EXPECT_EQ(s.cursorY(), reclaim ? 4u : 3u);
    expectListInvariants(s.list);
  }
}

// Interleaves printing with resizes, reflowing and not, down to one column and up to very wide,
// and checks after every step that the list is whole and that no line that fits was lost.
TEST(PageListReflow, RandomPrintingAndResizingKeepsContentAndPins) {
  std::mt19937 rng(12345);
  auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  for (int round = 0; round < 12; ++round) {
    SCOPED_TRACE(round);
    TextScreen s(static_cast<uint16_t>(pick(1, 60)), static_cast<uint16_t>(pick(1, 20)));
    std::vector<Pin*> pins;
    for (int step = 0; step < 40; ++step) {
      const int what = pick(0, 9);
      if (what < 5) {
        std::string t;
        for (int i = pick(1, 120); i > 0; --i) {
          int k = pick(0, 30);
          t += k == 0 ? '\n' : k == 1 ? '#' : static_cast<char>('a' + k % 26);
        }
        s.print(t);
      } else if (what == 5) {
        const PageList::Node* last = s.list.last();
        Pin* p = s.list.trackPin(Pin{const_cast<PageList::Node*>(last),
                                     static_cast<uint16_t>(pick(0, last->data.rows - 1)),
                                     static_cast<uint16_t>(pick(0, s.list.cols() - 1))});
        ASSERT_NE(p, nullptr);
        pins.push_back(p);
      } else {
        const int size_kind = pick(0, 4);
        uint16_t cols = size_kind == 0 ? 1 : size_kind == 1 ? static_cast<uint16_t>(pick(216, 1000))
                                                            : static_cast<uint16_t>(pick(2, 90));
        uint16_t rows = static_cast<uint16_t>(pick(1, 30));
        const bool reflow = pick(0, 3) != 0;
        const Lines before = logicalLines(s.list);
        const bool had_wide = [&] {
          for (const auto& l : before)
            if (l.find('#') != std::string::npos) return true;
          return false;
        }();
        const uint32_t cy = s.cursorY();
        const uint16_t orows = s.list.rows(), ocols = s.list.cols();
        (void)reflow;
        ASSERT_EQ(s.resize(cols, rows, reflow), PageError::none);
        ASSERT_EQ(s.list.cols(), cols);
        ASSERT_EQ(s.list.rows(), rows);
        expectListInvariants(s.list);
        // Rows holding pins below the cursor are never removed, so a shorter screen can push the
        // cursor's row into the history; the screen then puts the cursor back on its top row.
        if (!s.activeRowOf(*s.cursor)) {
          EXPECT_LT(rows, orows);
          auto [n, y] = s.list.activeTop();
          *s.cursor = Pin{n, static_cast<uint16_t>(y), 0};
        }
        ASSERT_LT(s.cursorY(), rows) << ocols << "x" << orows << " -> " << cols << "x" << rows
                                     << " cy=" << cy;
        // Reflow to a width that holds every character (wide ones need two columns) loses no text.
        if (reflow && (cols > 1 || !had_wide)) {
          Lines after = logicalLines(s.list);
          EXPECT_EQ(after, before) << "cols=" << cols;
        }
      }
    }
    for (Pin* p : pins) s.list.untrackPin(p);
  }
}

// ---------------------------------------------------------------------------------------------
// Without reflow

TEST(PageListResize, ShrinkingColumnsCutsRowsAndWholeWideCharacters) {
  TextScreen s(10, 3);
  s.print("abcd#gh\nabc#");
  Pin* far = s.list.trackPin(Pin{s.list.first(), 2, 9});
  ASSERT_EQ(s.resize(5, 3, false), PageError::none);
  // "abcd#" loses the wide character whose tail would fall outside; "abc#" fits whole.
  EXPECT_EQ(lines(s.list), (Lines{"abcd", "abc#", ""}));
  EXPECT_EQ(far->x, 4);
  EXPECT_EQ(s.cursor->x, 4);
  ASSERT_EQ(s.resize(10, 3, false), PageError::none);
  EXPECT_EQ(lines(s.list), (Lines{"abcd", "abc#", ""}));
  expectListInvariants(s.list);
}

TEST(PageListResize, GrowingRowsReclaimsHistoryOnlyWithTheCursorOnTheLastRow) {
  struct Case {
    bool reclaim;
    bool cursor_last;
    uint64_t history_after;
  };
  for (Case c : {Case{true, true, 0}, Case{true, false, 3}, Case{false, true, 3}}) {
    SCOPED_TRACE(::testing::Message() << c.reclaim << c.cursor_last);
    TextScreen s(10, 5);
    s.print("1\n2\n3\n4\n5\n6\n7\n8");
    ASSERT_EQ(s.list.totalRows() - s.list.rows(), 3u);
    if (!c.cursor_last) s.cursor->y = static_cast<uint16_t>(s.cursor->y - 1);
    PageList::ResizeOptions o = s.options(10, 10, false);
    o.reclaimHistory = c.reclaim;
    ASSERT_EQ(s.list.resize(o), PageError::none);
    EXPECT_EQ(s.list.totalRows() - s.list.rows(), c.history_after);
    EXPECT_EQ(s.list.totalRows(), c.history_after + 10);
    expectListInvariants(s.list);
  }
}

TEST(PageListResize, ShrinkingRowsDropsOnlyEmptyUnpinnedRowsAtTheBottom) {
  TextScreen s(10, 6);
  s.print("1\n2\n3\n4");
  Pin* pin = s.list.trackPin(Pin{s.list.first(), 4, 0});
  ASSERT_EQ(s.resize(10, 2, false), PageError::none);
  // Row 4 holds a pin, so only row 5 went; rows 0-2 passed into the history.
  EXPECT_EQ(lines(s.list), (Lines{"1", "2", "3", "4", ""}));
  EXPECT_EQ(s.list.totalRows(), 5u);
  s.list.untrackPin(pin);
  ASSERT_EQ(s.resize(10, 1, false), PageError::none);
  EXPECT_EQ(lines(s.list), (Lines{"1", "2", "3", "4"}));
  EXPECT_EQ(s.cursorY(), 0u);
  expectListInvariants(s.list);
}

TEST(PageListResize, GrowingColumnsWidensInPlaceOrRebuildsPages) {
  TextScreen s(80, 3);
  s.print("hello");
  const uint64_t serial = s.list.first()->serial;
  // A page laid out for 80 columns has room for fewer columns only after a shrink.
  ASSERT_EQ(s.resize(60, 3, false), PageError::none);
  ASSERT_EQ(s.resize(80, 3, false), PageError::none);
  EXPECT_EQ(s.list.first()->serial, serial);
  ASSERT_EQ(s.resize(120, 3, false), PageError::none);
  EXPECT_NE(s.list.first()->serial, serial);
  EXPECT_EQ(s.list.first()->data.cols, 120);
  EXPECT_EQ(lines(s.list), (Lines{"hello", "", ""}));
  EXPECT_EQ(s.cursor->cellRef().codepoint(), 0u);
  EXPECT_EQ(s.cursor->x, 5);
  expectListInvariants(s.list);
}

TEST(PageListResize, RebuiltPagesAreFilledBeforeNewOnesAreMade) {
  TextScreen s(80, 5);
  std::string text;
  for (int i = 0; i < 900; ++i) text += std::to_string(i) + "\n";
  s.print(text);
  Pin* on_500 = s.list.trackPin(Pin{s.list.first(), 0, 1});
  *on_500 = *s.list.pin(Point{Point::screen, 1, 500});
  const Lines before = lines(s.list);
  ASSERT_EQ(s.resize(120, 5, false), PageError::none);
  EXPECT_EQ(lines(s.list), before);
  // Every page but the last is full: rows of a rebuilt page went into the room its
  // predecessor had left.
  size_t nodes = 0;
  for (const PageList::Node* n = s.list.first(); n != nullptr; n = n->next, ++nodes) {
    if (n->next != nullptr) {
      EXPECT_EQ(n->data.rows, n->data.capacity.rows);
    }
  }
  const uint16_t per_page = s.list.first()->data.capacity.rows;
  EXPECT_EQ(nodes, (s.list.totalRows() + per_page - 1) / per_page);
  EXPECT_EQ(on_500->cellRef().codepoint(), static_cast<uint32_t>('0'));
  EXPECT_EQ(on_500->x, 1);
  EXPECT_EQ(testing::rowText(on_500->node->data, on_500->y), "500");
  expectListInvariants(s.list);
}

TEST(PageListResize, UnchangedSizeStillAdvancesTheGenerationAndLimits) {
  TextScreen s(80, 24);
  const uint64_t g = s.list.generation();
  ASSERT_EQ(s.resize(80, 24, true), PageError::none);
  EXPECT_NE(s.list.generation(), g);
  EXPECT_EQ(s.list.minMaxSize(), 2u * standard_page_size);
}

TEST(PageListResize, SizesPastTheCapAreRefusedBeforeAllocating) {
  TextScreen s(80, 24);
  const uint64_t bytes = s.list.pageSize();
  EXPECT_EQ(s.resize(65535, 65535), PageError::OutOfMemory);
  EXPECT_EQ(s.resize(0, 10), PageError::OutOfMemory);
  EXPECT_EQ(s.list.cols(), 80);
  EXPECT_EQ(s.list.pageSize(), bytes);
  // A large size that is allowed works, and so does coming back.
  s.print("abc");
  ASSERT_EQ(s.resize(16000, 100), PageError::none);
  ASSERT_EQ(s.resize(80, 24), PageError::none);
  EXPECT_EQ(lines(s.list)[0], "abc");
  expectListInvariants(s.list);
}

}  // namespace
}  // namespace corvath
