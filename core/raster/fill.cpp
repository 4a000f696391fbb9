/*
 * Fills a path in three stages: it checks the paint and the node list, turns the nodes into
 * polygon edges with curves flattened, and hands the polygon to scanConvert. The surface's pixels
 * are passed on only in that last call, so an error in an earlier stage leaves them unchanged.
 */
#include <algorithm>

#include "core/raster/painter.h"

namespace corvath::raster {
namespace {

using Kind = PathNode::Kind;

// Every move_to after the first node follows a close_path (directly, or through a move_to that
// does), and the list ends with a close_path or a move_to right after one.
bool isClosed(std::span<const PathNode> nodes) {
  auto closeAt = [&](size_t i) { return nodes[i].kind == Kind::close_path; };
  for (size_t i = 1; i < nodes.size(); ++i) {
    if (nodes[i].kind != Kind::move_to) continue;
    const bool ok = closeAt(i - 1) || (nodes[i - 1].kind == Kind::move_to && i >= 2 && closeAt(i - 2));
    if (!ok) return false;
  }
  // The list must not be empty, or this index would wrap; fill returns early for that case.
  const size_t last = nodes.size() - 1;
  return closeAt(last) || (nodes[last].kind == Kind::move_to && last >= 1 && closeAt(last - 1));
}

}  // namespace

bool isPremultiplied(const Pattern& pattern) {
  if (pattern.kind != Pattern::Kind::pixel) return true;
  const Pixel p = pattern.pixel;
  if (p.format != Format::rgba && p.format != Format::bgra) return true;
  const Rgba8 c = p.channels();
  if (c.a == 0) return true;
  for (uint8_t v : {c.r, c.g, c.b}) {
    // Fails exactly when a channel exceeds alpha: 200 at alpha 100 gives 510, while 100 gives 255
    // and passes.
    if (uint32_t(v) * 255 / c.a > 255) return false;
  }
  return true;
}

Error Painter::fill(RasterSurface& surface, const Pattern& pattern,
                    std::span<const PathNode> nodes, const FillOptions& options) {
  if (!isPremultiplied(pattern)) return Error::PixelSourceNotPreMultiplied;
  if (nodes.empty()) return Error::None;
  if (!isClosed(nodes)) return Error::PathNotClosed;

  AntiAliasMode mode = options.anti_aliasing;
  // One bit per pixel cannot hold partial coverage.
  if (surface.format() == Format::alpha1) mode = AntiAliasMode::none;
  Polygon polygon;
  polygon.scale = mode == AntiAliasMode::none ? 1.0 : 4.0;
  const double tolerance = std::max(options.tolerance, 0.001);

  RasterPoint start{}, current{};
  bool hasCurrent = false;
  auto lineTo = [&](RasterPoint p) -> Error {
    // Drops zero-length edges from repeated points.
    if (p == current) return Error::None;
    if (Error e = polygon.addEdge(current, p); e != Error::None) return e;
    current = p;
    return Error::None;
  };
  for (size_t i = 0; i < nodes.size(); ++i) {
    const PathNode& n = nodes[i];
    switch (n.kind) {
      case Kind::move_to:
        // A move_to that ends the list starts no sub-path, so the current point stays as it is.
        if (i + 1 == nodes.size()) break;
        start = current = n.p[0];
        hasCurrent = true;
        break;
      case Kind::line_to:
        // A list such as line_to, close_path passes isClosed but has no point to draw from.
        if (!hasCurrent) return Error::InvalidState;
        if (Error e = lineTo(n.p[0]); e != Error::None) return e;
        break;
      case Kind::curve_to:
        if (!hasCurrent) return Error::InvalidState;
        if (Error e = flattenCurve(current, n.p[0], n.p[1], n.p[2], tolerance, lineTo);
            e != Error::None)
          return e;
        break;
      case Kind::close_path:
        if (hasCurrent && !(current == start)) {
          if (Error e = polygon.addEdge(current, start); e != Error::None) return e;
        }
        // Drawing after a close without a move_to goes on from the sub-path's start.
        current = start;
        break;
    }
  }
  return scanConvert(surface, pattern, polygon, options.fill_rule, options.op, options.precise,
                     mode);
}

}  // namespace corvath::raster
