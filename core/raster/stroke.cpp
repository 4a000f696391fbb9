/*
 * Converts paths into stroke outlines and paints them. Painter::stroke collects each subpath into
 * points, flattens curves, optionally splits dashes, and hands the points to a Stroker. The
 * Stroker computes a Face per segment, gathers offset points in left_ and right_ through join and
 * cap, and adds the resulting rings to one shared Polygon. Points are in device space, while the
 * line width is measured in user space and carried over by the transformation. The polygon is
 * filled once, after the last subpath, so overlapping strokes within a path composite as one
 * shape.
 */
#include <algorithm>
#include <cmath>
#include <new>
#include <vector>

#include "core/raster/compositor.h"
#include "core/raster/painter.h"
#include "core/raster/stroke_internal.h"

namespace corvath::raster {
namespace {

using Kind = PathNode::Kind;
constexpr double kPi = 3.141592653589793;
constexpr double kStrokeEpsilon = 2.220446049250313e-16;
// The pen never needs more vertices than this to stay within the smallest tolerance on any
// line a surface can show; it bounds the work for absurd widths.
constexpr double kMaxPenVertices = 65536;

RasterPoint add(RasterPoint a, RasterPoint b) { return {a.x + b.x, a.y + b.y}; }
RasterPoint sub(RasterPoint a, RasterPoint b) { return {a.x - b.x, a.y - b.y}; }
RasterPoint mul(RasterPoint a, double f) { return {a.x * f, a.y * f}; }
double cross(RasterPoint a, RasterPoint b) { return a.x * b.y - a.y * b.x; }
double dotp(RasterPoint a, RasterPoint b) { return a.x * b.x + a.y * b.y; }
RasterPoint rotPlus90(RasterPoint d) { return {-d.y, d.x}; }
RasterPoint rotMinus90(RasterPoint d) { return {d.y, -d.x}; }

// Unit vector, exact for axis-aligned vectors.
RasterPoint unit(RasterPoint v) {
  // The zero vector yields zero here and never reaches the division.
  if (v.x == 0) return {0, v.y > 0 ? 1.0 : v.y < 0 ? -1.0 : 0.0};
  if (v.y == 0) return {v.x > 0 ? 1.0 : -1.0, 0};
  const double h = std::hypot(v.x, v.y);
  return {v.x / h, v.y / h};
}

}  // namespace

// ---- pen ----

Error Pen::build(double radius, double tolerance, const Transformation& m) {
  // The vertex count follows from the largest device radius, so a stretched pen meets the
  // tolerance along its long axis too.
  const double R = m.majorRadius(radius);
  double n = 4;
  if (tolerance >= 4 * R) {
    n = 1;
  } else if (tolerance >= R) {
    n = 4;
  } else if (std::isfinite(R)) {
    const double ac = std::acos(1 - tolerance / R);
    if (ac > 0 && std::isfinite(ac)) {
      // For R = 10 and tolerance 0.1 the angle is about 0.1415, which gives 45 vertices, raised to
      // 46 because an even count puts a vertex opposite each vertex.
      n = std::ceil(2 * kPi / ac);
      if (std::fmod(n, 2) != 0) n += 1;
      if (n <= 3) n = 4;
      n = std::min(n, kMaxPenVertices);
    }
  }
  // A mirroring transformation would reverse the vertex order. Negating the angle keeps rising
  // indices turning from +x towards +y in device space, which the step argument of range relies
  // on.
  const double sign = m.determinant() < 0 ? -1 : 1;
  try {
    vertices.clear();
    vertices.reserve(size_t(n));
    for (size_t i = 0; i < size_t(n); ++i) {
      const double theta = sign * 2 * kPi * double(i) / n;
      const double c = radius * std::cos(theta), s = radius * std::sin(theta);
      vertices.push_back({m.a * c + m.b * s, m.c * c + m.d * s});
    }
  } catch (const std::bad_alloc&) {
    return Error::OutOfMemory;
  }
  return Error::None;
}

// Finds the vertex lying farthest along dir; on a tie the lowest index wins.
size_t Pen::extreme(RasterPoint dir) const {
  size_t best = 0;
  double bestDot = -INFINITY;
  for (size_t i = 0; i < vertices.size(); ++i) {
    const double d = dotp(vertices[i], dir);
    if (d > bestDot) {
      bestDot = d;
      best = i;
    }
  }
  return best;
}

// Emits the vertices from the extreme of from up to, but not including, the extreme of to. Nothing
// is emitted if both are the same vertex, so join adds the exact corner points itself. The guard
// ends the walk after one full turn.
Error Pen::range(RasterPoint centre, RasterPoint from, RasterPoint to, int step,
                 std::vector<RasterPoint>& out) const {
  if (vertices.empty()) return Error::None;
  const size_t n = vertices.size();
  const size_t end = extreme(to);
  size_t i = extreme(from);
  try {
    for (size_t guard = 0; i != end && guard < n; ++guard) {
      out.push_back(add(centre, vertices[i]));
      i = step > 0 ? (i + 1) % n : (i + n - 1) % n;
    }
  } catch (const std::bad_alloc&) {
    return Error::OutOfMemory;
  }
  return Error::None;
}

// ---- stroker ----

Stroker::Stroker(Polygon& polygon, const StrokeOptions& o, double lineWidth, LineCap cap,
                 LineJoin join, double miterLimit, double tolerance)
    : poly_(polygon),
      m_(o.transformation),
      identity_(o.transformation.isIdentity()),
      det_(o.transformation.determinant()),
      half_(lineWidth / 2),
      cap_(cap),
      join_(join),
      miterLimit_(miterLimit),
      tolerance_(tolerance) {
  // Painter::stroke turns non-invertible transformations away first, so the fallback is not used
  // on that path.
  inv_ = o.transformation.inverse().value_or(Transformation{});
}

// The flag is set before building, so a failure is reported once and later calls return None.
// Callers have to stop at the first error.
Error Stroker::ensurePen() {
  if (penBuilt_) return Error::None;
  penBuilt_ = true;
  return pen_.build(half_, tolerance_, m_);
}

RasterPoint Stroker::toUser(RasterPoint deviceVector) const {
  return identity_ ? deviceVector : inv_.applyLinear(deviceVector);
}

RasterPoint Stroker::toDevice(RasterPoint userVector) const {
  return identity_ ? userVector : m_.applyLinear(userVector);
}

// The normal is taken in user space and mapped back, because a non-uniform transformation does not
// keep right angles. With the identity, half width 2 and a segment from (0, 0) to (10, 0), d is
// (1, 0), o is (0, 2) and e is (2, 0).
Stroker::Face Stroker::face(RasterPoint p0, RasterPoint p1) const {
  Face f;
  f.p0 = p0;
  f.p1 = p1;
  f.d = unit(sub(p1, p0));
  f.u = identity_ ? f.d : unit(inv_.applyLinear(f.d));
  // The user-space normal flips with a mirroring transformation so that o stays on the same device
  // side of the segment, which the choice of outer side in join depends on.
  const RasterPoint q = det_ >= 0 ? rotPlus90(f.u) : rotMinus90(f.u);
  f.o = toDevice(mul(q, half_));
  f.e = toDevice(mul(f.u, half_));
  return f;
}

Error Stroker::push(std::vector<RasterPoint>& side, RasterPoint p) {
  try {
    side.push_back(p);
  } catch (const std::bad_alloc&) {
    return Error::OutOfMemory;
  }
  return Error::None;
}

Error Stroker::join(const Face& A, const Face& B, bool round) {
  const RasterPoint p1 = A.p1;
  RasterPoint dA = A.d, dB = B.d;
  // Removes rounding noise so that nearly parallel segments give a turn of exactly 0 and take the
  // straight case below.
  if (std::fabs(dA.x - dB.x) <= kStrokeEpsilon) dB.x = dA.x;
  if (std::fabs(dA.y - dB.y) <= kStrokeEpsilon) dB.y = dA.y;
  const double turn = cross(dA, dB);
  Error e = Error::None;
  auto put = [&](std::vector<RasterPoint>& side, RasterPoint p) {
    if (e == Error::None) e = push(side, p);
  };
  if (turn == 0 && dotp(dA, dB) > 0) {
    put(left_, add(p1, A.o));
    put(right_, sub(p1, A.o));
    return e;
  }
  // A positive turn bends towards the +o side: the −o side (right) is outside. A reversal counts
  // as a positive turn.
  const bool outerRight = turn >= 0;
  std::vector<RasterPoint>& inner = outerRight ? left_ : right_;
  std::vector<RasterPoint>& outer = outerRight ? right_ : left_;
  const double sgn = outerRight ? -1 : 1;
  const RasterPoint oA = mul(A.o, sgn), oB = mul(B.o, sgn);
  // The inner side detours through the vertex instead of intersecting the two offset lines, whose
  // crossing may lie beyond a short segment. The overlaps this leaves do no harm under the
  // non_zero fill.
  put(inner, sub(p1, oA));
  put(inner, p1);
  put(inner, sub(p1, oB));

  const LineJoin kind = round ? LineJoin::round : join_;
  if (kind == LineJoin::round) {
    if (Error pe = ensurePen(); pe != Error::None) return pe;
    put(outer, add(p1, oA));
    // The pen is searched along the outward device normals, and the step follows the direction of
    // the turn so that the arc takes the short way round.
    const RasterPoint nA = outerRight ? rotMinus90(dA) : rotPlus90(dA);
    const RasterPoint nB = outerRight ? rotMinus90(dB) : rotPlus90(dB);
    if (e == Error::None) e = pen_.range(p1, nA, nB, outerRight ? 1 : -1, outer);
    put(outer, add(p1, oB));
    return e;
  }
  // 1 + dot equals 2 cos² of half the turn, so this is the test 1 / cos(half turn) <= limit. A
  // right angle needs a limit of about 1.415, and a reversal gives 0 >= 2 and falls through to the
  // bevel.
  if (kind == LineJoin::miter && miterLimit_ * miterLimit_ * (1 + dotp(dA, dB)) >= 2) {
    const RasterPoint a = add(p1, oA), b = add(p1, oB);
    const double c = cross(dA, dB);
    if (c != 0) {
      // Intersects the two outer offset lines. For a turn from +x to +y at (10, 0) with half width
      // 1, a is (10, -1), b is (11, 0), s is 1 and the tip is (11, -1).
      const double s = cross(sub(b, a), dB) / c;
      put(outer, add(a, mul(dA, s)));
      return e;
    }
  }
  put(outer, add(p1, oA));
  put(outer, add(p1, oB));
  return e;
}

// Adds what lies between the corner at + o and the corner at - o, both of which the caller
// supplies. A butt cap adds nothing, as the outline then joins them directly.
Error Stroker::cap(const Face& f, RasterPoint at, RasterPoint dir, RasterPoint o,
                   RasterPoint ext, std::vector<RasterPoint>& out) {
  (void)f;
  switch (cap_) {
    case LineCap::butt: return Error::None;
    case LineCap::square:
      if (Error e = push(out, add(add(at, o), ext)); e != Error::None) return e;
      return push(out, add(sub(at, o), ext));
    case LineCap::round:
      // Stepping backwards passes through the vertices ahead of the end. With four vertices and
      // dir (1, 0), this emits the ones at (0, 1) and (1, 0) times the radius and stops before (0,
      // -1).
      if (Error e = ensurePen(); e != Error::None) return e;
      return pen_.range(at, rotPlus90(dir), rotMinus90(dir), -1, out);
  }
  return Error::None;
}

// The modulo adds the closing edge from the last point to the first, so callers do not repeat the
// first point.
Error Stroker::ring(const std::vector<RasterPoint>& pts) {
  if (pts.size() < 2) return Error::None;
  for (size_t i = 0; i < pts.size(); ++i) {
    if (Error e = poly_.addEdge(pts[i], pts[(i + 1) % pts.size()]); e != Error::None) return e;
  }
  return Error::None;
}

Error Stroker::strokeOpen(std::span<const StrokePoint> pts) {
  if (pts.size() < 2) return Error::None;
  left_.clear();
  right_.clear();
  Face first = face(pts[0].p, pts[1].p);
  Face prev = first;
  Error e = push(left_, add(pts[0].p, first.o));
  if (e == Error::None) e = push(right_, sub(pts[0].p, first.o));
  for (size_t k = 2; k < pts.size() && e == Error::None; ++k) {
    const Face next = face(pts[k - 1].p, pts[k].p);
    // The flag belongs to the point where the next segment ends, so joins leading into a curve
    // piece are round whatever the line join is.
    e = join(prev, next, pts[k].curve);
    prev = next;
  }
  if (e == Error::None) e = push(left_, add(prev.p1, prev.o));
  if (e == Error::None) e = push(right_, sub(prev.p1, prev.o));
  if (e != Error::None) return e;
  // left forwards, end cap, right backwards, start cap (the cap of the reversed first face).
  std::vector<RasterPoint> outline;
  try {
    outline.reserve(left_.size() + right_.size() + 8);
    outline.insert(outline.end(), left_.begin(), left_.end());
  } catch (const std::bad_alloc&) {
    return Error::OutOfMemory;
  }
  if (Error ce = cap(prev, prev.p1, prev.d, prev.o, prev.e, outline); ce != Error::None) return ce;
  try {
    outline.insert(outline.end(), right_.rbegin(), right_.rend());
  } catch (const std::bad_alloc&) {
    return Error::OutOfMemory;
  }
  // Turning the face round makes its right side the left one, so the start cap runs from the end
  // of right_ back to the start of left_.
  const RasterPoint back{-first.d.x, -first.d.y};
  if (Error ce = cap(first, first.p0, back, mul(first.o, -1), mul(first.e, -1), outline);
      ce != Error::None)
    return ce;
  return ring(outline);
}

Error Stroker::strokeClosed(std::span<const StrokePoint> in) {
  std::vector<StrokePoint> pts;
  try {
    pts.assign(in.begin(), in.end());
  } catch (const std::bad_alloc&) {
    return Error::OutOfMemory;
  }
  // An explicit return to the start would otherwise leave a segment of zero length with no
  // direction.
  if (pts.size() >= 3 && pts.back().p == pts.front().p) pts.pop_back();
  if (pts.size() == 1) return cap_ == LineCap::round ? dot(pts[0].p) : Error::None;
  // Tests the input size, not the trimmed one: A, B is stroked as an open line with caps, while A,
  // B, A has lost its last point and goes on as a loop that reverses at both vertices.
  if (in.size() == 2) return strokeOpen(pts);
  if (pts.size() < 2) return Error::None;
  left_.clear();
  right_.clear();
  const size_t n = pts.size();
  Error e = Error::None;
  // The join at every vertex, starting with the start vertex (last segment to first).
  for (size_t k = 0; k < n && e == Error::None; ++k) {
    const Face a = face(pts[(k + n - 1) % n].p, pts[k].p);
    const Face b = face(pts[k].p, pts[(k + 1) % n].p);
    e = join(a, b, pts[(k + 1) % n].curve);
  }
  if (e != Error::None) return e;
  if (Error re = ring(left_); re != Error::None) return re;
  // The second ring runs the opposite way, so inside the loop the two windings cancel to 0 and the
  // middle stays unpainted.
  std::reverse(right_.begin(), right_.end());
  return ring(right_);
}

// If the tolerance is so coarse that the pen has a single vertex, ring gets one point and adds
// nothing.
Error Stroker::dot(RasterPoint p) {
  if (Error e = ensurePen(); e != Error::None) return e;
  std::vector<RasterPoint> pts;
  try {
    for (const RasterPoint& v : pen_.vertices) pts.push_back(add(p, v));
  } catch (const std::bad_alloc&) {
    return Error::OutOfMemory;
  }
  return ring(pts);
}

// deviceDir must not be zero, or o and e vanish and the corners coincide; piece checks this. The
// corners are listed in perimeter order.
Error Stroker::square(RasterPoint p, RasterPoint deviceDir) {
  const Face f = face(p, add(p, deviceDir));
  const RasterPoint pts[4] = {sub(add(p, f.o), f.e), add(add(p, f.o), f.e),
                              add(sub(p, f.o), f.e), sub(sub(p, f.o), f.e)};
  return ring(std::vector<RasterPoint>(std::begin(pts), std::end(pts)));
}

// A dash reduced to one point has no segment to take a direction from, so a square cap depends on
// the one passed along.
Error Stroker::piece(std::span<const StrokePoint> pts, RasterPoint deviceDir) {
  if (pts.size() >= 2) return strokeOpen(pts);
  if (pts.empty()) return Error::None;
  switch (cap_) {
    case LineCap::round: return dot(pts[0].p);
    case LineCap::square:
      if (deviceDir.x == 0 && deviceDir.y == 0) return Error::None;
      return square(pts[0].p, deviceDir);
    case LineCap::butt: return Error::None;
  }
  return Error::None;
}

}  // namespace corvath::raster

