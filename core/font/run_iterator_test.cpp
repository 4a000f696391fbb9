/*
 * Checks where rows split into runs and what text, font and hash a run gets. RowBuilder assembles
 * a snapshot row, runsOf() drives an iterator over it to the end and copies each run, and spans()
 * reduces the result to strings such as "0+3 3+3", meaning three cells from column 0 and three
 * from column 3. The shaper's run state holds only the latest run, so the tests read codepoints
 * from the copies.
 */
#include "core/font/run_iterator.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/font/testing/grid_fixture.h"

namespace corvath::font {
namespace {

using testing::GridFixture;

// One row of a snapshot, built cell by cell.
struct RowBuilder {
  RenderState::Row row;

  // The iterator consults style only when style_id is not 0, so a styled cell needs both.
  RowBuilder& cell(uint32_t cp, uint16_t style_id = 0, corvath::Style style = {},
                   Cell::Wide wide = Cell::Wide::narrow) {
    RenderState::Cell c;
    c.raw = Cell::init(cp);
    c.raw.setStyleId(style_id);
    c.raw.setWide(wide);
    c.style = style;
    row.cells.push_back(c);
    return *this;
  }
  RowBuilder& text(std::u32string_view s, uint16_t style_id = 0, corvath::Style style = {}) {
    for (char32_t c : s) cell(c, style_id, style);
    return *this;
  }
  RowBuilder& wide(uint32_t cp, std::vector<uint32_t> extra = {}) {
    cell(cp, 0, {}, Cell::Wide::wide);
    // Done before the spacer is added, because grapheme() works on the last cell of the row.
    if (!extra.empty()) grapheme(extra);
    return cell(0, 0, {}, Cell::Wide::spacer_tail);
  }
  // Gives the last cell grapheme data.
  RowBuilder& grapheme(std::vector<uint32_t> extra) {
    RenderState::Cell& c = row.cells.back();
    c.raw.setTag(Cell::Tag::codepoint_grapheme);
    // The offset is taken before the insertion, so it points at the first codepoint about to be
    // added.
    c.grapheme_offset = static_cast<uint32_t>(row.arena.size());
    c.grapheme_len = static_cast<uint32_t>(extra.size());
    row.arena.insert(row.arena.end(), extra.begin(), extra.end());
    return *this;
  }
  RowBuilder& blank(size_t n) {
    for (size_t i = 0; i < n; ++i) cell(0);
    return *this;
  }
};

corvath::Style flagged(uint16_t flags) {
  corvath::Style s;
  s.flags = flags;
  return s;
}

struct Run {
  uint16_t offset = 0, cells = 0;
  FontIndex font;
  std::vector<std::pair<uint32_t, uint32_t>> codepoints;
  uint64_t hash = 0;
};

std::vector<Run> runsOf(GridFixture& f, Shaper& shaper, const RowBuilder& b, std::optional<uint16_t> cursor = {},
                        std::optional<RunIterator::Selection> selection = {}) {
  std::vector<Run> out;
  RunIterator it(shaper, *f.grid, RowCells::of(b.row), cursor, selection);
  for (;;) {
    std::optional<TextRun> run;
    EXPECT_EQ(it.next(run), Error::None);
    // The size check ends the loop if the iterator stops advancing: a row of n cells has at most n
    // runs, so more than n means no progress.
    if (!run || out.size() > b.row.cells.size()) break;
    EXPECT_EQ(run->grid, f.grid);
    out.push_back({run->offset, run->cells, run->font_index, shaper.runState().codepoints, run->hash});
  }
  return out;
}

// The runs as "offset+cells" items.
std::string spans(const std::vector<Run>& runs) {
  std::string s;
  for (const Run& r : runs) s += (s.empty() ? "" : " ") + std::to_string(r.offset) + "+" + std::to_string(r.cells);
  return s;
}

struct RunIteratorTest : ::testing::Test {
  GridFixture f;
  Shaper shaper;
  std::string spansOf(const RowBuilder& b, std::optional<uint16_t> cursor = {},
                      std::optional<RunIterator::Selection> sel = {}) {
    return spans(runsOf(f, shaper, b, cursor, sel));
  }
};

// A break falls between the two letters of a pair, so the second one starts the next run. In "if
// st" the f is followed by a space and only s-t splits, giving four cells and one.
TEST_F(RunIteratorTest, BreaksWhereFontsLikeToJoinLetters) {
  struct Case {
    std::u32string text;
    std::string want;
  };
  const Case cases[] = {
      {U"office", "0+3 3+3"},      // o f f | i c e: f-i breaks, f-f does not
      {U"first", "0+1 1+3 4+1"},   // f | i r s | t
      {U"fl", "0+1 1+1"},
      {U"if st", "0+4 4+1"},
      {U"a b", "0+3"},             // blanks between words do
  };
  for (const Case& c : cases) EXPECT_EQ(spansOf(RowBuilder().text(c.text)), c.want);
  // Trailing empty cells belong to no run; empty cells between words do.
  EXPECT_EQ(spansOf(RowBuilder().text(U"ab").blank(3)), "0+2");
  // The two blanks lie between letters and count, the last one is trimmed: 2 + 2 + 1 = 5 cells.
  EXPECT_EQ(spansOf(RowBuilder().text(U"ab").blank(2).text(U"c").blank(1)), "0+5");
  EXPECT_TRUE(runsOf(f, shaper, RowBuilder().blank(5)).empty());
  EXPECT_TRUE(runsOf(f, shaper, RowBuilder()).empty());
}

TEST_F(RunIteratorTest, VisibleStyleBreaksRunsButBackgroundDoesNot) {
  corvath::Style red_bg;
  red_bg.bg = corvath::Style::Color::palette(1);
  EXPECT_EQ(spansOf(RowBuilder().text(U"ab ").text(U"cd", 1, flagged(corvath::Style::bold)).text(U" ef")), "0+3 3+2 5+3");
  // The middle cells have another style id but differ in background alone, so all 3 + 2 + 3 cells
  // stay together.
  EXPECT_EQ(spansOf(RowBuilder().text(U"ab ").text(U"cd", 1, red_bg).text(U" ef")), "0+8");
  corvath::Style red_fg;
  red_fg.fg = corvath::Style::Color::palette(1);
  EXPECT_EQ(spansOf(RowBuilder().text(U"ab").text(U"cd", 2, red_fg)), "0+2 2+2");
  // The bold run uses the bold face.
  const auto runs = runsOf(f, shaper, RowBuilder().text(U"ab").text(U"cd", 1, flagged(corvath::Style::bold)));
  ASSERT_EQ(runs.size(), 2u);
  EXPECT_EQ(runs[0].font.style(), Style::regular);
  EXPECT_EQ(runs[1].font.style(), Style::bold);
}

TEST_F(RunIteratorTest, CursorCellIsARunOfItsOwn) {
  // The letters contain none of the pairs that split, so the breaks seen come from the cursor
  // alone.
  const RowBuilder ten = RowBuilder().text(U"abcdeghijk");
  EXPECT_EQ(spansOf(ten, 5), "0+5 5+1 6+4");
  EXPECT_EQ(spansOf(ten, 0), "0+1 1+9");
  EXPECT_EQ(spansOf(ten, 9), "0+9 9+1");
  // A grapheme cell under the cursor is exempt.
  RowBuilder g = RowBuilder().text(U"ab").cell('e').grapheme({0x301}).text(U"cd");
  EXPECT_EQ(spansOf(g, 2), "0+5");
}

TEST_F(RunIteratorTest, SelectionEdgesBreakRuns) {
  const RowBuilder ten = RowBuilder().text(U"abcdeghijk");
  // Both ends are inclusive: cells 2 to 4 make a run of three, and the next starts at 5.
  EXPECT_EQ(spansOf(ten, {}, RunIterator::Selection{2, 4}), "0+2 2+3 5+5");
  EXPECT_EQ(spansOf(ten, {}, RunIterator::Selection{0, 0}), "0+10");
}

TEST_F(RunIteratorTest, InvisibleCellsEndARunAndAreSkipped) {
  // The flags of x and y end the first run at 3; the next call passes over columns 3 and 4, so no
  // run covers them.
  const auto runs = runsOf(f, shaper, RowBuilder().text(U"ab ").text(U"xy", 1, flagged(corvath::Style::invisible)).text(U" cd"));
  EXPECT_EQ(spans(runs), "0+3 5+3");
}

TEST_F(RunIteratorTest, WideCellAndSpacerAreOneCluster) {
  const auto runs = runsOf(f, shaper, RowBuilder().wide(0x4E2D).text(U"a"));
  // The ideograph and the letter need different fonts, hence two runs; the first is two cells wide
  // with a single codepoint, since the spacer adds none.
  ASSERT_EQ(runs.size(), 2u);
  EXPECT_EQ(runs[0].cells, 2);
  EXPECT_EQ(runs[0].codepoints, (std::vector<std::pair<uint32_t, uint32_t>>{{0x4E2D, 0}}));
  EXPECT_NE(f.family(runs[0].font).find("CJK"), std::string::npos);
  EXPECT_EQ(runs[1].offset, 2);
}

TEST_F(RunIteratorTest, AstralCodepointsTakeTwoUnits) {
  const auto runs = runsOf(f, shaper, RowBuilder().wide(0x1F600));
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(runs[0].codepoints, (std::vector<std::pair<uint32_t, uint32_t>>{{0x1F600, 0}, {0, 0}}));
  // Read straight from the shaper, which still holds this run because the last call to next()
  // found no further run and cleared nothing.
  EXPECT_EQ(shaper.runState().text, (std::vector<uint16_t>{0xD83D, 0xDE00}));
  EXPECT_EQ(f.family(runs[0].font), "Noto Color Emoji");
}

TEST_F(RunIteratorTest, VariationSelectorsChooseTheFontAndLeaveTheText) {
  // U+2764 U+FE0F: the emoji face; the selector is not shaped.
  auto runs = runsOf(f, shaper, RowBuilder().wide(0x2764, {0xFE0F}));
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(f.family(runs[0].font), "Noto Color Emoji");
  EXPECT_EQ(runs[0].codepoints, (std::vector<std::pair<uint32_t, uint32_t>>{{0x2764, 0}}));
  // Without a selector: a text face.
  runs = runsOf(f, shaper, RowBuilder().text(U"\u2764"));
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_NE(f.family(runs[0].font), "Noto Color Emoji");
  // A skin-tone modifier: the emoji face has both, and both are shaped.
  runs = runsOf(f, shaper, RowBuilder().wide(0x1F44D, {0x1F3FD}));
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(f.family(runs[0].font), "Noto Color Emoji");
  // Both codepoints lie above U+FFFF and take two entries each: 2 * 2 = 4.
  EXPECT_EQ(runs[0].codepoints.size(), 4u);
  // A family joined with U+200D keeps the joiners.
  runs = runsOf(f, shaper, RowBuilder().wide(0x1F468, {0x200D, 0x1F469, 0x200D, 0x1F467}));
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(f.family(runs[0].font), "Noto Color Emoji");
  // Three emoji at two entries each and two joiners at one: 3 * 2 + 2 = 8.
  EXPECT_EQ(runs[0].codepoints.size(), 8u);
}

TEST_F(RunIteratorTest, CellsNoFontCanDrawBecomeTheReplacementCharacter) {
  // The replacement stands for the whole cell: the e, which is drawable by itself, is gone too.
  // One run means the replacement came from the font that draws the a.
  auto runs = runsOf(f, shaper, RowBuilder().text(U"a").cell('e').grapheme({0x10FFFD}));
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(runs[0].codepoints, (std::vector<std::pair<uint32_t, uint32_t>>{{'a', 0}, {0xFFFD, 1}}));
  runs = runsOf(f, shaper, RowBuilder().text(U"a\U0010FFFD"));
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(runs[0].codepoints[1], (std::pair<uint32_t, uint32_t>{0xFFFD, 1}));
}

TEST_F(RunIteratorTest, BoxDrawingIsASpriteRunShapedToItsCodepoints) {
  const auto runs = runsOf(f, shaper, RowBuilder().text(U"a\u2500\u2502\u253Cb"));
  // The sprite font index differs from the letters' font, so the box characters split off on both
  // sides.
  EXPECT_EQ(spans(runs), "0+1 1+3 4+1");
  ASSERT_EQ(runs.size(), 3u);
  EXPECT_EQ(runs[1].font, FontIndex{FontIndex::kSprite});
  // Shape the sprite run (its text is in the run state again after a fresh iteration).
  RowBuilder b = RowBuilder().text(U"\u2500\u2502\u253C");
  RunIterator it(shaper, *f.grid, RowCells::of(b.row));
  std::optional<TextRun> run;
  ASSERT_EQ(it.next(run), Error::None);
  ASSERT_TRUE(run);
  std::span<const ShapedCell> cells;
  ASSERT_EQ(shaper.shape(*run, cells), Error::None);
  EXPECT_EQ(std::vector<ShapedCell>(cells.begin(), cells.end()),
            (std::vector<ShapedCell>{{0x2500, 0, 0, 0}, {0x2502, 1, 0, 0}, {0x253C, 2, 0, 0}}));
}

TEST_F(RunIteratorTest, EqualRunsHashEquallyAndDifferentOnesDiffer) {
  const auto a = runsOf(f, shaper, RowBuilder().text(U"abc abc"));
  const auto b = runsOf(f, shaper, RowBuilder().text(U"abc abc"));
  const auto c = runsOf(f, shaper, RowBuilder().text(U"abc abd"));
  // The text is the same as in a; only the font index that goes into the hash differs.
  const auto d = runsOf(f, shaper, RowBuilder().text(U"abc abc", 1, flagged(corvath::Style::bold)));
  ASSERT_EQ(a.size(), 1u);
  EXPECT_EQ(a[0].hash, b[0].hash);
  EXPECT_NE(a[0].hash, c[0].hash);
  EXPECT_NE(a[0].hash, d[0].hash);
}

TEST_F(RunIteratorTest, BackgroundOnlyAndPlaceholderCellsShapeAsSpaces) {
  RowBuilder b = RowBuilder().text(U"a").cell(0).cell(kitty_placeholder).text(U"b");
  // The builder has no call for this tag, so it is set on the finished row.
  b.row.cells[1].raw.setTag(Cell::Tag::bg_color_palette);
  const auto runs = runsOf(f, shaper, b);
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(runs[0].codepoints,
            (std::vector<std::pair<uint32_t, uint32_t>>{{'a', 0}, {' ', 1}, {' ', 2}, {'b', 3}}));
}

}  // namespace
}  // namespace corvath::font
