// Decorations and cursor shapes, drawn from the grid's decoration metrics. Underline-like
// sprites are moved up when needed so they end inside the canvas (at most the vertical padding
// below the cell); the overline is moved down so that it starts inside it.

#include <algorithm>
#include <cmath>
#include <numbers>

#include "core/font/sprite/draw_functions.h"

namespace corvath::font::sprite {
namespace {

// The first row below the canvas, in cell coordinates.
uint32_t bottomOf(const Canvas& c, uint32_t height) { return satAdd(height, c.padding_y); }

// Fills whole rows from y down. y is signed and 64 bits wide because the overline may start above
// the cell, at a negative row.
void rows(Canvas& c, uint32_t width, int64_t y, uint32_t thickness) {
  if (width == 0 || thickness == 0) return;
  c.fillRect(0, y, width, y + thickness, 255);
}

}  // namespace

// With a height of 20, a padding of 5 and t = 2 the canvas ends at 25, so the line starts at row
// 23 at the latest.
Error drawUnderline(uint32_t, Canvas& c, uint32_t width, uint32_t height, const Metrics& m) {
  const uint32_t t = m.underline_thickness;
  rows(c, width, std::min(m.underline_position, satSub(bottomOf(c, height), t)), t);
  return Error::None;
}

// Two bars around the row y, with a gap of t between them. For t = 2 and y = 18 they cover rows
// 16-17 and 20-21. The lower bar ends at y + 2t, which is why the limit on y reserves twice the
// thickness.
Error drawUnderlineDouble(uint32_t, Canvas& c, uint32_t width, uint32_t height,
                          const Metrics& m) {
  const uint32_t t = m.underline_thickness;
  const uint32_t y = std::min(m.underline_position, satSub(bottomOf(c, height), satAdd(t, t)));
  rows(c, width, satSub(y, t), t);
  rows(c, width, satAdd(y, t), t);
  return Error::None;
}

Error drawUnderlineDotted(uint32_t, Canvas& c, uint32_t width, uint32_t height,
                          const Metrics& m) {
  const uint32_t t = m.underline_thickness;
  // A thickness of zero would make the radius zero, and the dot count below divides by it.
  if (width == 0 || t == 0) return Error::None;
  const double w = width;
  const double r = t * 0.7071067811865476;
  // The smallest of three counts: about one diameter between dots, at least half a diameter, and
  // at least one pixel. For w = 10 and t = 2, r is about 1.41 and the quotients 1.77, 2.36 and
  // 2.61 round to 2 each, giving centres at 2.5 and 7.5.
  const double fit = std::min({std::ceil(w / (4 * r)), std::floor(w / (3 * r)),
                               std::floor(w / (2 * r + 1))});
  // At least one dot, at most one per pixel of width (the canvas bounds the width).
  const int64_t n = std::max<int64_t>(1, std::min<int64_t>(floorI64(fit), width));
  // Centred on the middle of the plain underline, but raised if the dot's lower edge would leave
  // the canvas.
  const double cy = std::min(t / 2.0 + m.underline_position,
                             double(bottomOf(c, height)) - std::ceil(r));
  const double spacing = w / double(n);
  raster::Context ctx = c.context(2.0);
  Error e = Error::None;
  // All dots collect in one path that is filled once afterwards; an error ends the loop and skips
  // the fill.
  for (int64_t i = 0; i < n && e == Error::None; ++i) {
    const double x = spacing / 2 + double(i) * spacing;
    e = ctx.path.arc(x, cy, r, 0, 2 * std::numbers::pi);
    if (e == Error::None) e = ctx.path.close();
  }
  if (e == Error::None) e = ctx.fill();
  ctx.deinit();
  return e;
}

Error drawUnderlineDashed(uint32_t, Canvas& c, uint32_t width, uint32_t height,
                          const Metrics& m) {
  const uint32_t t = m.underline_thickness;
  if (width == 0 || t == 0) return Error::None;
  const int64_t y = std::min(m.underline_position, satSub(bottomOf(c, height), t));
  // The added one keeps the dash from being zero on widths below 3, where the next line would
  // divide by zero.
  const int64_t dash = width / 3 + 1;
  const int64_t count = width / dash;
  // Even slots are dashes, odd ones gaps: at width 10 a slot is 4 pixels, so columns 0-3 are
  // filled, 4-7 stay empty and the next dash starts at 8.
  for (int64_t i = 0; i <= count; i += 2) c.fillRect(i * dash, y, (i + 1) * dash, y + t, 255);
  return Error::None;
}

Error drawUnderlineCurly(uint32_t, Canvas& c, uint32_t width, uint32_t height,
                         const Metrics& m) {
  const uint32_t t = m.underline_thickness;
  if (width == 0 || t == 0) return Error::None;
  const double w = width;
  const double a = w / std::numbers::pi;
  // The wave's lowest line is top + a; a further t is reserved below it, more than the half
  // thickness the stroke needs there.
  const double top = std::min(double(m.underline_position), bottomOf(c, height) - a - t);
  const double low = top + a;
  // The control arms are horizontal, so the wave is level at both ends and at the crest, and
  // repeated cells join without a kink.
  const double half = w / 2, k = 0.4 * half;
  raster::Context ctx = c.context(t);
  ctx.line_cap = raster::LineCap::round;
  Error e = ctx.path.moveTo(0, low);
  if (e == Error::None) e = ctx.path.curveTo(k, low, half - k, top, half, top);
  if (e == Error::None) e = ctx.path.curveTo(half + k, top, w - k, low, w, low);
  if (e == Error::None) e = ctx.stroke();
  ctx.deinit();
  return e;
}

Error drawStrikethrough(uint32_t, Canvas& c, uint32_t width, uint32_t, const Metrics& m) {
  rows(c, width, m.strikethrough_position, m.strikethrough_thickness);
  return Error::None;
}

Error drawOverline(uint32_t, Canvas& c, uint32_t width, uint32_t, const Metrics& m) {
  const int64_t pad = c.padding_y;
  int64_t y = m.overline_position;
  // With a padding of 5, a position of -7 becomes -5 while -3 is kept.
  if (y + pad <= 0) y = -pad;
  rows(c, width, y, m.overline_thickness);
  return Error::None;
}

Error drawCursorBlock(uint32_t, Canvas& c, uint32_t width, uint32_t height, const Metrics&) {
  c.fillRect(0, 0, width, height, 255);
  return Error::None;
}

// Fills the whole block, then clears the interior, so the order matters. The values are unsigned:
// 2 * t <= h has to be tested before h - 2 * t, which would otherwise wrap to a huge number.
Error drawCursorBlockHollow(uint32_t, Canvas& c, uint32_t width, uint32_t height,
                            const Metrics& m) {
  c.fillRect(0, 0, width, height, 255);
  const uint64_t t = m.cursor_thickness, w = width, h = height;
  // A border too thick for the cursor leaves it solid rather than inside out.
  if (2 * t <= h && h - 2 * t > 0 && 2 * t <= w && w - 2 * t > 0) {
    c.fillRect(int64_t(t), int64_t(t), int64_t(w - t), int64_t(h - t), 0);
  }
  return Error::None;
}

Error drawCursorBar(uint32_t, Canvas& c, uint32_t, uint32_t height, const Metrics& m) {
  const int64_t t = m.cursor_thickness;
  if (t == 0) return Error::None;
  // The bar straddles the cell's left edge, with the odd pixel outside: a thickness of 3 covers
  // columns -2 to 0, a thickness of 1 only column -1.
  const int64_t half = (t + 1) / 2;
  c.fillRect(-half, 0, t - half, height, 255);
  return Error::None;
}

// Starts on the same row as drawUnderline, but takes its thickness from the cursor.
Error drawCursorUnderline(uint32_t, Canvas& c, uint32_t width, uint32_t height,
                          const Metrics& m) {
  const uint32_t y =
      std::min(m.underline_position, satSub(bottomOf(c, height), m.underline_thickness));
  rows(c, width, y, m.cursor_thickness);
  return Error::None;
}

}  // namespace corvath::font::sprite
