#include "core/renderer/cell_bg_runs.h"

#include <algorithm>
#include <cstring>

namespace corvath::renderer {

void buildCellBgRuns(const std::vector<CellBg>& cells, uint16_t cols, uint16_t rows, uint8_t padding_extend,
                     CellBgRuns* out) {
  out->opaque.clear();
  out->translucent.clear();
  const size_t have = cells.size();
  for (uint16_t y = 0; y < rows; ++y) {
    const size_t row = size_t{y} * cols;
    if (row >= have) break;
    const uint16_t n = static_cast<uint16_t>(std::min<size_t>(cols, have - row));
    for (uint16_t x = 0; x < n;) {
      const CellBg& c = cells[row + x];
      uint16_t end = static_cast<uint16_t>(x + 1);
      while (end < n && std::memcmp(cells[row + end].rgba, c.rgba, 4) == 0) ++end;
      if (c.rgba[3] != 0) {
        CellBgRun r;
        r.x0 = x, r.x1 = end, r.y = y;
        if (x == 0) r.extend |= padding_extend & kExtendLeft;
        if (end == cols) r.extend |= padding_extend & kExtendRight;
        if (y == 0) r.extend |= padding_extend & kExtendUp;
        if (y + 1 == rows) r.extend |= padding_extend & kExtendDown;
        std::memcpy(r.color, c.rgba, 4);
        (c.rgba[3] == 255 ? out->opaque : out->translucent).push_back(r);
      }
      x = end;
    }
  }
}

}  // namespace corvath::renderer
