#pragma once
// The cell metrics of a font grid: every size a renderer, the sprite face and the cursor drawing
// need, in whole pixels, derived once per grid from its primary face. Copied by value; no locking.

#include <cstdint>

namespace corvath::font {

struct Metrics {
  uint32_t cell_width = 0;
  uint32_t cell_height = 0;
  // Pixels up from the cell's bottom edge.
  uint32_t cell_baseline = 0;
  // Positions are the top of the stroke, pixels down from the cell's top edge.
  uint32_t underline_position = 0;
  uint32_t underline_thickness = 1;
  uint32_t strikethrough_position = 0;
  uint32_t strikethrough_thickness = 1;
  int32_t overline_position = 0;
  uint32_t overline_thickness = 1;
  // Light line width of sprite glyphs.
  uint32_t box_thickness = 1;
  uint32_t cursor_thickness = 1;
  uint32_t cursor_height = 0;
  double icon_height = 0;
  double icon_height_single = 0;
  // The primary face's own cell, unrounded, and where its baseline sits in the rounded cell.
  double face_width = 0;
  double face_height = 0;
  double face_y = 0;
};

}  // namespace corvath::font
