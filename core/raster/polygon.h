#pragma once
// Polygons of straight edges and their scan conversion into pixels through three routes:
// aliased spans (one sample per pixel), coverage spans (4 × 4 samples counted per pixel) and a
// 4 × 4 supersampled mask reduced and composited row by row. Fill and stroke build the polygons.
// All buffers belong to one call.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "core/raster/error.h"
#include "core/raster/operators.h"
#include "core/raster/pattern.h"
#include "core/raster/surface.h"
#include "core/raster/transformation.h"

namespace corvath::raster {

enum class FillRule : uint8_t { non_zero = 0, even_odd = 1 };

enum class AntiAliasMode : uint8_t { none = 0, default_ = 1, coverage_4x = 2, mask_4x = 3 };

struct PolygonEdge {
  double y0 = 0, y1 = 0;  // in the order given: y0 < y1 is a downward edge
  double x_top = 0;       // x of the end with the smaller y
  double dxdy = 0;
};

struct Polygon {
  std::vector<PolygonEdge> edges;
  double scale = 1.0;
  double top = 0, bottom = 0, left = 0, right = 0;

  // Scales both points and appends the edge; horizontal edges and NaN rows are dropped.
  [[nodiscard]] Error addEdge(RasterPoint from, RasterPoint to);
};

// Emits the polyline approximating a cubic Bézier: interior subdivision points, then the end
// point (never the start). The sink returns Error::None to go on.
template <class Sink>
[[nodiscard]] Error flattenCurve(RasterPoint a, RasterPoint b, RasterPoint c, RasterPoint d,
                                 double tolerance, Sink&& sink);

// The scan-conversion routes. `precise` is the caller's flag; the routes force it on for the
// operators that only float lanes compute.
[[nodiscard]] Error fillAliased(RasterSurface& surface, const Pattern& pattern, Polygon& polygon,
                                FillRule rule, Operator op, bool precise);
[[nodiscard]] Error fillCoverage(RasterSurface& surface, const Pattern& pattern,
                                 Polygon& polygon, FillRule rule, Operator op, bool precise);
[[nodiscard]] Error fillMask(RasterSurface& surface, const Pattern& pattern, Polygon& polygon,
                             FillRule rule, Operator op, bool precise, double scale);

// The route for an anti-aliasing mode.
[[nodiscard]] Error scanConvert(RasterSurface& surface, const Pattern& pattern, Polygon& polygon,
                                FillRule rule, Operator op, bool precise, AntiAliasMode mode);

// ---- implementation of the template ----

namespace detail {

inline double dot(RasterPoint u, RasterPoint v) { return u.x * v.x + u.y * v.y; }
inline RasterPoint sub(RasterPoint u, RasterPoint v) { return {u.x - v.x, u.y - v.y}; }
inline RasterPoint mid(RasterPoint u, RasterPoint v) { return {(u.x + v.x) / 2, (u.y + v.y) / 2}; }

// Largest squared distance of b and c from the chord a-d (from a itself when a = d).
inline double flatnessError(RasterPoint a, RasterPoint b, RasterPoint c, RasterPoint d) {
  auto dist = [&](RasterPoint p) {
    RasterPoint v = sub(p, a);
    if (!(a == d)) {
      const RasterPoint u = sub(d, a);
      const double uu = dot(u, u);
      const double vu = dot(v, u);
      if (vu < uu) {
        const double f = vu / uu;
        v = {v.x - u.x * f, v.y - u.y * f};
      } else {
        v = sub(v, u);
      }
    }
    return dot(v, v);
  };
  return std::max(dist(b), dist(c));
}

// Depth cap of the subdivision: 2^16 pieces keep a curve millions of pixels long within the
// smallest tolerance, far beyond any surface; it bounds the work for curves with huge points.
inline constexpr int kMaxFlattenDepth = 16;

template <class Sink>
Error subdivide(RasterPoint a, RasterPoint b, RasterPoint c, RasterPoint d, double tol2,
                RasterPoint first, Sink& sink, int depth) {
  const double err = flatnessError(a, b, c, d);
  if (err >= tol2 && depth < kMaxFlattenDepth) {
    const RasterPoint ab = mid(a, b), bc = mid(b, c), cd = mid(c, d);
    const RasterPoint abc = mid(ab, bc), bcd = mid(bc, cd), m = mid(abc, bcd);
    if (Error e = subdivide(a, ab, abc, m, tol2, first, sink, depth + 1); e != Error::None)
      return e;
    return subdivide(m, bcd, cd, d, tol2, first, sink, depth + 1);
  }
  if (a == first) return Error::None;
  return sink(a);
}

}  // namespace detail

template <class Sink>
Error flattenCurve(RasterPoint a, RasterPoint b, RasterPoint c, RasterPoint d, double tolerance,
                   Sink&& sink) {
  const bool finite = std::isfinite(a.x) && std::isfinite(a.y) && std::isfinite(b.x) &&
                      std::isfinite(b.y) && std::isfinite(c.x) && std::isfinite(c.y) &&
                      std::isfinite(d.x) && std::isfinite(d.y);
  // A curve through a non-finite point has no shape to follow: it is taken as its chord.
  if (finite && !(a == b && c == d)) {
    if (Error e = detail::subdivide(a, b, c, d, tolerance * tolerance, a, sink, 0);
        e != Error::None)
      return e;
  }
  return sink(d);
}

}  // namespace corvath::raster
