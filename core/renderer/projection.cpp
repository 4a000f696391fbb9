/*
 * Fills a frame's projection and padding uniforms, with the origin moved so that the grid's first
 * cell starts at (0, 0) and the padding lies at negative coordinates.
 */
#include "core/renderer/projection.h"

#include <algorithm>

namespace corvath::renderer {

void orthographic(float left, float right, float top, float bottom, float near, float far, float m[16]) {
  std::fill(m, m + 16, 0.0f);
  m[0] = 2.0f / (right - left);
  m[5] = 2.0f / (top - bottom);
  m[10] = 1.0f / (near - far);
  m[12] = (left + right) / (left - right);
  m[13] = (top + bottom) / (bottom - top);
  m[14] = near / (near - far);
  m[15] = 1.0f;
}

void applyGridGeometry(const GridGeometry& g, Uniforms* u) {
  float w = static_cast<float>(g.width), h = static_cast<float>(g.height);
  float avail_w = std::max(0.0f, w - g.left - g.right);
  float avail_h = std::max(0.0f, h - g.top - g.bottom);
  orthographic(-g.left, avail_w + g.right, -g.top, avail_h + g.bottom, -1.0f, 1.0f, u->projection_matrix);
  u->screen_size[0] = w;
  u->screen_size[1] = h;
  u->grid_padding[0] = g.top;
  // Width 105 with left 2 and right 3 leaves 100; nine columns of 11 fill 99, so the right padding
  // becomes 3 + 1 = 4. A grid too wide adds nothing.
  u->grid_padding[1] = g.right + std::max(0.0f, avail_w - g.columns * g.cell_width);
  u->grid_padding[2] = g.bottom + std::max(0.0f, avail_h - g.rows * g.cell_height);
  u->grid_padding[3] = g.left;
}

}  // namespace corvath::renderer
