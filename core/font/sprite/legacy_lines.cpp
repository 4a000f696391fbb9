// Legacy computing glyphs made of light lines: hatch fills, diagonals between edge midpoints,
// corners and the centre, their negatives, and box-drawing composites with edge bars. Every
// segment is its own butt-capped stroke; a segment the rasteriser cannot draw is left out.

#include "core/font/sprite/box.h"
#include "core/font/sprite/draw_functions.h"

namespace corvath::font::sprite {
namespace {

using raster::RasterPoint;

// Takes cell coordinates and lets c.point add the canvas offset. The stroke's error is dropped, so
// callers report success even when a segment is missing.
void segment(const Metrics& m, Canvas& c, RasterPoint p, RasterPoint q) {
  const raster::PathNode nodes[] = {raster::PathNode::moveTo(c.point(p.x, p.y)),
                                    raster::PathNode::lineTo(c.point(q.x, q.y))};
  (void)strokeNodes(c, nodes, m.box_thickness);
}

// Midpoints rounded up to whole pixels.
struct IntegerMidpoints {
  // The order matters: integerMidpoints fills the fields by position and drawMidpointDiagonals
  // unpacks them by position, so a swap would silently move lines.
  RasterPoint T, L, R, B;
};

IntegerMidpoints integerMidpoints(const Metrics& m) {
  // Widened before adding one, since UINT32_MAX + 1 would wrap to 0 in 32 bits. A width of 13
  // gives 7, a width of 12 gives 6.
  const double cx = double((uint64_t(m.cell_width) + 1) / 2);
  const double cy = double((uint64_t(m.cell_height) + 1) / 2);
  const double w = m.cell_width, h = m.cell_height;
  return {{cx, 0}, {0, cy}, {w, cy}, {cx, h}};
}

// Strokes the same four segments in the same order as U+1FBAE, so the negative diamond is its
// exact inverse.
void strokeDiamond(const Metrics& m, Canvas& c) {
  const auto p = integerMidpoints(m);
  segment(m, c, p.T, p.L);
  segment(m, c, p.T, p.R);
  segment(m, c, p.B, p.L);
  segment(m, c, p.B, p.R);
}

// Draws 2n + 1 parallel lines, where n is how many times twice the thickness fits in the width.
// For width 12 and thickness 2, n = 3, the spacing is 4 and x runs from -12 to 12. The line at i =
// n is the cell's own diagonal.
void drawHatch(const Metrics& m, Canvas& c, bool down) {
  // Lines start up to about a cell width outside on either side, so without this clip they would
  // show in the padding.
  c.clipToCell();
  const uint64_t t2 = uint64_t(m.box_thickness) * 2;
  // The test for zero avoids a division by zero when the thickness is 0.
  const int64_t n = t2 == 0 ? 0 : int64_t(m.cell_width / t2);
  if (n == 0) return;
  const double w = m.cell_width, h = m.cell_height;
  // Whole-pixel spacing gives the lines the same antialiasing. It can differ slightly from w / n:
  // width 13 with n = 3 gives 4, not 4.33.
  const double s = double(roundI64(w / double(n)));
  for (int64_t i = 0; i <= 2 * n; ++i) {
    const double x = s * double(i - n);
    if (down) {
      segment(m, c, {x, 0}, {x + w, h});
    } else {
      segment(m, c, {x + w, 0}, {x, h});
    }
  }
}

void bar(Canvas& c, int64_t x0, int64_t x1, int64_t y0, int64_t y1) {
  // Small cells make empty ranges, for example 0 to w / 2 at width 1, and these draw nothing.
  if (x0 < x1 && y0 < y1) c.fillRect(x0, y0, x1, y1, 255);
}

}  // namespace

Error drawDiagonalFillDown(uint32_t, Canvas& c, uint32_t, uint32_t, const Metrics& m) {
  drawHatch(m, c, true);
  return Error::None;
}

Error drawDiagonalFillUp(uint32_t, Canvas& c, uint32_t, uint32_t, const Metrics& m) {
  drawHatch(m, c, false);
  return Error::None;
}

Error drawMidpointDiagonals(uint32_t cp, Canvas& c, uint32_t, uint32_t, const Metrics& m) {
  const auto [T, L, R, B] = integerMidpoints(m);
  enum : uint8_t { TL = 1, TR = 2, BL = 4, BR = 8 };
  static constexpr uint8_t kSegments[15] = {
      TL,      TR,      BL,           BR,           TL | BL,      TR | BR,      BL | BR, TL | TR,
      TL | BR, TR | BL, TR | BL | BR, TL | BL | BR, TL | TR | BR, TL | TR | BL, TL | TR | BL | BR,
  };
  // U+1FBAA has index 10, which selects TR, BL and BR. The remainder keeps the index inside the
  // table for any cp.
  const uint8_t s = kSegments[(cp - 0x1FBA0) % 15];
  if (s & TL) segment(m, c, T, L);
  if (s & TR) segment(m, c, T, R);
  if (s & BL) segment(m, c, B, L);
  if (s & BR) segment(m, c, B, R);
  return Error::None;
}

Error drawCornerDiagonals(uint32_t cp, Canvas& c, uint32_t, uint32_t, const Metrics& m) {
  // These midpoints are exact, unlike integerMidpoints: a width of 13 gives 6.5 here and 7 there.
  const double w = m.cell_width, h = m.cell_height, mx = w / 2, my = h / 2;
  const RasterPoint Tm{mx, 0}, Bm{mx, h}, Lm{0, my}, Rm{w, my}, C{mx, my};
  const RasterPoint TL{0, 0}, TR{w, 0}, BL{0, h}, BR{w, h};
  struct Seg {
    RasterPoint p, q;
  };
  // The first eight rows hold one segment and the last eight two. The k >= 8 test below relies on
  // that split, so a row cannot move across it.
  const Seg table[16][2] = {
      {{Rm, BL}, {}},      {{TR, Lm}, {}},      {{TL, Rm}, {}},      {{Lm, BR}, {}},
      {{TL, Bm}, {}},      {{Tm, BR}, {}},      {{TR, Bm}, {}},      {{Tm, BL}, {}},
      {{TL, C}, {C, TR}},  {{TR, C}, {C, BR}},  {{BL, C}, {C, BR}},  {{TL, C}, {C, BL}},
      {{TL, Bm}, {Bm, TR}}, {{TR, Lm}, {Lm, BR}}, {{BL, Tm}, {Tm, BR}}, {{TL, Rm}, {Rm, BL}},
  };
  const uint32_t k = (cp - 0x1FBD0) % 16;
  segment(m, c, table[k][0].p, table[k][0].q);
  if (k >= 8) segment(m, c, table[k][1].p, table[k][1].q);
  return Error::None;
}

Error drawHorizontalWithVerticalStroke(uint32_t, Canvas& c, uint32_t, uint32_t,
                                       const Metrics& m) {
  // 0x66 combines 0x44, the light left and right arms used by drawEdgeBars, with 0x22, which
  // raises the up and down arms of 0x11 from 1 to 2.
  drawLines(m, c, Lines{0x66});  // heavy up and down, light left and right
  return Error::None;
}

Error drawNegativeDiagonalCross(uint32_t, Canvas& c, uint32_t, uint32_t, const Metrics& m) {
  (void)drawLightDiagonalUpperRightToLowerLeft(m, c);
  (void)drawLightDiagonalUpperLeftToLowerRight(m, c);
  // Inverting comes after both strokes, because it turns whatever has been drawn into gaps. If a
  // stroke fails, its gap is simply missing and the rest of the cell stays filled.
  c.invert();
  return Error::None;
}

Error drawNegativeRightToLowerCentre(uint32_t, Canvas& c, uint32_t, uint32_t, const Metrics& m) {
  const auto p = integerMidpoints(m);
  segment(m, c, p.B, p.R);
  c.invert();
  return Error::None;
}

Error drawNegativeDiamond(uint32_t, Canvas& c, uint32_t, uint32_t, const Metrics& m) {
  strokeDiamond(m, c);
  c.invert();
  return Error::None;
}

Error drawEdgeBars(uint32_t cp, Canvas& c, uint32_t width, uint32_t height, const Metrics& m) {
  const int64_t w = width, h = height, t = m.box_thickness;
  // A plain unsigned subtraction would wrap when the bar is thicker than the cell is wide.
  const int64_t right_bar = satSub(width, m.box_thickness);
  switch (cp) {
    case 0x1CC1B:
      drawLines(m, c, Lines{0x44});
      bar(c, right_bar, w, 0, h / 2);
      break;
    case 0x1CC1C:
      drawLines(m, c, Lines{0x44});
      // Starts at the same h / 2 where the upper bar of U+1CC1B ends, so the two halves meet
      // without a gap: rows 0 to 12 and 13 to 26 of 27.
      bar(c, right_bar, w, h / 2, h);
      break;
    case 0x1CC1D:
      bar(c, 0, w, 0, t);
      bar(c, 0, t, 0, h / 2);
      break;
    case 0x1CC1E:
      bar(c, 0, w, satSub(height, m.box_thickness), h);
      bar(c, 0, t, h / 2, h);
      break;
    default: break;
  }
  return Error::None;
}

Error drawVerticalWithHalfBar(uint32_t cp, Canvas& c, uint32_t width, uint32_t height,
                              const Metrics& m) {
  const int64_t w = width, h = height, t = m.box_thickness;
  const int64_t bottom_bar = satSub(height, m.box_thickness);
  drawLines(m, c, Lines{0x11});  // light up and down
  switch (cp) {
    // The half bar begins at the middle, w / 2 = 6 for width 13. With thickness 3 that lies within
    // the vertical line's columns 5 to 7, so the two join.
    case 0x1CE16: bar(c, w / 2, w, 0, t); break;
    case 0x1CE17: bar(c, w / 2, w, bottom_bar, h); break;
    case 0x1CE18: bar(c, 0, w / 2, 0, t); break;
    case 0x1CE19: bar(c, 0, w / 2, bottom_bar, h); break;
    default: break;
  }
  return Error::None;
}

}  // namespace corvath::font::sprite