namespace corvath::raster {

Error Painter::stroke(RasterSurface& surface, const Pattern& pattern,
                      std::span<const PathNode> nodes, const StrokeOptions& options) {
  if (!isPremultiplied(pattern)) return Error::PixelSourceNotPreMultiplied;
  if (!options.transformation.isInvertible()) return Error::InvalidMatrix;
  if (nodes.empty()) return Error::None;
  AntiAliasMode mode = options.anti_aliasing;
  if (surface.format() == Format::alpha1) mode = AntiAliasMode::none;
  if (options.hairline) return strokeHairline(surface, pattern, nodes, options, mode);

  double lineWidth = options.line_width;
  double miterLimit = options.miter_limit;
  LineCap cap = options.line_cap;
  LineJoin join = options.line_join;
  if (lineWidth < 2.0) {
    miterLimit = 10;
    cap = LineCap::butt;
    join = LineJoin::miter;
  }
  if (!(lineWidth >= 0.00390625)) lineWidth = 0.00390625;  // also NaN
  const double tolerance = std::max(options.tolerance, 0.001);
  const bool dashed = dashesValid(options.dashes);

  Polygon polygon;
  // Has to be set before the first edge, since addEdge multiplies coordinates as they come in.
  polygon.scale = mode == AntiAliasMode::none ? 1.0 : 4.0;
  Stroker st(polygon, options, lineWidth, cap, join, miterLimit, tolerance);
  if (cap == LineCap::round || join == LineJoin::round) {
    if (Error e = st.ensurePen(); e != Error::None) return e;
  }

  std::vector<StrokePoint> pts;
  DashSplit split;
  auto finish = [&](bool closed) -> Error {
    if (pts.empty()) return Error::None;
    // A lone point skips the dashing: closed it becomes a dot under a round cap, open it paints
    // nothing.
    if (!dashed || pts.size() == 1) return closed ? st.strokeClosed(pts) : st.strokeOpen(pts);
    if (Error e = splitDashes(pts, closed, options.dashes, options.dash_offset, &st, split);
        e != Error::None)
      return e;
    if (split.solid) return st.strokeClosed(pts);
    for (const DashPiece& p : split.pieces) {
      if (Error e = st.piece(p.points, p.dir); e != Error::None) return e;
    }
    return Error::None;
  };
  auto add = [&](StrokePoint p) -> Error {
    // Dropping repeated points gives each segment between neighbours a direction, which face
    // needs.
    if (!pts.empty() && pts.back().p == p.p) return Error::None;
    try {
      pts.push_back(p);
    } catch (const std::bad_alloc&) {
      return Error::OutOfMemory;
    }
    return Error::None;
  };
  for (const PathNode& n : nodes) {
    Error e = Error::None;
    switch (n.kind) {
      case Kind::move_to:
        e = finish(false);
        pts.clear();
        if (e == Error::None) e = add({n.p[0], false});
        break;
      case Kind::line_to:
        if (pts.empty()) return Error::InvalidState;
        e = add({n.p[0], false});
        break;
      case Kind::curve_to:
        if (pts.empty()) return Error::InvalidState;
        e = st.ensurePen();
        if (e == Error::None) {
          e = flattenCurve(pts.back().p, n.p[0], n.p[1], n.p[2], tolerance,
                           [&](RasterPoint p) { return add({p, true}); });
        }
        break;
      case Kind::close_path: {
        if (pts.empty()) return Error::InvalidState;
        e = finish(true);
        // Copied before the clear, because drawing may go on after a close without a move_to and
        // then starts from this point.
        const StrokePoint start = pts.front();
        pts.clear();
        if (e == Error::None) e = add({start.p, false});
        break;
      }
    }
    if (e != Error::None) return e;
  }
  if (Error e = finish(false); e != Error::None) return e;
  // Painting begins here, so an error in any node returns with the surface unchanged. non_zero is
  // required, since inner joins and crossing strokes overlap and must not cancel out.
  return scanConvert(surface, pattern, polygon, FillRule::non_zero, options.op, options.precise,
                     mode);
}

}  // namespace corvath::raster
