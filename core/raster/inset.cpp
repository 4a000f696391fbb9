/*
 * Strokes a path along its inner side by moving its outline sideways by half the line width and
 * stroking the result. Collector turns the nodes into sub-paths of directed segments, flattening
 * curves and merging straight runs on the way. strokeInset then picks a side from the direction of
 * turning, shifts each segment along its normal and joins neighbours where the shifted lines meet.
 * The new outline goes to Painter::stroke with the caller's options.
 */
#include <algorithm>
#include <cmath>
#include <new>
#include <vector>

#include "core/raster/painter.h"

namespace corvath::raster {
namespace {

using Kind = PathNode::Kind;
constexpr double kEps = 2.220446049250313e-16;

// A zero vector has no direction and stays zero instead of being divided by its length.
RasterPoint unitOf(RasterPoint v) {
  const double h = std::hypot(v.x, v.y);
  return h > 0 ? RasterPoint{v.x / h, v.y / h} : RasterPoint{0, 0};
}
double crossOf(RasterPoint a, RasterPoint b) { return a.x * b.y - a.y * b.x; }

// Turn codes: 1 clockwise on screen (positive cross product with y down), 2 counter-clockwise.
struct Segment {
  // Runs from a to b with unit direction d. The turn is the one made at a, coming from the
  // previous segment; it stays 0 on the first segment of an open sub-path.
  RasterPoint a, b, d;
  int turn = 0;
};

struct SubPath {
  std::vector<Segment> segs;
  bool closed = false;
  // The first real turn met, or 0 if the sub-path is a single straight line.
  int firstTurn = 0;
};

// moveTo must come before point and close, since both use subs.back(); callers check hasCurrent
// first. Each moveTo, and each close of a sub-path with segments, opens a new entry, so empty
// entries occur and have to be skipped later.
class Collector {
 public:
  std::vector<SubPath> subs;

  Error moveTo(RasterPoint p) {
    start_ = cur_ = p;
    has_ = true;
    return newSub();
  }

  Error point(RasterPoint p) {
    // A zero-length step would have no direction, so it is ignored.
    if (p == cur_) return Error::None;
    SubPath& s = subs.back();
    try {
      if (s.segs.empty()) {
        s.segs.push_back({cur_, p, unitOf({p.x - cur_.x, p.y - cur_.y}), 0});
      } else {
        Segment& last = s.segs.back();
        RasterPoint d2 = unitOf({p.x - last.b.x, p.y - last.b.y});
        // Rounding makes the directions of a straight run differ in the last bits. Copying
        // components that are this close lets the cross product come out as exactly 0.
        if (std::fabs(d2.x - last.d.x) <= kEps) d2.x = last.d.x;
        if (std::fabs(d2.y - last.d.y) <= kEps) d2.y = last.d.y;
        const double c = crossOf(last.d, d2);
        if (c == 0) {
          last.b = p;  // collinear points merge
        } else {
          const int turn = c > 0 ? 1 : 2;
          s.segs.push_back({last.b, p, d2, turn});
          if (s.firstTurn == 0) s.firstTurn = turn;
        }
      }
    } catch (const std::bad_alloc&) {
      return Error::OutOfMemory;
    }
    cur_ = p;
    return Error::None;
  }

  Error close() {
    SubPath& s = subs.back();
    if (s.segs.empty()) return Error::None;
    if (Error e = point(start_); e != Error::None) return e;
    SubPath& t = subs.back();
    // A closing segment that continues the first one in a straight line is merged into it.
    if (t.segs.size() >= 2) {
      const Segment& last = t.segs.back();
      Segment& first = t.segs.front();
      // The dot product rules out a segment that doubles back. A square begun mid-side at (5,0)
      // ends with (0,0)-(5,0), which joins the first segment (5,0)-(10,0) into one side
      // (0,0)-(10,0).
      if (crossOf(last.d, first.d) == 0 && last.d.x * first.d.x + last.d.y * first.d.y > 0) {
        first.a = last.a;
        first.turn = last.turn;
        t.segs.pop_back();
      }
    }
    t.closed = true;
    // The first segment only gets its turn now, as its predecessor is the closing one. A cross
    // product of 0 counts as 2.
    t.segs.front().turn = crossOf(t.segs.back().d, t.segs.front().d) > 0 ? 1 : 2;
    cur_ = start_;
    return newSub();
  }

  bool hasCurrent() const { return has_; }
  RasterPoint current() const { return cur_; }

 private:
  Error newSub() {
    try {
      subs.emplace_back();
    } catch (const std::bad_alloc&) {
      return Error::OutOfMemory;
    }
    return Error::None;
  }

