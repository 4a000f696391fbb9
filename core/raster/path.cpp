/*
 * Builds the node list of a vector outline. Points pass through intake, which clamps and
 * transforms them, before they are stored, and the list grows through reserve, which turns
 * allocation exceptions into error codes. Arcs are split into pieces of at most half a turn, or
 * walked in one go when they run backwards, and added as lines and cubic curves through the same
 * public calls. The current and initial points are kept in device coordinates beside the list and
 * must change together with it.
 */
#include "core/raster/path.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <new>

namespace corvath::raster {
namespace {

constexpr double kPi = 3.141592653589793;
constexpr double kTwoPi = 2 * kPi;
// Arcs longer than 65536 full turns are reduced to that many turns plus the remainder.
constexpr double kMaxArcSpan = kTwoPi * 65536;

// Error of approximating an arc of angle π/k by one cubic Bézier, per unit radius.
constexpr double kArcErrors[11] = {
    0.018518518518518504,  0.0002725671437301798, 2.3864704365146105e-05,
    4.245537744322244e-06, 1.1128100149438908e-06, 3.726620009427347e-07,
    1.477836855742844e-07, 6.632404320226011e-08, 3.271552013753698e-08,
    1.7386322349902122e-08, 9.81410988043554e-09,
};

}  // namespace

double clampCoordinate(double v) {
  // NaN fails both comparisons below and would pass through unclamped, so it is handled first.
  if (std::isnan(v)) return kMaxCoordinate;
  if (v < kMinCoordinate) return kMinCoordinate;
  if (v > kMaxCoordinate) return kMaxCoordinate;
  return v;
}

double Transformation::majorRadius(double r) const {
  const double det = determinant();
  constexpr double eps = 1.0 / 256;
  if (std::fabs(det * det - 1) < eps &&
      ((std::fabs(b) < eps && std::fabs(c) < eps) || (std::fabs(a) < eps && std::fabs(d) < eps)))
    return r;
  // The larger singular value of the 2x2 part, the length of the longest semi-axis that a circle
  // of radius r maps to. For a = 2, d = 3, b = c = 0: f = 6.5, g = -2.5, h = 0, so the result is r
  // * sqrt(9) = 3r.
  const double i = a * a + b * b, j = c * c + d * d;
  const double f = (i + j) / 2, g = (i - j) / 2, h = a * c + b * d;
  return r * std::sqrt(f + std::hypot(g, h));
}

// Tries π, π/2, π/3 and so on, and takes the first angle whose error fits, from the table and then
// from the formula. A ratio of 0.001 rejects 0.0185 and accepts 0.00027, giving π/2. π/999 is the
// floor, so a ratio of zero still ends the search.
double arcSegmentAngle(double ratio) {
  for (int k = 1; k <= 11; ++k) {
    if (kArcErrors[k - 1] < ratio) return kPi / k;
  }
  for (int k = 11; k <= 999; ++k) {
    const double q = kPi / (4 * k);
    const double s = std::sin(q), c = std::cos(q);
    const double err = 2.0 / 27.0 * std::pow(s, 6) / (c * c);
    if (err <= ratio) return kPi / k;
  }
  return kPi / 999;
}

// Uses the transformation in force at the time of the call; changing it later does not move stored
// nodes. Clamping comes first, so a scaling transformation can still carry a point past the
// limits.
RasterPoint Path::intake(double x, double y) const {
  return transformation.apply({clampCoordinate(x), clampCoordinate(y)});
}

Error Path::reserve(size_t more) {
  try {
    if (nodes_.capacity() - nodes_.size() < more) {
      // At least doubles the capacity, so adding nodes one by one does not reallocate on each
      // call. If allocation throws, the existing nodes are unchanged.
      nodes_.reserve(std::max(nodes_.size() + more, nodes_.capacity() * 2));
    }
  } catch (const std::bad_alloc&) {
    return Error::OutOfMemory;
  } catch (const std::length_error&) {
    return Error::OutOfMemory;
  }
  return Error::None;
}

void Path::deinit() {
  // Swapping with an empty vector releases the memory; clear() would keep the capacity.
  std::vector<PathNode>().swap(nodes_);
  hasInitial_ = hasCurrent_ = false;
}

void Path::moveToAssumeCapacity(double x, double y) {
  const RasterPoint p = intake(x, y);
  // A repeated move to the same device point adds nothing, for instance a moveTo back to the start
  // right after close(), which has already appended that node.
  if (!nodes_.empty() && nodes_.back().kind == PathNode::Kind::move_to && nodes_.back().p[0] == p)
    return;
  nodes_.push_back(PathNode::moveTo(p));
  initial_ = current_ = p;
  hasInitial_ = hasCurrent_ = true;
}

Error Path::moveTo(double x, double y) {
  if (Error e = reserve(1); e != Error::None) return e;
  moveToAssumeCapacity(x, y);
  return Error::None;
}

Error Path::lineTo(double x, double y) {
  if (Error e = reserve(1); e != Error::None) return e;
  lineToAssumeCapacity(x, y);
  return Error::None;
}

void Path::lineToAssumeCapacity(double x, double y) {
  // Without a current point a line starts a sub-path instead. Either way at most one node is
  // added, which is what the callers reserve.
  if (!hasCurrent_) {
    moveToAssumeCapacity(x, y);
    return;
  }
  current_ = intake(x, y);
  nodes_.push_back(PathNode::lineTo(current_));
}

Error Path::curveTo(double x1, double y1, double x2, double y2, double x3, double y3) {
  if (!hasCurrent_) return Error::NoCurrentPoint;
  if (Error e = reserve(1); e != Error::None) return e;
  const RasterPoint c1 = intake(x1, y1), c2 = intake(x2, y2), end = intake(x3, y3);
  nodes_.push_back(PathNode::curveTo(c1, c2, end));
  current_ = end;
  return Error::None;
}

Error Path::close() {
  if (!hasCurrent_) return Error::None;
  // Room for both nodes is secured before either is added, so a failure cannot leave a close_path
  // without the move_to that restarts at the initial point.
  if (Error e = reserve(2); e != Error::None) return e;
  nodes_.push_back(PathNode::close());
  nodes_.push_back(PathNode::moveTo(initial_));
  current_ = initial_;
  return Error::None;
}

Error Path::arcStart(double x, double y) {
  // Compared after clamping and transforming, because current_ is a device point. On a match the
  // connecting line is left out.
  if (hasCurrent_ && intake(x, y) == current_) return Error::None;
  return lineTo(x, y);
}

Error Path::arc(double xc, double yc, double radius, double angle1, double angle2) {
  const double tol = std::max(tolerance, 0.001);
  if (!std::isfinite(angle1) || !std::isfinite(angle2)) return Error::None;
  double span = angle2 - angle1;
  // Bounds the number of segments: a span of 65538.25 turns becomes 65536.25 and ends at the same
  // angle. angle1 is brought into one turn as well.
  if (span > kMaxArcSpan) {
    const double s = std::fmod(span, kTwoPi);
    double a = std::fmod(angle1, kTwoPi);
    if (a < 0) a = std::fmod(a + kTwoPi, kTwoPi);
    angle1 = a;
    angle2 = angle1 + kMaxArcSpan + s;
  } else if (span < -kMaxArcSpan) {
    // A backwards arc is bounded the same way: it is drawn step by step and never split.
    const double s = std::fmod(span, kTwoPi);
    double a = std::fmod(angle1, kTwoPi);
    if (a < 0) a = std::fmod(a + kTwoPi, kTwoPi);
    angle1 = a;
    angle2 = angle1 - kMaxArcSpan + s;
  }
  return arcPiece(xc, yc, radius, angle1, angle2, tol);
}

Error Path::arcPiece(double xc, double yc, double r, double a1, double a2, double tol) {
  // Halves the span until it is at most π, recursing into the first half and looping on the
  // second, so depth grows only with the logarithm of the span. Negative spans skip the loop.
  while (a2 - a1 > kPi) {
    const double mid = a1 + (a2 - a1) / 2;
    if (Error e = arcPiece(xc, yc, r, a1, mid, tol); e != Error::None) return e;
    a1 = mid;
  }
  if (a1 == a2) return arcStart(xc + r * std::cos(a1), yc + r * std::sin(a1));

  const double major = transformation.majorRadius(r);
  // The tolerance is in device units, so it is divided by the transformed radius, not by r.
  const double segment = arcSegmentAngle(tol / major);
  if (Error e = arcStart(xc + r * std::cos(a1), yc + r * std::sin(a1)); e != Error::None) return e;

  auto emit = [&](double p, double q) -> Error {
    // Control-point distance along the tangent, as a fraction of the radius. A quarter turn gives
    // 4/3 * tan(π/8), about 0.5523.
    const double h = 4.0 / 3.0 * std::tan((q - p) / 4);
    const double cp = std::cos(p), sp = std::sin(p), cq = std::cos(q), sq = std::sin(q);
    return curveTo(xc + r * cp - h * r * sp, yc + r * sp + h * r * cp,  //
                   xc + r * cq + h * r * sq, yc + r * sq - h * r * cq,  //
                   xc + r * cq, yc + r * sq);
  };
  const double n = std::ceil(std::fabs(a2 - a1) / segment);
  double angle = a1;
  if (n >= 2) {
    const double step = (a2 - a1) / n;
    const long count = long(n) - 1;
    for (long i = 0; i < count; ++i) {
      // An error here leaves the segments already added in the path.
      if (Error e = emit(angle, angle + step); e != Error::None) return e;
      angle += step;
    }
  }
  // Ends on a2 itself, so rounding collected in angle does not shift the end point. For n = 1 this
  // is the whole arc.
  return emit(angle, a2);
}

}  // namespace corvath::raster
