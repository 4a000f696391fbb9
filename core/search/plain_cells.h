#pragma once
// The inner loop of plain text: the UTF-8 of a stretch of cells that each hold one code point
// (or are the spacer of a wide cell, which writes nothing), several cells per vector step. Text
// that mixes scripts and widths changes its byte count from cell to cell, which a loop with a
// branch per cell keeps mispredicting; a step here computes every cell's bytes and count at once.
// The vector code path is picked once per process for the processor; every path writes the same
// bytes.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/search/cell_map.h"
#include "core/search/grapheme_index.h"
#include "core/terminal/page/page.h"

namespace corvath::search {

// Eight cells of four bytes: the most a step writes.
inline constexpr size_t kPlainCellsSlack = 32;

struct PlainCells {
  uint32_t x = 0;       // the first cell not written
  uint32_t bytes = 0;   // the bytes written from `out` on
};

// Writes cells x, x + 1, ... of `cells` (up to `end`, exclusive) while each is text of one code
// point at or above `lowest` (tag codepoint), a spacer, or (with `graphemes`, the index of the
// row's page) a grapheme cell of a code point and at most three more: the UTF-8 of the code
// points (U+FFFD for a surrogate or a value past U+10FFFF), and nothing for a spacer. With `coords`, coords[i] is set
// to the coordinate (cell, row `y`) of out[i]. Works in whole vector steps and starts a step only
// while no more than `room` bytes are written: it may stop early, leaving cells to the caller,
// and writes up to kPlainCellsSlack bytes (and coordinates) past `out + room`, some of them
// scratch beyond what it reports. Without a vector unit it writes nothing.
PlainCells writePlainCells(const Cell* cells, uint32_t x, uint32_t end, uint32_t lowest,
                           char* out, size_t room, CellCoordinate* coords, uint32_t y,
                           GraphemeIndex* graphemes) noexcept;

namespace plain_cells::testing {
using Implementation = PlainCells (*)(const Cell* cells, uint32_t x, uint32_t end,
                                      uint32_t lowest, char* out, size_t room,
                                      CellCoordinate* coords, uint32_t y,
                                      GraphemeIndex* graphemes);
// Every implementation this processor can run, so that tests check each one.
std::vector<Implementation> implementations();
}  // namespace plain_cells::testing

}  // namespace corvath::search
