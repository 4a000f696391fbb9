/*
 * Checks which cell each glyph lands on, its offset and its advance. Most tests bypass the run
 * iterator: runOf() writes the run state by hand and returns a matching TextRun, which shape()
 * then lays out. The run state lives in the shaper, so both helpers must be given the same one,
 * and a second runOf() discards the first run's text.
 */
#include "core/font/shaper.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/font/run_iterator.h"
#include "core/font/testing/grid_fixture.h"

namespace corvath::font {
namespace {

using testing::familyConfig;
using testing::GridFixture;

// Fills the run state by hand: one cell per item, each item the cell's codepoints.
TextRun runOf(Shaper& shaper, SharedGrid& grid, FontIndex font, const std::vector<std::u32string>& cells) {
  RunState& s = shaper.runState();
  s.clear();
  for (size_t k = 0; k < cells.size(); ++k)
    for (char32_t cp : cells[k]) {
      uint16_t units[2];
      const bool pair = codepointToUtf16(cp, units);
      s.text.insert(s.text.end(), units, units + (pair ? 2 : 1));
      s.codepoints.emplace_back(cp, uint32_t(k));
      // A surrogate pair gets a second entry with codepoint 0, so codepoints stays as long as
      // text.
      if (pair) s.codepoints.emplace_back(0, uint32_t(k));
    }
  return TextRun{0, &grid, 0, static_cast<uint16_t>(cells.size()), font};
}

// Copies the glyphs, because the span refers to the shaper's buffer.
std::vector<ShapedCell> shape(Shaper& shaper, const TextRun& run) {
  std::span<const ShapedCell> out;
  EXPECT_EQ(shaper.shape(run, out), Error::None);
  return {out.begin(), out.end()};
}

TEST(Shaper, MonospaceLettersLandOnTheirOwnCellsAtOffsetZero) {
  GridFixture f;
  Shaper shaper;
  const auto cells = shape(shaper, runOf(shaper, *f.grid, FontIndex::make(Style::regular, 0), {U"a", U"b", U"c"}));
  ASSERT_EQ(cells.size(), 3u);
  for (uint16_t i = 0; i < 3; ++i) {
    EXPECT_EQ(cells[i].x, i);
    EXPECT_EQ(cells[i].x_offset, 0);
    EXPECT_EQ(cells[i].y_offset, 0);
    EXPECT_NE(cells[i].glyph_index, 0u);
    EXPECT_NEAR(shaper.advances()[i], f.grid->metrics().face_width, 0.01);
  }
}

TEST(Shaper, CombiningMarkSharesItsBaseCellWithAnOffsetFromTheCellStart) {
  GridFixture f;
  Shaper shaper;
  // Unicode has no composed form of q with an acute, so letter and mark are expected as two
  // glyphs: x, q, mark, x on cells 0, 1, 1, 2.
  const auto cells =
      shape(shaper, runOf(shaper, *f.grid, FontIndex::make(Style::regular, 0), {U"x", U"q\u0301", U"x"}));
  ASSERT_EQ(cells.size(), 4u);
  EXPECT_EQ(cells[0].x, 0);
  EXPECT_EQ(cells[1].x, 1);
  EXPECT_EQ(cells[2].x, 1);
  EXPECT_EQ(cells[3].x, 2);
  // Measured from where the cell began, not from after the letter's advance.
  const int w = static_cast<int>(f.grid->metrics().cell_width);
  EXPECT_GT(cells[2].x_offset, -w);
  EXPECT_LT(cells[2].x_offset, w);
  EXPECT_EQ(cells[3].x_offset, 0);
}

// The x stays on cell 2 although it is the second glyph, since the ligature covers cells 0 and 1.
// Where a feature is listed twice, the later setting wins.
TEST(Shaper, LigaturesFollowTheFeatureListInOrder) {
  GridFixture f(familyConfig("DejaVu Sans"));
  const FontIndex primary = FontIndex::make(Style::regular, 0);
  Shaper with_liga;
  auto cells = shape(with_liga, runOf(with_liga, *f.grid, primary, {U"f", U"i", U"x"}));
  ASSERT_EQ(cells.size(), 2u);  // the fi ligature on the first cell, then x
  EXPECT_EQ(cells[0].x, 0);
  EXPECT_EQ(cells[1].x, 2);

  const std::vector<std::string> off = {"-liga"};
  Shaper without(off);
  cells = shape(without, runOf(without, *f.grid, primary, {U"f", U"i", U"x"}));
  ASSERT_EQ(cells.size(), 3u);
  EXPECT_EQ(cells[1].x, 1);

  const std::vector<std::string> back_on = {"-liga", "liga"};
  Shaper again(back_on);
  EXPECT_EQ(shape(again, runOf(again, *f.grid, primary, {U"f", U"i", U"x"})).size(), 2u);
}

// Cells must come out in ascending order whatever order the shaping produces, so glyph i belongs
// to letter i of the text.
TEST(Shaper, RightToLeftGlyphsAreSortedByCell) {
  GridFixture f;
  const auto hebrew = f.index(0x05E9);
  ASSERT_TRUE(hebrew);
  Shaper shaper;
  const auto cells = shape(shaper, runOf(shaper, *f.grid, *hebrew, {U"\u05E9", U"\u05DC", U"\u05D5", U"\u05DD"}));
  ASSERT_EQ(cells.size(), 4u);
  for (uint16_t i = 0; i < 4; ++i) EXPECT_EQ(cells[i].x, i);
}

// Both grids use the same font index, so a cache keyed by index alone would return the small font
// for the large grid. The advance has to double, then return to its first value when the small
// grid is used again.
TEST(Shaper, FontsOfAnotherGridAreNotReused) {
  GridFixture small;
  GridFixture large(familyConfig("DejaVu Sans Mono"), {26, 72, 72});
  Shaper shaper;
  const FontIndex primary = FontIndex::make(Style::regular, 0);
  shape(shaper, runOf(shaper, *small.grid, primary, {U"a"}));
  const double a = shaper.advances()[0];
  shape(shaper, runOf(shaper, *large.grid, primary, {U"a"}));
  EXPECT_NEAR(shaper.advances()[0], 2 * a, 0.01);
  shape(shaper, runOf(shaper, *small.grid, primary, {U"a"}));
  EXPECT_NEAR(shaper.advances()[0], a, 0.01);
}

TEST(Shaper, ShapesWhatTheRunIteratorLeaves) {
  GridFixture f;
  Shaper shaper;
  RenderState::Row row;
  for (char32_t c : std::u32string(U"a\u4E2Db")) {
    RenderState::Cell cell;
    cell.raw = Cell::init(c);
    if (c == 0x4E2D) cell.raw.setWide(Cell::Wide::wide);
    row.cells.push_back(cell);
    if (c == 0x4E2D) {
      cell.raw = Cell::init(0);
      cell.raw.setWide(Cell::Wide::spacer_tail);
      row.cells.push_back(cell);
    }
  }
  RunIterator it(shaper, *f.grid, RowCells::of(row));
  std::vector<std::vector<ShapedCell>> shaped;
  for (;;) {
    std::optional<TextRun> run;
    ASSERT_EQ(it.next(run), Error::None);
    if (!run) break;
    // Shaped before the next call to next(), which may overwrite the run state.
    shaped.push_back(shape(shaper, *run));
  }
  ASSERT_EQ(shaped.size(), 3u);
  ASSERT_EQ(shaped[1].size(), 1u);
  // Cells count from the run's start: the ideograph is in column 1 of the row but in cell 0 of its
  // run.
  EXPECT_EQ(shaped[1][0].x, 0);
  EXPECT_NE(shaped[1][0].glyph_index, 0u);
}

}  // namespace
}  // namespace corvath::font
