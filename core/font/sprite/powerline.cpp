// Powerline separators: triangles, chevrons, half circles, slashes and split bars spanning the
// glyph's own width and height (a glyph given two cells spans both). Left-pointing glyphs are
// their right-pointing twin mirrored, so the pair always matches.

#include <algorithm>

#include "core/font/sprite/draw_functions.h"

namespace corvath::font::sprite {
namespace {

using raster::PathNode;

// Length of a control arm, as a fraction of the radius, with which one cubic Bézier closely
// follows a quarter circle: 4/3 · (√2 − 1).
constexpr double kKappa = 0.5522847498307935;

// Fills one closed polygon given in cell coordinates. The list must not be empty, because its
// first point is read again to move back after the close. Close and move take two of the eight
// nodes, which leaves room for at most six points.
Error fillPolygon(Canvas& c, std::initializer_list<raster::RasterPoint> points) {
  PathNode nodes[8];
  size_t n = 0;
  for (const auto& p : points) {
    nodes[n] = n == 0 ? PathNode::moveTo(c.point(p.x, p.y)) : PathNode::lineTo(c.point(p.x, p.y));
    ++n;
  }
  nodes[n++] = PathNode::close();
  nodes[n++] = PathNode::moveTo(c.point(points.begin()->x, points.begin()->y));
  return fillNodes(c, std::span<const PathNode>(nodes, n));
}

// The drawing call is the argument, so it has finished before this body runs and the flip sees the
// complete right-pointing shape. If drawing failed, its error is passed on and the canvas is not
// flipped.
Error mirrored(Error drawn, Canvas& c) { return drawn != Error::None ? drawn : c.flipHorizontal(); }

}  // namespace

Error drawPowerlineRightTriangle(uint32_t, Canvas& c, uint32_t width, uint32_t height,
                                 const Metrics&) {
  const double w = width, h = height;
  return fillPolygon(c, {{0, 0}, {w, h / 2}, {0, h}});
}

// The path stays open on purpose: closing it would also stroke the vertical edge between (0, h)
// and (0, 0), turning the chevron into an outlined triangle.
Error drawPowerlineRightChevron(uint32_t, Canvas& c, uint32_t width, uint32_t height,
                                const Metrics& m) {
  const double w = width, h = height;
  const PathNode nodes[] = {PathNode::moveTo(c.point(0, 0)), PathNode::lineTo(c.point(w, h / 2)),
                            PathNode::lineTo(c.point(0, h))};
  return strokeNodes(c, nodes, m.box_thickness);
}

// Built from its own points instead of through mirrored(), so a change to the right triangle's
// shape has to be repeated here.
Error drawPowerlineLeftTriangle(uint32_t, Canvas& c, uint32_t width, uint32_t height,
                                const Metrics&) {
  const double w = width, h = height;
  return fillPolygon(c, {{w, 0}, {0, h / 2}, {w, h}});
}

Error drawPowerlineLeftChevron(uint32_t cp, Canvas& c, uint32_t width, uint32_t height,
                               const Metrics& m) {
  return mirrored(drawPowerlineRightChevron(cp, c, width, height, m), c);
}

Error drawPowerlineRightHalfCircle(uint32_t, Canvas& c, uint32_t width, uint32_t height,
                                   const Metrics&) {
  const double w = width, h = height;
  // Two quarter curves joined by a straight edge: a half disc when the box is wide enough, a
  // half stadium otherwise; never stretched to a wider box.
  const double r = std::min(w, h / 2), k = kKappa * r;
  // On 10 × 20, r = 10 and both curves meet at (10, 10), so the line between them has no length.
  // On 6 × 20, r = 6 and the line runs from y = 6 to y = 14. With r capped at h / 2, h - r never
  // lies above r, so the curves cannot overlap.
  const PathNode nodes[] = {
      PathNode::moveTo(c.point(0, 0)),
      PathNode::curveTo(c.point(k, 0), c.point(r, r - k), c.point(r, r)),
      PathNode::lineTo(c.point(r, h - r)),
      PathNode::curveTo(c.point(r, h - r + k), c.point(k, h), c.point(0, h)),
      PathNode::close(),
      PathNode::moveTo(c.point(0, 0)),
  };
  return fillNodes(c, nodes);
}

// Follows the same curve as the filled half circle but leaves the path open on the left, so the
// flat side gets no line. Each step runs only if the ones before it succeeded, and the first error
// is what the caller receives.
Error drawPowerlineRightHalfCircleOutline(uint32_t, Canvas& c, uint32_t width, uint32_t height,
                                          const Metrics& m) {
  const double w = width, h = height;
  const double r = std::min(w, h / 2), k = kKappa * r;
  raster::Path path;
  auto at = [&](double x, double y) { return c.point(x, y); };
  Error e = path.moveTo(at(0, 0).x, at(0, 0).y);
  // One-pixel horizontal run along the top edge before the curve starts; the bottom curve ends at
  // x = 1 and is followed by the matching run back to x = 0.
  if (e == Error::None) e = path.lineTo(at(1, 0).x, at(1, 0).y);
  if (e == Error::None) {
    e = path.curveTo(at(k, 0).x, at(k, 0).y, at(r, r - k).x, at(r, r - k).y, at(r, r).x,
                     at(r, r).y);
  }
  if (e == Error::None) e = path.lineTo(at(r, h - r).x, at(r, h - r).y);
  if (e == Error::None) {
    e = path.curveTo(at(r, h - r + k).x, at(r, h - r + k).y, at(k, h).x, at(k, h).y, at(1, h).x,
                     at(1, h).y);
  }
  if (e == Error::None) e = path.lineTo(at(0, h).x, at(0, h).y);
  // Inset rather than centred, so that the line stays within the filled half circle's shape
  // instead of straddling its edge.
  if (e == Error::None) e = strokeInset(c, path, m.box_thickness);
  // Reached on success and on failure alike, since no step above returns early.
  path.deinit();
  return e;
}

Error drawPowerlineLeftHalfCircle(uint32_t cp, Canvas& c, uint32_t width, uint32_t height,
                                  const Metrics& m) {
  return mirrored(drawPowerlineRightHalfCircle(cp, c, width, height, m), c);
}

// The inset stroke is made on the right-pointing shape and then flipped, so both outlines have the
// same thickness and the same side.
Error drawPowerlineLeftHalfCircleOutline(uint32_t cp, Canvas& c, uint32_t width, uint32_t height,
                                         const Metrics& m) {
  return mirrored(drawPowerlineRightHalfCircleOutline(cp, c, width, height, m), c);
}

// Rows count downwards, so (0, h) is the lower left corner. This and the three other corner
// triangles each join three corners of the glyph box; the one left out lies opposite the corner
// that names the triangle.
Error drawPowerlineLowerLeftTriangle(uint32_t, Canvas& c, uint32_t width, uint32_t height,
                                     const Metrics&) {
  const double w = width, h = height;
  return fillPolygon(c, {{0, 0}, {w, h}, {0, h}});
}

// The glyph's width and height are ignored: the line comes from the metrics alone and is the light
// box-drawing diagonal.
Error drawPowerlineBackslash(uint32_t, Canvas& c, uint32_t, uint32_t, const Metrics& m) {
  return drawLightDiagonalUpperLeftToLowerRight(m, c);
}

Error drawPowerlineLowerRightTriangle(uint32_t, Canvas& c, uint32_t width, uint32_t height,
                                      const Metrics&) {
  const double w = width, h = height;
  return fillPolygon(c, {{w, 0}, {w, h}, {0, h}});
}

Error drawPowerlineForwardSlash(uint32_t, Canvas& c, uint32_t, uint32_t, const Metrics& m) {
  return drawLightDiagonalUpperRightToLowerLeft(m, c);
}

Error drawPowerlineUpperLeftTriangle(uint32_t, Canvas& c, uint32_t width, uint32_t height,
                                     const Metrics&) {
  const double w = width, h = height;
  return fillPolygon(c, {{0, 0}, {w, 0}, {0, h}});
}

Error drawPowerlineUpperRightTriangle(uint32_t, Canvas& c, uint32_t width, uint32_t height,
                                      const Metrics&) {
  const double w = width, h = height;
  return fillPolygon(c, {{0, 0}, {w, 0}, {w, h}});
}

// Two trapezoids, full width at the top and bottom edges and half width where they face each other
// across a gap of t centred on h / 2. On 10 × 20 with t = 2 the upper one ends at y = 9 and the
// lower one starts at y = 11, leaving rows 9 and 10 empty.
Error drawPowerlineSplitBarRight(uint32_t, Canvas& c, uint32_t width, uint32_t height,
                                 const Metrics& m) {
  const double w = width, h = height, t = m.box_thickness;
  const Error e = fillPolygon(c, {{0, 0}, {w, 0}, {w / 2, h / 2 - t / 2}, {0, h / 2 - t / 2}});
  if (e != Error::None) return e;
  return fillPolygon(c, {{0, h}, {w, h}, {w / 2, h / 2 + t / 2}, {0, h / 2 + t / 2}});
}

Error drawPowerlineSplitBarLeft(uint32_t cp, Canvas& c, uint32_t width, uint32_t height,
                                const Metrics& m) {
  return mirrored(drawPowerlineSplitBarRight(cp, c, width, height, m), c);
}

}  // namespace corvath::font::sprite
