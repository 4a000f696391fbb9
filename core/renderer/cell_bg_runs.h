#pragma once
// The cell-background pass draws rectangles, one per run of neighbouring cells of a row with the
// same background, instead of shading every pixel of the surface and looking its cell up: on a
// software rasteriser the per-pixel lookup was the larger part of a frame. Runs of the same columns
// and colour on consecutive rows (panels, sidebars, a program that paints the whole screen) are one
// rectangle: each rectangle costs the rasteriser set-up work on every tile it touches, and one that
// covers whole tiles is filled without per-pixel edge tests. Each pixel still takes
// the colour of the cell it lies in (rectangle edges fall on cell edges, where the rasteriser's
// fill rule gives a pixel to the cell its centre is in), and the padding takes the edge cell's
// colour on the sides where it extends.

#include <cstdint>
#include <vector>

#include "core/renderer/gpu_types.h"

namespace corvath::renderer {

// Bits of `CellBgRun::extend`, as those of `Uniforms::padding_extend`.
inline constexpr uint8_t kExtendLeft = 1, kExtendRight = 2, kExtendUp = 4, kExtendDown = 8;

struct CellBgRun {
  uint16_t x0 = 0, x1 = 0;  // first column, one past the last
  uint16_t y = 0;           // first row
  uint8_t extend = 0;       // sides stretched to the surface's edge
  uint8_t rows = 1;         // rows from y down; a taller stack of runs is several rectangles
  uint8_t color[4] = {};
};
static_assert(sizeof(CellBgRun) == 12);

struct CellBgRuns {
  std::vector<CellBgRun> opaque;       // alpha 255: drawn without blending
  std::vector<CellBgRun> translucent;  // blended over what is below
  // While building: the rectangles that reach the row above and those that reach this row, left
  // to right, as indexes into their list with the top bit set for `translucent`.
  std::vector<uint32_t> above, reaching;
};

// Runs of the row-major `cells` of a grid of `cols` × `rows`, a run joined to the one just above
// it when both have the same columns and colour. Transparent cells give no run: blending nothing
// over the target leaves it as it is. Cells missing from `cells` count as transparent.
void buildCellBgRuns(const std::vector<CellBg>& cells, uint16_t cols, uint16_t rows, uint8_t padding_extend,
                     CellBgRuns* out);

}  // namespace corvath::renderer