  RasterPoint start_{}, cur_{};
  bool has_ = false;
};

// Gives the side the path bends towards. For direction (1,0), turn 1 gives (0,1), down on screen,
// and turn 2 gives (0,-1). Turn 0 is handled like 1.
RasterPoint normalFor(const Segment& s, int turn) {
  return turn == 2 ? RasterPoint{s.d.y, -s.d.x} : RasterPoint{-s.d.y, s.d.x};
}

// Where the moved lines of two consecutive segments meet; parallel lines (no intersection) give
// their shared vertex moved along the first normal.
RasterPoint meet(const Segment& s1, RasterPoint n1, const Segment& s2, RasterPoint n2, double h) {
  // Example with h = 1: (0,0)-(10,0) moved by (0,1) and (10,0)-(10,10) moved by (-1,0) give p =
  // (0,1), q = (9,0), t = 9 and the corner (9,1).
  const RasterPoint p{s1.a.x + h * n1.x, s1.a.y + h * n1.y};
  const RasterPoint q{s2.a.x + h * n2.x, s2.a.y + h * n2.y};
  const double c = crossOf(s1.d, s2.d);
  if (c == 0) return {s1.b.x + h * n1.x, s1.b.y + h * n1.y};
  const double t = crossOf({q.x - p.x, q.y - p.y}, s2.d) / c;
  return {p.x + s1.d.x * t, p.y + s1.d.y * t};
}

}  // namespace

Error strokeInset(RasterSurface& surface, const Path& path, const StrokeOptions& options) {
  Collector col;
  // Flattening follows the path's own tolerance, not the one in the options.
  const double tolerance = std::max(path.tolerance, 0.001);
  for (const PathNode& n : path.nodes()) {
    Error e = Error::None;
    switch (n.kind) {
      case Kind::move_to: e = col.moveTo(n.p[0]); break;
      case Kind::line_to:
        if (!col.hasCurrent()) return Error::InvalidState;
        e = col.point(n.p[0]);
        break;
      case Kind::curve_to:
        if (!col.hasCurrent()) return Error::InvalidState;
        e = flattenCurve(col.current(), n.p[0], n.p[1], n.p[2], tolerance,
                         [&](RasterPoint p) { return col.point(p); });
        break;
      case Kind::close_path:
        // A close without a current point is ignored, whereas a line or curve without one is an
        // error.
        if (col.hasCurrent()) e = col.close();
        break;
    }
    if (e != Error::None) return e;
  }

  const double h = options.line_width / 2;
  Path inset;
  for (SubPath& s : col.subs) {
    if (s.segs.empty()) continue;
    int turn = s.firstTurn;
    if (s.closed) {
      // The first turn of a loop may be at a dent. The leftmost corner sticks outward, so on a
      // loop that does not cross itself its turn tells the direction of the whole. Rotating also
      // makes the new outline start at that corner.
      auto leftmost = std::min_element(s.segs.begin(), s.segs.end(),
                                       [](const Segment& l, const Segment& r) { return l.a.x < r.a.x; });
      std::rotate(s.segs.begin(), leftmost, s.segs.end());
      turn = s.segs.front().turn;
    }
    std::vector<RasterPoint> normals, vertices;
    try {
      // One turn value serves all segments, so the whole outline moves to the same side even where
      // single corners bend the other way.
      for (const Segment& seg : s.segs) normals.push_back(normalFor(seg, turn));
      const size_t m = s.segs.size();
      if (s.closed) {
        // A closed loop of m segments gets m corners, starting with the one between last and
        // first. An open one gets m + 1 points, with its two ends simply moved along their
        // normals.
        vertices.push_back(meet(s.segs[m - 1], normals[m - 1], s.segs[0], normals[0], h));
      } else {
        vertices.push_back({s.segs[0].a.x + h * normals[0].x, s.segs[0].a.y + h * normals[0].y});
      }
      for (size_t k = 0; k + 1 < m; ++k)
        vertices.push_back(meet(s.segs[k], normals[k], s.segs[k + 1], normals[k + 1], h));
      if (!s.closed) {
        vertices.push_back(
            {s.segs[m - 1].b.x + h * normals[m - 1].x, s.segs[m - 1].b.y + h * normals[m - 1].y});
      }
    } catch (const std::bad_alloc&) {
      return Error::OutOfMemory;
    }
    if (Error e = inset.moveTo(vertices[0].x, vertices[0].y); e != Error::None) return e;
    for (size_t k = 1; k < vertices.size(); ++k) {
      if (Error e = inset.lineTo(vertices[k].x, vertices[k].y); e != Error::None) return e;
    }
    if (s.closed) {
      if (Error e = inset.close(); e != Error::None) return e;
    }
  }
  // The width is still centred on the moved line: at width 4 the line lies 2 inside, so the stroke
  // spans 0 to 4 from the original edge.
  return Painter::stroke(surface, Pattern::solid(Pixel::alpha8(255)), inset.nodes(), options);
}

}  // namespace corvath::raster
