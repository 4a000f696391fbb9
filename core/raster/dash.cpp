#include <cmath>
#include <new>

#include "core/raster/stroke_internal.h"

namespace corvath::raster {
namespace {

// Dash boundaries walked in one sub-path before the rest of it is dropped: more dashes than a
// dashed outline around the largest overlay needs, and a bound on the work (and on the pieces
// kept) for dash lists that are tiny next to their path.
constexpr size_t kMaxDashSteps = size_t(1) << 16;

Error pushPoint(std::vector<StrokePoint>& v, StrokePoint p) {
  if (!v.empty() && v.back().p == p.p) return Error::None;
  try {
    v.push_back(p);
  } catch (const std::bad_alloc&) {
    return Error::OutOfMemory;
  }
  return Error::None;
}

Error pushPiece(DashSplit& out, std::vector<StrokePoint>&& pts, RasterPoint dir) {
  try {
    out.pieces.push_back(DashPiece{std::move(pts), dir});
  } catch (const std::bad_alloc&) {
    return Error::OutOfMemory;
  }
  return Error::None;
}

}  // namespace

bool dashesValid(std::span<const double> dashes) {
  bool positive = false;
  double sum = 0;
  for (double d : dashes) {
    if (!(d >= 0)) return false;  // negative or NaN
    if (d > 0) positive = true;
    sum += d;
  }
  return positive && std::isfinite(sum);
}

Error splitDashes(std::span<const StrokePoint> pts, bool closed, std::span<const double> dashes,
                  double offset, const Stroker* measure, DashSplit& out) {
  out.pieces.clear();
  out.solid = false;
  if (pts.empty()) return Error::None;
  const size_t n = dashes.size();

  // An offset beyond one period of the on/off pattern lands where its remainder does; reducing it
  // first keeps the dash start walk bounded.
  double sum = 0;
  for (double d : dashes) sum += d;
  const double period = (n % 2 == 1) ? 2 * sum : sum;
  if (!std::isfinite(offset)) offset = 0;
  if (std::fabs(offset) > period) offset = std::fmod(offset, period);

  size_t idx = 0;
  bool on = true;
  double remaining = dashes[0] - offset;
  for (size_t guard = 0; remaining < 0 && guard < 4 * n + 4; ++guard) {
    idx = (idx + 1) % n;
    on = !on;
    remaining += dashes[idx];
  }
  for (size_t guard = 0; remaining > dashes[idx] && guard < 4 * n + 4; ++guard) {
    remaining -= dashes[idx];
    idx = (idx + n - 1) % n;
    on = !on;
  }

  const bool startedOn = on;
  bool boundary = false;
  bool holding = false;
  std::vector<StrokePoint> held, cur;
  if (on) {
    if (Error e = pushPoint(cur, pts[0]); e != Error::None) return e;
  }
  const size_t count = pts.size();
  const size_t segments = closed ? count : count - 1;
  size_t steps = 0;
  RasterPoint dir{};
  for (size_t k = 0; k < segments; ++k) {
    const StrokePoint a = pts[k];
    const StrokePoint b = closed && k + 1 == count ? StrokePoint{pts[0].p, false} : pts[k + 1];
    const RasterPoint v{b.p.x - a.p.x, b.p.y - a.p.y};
    if (v.x == 0 && v.y == 0) continue;
    const RasterPoint w = measure ? measure->toUser(v) : v;
    const double L = std::hypot(w.x, w.y);
    if (!(L > 0) || !std::isfinite(L)) continue;
    dir = v;
    double s = 0;
    while (L - s >= remaining) {
      if (++steps > kMaxDashSteps) return Error::None;
      s += remaining;
      const double f = s / L;
      const StrokePoint at{{a.p.x + v.x * f, a.p.y + v.y * f}, false};
      if (on) {
        if (Error e = pushPoint(cur, at); e != Error::None) return e;
        if (closed && startedOn && !boundary) {
          held = std::move(cur);
          holding = true;
        } else if (Error e = pushPiece(out, std::move(cur), dir); e != Error::None) {
          return e;
        }
        cur.clear();
      } else {
        cur.clear();
        if (Error e = pushPoint(cur, at); e != Error::None) return e;
      }
      boundary = true;
      idx = (idx + 1) % n;
      on = !on;
      remaining = dashes[idx];
    }
    remaining -= L - s;
    if (on) {
      if (Error e = pushPoint(cur, b); e != Error::None) return e;
    }
  }

  if (!boundary) {
    if (!on) return Error::None;
    if (closed) {
      out.solid = true;
      return Error::None;
    }
    return pushPiece(out, std::move(cur), dir);
  }
  if (holding) {
    if (on && cur.size() >= 2) {
      // The last piece runs into the start vertex: continue it with the held first piece.
      try {
        cur.insert(cur.end(), held.begin() + 1, held.end());
      } catch (const std::bad_alloc&) {
        return Error::OutOfMemory;
      }
      return pushPiece(out, std::move(cur), dir);
    }
    if (Error e = pushPiece(out, std::move(held), dir); e != Error::None) return e;
  }
  if (on) return pushPiece(out, std::move(cur), dir);
  return Error::None;
}

}  // namespace corvath::raster
