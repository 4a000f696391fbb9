#pragma once
// What the renderer asks of a glyph when it has it drawn (`RenderOptions`), and where the drawn
// glyph ended up (`Glyph`). Plain values, copied freely.

#include <cstdint>
#include <optional>

#include "core/font/glyph_constraint.h"
#include "core/font/metrics.h"

namespace corvath::font {

struct RenderOptions {
  Metrics grid_metrics;
  std::optional<uint8_t> cell_width;  // cell count, 2 bits
  GlyphConstraint constraint;
  uint8_t constraint_width = 1;  // 2 bits
  bool thicken = false;
  uint8_t thicken_strength = 255;
};

struct Glyph {
  uint32_t width = 0, height = 0;
  // The image's position relative to the cell: from its left edge, and from its bottom edge up
  // to the image's top.
  int32_t offset_x = 0, offset_y = 0;
  // The image's place in its atlas.
  uint32_t atlas_x = 0, atlas_y = 0;
  bool operator==(const Glyph&) const = default;
};

}  // namespace corvath::font
