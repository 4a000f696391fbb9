#include "core/renderer/cell_bg_runs.h"

#include <gtest/gtest.h>

#include <cctype>
#include <string>

namespace corvath::renderer {
namespace {

// A rectangle as "x0-x1@y:extend:alpha", with "xN" after y when it spans N > 1 rows.
std::string show(const std::vector<CellBgRun>& runs) {
  std::string out;
  for (const CellBgRun& r : runs)
    out += std::to_string(r.x0) + "-" + std::to_string(r.x1) + "@" + std::to_string(r.y) +
           (r.rows > 1 ? "x" + std::to_string(r.rows) : "") + ":" + std::to_string(r.extend) + ":" +
           std::to_string(r.color[3]) + " ";
  return out;
}

CellBg bg(uint8_t r, uint8_t a) { return CellBg{{r, 0, 0, a}}; }

TEST(CellBgRuns, NeighboursOfOneColourJoinAndTransparentCellsGiveNone) {
  // 4 × 2: row 0 red red blue(translucent) blue(translucent); row 1 transparent, red, red, green.
  const std::vector<CellBg> cells = {bg(255, 255), bg(255, 255), bg(9, 128), bg(9, 128),
                                     bg(0, 0),     bg(255, 255), bg(255, 255), bg(7, 255)};
  CellBgRuns runs;
  buildCellBgRuns(cells, 4, 2, 0, &runs);
  EXPECT_EQ(show(runs.opaque), "0-2@0:0:255 1-3@1:0:255 3-4@1:0:255 ");
  EXPECT_EQ(show(runs.translucent), "2-4@0:0:128 ");
  // Same colour with another alpha is another run, and a run below one of other columns starts
  // its own rectangle.
  buildCellBgRuns({bg(5, 255), bg(5, 254), bg(5, 254), bg(5, 254)}, 2, 2, 0, &runs);
  EXPECT_EQ(show(runs.opaque), "0-1@0:0:255 ");
  EXPECT_EQ(show(runs.translucent), "1-2@0:0:254 0-2@1:0:254 ");
}

TEST(CellBgRuns, OnlyRunsAtTheGridsEdgesExtendAndOnlyWhereAsked) {
  // 3 × 3 with a different colour in the middle column.
  std::vector<CellBg> cells;
  for (int i = 0; i < 9; ++i) cells.push_back(bg(i % 3 == 1 ? 1 : 2, 255));
  CellBgRuns runs;
  buildCellBgRuns(cells, 3, 3, 0xF, &runs);
  // Each column is one rectangle of three rows, which reaches both the top and the bottom edge.
  EXPECT_EQ(show(runs.opaque), "0-1@0x3:13:255 1-2@0x3:12:255 2-3@0x3:14:255 ");
  buildCellBgRuns(cells, 3, 3, kExtendUp | kExtendRight, &runs);
  EXPECT_EQ(show(runs.opaque), "0-1@0x3:4:255 1-2@0x3:4:255 2-3@0x3:6:255 ");
  // Cut by a row of another colour: only the rectangle below reaches the bottom edge.
  cells[3] = cells[4] = cells[5] = bg(7, 255);
  buildCellBgRuns(cells, 3, 3, 0xF, &runs);
  EXPECT_EQ(show(runs.opaque), "0-1@0:5:255 1-2@0:4:255 2-3@0:6:255 0-3@1:3:255 0-1@2:9:255 1-2@2:8:255 2-3@2:10:255 ");
  // One row spanning the whole grid takes every side asked for.
  buildCellBgRuns({bg(3, 255), bg(3, 255)}, 2, 1, 0xF, &runs);
  EXPECT_EQ(show(runs.opaque), "0-2@0:15:255 ");
}

TEST(CellBgRuns, RunsOfTheSameColumnsAndColourOnConsecutiveRowsAreOneRectangle) {
  // Cells of a 4-column grid, one string per row, a letter per colour: lower case opaque, upper
  // case translucent, '.' transparent.
  auto build = [](const std::vector<std::string>& rows, CellBgRuns* runs) {
    std::vector<CellBg> cells;
    for (const std::string& row : rows)
      for (char c : row)
        cells.push_back(c == '.' ? bg(0, 0) : bg(static_cast<uint8_t>(std::tolower(c)), std::islower(c) ? 255 : 99));
    buildCellBgRuns(cells, 4, static_cast<uint16_t>(rows.size()), 0, runs);
  };
  struct Case {
    std::vector<std::string> rows;
    const char* opaque;
    const char* translucent;
  } cases[] = {
      // A stack beside runs that change: it goes on through them.
      {{"aabb", "aacb", "aabb"}, "0-2@0x3:0:255 2-4@0:0:255 2-3@1:0:255 3-4@1:0:255 2-4@2:0:255 ", ""},
      // The same colour over other columns, or with a gap of another colour or of transparent
      // cells between, is another rectangle.
      {{"aaaa", "aaa.", "aaa.", "bbbb", "aaa."}, "0-4@0:0:255 0-3@1x2:0:255 0-4@3:0:255 0-3@4:0:255 ", ""},
      {{"aa..", "....", "aa.."}, "0-2@0:0:255 0-2@2:0:255 ", ""},
      // Translucent runs stack among themselves, and not with opaque runs of the same colour.
      {{"AAbb", "AAbb", "aaBB"}, "2-4@0x2:0:255 0-2@2:0:255 ", "0-2@0x2:0:99 2-4@2:0:99 "},
  };
  CellBgRuns runs;
  for (const Case& c : cases) {
    build(c.rows, &runs);
    EXPECT_EQ(show(runs.opaque), c.opaque) << c.rows[0];
    EXPECT_EQ(show(runs.translucent), c.translucent) << c.rows[0];
  }
  // A rectangle holds at most 255 rows; a taller stack goes on in the next one.
  build(std::vector<std::string>(600, "abcd"), &runs);
  ASSERT_EQ(runs.opaque.size(), 12u);
  EXPECT_EQ(show({runs.opaque[0], runs.opaque[4], runs.opaque[8], runs.opaque[11]}),
            "0-1@0x255:0:255 0-1@255x255:0:255 0-1@510x90:0:255 3-4@510x90:0:255 ");
}

TEST(CellBgRuns, CellsMissingFromTheArrayAreTransparent) {
  CellBgRuns runs;
  // 3 × 2 grid with only four cells: row 1 holds one, which does not reach the right edge.
  buildCellBgRuns({bg(1, 255), bg(1, 255), bg(1, 255), bg(1, 255)}, 3, 2, 0xF, &runs);
  EXPECT_EQ(show(runs.opaque), "0-3@0:7:255 0-1@1:9:255 ");
  buildCellBgRuns({}, 3, 2, 0xF, &runs);
  EXPECT_TRUE(runs.opaque.empty());
  buildCellBgRuns({bg(1, 255)}, 0, 0, 0xF, &runs);
  EXPECT_TRUE(runs.opaque.empty());
}

}  // namespace
}  // namespace corvath::renderer
