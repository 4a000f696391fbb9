/*
 * Sweeps the grid row by row, cuts each row into maximal runs of byte-equal colour, and either
 * lengthens a rectangle that reached the row above or starts a new one in the opaque or
 * translucent list. The reference lists `above` and `reaching` swap after each row. Both are
 * filled left to right, so one forward-moving index finds the candidates for a whole row.
 */
#include "core/renderer/cell_bg_runs.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace corvath::renderer {

namespace {

constexpr uint32_t kTranslucent = 0x80000000u;

// An index stays valid when push_back moves a list's storage; a pointer kept from one row to the
// next would not.
CellBgRun& rectOf(CellBgRuns* out, uint32_t ref) {
  return ref & kTranslucent ? out->translucent[ref & ~kTranslucent] : out->opaque[ref];
}

}  // namespace

void buildCellBgRuns(const std::vector<CellBg>& cells, uint16_t cols, uint16_t rows, uint8_t padding_extend,
                     CellBgRuns* out) {
  out->opaque.clear();
  out->translucent.clear();
  out->above.clear();
  const size_t have = cells.size();
  for (uint16_t y = 0; y < rows; ++y) {
    const size_t row = size_t{y} * cols;
    if (row >= have) break;
    const uint16_t n = static_cast<uint16_t>(std::min<size_t>(cols, have - row));
    out->reaching.clear();
    size_t up = 0;  // the first rectangle reaching the row above that may still line up
    for (uint16_t x = 0; x < n;) {
      const CellBg& c = cells[row + x];
      uint16_t end = static_cast<uint16_t>(x + 1);
      while (end < n && std::memcmp(cells[row + end].rgba, c.rgba, 4) == 0) ++end;
      if (c.rgba[3] != 0) {
        while (up < out->above.size() && rectOf(out, out->above[up]).x0 < x) ++up;
        CellBgRun* rect = nullptr;
        if (up < out->above.size()) {
          CellBgRun& r = rectOf(out, out->above[up]);
          if (r.x0 == x && r.x1 == end && r.rows < UINT8_MAX && std::memcmp(r.color, c.rgba, 4) == 0) rect = &r;
        }
        if (rect) {
          ++rect->rows;
          out->reaching.push_back(out->above[up]);
        } else {
          CellBgRun r;
          r.x0 = x, r.x1 = end, r.y = y;
          if (x == 0) r.extend |= padding_extend & kExtendLeft;
          if (end == cols) r.extend |= padding_extend & kExtendRight;
          if (y == 0) r.extend |= padding_extend & kExtendUp;
          std::memcpy(r.color, c.rgba, 4);
          std::vector<CellBgRun>& list = c.rgba[3] == 255 ? out->opaque : out->translucent;
          // The size before the push is the index the new rectangle gets.
          out->reaching.push_back(static_cast<uint32_t>(list.size()) | (c.rgba[3] == 255 ? 0 : kTranslucent));
          list.push_back(r);
          rect = &list.back();
        }
        // Set here for new and lengthened rectangles alike, since a stack reaches the bottom edge
        // only with its last row.
        if (y + 1 == rows) rect->extend |= padding_extend & kExtendDown;
      }
      x = end;
    }
    std::swap(out->above, out->reaching);
  }
}

}  // namespace corvath::renderer
