// The corner triangles of the geometric shapes block, filling their cell corner to corner so a
// row of them reads as one diagonal band. Vertices are corners of the metrics' cell.

#include "core/font/sprite/draw_functions.h"

namespace corvath::font::sprite {
namespace {

struct Triangle {
  raster::RasterPoint a, b, c;
};

Triangle cornerTriangle(uint32_t cp, const Metrics& m) {
  const double w = m.cell_width, h = m.cell_height;
  switch (cp) {
    case 0x25E2:
    case 0x25FF: return {{0, h}, {w, h}, {w, 0}};
    case 0x25E3:
    case 0x25FA: return {{0, 0}, {0, h}, {w, h}};
    case 0x25E4:
    case 0x25F8: return {{0, 0}, {0, h}, {w, 0}};
    default: return {{0, 0}, {w, h}, {w, 0}};  // U+25E5, U+25F9
  }
}

}  // namespace

Error drawFilledCornerTriangle(uint32_t cp, Canvas& c, uint32_t, uint32_t, const Metrics& m) {
  const Triangle t = cornerTriangle(cp, m);
  const raster::PathNode nodes[] = {
      raster::PathNode::moveTo(c.point(t.a.x, t.a.y)),
      raster::PathNode::lineTo(c.point(t.b.x, t.b.y)),
      raster::PathNode::lineTo(c.point(t.c.x, t.c.y)),
      raster::PathNode::close(),
      raster::PathNode::moveTo(c.point(t.a.x, t.a.y)),
  };
  return fillNodes(c, nodes);
}

Error drawOutlinedCornerTriangle(uint32_t cp, Canvas& c, uint32_t, uint32_t, const Metrics& m) {
  const Triangle t = cornerTriangle(cp, m);
  raster::Path path;
  Error e = path.moveTo(c.point(t.a.x, t.a.y).x, c.point(t.a.x, t.a.y).y);
  if (e == Error::None) e = path.lineTo(c.point(t.b.x, t.b.y).x, c.point(t.b.x, t.b.y).y);
  if (e == Error::None) e = path.lineTo(c.point(t.c.x, t.c.y).x, c.point(t.c.x, t.c.y).y);
  if (e == Error::None) e = path.close();
  if (e == Error::None) e = strokeInset(c, path, m.box_thickness);
  path.deinit();
  return e;
}

}  // namespace corvath::font::sprite
