#include "core/terminal/selection_units.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/terminal/testing/test_terminal.h"

namespace corvath {
namespace {

using testing::TestTerminal;
using A = SemanticPromptAction;

// The default "selection-word-chars".
const std::vector<uint32_t> kBoundary = {0,    ' ', '\t', '\'', '"', 0x2502, '`', '|', ':', ';',
                                         ',', '(', ')',  '[',  ']', '{',    '}', '<', '>', '$'};

Pin at(TestTerminal& tt, uint16_t x, uint32_t y) { return *tt.t.screen().activePin(x, y); }

// A selection as "x,y-x,y" in active coordinates, or "none".
std::string span(TestTerminal& tt, const std::optional<Selection>& s) {
  if (!s) return "none";
  const PageList& pl = tt.t.screen().pages;
  const Point a = *pl.pointFromPin(Point::active, s->start), b = *pl.pointFromPin(Point::active, s->end);
  return std::to_string(a.x) + "," + std::to_string(a.y) + "-" + std::to_string(b.x) + "," + std::to_string(b.y);
}

TEST(SelectionUnits, WordAtACellFollowsTheBoundaryClasses) {
  TestTerminal tt(10, 3);
  tt.put("ab(cd) (e)\r\nx (y\r\nfoo  bar");
  struct Case {
    uint16_t x;
    uint32_t y;
    const char* want;
  } cases[] = {
      {0, 0, "0,0-1,0"},  // a letter stops at the parenthesis
      {2, 0, "2,0-2,0"},  // a parenthesis between letters is alone
      {5, 0, "5,0-7,0"},  // ") (" is one boundary word
      {1, 1, "1,1-2,1"},  // space and "(" together
      {3, 2, "3,2-4,2"},  // printed spaces are text
      {9, 1, "none"},     // an empty cell has no word
      {5, 2, "5,2-7,2"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(span(tt, wordSelectionAt(at(tt, c.x, c.y), kBoundary)), c.want) << c.x << "," << c.y;
  // With no boundaries every cell with text is a word cell.
  EXPECT_EQ(span(tt, wordSelectionAt(at(tt, 0, 0), {})), "0,0-9,0");
}

TEST(SelectionUnits, WordCrossesSoftWrapsOnlyAndTakesBothHalvesOfWideCharacters) {
  TestTerminal tt(10, 3);
  tt.put("  abcdefghijk\r\n");  // wraps after "h"
  tt.put("xy\xe4\xb8\xad");      // U+4E2D, wide
  EXPECT_EQ(span(tt, wordSelectionAt(at(tt, 9, 0), kBoundary)), "2,0-2,1");
  EXPECT_EQ(span(tt, wordSelectionAt(at(tt, 1, 1), kBoundary)), "2,0-2,1");
  // A word that ends at the last column of a row that is not soft-wrapped ends there.
  TestTerminal hard(10, 3);
  hard.put("0123456789\r\nabc");
  hard.t.screen().activePin(0, 0)->rowRef().setWrap(false);
  EXPECT_EQ(span(hard, wordSelectionAt(at(hard, 5, 0), kBoundary)), "0,0-9,0");
  EXPECT_EQ(span(hard, wordSelectionAt(at(hard, 0, 1), kBoundary)), "0,1-2,1");
  // Either half of the wide character selects both.
  EXPECT_EQ(span(tt, wordSelectionAt(at(tt, 2, 2), kBoundary)), "0,2-3,2");
  EXPECT_EQ(span(tt, wordSelectionAt(at(tt, 3, 2), kBoundary)), "0,2-3,2");
  EXPECT_EQ(cellCodepointAt(at(tt, 3, 2)), 0x4E2Du);
}

TEST(SelectionUnits, SpacerHeadReadsTheWideCharacterOnTheNextRow) {
  TestTerminal tt(10, 3);
  tt.put("abcdefghi\xe4\xb8\xad");  // the wide character does not fit the last column
  ASSERT_EQ(tt.cell(9, 0).wide(), Cell::Wide::spacer_head);
  EXPECT_EQ(cellCodepointAt(at(tt, 9, 0)), 0x4E2Du);
  EXPECT_EQ(cellCodepointAt(at(tt, 2, 1)), std::nullopt);
}

TEST(SelectionUnits, NearestWordTowardWalksBothWays) {
  TestTerminal tt(10, 3);
  tt.t.setCursorPos(1, 4);
  tt.put("hello");
  tt.t.setCursorPos(3, 1);
  tt.put("world");
  // From an empty cell toward a word: the whole word, also its part beyond `to`.
  EXPECT_EQ(span(tt, nearestWordToward(at(tt, 0, 0), at(tt, 4, 0), kBoundary)), "3,0-7,0");
  // Backward from an empty row to the word above.
  EXPECT_EQ(span(tt, nearestWordToward(at(tt, 5, 1), at(tt, 5, 0), kBoundary)), "3,0-7,0");
  EXPECT_EQ(span(tt, nearestWordToward(at(tt, 9, 0), at(tt, 9, 2), kBoundary)), "0,2-4,2");
  // Nothing but empty cells between them.
  EXPECT_EQ(span(tt, nearestWordToward(at(tt, 0, 1), at(tt, 9, 1), kBoundary)), "none");
}

// Prompt "$ " and input, then output rows; marks as a shell with integration writes them.
void prompt(TestTerminal& tt, std::string_view options, std::string_view input) {
  ASSERT_EQ(tt.t.semanticPrompt(A::fresh_line_new_prompt, options), PageError::none);
  tt.put("$ ");
  ASSERT_EQ(tt.t.semanticPrompt(A::end_prompt_start_input, ""), PageError::none);
  tt.put(input);
}
void output(TestTerminal& tt, std::string_view text) {
  ASSERT_EQ(tt.t.semanticPrompt(A::end_input_start_output, ""), PageError::none);
  tt.put(text);
  ASSERT_EQ(tt.t.semanticPrompt(A::end_command, ""), PageError::none);
}

TEST(SelectionUnits, OutputAroundACellRunsBetweenPrompts) {
  TestTerminal tt(10, 6);
  prompt(tt, "", "ls");
  output(tt, "\r\none\r\ntwo");
  prompt(tt, "", "x");
  EXPECT_EQ(span(tt, outputSelectionAt(tt.t.screen(), at(tt, 1, 1))), "0,1-2,2");
  EXPECT_EQ(span(tt, outputSelectionAt(tt.t.screen(), at(tt, 4, 2))), "0,1-2,2");
  // Prompt and input cells have no output around them.
  EXPECT_EQ(span(tt, outputSelectionAt(tt.t.screen(), at(tt, 0, 0))), "none");
  EXPECT_EQ(span(tt, outputSelectionAt(tt.t.screen(), at(tt, 2, 3))), "none");
}

TEST(SelectionUnits, OutputWithoutAPromptAboveStartsAtTheTop) {
  TestTerminal tt(10, 4);
  tt.put("old\r\ntext\r\n");
  prompt(tt, "", "x");
  EXPECT_EQ(span(tt, outputSelectionAt(tt.t.screen(), at(tt, 1, 1))), "0,0-3,1");
  TestTerminal bare(10, 3);
  bare.put("no marks");
  EXPECT_EQ(span(bare, outputSelectionAt(bare.t.screen(), at(bare, 1, 0))), "none");
}

TEST(SelectionUnits, PromptClickMovesOnOneLine) {
  TestTerminal tt(10, 3);
  prompt(tt, "cl=line", "abc");
  tt.t.setCursorPos(1, 3);  // on "a" (1-based)
  const Screen& s = tt.t.screen();
  EXPECT_EQ(promptClickMoves(s, at(tt, 4, 0)), (PromptClickMoves{0, 2}));  // "c"
  EXPECT_EQ(promptClickMoves(s, at(tt, 8, 0)), (PromptClickMoves{0, 3}));  // past the end
  EXPECT_EQ(promptClickMoves(s, at(tt, 2, 0)), (PromptClickMoves{0, 0}));  // the cursor's cell
  tt.t.setCursorPos(1, 6);  // past "c"
  EXPECT_EQ(promptClickMoves(s, at(tt, 3, 0)), (PromptClickMoves{2, 0}));  // "b"
  EXPECT_EQ(promptClickMoves(s, at(tt, 0, 0)), (PromptClickMoves{3, 0}));  // the prompt
}

TEST(SelectionUnits, PromptClickMovesNeedCursorMovementMarks) {
  TestTerminal events(10, 3);
  prompt(events, "click_events=1", "abc");
  events.t.setCursorPos(1, 3);
  EXPECT_EQ(promptClickMoves(events.t.screen(), at(events, 4, 0)), (PromptClickMoves{}));
  TestTerminal out(10, 3);
  prompt(out, "cl=line", "abc");
  output(out, "\r\nzz");
  EXPECT_EQ(promptClickMoves(out.t.screen(), at(out, 4, 0)), (PromptClickMoves{}));
}

TEST(SelectionUnits, PromptClickWalksOverWrappedInput) {
  TestTerminal tt(10, 4);
  prompt(tt, "cl=line", "abcdefghijklmnop");  // "$ abcdefgh" / "ijklmnop"
  ASSERT_TRUE(tt.rowWord(0).wrap());
  ASSERT_EQ(tt.rowWord(1).semanticPrompt(), static_cast<uint8_t>(RowSemanticPrompt::prompt_continuation));
  const Screen& s = tt.t.screen();
  // Cursor after "p": a click on "c" counts every input cell in between.
  EXPECT_EQ(promptClickMoves(s, at(tt, 4, 0)), (PromptClickMoves{14, 0}));
  // Cursor on "b": forward onto the continuation row.
  tt.t.setCursorPos(1, 4);
  EXPECT_EQ(promptClickMoves(s, at(tt, 1, 1)), (PromptClickMoves{0, 8}));
  EXPECT_EQ(promptClickMoves(s, at(tt, 9, 1)), (PromptClickMoves{0, 15}));  // past the end
  // A row that is not a wrap continuation stops the walk upward.
  tt.t.setCursorPos(2, 5);
  tt.t.screen().activePin(0, 1)->rowRef().setWrapContinuation(false);
  EXPECT_EQ(promptClickMoves(s, at(tt, 4, 0)), (PromptClickMoves{4, 0}));
  // A later row that is no prompt continuation ends the walk downward.
  tt.t.setCursorPos(1, 4);
  tt.t.screen().activePin(0, 1)->rowRef().setSemanticPrompt(0);
  EXPECT_EQ(promptClickMoves(s, at(tt, 5, 1)), (PromptClickMoves{0, 6}));
}

TEST(SelectionUnits, ClickEventAndRowSpan) {
  std::array<uint8_t, kClickEventMax> buf{};
  std::optional<size_t> n = formatClickEvent(buf, 6, 4);
  ASSERT_TRUE(n);
  EXPECT_EQ(std::string(buf.begin(), buf.begin() + *n), "\x1b[<0;6;4M");
  // 4 + 20 + 1 + 20 + 1 bytes do not fit.
  EXPECT_EQ(formatClickEvent(buf, UINT64_MAX, UINT64_MAX), std::nullopt);
}

TEST(SelectionUnits, RowSpanCountsBothEnds) {
  TestTerminal tt(10, 3);
  const PageList& pl = tt.t.screen().pages;
  EXPECT_EQ(rowSpan(pl.first(), at(tt, 0, 1), at(tt, 7, 1)), 1u);
  EXPECT_EQ(rowSpan(pl.first(), at(tt, 0, 0), at(tt, 3, 2)), 3u);
}

}  // namespace
}  // namespace corvath
