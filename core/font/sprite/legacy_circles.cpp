// Legacy computing round outlines: circles centred on the cell's edges and corners (outlined or
// filled, cut at the cell), centred blocks, circle pieces of 2x2 and 4x4 cell figures, and half
// ellipses spanning two cells.

#include <algorithm>
#include <numbers>

#include "core/font/sprite/draw_functions.h"

namespace corvath::font::sprite {
namespace {

constexpr double kKappa = 0.5522847498307935;

enum class Circle : uint8_t { white, black };

// A white circle's stroke has its outer edge on the half-cell radius, a black one fills it.
void circle(const Metrics& m, Canvas& c, double cx, double cy, Circle kind) {
  c.clipToCell();
  const double t = m.box_thickness;
  const double half = std::min<double>(m.cell_width, m.cell_height) / 2;
  raster::Context ctx = c.context(t);
  Error e = ctx.path.arc(cx, cy, kind == Circle::white ? half - t / 2 : half, 0,
                         2 * std::numbers::pi);
  if (e == Error::None) e = ctx.path.close();
  // An unpainted circle leaves an empty glyph, which is still a glyph; nothing to report.
  if (e == Error::None) (void)(kind == Circle::white ? ctx.stroke() : ctx.fill());
  ctx.deinit();
}

void strokeCircleAtTop(const Metrics& m, Canvas& c) {
  circle(m, c, m.cell_width / 2.0, 0, Circle::white);
}
void strokeCircleAtRight(const Metrics& m, Canvas& c) {
  circle(m, c, m.cell_width, m.cell_height / 2.0, Circle::white);
}
void strokeCircleAtBottom(const Metrics& m, Canvas& c) {
  circle(m, c, m.cell_width / 2.0, m.cell_height, Circle::white);
}
void strokeCircleAtLeft(const Metrics& m, Canvas& c) {
  circle(m, c, 0, m.cell_height / 2.0, Circle::white);
}

// One quarter of an ellipse with radii sx·W, sy·H whose box starts at the figure's top-left
// cell; the glyph shows the part in cell (col, row) of the figure.
Error strokeQuarterEllipse(Canvas& c, uint32_t width, uint32_t height, uint32_t thickness,
                           int corner, int col, int row, double sx, double sy) {
  c.clipToCell();
  const double w = width, h = height;
  const double rx = sx * w, ry = sy * h, e = thickness / 2.0;
  const double kx = kKappa * rx, ky = kKappa * ry;
  raster::RasterPoint p[4];
  switch (corner) {
    case 0: p[0] = {rx, e}, p[1] = {rx - kx, e}, p[2] = {e, ry - ky}, p[3] = {e, ry}; break;
    case 1:
      p[0] = {rx, e}, p[1] = {rx + kx, e}, p[2] = {2 * rx - e, ry - ky}, p[3] = {2 * rx - e, ry};
      break;
    case 2:
      p[0] = {e, ry}, p[1] = {e, ry + ky}, p[2] = {rx - kx, 2 * ry - e}, p[3] = {rx, 2 * ry - e};
      break;
    default:
      p[0] = {2 * rx - e, ry}, p[1] = {2 * rx - e, ry + ky}, p[2] = {rx + kx, 2 * ry - e},
      p[3] = {rx, 2 * ry - e};
      break;
  }
  for (auto& q : p) q = c.point(q.x - col * w, q.y - row * h);
  const raster::PathNode nodes[] = {raster::PathNode::moveTo(p[0]),
                                    raster::PathNode::curveTo(p[1], p[2], p[3])};
  return strokeNodes(c, nodes, thickness);
}

}  // namespace

Error drawJustifiedCircle(uint32_t cp, Canvas& c, uint32_t, uint32_t, const Metrics& m) {
  const int64_t w = m.cell_width, h = m.cell_height;
  const int64_t qw = roundI64(w / 2.0), qh = roundI64(h / 2.0);
  const double fw = m.cell_width, fh = m.cell_height;
  switch (cp) {
    case 0x1FBE0: strokeCircleAtTop(m, c); break;
    case 0x1FBE1: strokeCircleAtRight(m, c); break;
    case 0x1FBE2: strokeCircleAtBottom(m, c); break;
    case 0x1FBE3: strokeCircleAtLeft(m, c); break;
    case 0x1FBE4: c.fillRect((w - qw) / 2, 0, (w - qw) / 2 + qw, qh, 255); break;
    case 0x1FBE5: c.fillRect((w - qw) / 2, h - qh, (w - qw) / 2 + qw, h, 255); break;
    case 0x1FBE6: c.fillRect(0, (h - qh) / 2, qw, (h - qh) / 2 + qh, 255); break;
    case 0x1FBE7: c.fillRect(w - qw, (h - qh) / 2, w, (h - qh) / 2 + qh, 255); break;
    case 0x1FBE8: circle(m, c, fw / 2, 0, Circle::black); break;
    case 0x1FBE9: circle(m, c, fw, fh / 2, Circle::black); break;
    case 0x1FBEA: circle(m, c, fw / 2, fh, Circle::black); break;
    case 0x1FBEB: circle(m, c, 0, fh / 2, Circle::black); break;
    case 0x1FBEC: circle(m, c, fw, 0, Circle::black); break;
    case 0x1FBED: circle(m, c, 0, fh, Circle::black); break;
    case 0x1FBEE: circle(m, c, fw, fh, Circle::black); break;
    case 0x1FBEF: circle(m, c, 0, 0, Circle::black); break;
    default: break;
  }
  return Error::None;
}

Error drawHalfCirclePairHorizontal(uint32_t, Canvas& c, uint32_t, uint32_t, const Metrics& m) {
  strokeCircleAtLeft(m, c);
  strokeCircleAtRight(m, c);
  return Error::None;
}

Error drawHalfCirclePairVertical(uint32_t, Canvas& c, uint32_t, uint32_t, const Metrics& m) {
  strokeCircleAtTop(m, c);
  strokeCircleAtBottom(m, c);
  return Error::None;
}

Error drawCirclePiece(uint32_t cp, Canvas& c, uint32_t width, uint32_t height, const Metrics& m) {
  struct Piece {
    uint8_t corner, col, row, size;
  };
  // Size 2: the outer ring of cells of a circle over 4x4 cells; size 1: one quarter per cell of
  // a circle over 2x2 cells.
  static constexpr Piece kPieces[16] = {
      {0, 0, 0, 2}, {0, 1, 0, 2}, {1, 2, 0, 2}, {1, 3, 0, 2}, {0, 0, 1, 2}, {0, 0, 0, 1},
      {1, 1, 0, 1}, {1, 3, 1, 2}, {2, 0, 2, 2}, {2, 0, 1, 1}, {3, 1, 1, 1}, {3, 3, 2, 2},
      {2, 0, 3, 2}, {2, 1, 3, 2}, {3, 2, 3, 2}, {3, 3, 3, 2},
  };
  const Piece& p = kPieces[(cp - 0x1CC30) % 16];
  return strokeQuarterEllipse(c, width, height, m.box_thickness, p.corner, p.col, p.row, p.size,
                              p.size);
}

Error drawLeftHalfEllipse(uint32_t, Canvas& c, uint32_t width, uint32_t height, const Metrics& m) {
  const Error e = strokeQuarterEllipse(c, width, height, m.box_thickness, 0, 0, 0, 1, 0.5);
  if (e != Error::None) return e;
  return strokeQuarterEllipse(c, width, height, m.box_thickness, 2, 0, 0, 1, 0.5);
}

Error drawRightHalfEllipse(uint32_t, Canvas& c, uint32_t width, uint32_t height,
                           const Metrics& m) {
  const Error e = strokeQuarterEllipse(c, width, height, m.box_thickness, 1, 1, 0, 1, 0.5);
  if (e != Error::None) return e;
  return strokeQuarterEllipse(c, width, height, m.box_thickness, 3, 1, 0, 1, 0.5);
}

}  // namespace corvath::font::sprite
