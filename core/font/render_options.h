#pragma once
// What the renderer asks of a glyph when it has it drawn (`RenderOptions`), and where the drawn
// glyph ended up (`Glyph`). Plain values, copied freely.

#include <cstdint>
#include <optional>

#include "core/font/metrics.h"

namespace corvath::font {

// How a glyph is fitted into its cell(s). Paddings and the relative box are fractions of the
// cell.
struct Constraint {
  uint8_t size = 0;  // sizing mode
  uint8_t align_vertical = 0, align_horizontal = 0;
  double pad_top = 0, pad_left = 0, pad_right = 0, pad_bottom = 0;
  double relative_width = 1, relative_height = 1, relative_x = 0, relative_y = 0;
  std::optional<double> max_aspect_ratio;
  uint8_t max_constraint_width = 2;  // 2 bits
  uint8_t height = 0;                // height rule
  bool operator==(const Constraint&) const = default;
};

// Every colour glyph is fitted this way, whatever the renderer asked.
inline constexpr Constraint kColorGlyphConstraint{2, 3, 3, 0, 0.025, 0.025, 0, 1, 1, 0, 0, std::nullopt, 2, 0};

struct RenderOptions {
  Metrics grid_metrics;
  std::optional<uint8_t> cell_width;  // cell count, 2 bits
  Constraint constraint;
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
