#pragma once
// The geometry uniforms of a frame: projection, screen size and grid padding from the surface
// size, the window padding and the grid. The space the grid does not fill goes to the right and
// bottom padding, never the left or top, so the grid stays anchored at the top-left.

#include <cstdint>

#include "core/renderer/gpu_types.h"

namespace corvath::renderer {

struct GridGeometry {
  uint32_t width = 0, height = 0;  // surface pixels
  float top = 0, right = 0, bottom = 0, left = 0;  // window padding
  uint16_t columns = 0, rows = 0;
  float cell_width = 0, cell_height = 0;
};

void applyGridGeometry(const GridGeometry& g, Uniforms* u);

// Column-major orthographic projection onto clip space (x right, y down in pixels; clip y = +1
// at `top`), depth from near..far onto 0..1.
void orthographic(float left, float right, float top, float bottom, float near, float far, float out[16]);

}  // namespace corvath::renderer
