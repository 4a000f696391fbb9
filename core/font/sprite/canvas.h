#pragma once
// The drawing target of one sprite glyph and the primitives every glyph family shares.
//
// Draw functions work in cell coordinates: (0, 0) is the top-left corner of the glyph's cell box,
// which sits `padding_x`, `padding_y` pixels inside the surface, so a shape may spill into the
// padding and is only cut at the surface edge. Pixel-exact shapes store coverage pixel by pixel;
// curves and diagonals go through the rasteriser with an opaque alpha8 pattern. A canvas belongs
// to one glyph being drawn on one thread.

#include <cstdint>
#include <span>

#include "core/font/metrics.h"
#include "core/raster/context.h"
#include "core/raster/error.h"
#include "core/raster/painter.h"
#include "core/raster/path.h"
#include "core/raster/surface.h"

namespace corvath::font::sprite {

using raster::Error;

struct Canvas {
  raster::RasterSurface surface;
  uint32_t padding_x = 0;
  uint32_t padding_y = 0;
  // Bands of the surface, counted from its edges, that are not part of the glyph.
  uint32_t clip_top = 0;
  uint32_t clip_left = 0;
  uint32_t clip_right = 0;
  uint32_t clip_bottom = 0;

  // A plain store of one coverage value at cell coordinate (x, y); dropped outside the surface.
  void putPixel(int64_t x, int64_t y, uint8_t alpha) noexcept;
  // Columns min(x0, x1) .. max(x0, x1) - 1 by rows min(y0, y1) .. max(y0, y1) - 1; only the part
  // that lies on the surface is visited, so huge coordinates cost nothing.
  void fillRect(int64_t x0, int64_t y0, int64_t x1, int64_t y1, uint8_t alpha) noexcept;
  // The coverage stored at cell coordinate (x, y), 0 outside the surface.
  [[nodiscard]] uint8_t at(int64_t x, int64_t y) const noexcept;

  // Keeps only the cell box in the finished glyph.
  void clipToCell() noexcept;
  // Every byte v of the surface becomes 255 - v, padding included; then clips to the cell.
  void invert() noexcept;
  // Mirrors the whole surface left to right and swaps the left and right clip margins.
  // OutOfMemory (canvas unchanged) when the temporary copy cannot be allocated.
  [[nodiscard]] Error flipHorizontal() noexcept;

  // A point for a node list handed to the painter: clamped like every path coordinate, then moved
  // by the padding.
  [[nodiscard]] raster::RasterPoint point(double x, double y) const noexcept;
  // A drawing context over this canvas taking cell coordinates: opaque alpha8 pattern, the padding
  // as translation of the context and its path, the sprite settings and the given line width.
  [[nodiscard]] raster::Context context(double line_width) noexcept;
};

// Saturating u32 arithmetic of sprite geometry: a subtraction stops at 0, an addition at the
// largest value.
[[nodiscard]] constexpr uint32_t satSub(uint32_t a, uint32_t b) { return a > b ? a - b : 0; }
[[nodiscard]] constexpr uint32_t satAdd(uint32_t a, uint32_t b) {
  return a > UINT32_MAX - b ? UINT32_MAX : a + b;
}
// Nearest integer, halves away from zero, held in 64 bits (huge values are clamped).
[[nodiscard]] int64_t roundI64(double v) noexcept;
[[nodiscard]] int64_t floorI64(double v) noexcept;
[[nodiscard]] int64_t ceilI64(double v) noexcept;

// The sprite fill: anti-aliased, non-zero, src_over, opaque alpha8 pattern of `alpha`.
[[nodiscard]] Error fillNodes(Canvas& canvas, std::span<const raster::PathNode> nodes,
                              uint8_t alpha = 255);
// The sprite stroke: butt caps, miter joins, miter limit 10, tolerance 0.1, identity pen.
[[nodiscard]] Error strokeNodes(Canvas& canvas, std::span<const raster::PathNode> nodes,
                                double line_width);
// A stroke that stays on the inner side of the outline (outlined triangles and half circles).
[[nodiscard]] Error strokeInset(Canvas& canvas, const raster::Path& path, double line_width);

// The light lines through the middle of the cell, `box_thickness` wide.
void drawVerticalMiddleLine(const Metrics& m, Canvas& canvas) noexcept;
void drawHorizontalMiddleLine(const Metrics& m, Canvas& canvas) noexcept;
// The stroked cell diagonals, reaching a little past the corners so neighbours join.
[[nodiscard]] Error drawLightDiagonalUpperLeftToLowerRight(const Metrics& m, Canvas& canvas);
[[nodiscard]] Error drawLightDiagonalUpperRightToLowerLeft(const Metrics& m, Canvas& canvas);

// Cell fractions as pixel edges: a start edge (left or top) and an end edge (right or bottom).
// They differ by at most a pixel, so a start edge at f mirrors an end edge at 1 - f.
[[nodiscard]] int64_t startEdge(uint32_t size, double f) noexcept;
[[nodiscard]] int64_t endEdge(uint32_t size, double f) noexcept;
// Fills from the start edge of x_start to the end edge of x_end, likewise vertically.
void fillFraction(uint32_t width, uint32_t height, Canvas& canvas, double x_start, double x_end,
                  double y_start, double y_end) noexcept;

}  // namespace corvath::font::sprite
