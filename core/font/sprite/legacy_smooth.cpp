// Legacy computing shapes with slanted edges: smooth mosaics, centre triangles and their
// three-quarter negatives, and triangular halves. Each is one or two anti-aliased polygons
// through fixed points of the cell outline.

#include <array>
#include <string_view>

#include "core/font/sprite/draw_functions.h"

namespace corvath::font::sprite {
namespace {

using raster::PathNode;
using raster::RasterPoint;

// The outline points A-J in order around the cell, starting at the top left going down.
std::array<RasterPoint, 10> outline(const Metrics& m) {
  const double w = m.cell_width, h = m.cell_height;
  return {{{0, 0},
           {0, h * (1.0 / 3.0)},
           {0, h * (2.0 / 3.0)},
           {0, h},
           {w * 0.5, h},
           {w, h},
           {w, h * (2.0 / 3.0)},
           {w, h * (1.0 / 3.0)},
           {w, 0},
           {w * 0.5, 0}}};
}

constexpr uint16_t mask(std::string_view letters) {
  uint16_t m = 0;
  for (char ch : letters) m = uint16_t(m | (1u << (ch - 'A')));
  return m;
}

// U+1FB3C-U+1FB67: the outline points each polygon visits.
constexpr uint16_t kSmooth[44] = {
    mask("CDE"),   mask("CDF"),   mask("BDE"),   mask("BDF"),   mask("ADE"),   mask("BDFIJ"),
    mask("BDFI"),  mask("CDFIJ"), mask("CDFI"),  mask("DFIJ"),  mask("CDFH"),  mask("EFG"),
    mask("DFG"),   mask("EFH"),   mask("DFH"),   mask("EFI"),   mask("ADFHJ"), mask("ADFH"),
    mask("ADFGJ"), mask("ADFG"),  mask("ADFJ"),  mask("BDFG"),  mask("ACEFI"), mask("ACFI"),
    mask("ABEFI"), mask("ABFI"),  mask("AEFI"),  mask("ABJ"),   mask("ABI"),   mask("ACJ"),
    mask("ACI"),   mask("ADJ"),   mask("ACHI"),  mask("ADEGI"), mask("ADGI"),  mask("ADEHI"),
    mask("ADHI"),  mask("ADEI"),  mask("HIJ"),   mask("AHI"),   mask("GIJ"),   mask("AGI"),
    mask("FIJ"),   mask("ABGI"),
};

// A closed polygon from a fixed node array: move_to, line_tos, close_path, move_to back.
Error fillPoints(Canvas& c, const RasterPoint* points, size_t count, uint8_t alpha) {
  PathNode nodes[12];
  size_t n = 0;
  for (size_t i = 0; i < count; ++i) {
    const RasterPoint p = c.point(points[i].x, points[i].y);
    nodes[n++] = i == 0 ? PathNode::moveTo(p) : PathNode::lineTo(p);
  }
  nodes[n++] = PathNode::close();
  nodes[n++] = PathNode::moveTo(c.point(points[0].x, points[0].y));
  return fillNodes(c, std::span<const PathNode>(nodes, n), alpha);
}

enum class Side : uint8_t { left, upper, right, lower };

// The quarter triangle between the cell centre (on a pixel corner) and one side.
Error fillCentreTriangle(const Metrics& m, Canvas& c, Side side) {
  const auto p = outline(m);
  const RasterPoint centre{double(roundI64(m.cell_width / 2.0)),
                           double(roundI64(m.cell_height / 2.0))};
  const RasterPoint A = p[0], D = p[3], F = p[5], I = p[8];
  RasterPoint tri[3];
  switch (side) {
    case Side::left: tri[0] = centre, tri[1] = A, tri[2] = D; break;
    case Side::upper: tri[0] = centre, tri[1] = I, tri[2] = A; break;
    case Side::right: tri[0] = centre, tri[1] = F, tri[2] = I; break;
    case Side::lower: tri[0] = centre, tri[1] = D, tri[2] = F; break;
  }
  return fillPoints(c, tri, 3, 255);
}

}  // namespace

Error drawSmoothMosaic(uint32_t cp, Canvas& c, uint32_t, uint32_t, const Metrics& m) {
  const auto p = outline(m);
  const uint16_t set = kSmooth[(cp - 0x1FB3C) % 44];
  RasterPoint points[10];
  size_t n = 0;
  for (size_t i = 0; i < 10; ++i) {
    if ((set >> i) & 1) points[n++] = p[i];
  }
  return fillPoints(c, points, n, 255);
}

Error drawCentreTriangle(uint32_t cp, Canvas& c, uint32_t, uint32_t, const Metrics& m) {
  const uint32_t k = (cp - 0x1FB68) % 8;
  const Error e = fillCentreTriangle(m, c, Side(k % 4));
  // U+1FB68-U+1FB6B are the three-quarter blocks: the quarter's negative.
  if (e == Error::None && k < 4) c.invert();
  return e;
}

Error drawTriangularHalf(uint32_t cp, Canvas& c, uint32_t, uint32_t, const Metrics& m) {
  const auto p = outline(m);
  const RasterPoint A = p[0], D = p[3], F = p[5], I = p[8];
  switch (cp) {
    case 0x1FB9A: {
      const Error e = fillCentreTriangle(m, c, Side::upper);
      return e != Error::None ? e : fillCentreTriangle(m, c, Side::lower);
    }
    case 0x1FB9B: {
      const Error e = fillCentreTriangle(m, c, Side::left);
      return e != Error::None ? e : fillCentreTriangle(m, c, Side::right);
    }
    case 0x1FB9C: {
      const RasterPoint t[] = {A, D, I};
      return fillPoints(c, t, 3, 128);
    }
    case 0x1FB9D: {
      const RasterPoint t[] = {A, F, I};
      return fillPoints(c, t, 3, 128);
    }
    case 0x1FB9E: {
      const RasterPoint t[] = {D, F, I};
      return fillPoints(c, t, 3, 128);
    }
    case 0x1FB9F: {
      const RasterPoint t[] = {A, D, F};
      return fillPoints(c, t, 3, 128);
    }
    default: return Error::None;
  }
}

}  // namespace corvath::font::sprite
