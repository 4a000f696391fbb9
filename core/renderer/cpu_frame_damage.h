#pragma once
// Which pixel rows of a frame the processor draws can differ from the frame before it: a typed
// key changes a cell or two and moves the cursor, and drawing, copying and comparing only the
// rows those cells cover costs a fraction of the whole frame.
//
// The picture of a pixel depends only on the frame inputs that cover it, so a frame redrawn only
// on the damaged rows over the pixels of the frame before equals a frame drawn whole. What a row
// of cells covers: its own pixel rows (the first also the padding above, the last the padding
// below, which the cell backgrounds may extend into), and the rows any of its glyphs reach, before
// and after. Anything that reaches past the cells (the surface's size, the uniforms other than the
// cursor's, the backdrop, pictures and images, animation) damages the whole frame.
//
// Threads: the drawing thread, under the draw-state mutex.

#include <cstdint>
#include <optional>
#include <vector>

#include "core/renderer/frame_draw.h"

namespace corvath::renderer {

// Pixel rows [top, bottom).
struct RowSpan {
  uint32_t top = 0, bottom = 0;
  bool operator==(const RowSpan&) const = default;
};

// Sorted, disjoint and not touching: the union of `spans`.
std::vector<RowSpan> mergeRowSpans(std::vector<RowSpan> spans);

// The inputs a drawn frame was drawn from, kept to find the next frame's damage.
struct CpuDrawnInputs {
  bool valid = false;
  uint32_t width = 0, height = 0;
  Uniforms uniforms;
  std::optional<Rgb> backdrop;
  std::vector<CellBg> cells_bg;
  std::vector<std::vector<CellText>> text_lists;

  // Takes what `s` draws at this size.
  void keep(const DrawState& s, uint32_t width, uint32_t height);
};

// The pixel rows of a frame of `s` at width x height that may differ from one drawn from
// `before`, merged; none when nothing changed, and nullopt when the whole frame may.
std::optional<std::vector<RowSpan>> cpuFrameDamage(const CpuDrawnInputs& before, const DrawState& s, uint32_t width,
                                                   uint32_t height);

}  // namespace corvath::renderer
