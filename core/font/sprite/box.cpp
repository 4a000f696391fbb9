/*
 * Turns a box-drawing code point into pixels on a canvas. drawBox first picks out the dashed
 * lines, rounded corners and diagonals by code point, and looks the rest up in kLines, whose byte
 * goes to drawLines as four arm styles. Straight arms are whole-pixel rectangles placed by
 * positions(), so equal styles meet at the same pixels in neighbouring cells. The corners are
 * stroked paths, centred through lightCentreX and lightCentreY on the same light line. Nothing is
 * kept between calls: each glyph depends on the metrics and the code point alone.
 */
#include "core/font/sprite/box.h"

#include <algorithm>
#include <array>

#include "core/font/sprite/draw_functions.h"

namespace corvath::font::sprite {
namespace {

// Where the light, heavy and double lines of a cell lie (half-open ranges).
struct Positions {
  // Rows carry an h first and columns a v. A double line is the two bands hd_top to hl_top and
  // hl_bottom to hd_bottom, so its hollow middle is exactly the light line's band.
  uint32_t hl_top, hl_bottom, hh_top, hh_bottom, hd_top, hd_bottom;
  uint32_t vl_left, vl_right, vh_left, vh_right, vd_left, vd_right;
};

// For a 10 by 20 cell with thickness 2, the light rows are 9 to 11, the heavy rows 8 to 12 and the
// double's outer edges 7 and 13, ends excluded. A line thicker than the cell starts at 0 and runs
// past the far edge.
Positions positions(const Metrics& m) {
  const uint32_t t = m.box_thickness, t2 = satAdd(t, t);
  const uint32_t w = m.cell_width, h = m.cell_height;
  Positions p{};
  p.hl_top = satSub(h, t) / 2;
  p.hl_bottom = satAdd(p.hl_top, t);
  p.hh_top = satSub(h, t2) / 2;
  p.hh_bottom = satAdd(p.hh_top, t2);
  // Clamps at 0 when the light line lies closer to the edge than one thickness; the upper band
  // then gets thinner or empty, and rect skips an empty one.
  p.hd_top = satSub(p.hl_top, t);
  p.hd_bottom = satAdd(p.hl_bottom, t);
  p.vl_left = satSub(w, t) / 2;
  p.vl_right = satAdd(p.vl_left, t);
  p.vh_left = satSub(w, t2) / 2;
  p.vh_right = satAdd(p.vh_left, t2);
  p.vd_left = satSub(p.vl_left, t);
  p.vd_right = satAdd(p.vl_right, t);
  return p;
}

void rect(Canvas& c, uint32_t x0, uint32_t x1, uint32_t y0, uint32_t y1) {
  if (x0 >= x1 || y0 >= y1) return;
  c.fillRect(x0, y0, x1, y1, 255);
}

using LS = LineStyle;

// Splits the width into n dashes and n gaps; n must not be zero.
void drawDashedHorizontal(const Metrics& m, Canvas& c, uint32_t n, uint32_t k, uint32_t g) {
  const uint32_t w = m.cell_width;
  if (w < 2 * n) {
    drawHorizontalMiddleLine(m, c);
    return;
  }
  // Capping the gaps at half the width leaves at least n pixels for the dashes, so none is empty.
  // With width 10, n 3 and g 4 the gap is 1, and the 7 pixels left give dashes of 3, 2 and 2, the
  // spare pixel going to the first.
  const uint32_t gap = std::min(g, w / (2 * n));
  const uint32_t total = w - gap * n;
  const uint32_t dash = total / n, extra = total % n;
  const int64_t top = satSub(m.cell_height, k) / 2;
  // Half a gap leads, and the rest of it follows the last dash, so a row of these cells keeps an
  // even rhythm across the seams.
  int64_t x = gap / 2;
  for (uint32_t i = 0; i < n; ++i) {
    const int64_t len = i < extra ? dash + 1 : dash;
    if (len > 0 && k > 0) c.fillRect(x, top, x + len, top + k, 255);
    x += len + gap;
  }
}

void drawDashedVertical(const Metrics& m, Canvas& c, uint32_t n, uint32_t k, uint32_t g) {
  const uint32_t h = m.cell_height;
  if (h < 2 * n) {
    drawVerticalMiddleLine(m, c);
    return;
  }
  const uint32_t gap = std::min(g, h / (2 * n));
  const uint32_t total = h - gap * n;
  const uint32_t dash = total / n, extra = total % n;
  const int64_t left = satSub(m.cell_width, k) / 2;
  // Unlike the horizontal case there is no leading half gap: the whole last gap falls at the
  // bottom and separates this cell from the one below. Height 20, n 3 and g 4 give gaps of 3 and
  // dashes at 0, 7 and 14.
  int64_t y = 0;
  for (uint32_t i = 0; i < n; ++i) {
    const int64_t len = i < extra ? dash + 1 : dash;
    if (len > 0 && k > 0) c.fillRect(left, y, left + k, y + len, 255);
    y += len + gap;
  }
}

// The junction bytes of U+2500-U+257F; 0 marks the glyphs drawn otherwise.
constexpr std::array<uint8_t, 128> kLines = {
    0x44, 0x88, 0x11, 0x22, 0, 0, 0, 0, 0, 0, 0, 0, 0x14, 0x18, 0x24, 0x28,
    0x50, 0x90, 0x60, 0xA0, 0x05, 0x09, 0x06, 0x0A, 0x41, 0x81, 0x42, 0x82, 0x15, 0x19, 0x16, 0x25,
    0x26, 0x1A, 0x29, 0x2A, 0x51, 0x91, 0x52, 0x61, 0x62, 0x92, 0xA1, 0xA2, 0x54, 0x94, 0x58, 0x98,
    0x64, 0xA4, 0x68, 0xA8, 0x45, 0x85, 0x49, 0x89, 0x46, 0x86, 0x4A, 0x8A, 0x55, 0x95, 0x59, 0x99,
    0x56, 0x65, 0x66, 0x96, 0x5A, 0xA5, 0x69, 0x9A, 0xA9, 0xA6, 0x6A, 0xAA, 0, 0, 0, 0,
    0xCC, 0x33, 0x1C, 0x34, 0x3C, 0xD0, 0x70, 0xF0, 0x0D, 0x07, 0x0F, 0xC1, 0x43, 0xC3, 0x1D, 0x37,
    0x3F, 0xD1, 0x73, 0xF3, 0xDC, 0x74, 0xFC, 0xCD, 0x47, 0xCF, 0xDD, 0x77, 0xFF, 0, 0, 0,
    0, 0, 0, 0, 0x40, 0x01, 0x04, 0x10, 0x80, 0x02, 0x08, 0x20, 0x48, 0x21, 0x84, 0x12,
};

}  // namespace

// Settles first how far each arm reaches into the middle, which depends on the styles of the arms
// across it, then draws the four arms independently. Arms may overlap there, but must not leave a
// notch.
void drawLines(const Metrics& m, Canvas& c, Lines lines) noexcept {
  const Positions p = positions(m);
  const uint32_t w = m.cell_width, h = m.cell_height;
  const LS up = lines.up(), right = lines.right(), down = lines.down(), left = lines.left();

  // The up arm covers rows from 0 to up_bottom, the down arm from down_top to the cell's end.
  uint32_t up_bottom, down_top;
  // Beside a heavy arm, vertical arms run to the far edge of its band, which fills the outer
  // corner square.
  if (left == LS::heavy || right == LS::heavy) {
    up_bottom = p.hh_bottom;
    down_top = p.hh_top;
  } else if (left == right && up != down) {
    // A straight line with only one vertical arm: the arm stops at the near edge of the line
    // (both light or both double), or crosses it when there is no horizontal line at all.
    if (left == LS::none) {
      up_bottom = p.hl_bottom;
      down_top = p.hl_top;
    } else {
      up_bottom = p.hl_top;
      down_top = p.hl_bottom;
    }
  } else if (left == LS::double_ || right == LS::double_) {
    // Reached when just one side is double, or when both are and the up and down styles match.
    // Running to the far outer edge closes the corner, and lets a vertical line pass unbroken
    // through a double one.
    up_bottom = p.hd_bottom;
    down_top = p.hd_top;
  } else {
    up_bottom = p.hl_bottom;
    down_top = p.hl_top;
  }

  // The same choice with the axes swapped: the left arm ends at left_right, the right arm starts
  // at right_left. A light vertical line with only a right arm, in a cell 10 wide with thickness
  // 2, starts that arm at column 6.
  uint32_t left_right, right_left;
  if (up == LS::heavy || down == LS::heavy) {
    left_right = p.vh_right;
    right_left = p.vh_left;
  } else if (up == down && left != right) {
    if (down == LS::none) {
      left_right = p.vl_right;
      right_left = p.vl_left;
    } else {
      left_right = p.vl_left;
      right_left = p.vl_right;
    }
  } else if (up == LS::double_ || down == LS::double_) {
    left_right = p.vd_right;
    right_left = p.vd_left;
  } else {
    left_right = p.vl_right;
    right_left = p.vl_left;
  }

  switch (up) {
    case LS::none: break;
    case LS::light: rect(c, p.vl_left, p.vl_right, 0, up_bottom); break;
    case LS::heavy: rect(c, p.vh_left, p.vh_right, 0, up_bottom); break;
    case LS::double_:
      // Each strip of a double arm is cut separately. On a side with a double arm it stops at the
      // inner edge, so the middle stays hollow; otherwise it runs on to up_bottom. In U+2554 the
      // down arm's left strip starts at row 7 and its right strip at row 11.
      rect(c, p.vd_left, p.vl_left, 0, left == LS::double_ ? p.hl_top : up_bottom);
      rect(c, p.vl_right, p.vd_right, 0, right == LS::double_ ? p.hl_top : up_bottom);
      break;
  }
  switch (right) {
    case LS::none: break;
    case LS::light: rect(c, right_left, w, p.hl_top, p.hl_bottom); break;
    case LS::heavy: rect(c, right_left, w, p.hh_top, p.hh_bottom); break;
    case LS::double_:
      rect(c, up == LS::double_ ? p.vl_right : right_left, w, p.hd_top, p.hl_top);
      rect(c, down == LS::double_ ? p.vl_right : right_left, w, p.hl_bottom, p.hd_bottom);
      break;
  }
  switch (down) {
    case LS::none: break;
    case LS::light: rect(c, p.vl_left, p.vl_right, down_top, h); break;
    case LS::heavy: rect(c, p.vh_left, p.vh_right, down_top, h); break;
    case LS::double_:
      rect(c, p.vd_left, p.vl_left, left == LS::double_ ? p.hl_bottom : down_top, h);
      rect(c, p.vl_right, p.vd_right, right == LS::double_ ? p.hl_bottom : down_top, h);
      break;
  }
  switch (left) {
    case LS::none: break;
    case LS::light: rect(c, 0, left_right, p.hl_top, p.hl_bottom); break;
    case LS::heavy: rect(c, 0, left_right, p.hh_top, p.hh_bottom); break;
    case LS::double_:
      rect(c, 0, up == LS::double_ ? p.vl_left : left_right, p.hd_top, p.hl_top);
      rect(c, 0, down == LS::double_ ? p.vl_left : left_right, p.hl_bottom, p.hd_bottom);
      break;
  }
}

// The integer division must match vl_left in positions(), or curves would sit half a pixel off the
// straight lines. Width 9 and thickness 2 give 4, not 4.5.
double lightCentreX(const Metrics& m) {
  return m.box_thickness / 2.0 + double(satSub(m.cell_width, m.box_thickness) / 2);
}

double lightCentreY(const Metrics& m) {
  return m.box_thickness / 2.0 + double(satSub(m.cell_height, m.box_thickness) / 2);
}

Error drawLightArc(const Metrics& m, Canvas& c, Corner corner) {
  const double w = m.cell_width, h = m.cell_height;
  const double cx = lightCentreX(m), cy = lightCentreY(m);
  // The shorter side limits the radius; straight segments cover what remains to the edges.
  const double r = std::min(w, h) / 2;
  // Towards the edges the arms reach: sx to the side, sy up or down.
  const bool right = corner == Corner::down_right || corner == Corner::up_right;
  const bool down = corner == Corner::down_right || corner == Corner::down_left;
  const double sx = right ? 1 : -1, sy = down ? 1 : -1;
  // Runs from the top or bottom edge along the centre column, bends, then leaves along the centre
  // row. For down_right in a 10 by 20 cell with thickness 2 the bend goes from (5, 15) to (10,
  // 10).
  const raster::PathNode nodes[] = {
      raster::PathNode::moveTo(c.point(cx, down ? h : 0)),
      raster::PathNode::lineTo(c.point(cx, cy + sy * r)),
      raster::PathNode::curveTo(c.point(cx, cy + sy * r / 4), c.point(cx + sx * r / 4, cy),
                                c.point(cx + sx * r, cy)),
      raster::PathNode::lineTo(c.point(right ? w : 0, cy)),
  };
  return strokeNodes(c, nodes, m.box_thickness);
}

Error drawBox(uint32_t cp, Canvas& c, uint32_t, uint32_t, const Metrics& m) {
  // The gap g is only a wish of at least 4 pixels; the dash functions shrink it in small cells.
  const uint32_t t = m.box_thickness, t2 = satAdd(t, t), g = std::max<uint32_t>(t, 4);
  switch (cp) {
    case 0x2504: drawDashedHorizontal(m, c, 3, t, g); return Error::None;
    case 0x2505: drawDashedHorizontal(m, c, 3, t2, g); return Error::None;
    case 0x2506: drawDashedVertical(m, c, 3, t, g); return Error::None;
    case 0x2507: drawDashedVertical(m, c, 3, t2, g); return Error::None;
    case 0x2508: drawDashedHorizontal(m, c, 4, t, g); return Error::None;
    case 0x2509: drawDashedHorizontal(m, c, 4, t2, g); return Error::None;
    case 0x250A: drawDashedVertical(m, c, 4, t, g); return Error::None;
    case 0x250B: drawDashedVertical(m, c, 4, t2, g); return Error::None;
    case 0x254C: drawDashedHorizontal(m, c, 2, t, t); return Error::None;
    case 0x254D: drawDashedHorizontal(m, c, 2, t2, t2); return Error::None;
    case 0x254E: drawDashedVertical(m, c, 2, t, t2); return Error::None;
    case 0x254F: drawDashedVertical(m, c, 2, t2, t2); return Error::None;
    case 0x256D: return drawLightArc(m, c, Corner::down_right);
    case 0x256E: return drawLightArc(m, c, Corner::down_left);
    case 0x256F: return drawLightArc(m, c, Corner::up_left);
    case 0x2570: return drawLightArc(m, c, Corner::up_right);
    // A missing diagonal leaves the glyph partly drawn; the cross is still usable.
    case 0x2571: (void)drawLightDiagonalUpperRightToLowerLeft(m, c); return Error::None;
    case 0x2572: (void)drawLightDiagonalUpperLeftToLowerRight(m, c); return Error::None;
    // Both strokes are tried, even if the first one fails.
    case 0x2573:
      (void)drawLightDiagonalUpperRightToLowerLeft(m, c);
      (void)drawLightDiagonalUpperLeftToLowerRight(m, c);
      return Error::None;
    default: break;
  }
  // The range test must come first, since it guards the index. A code point outside it, or one
  // with a zero entry, draws nothing and still returns Error::None.
  if (cp >= 0x2500 && cp <= 0x257F && kLines[cp - 0x2500] != 0) {
    drawLines(m, c, Lines{kLines[cp - 0x2500]});
  }
  return Error::None;
}

}  // namespace corvath::font::sprite
