#include "core/renderer/cell_bg_runs.h"

#include <gtest/gtest.h>

#include <string>

namespace corvath::renderer {
namespace {

// A run as "x0-x1@y:extend:alpha" for compact comparison.
std::string show(const std::vector<CellBgRun>& runs) {
  std::string out;
  for (const CellBgRun& r : runs)
    out += std::to_string(r.x0) + "-" + std::to_string(r.x1) + "@" + std::to_string(r.y) + ":" +
           std::to_string(r.extend) + ":" + std::to_string(r.color[3]) + " ";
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
  // Same colour with another alpha is another run; runs never cross rows.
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
  EXPECT_EQ(show(runs.opaque),
            "0-1@0:5:255 1-2@0:4:255 2-3@0:6:255 0-1@1:1:255 1-2@1:0:255 2-3@1:2:255 "
            "0-1@2:9:255 1-2@2:8:255 2-3@2:10:255 ");
  buildCellBgRuns(cells, 3, 3, kExtendUp | kExtendRight, &runs);
  EXPECT_EQ(show(runs.opaque),
            "0-1@0:4:255 1-2@0:4:255 2-3@0:6:255 0-1@1:0:255 1-2@1:0:255 2-3@1:2:255 "
            "0-1@2:0:255 1-2@2:0:255 2-3@2:2:255 ");
  // One row spanning the whole grid takes every side asked for.
  buildCellBgRuns({bg(3, 255), bg(3, 255)}, 2, 1, 0xF, &runs);
  EXPECT_EQ(show(runs.opaque), "0-2@0:15:255 ");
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
