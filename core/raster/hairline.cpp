/*
 * Draws one-pixel-wide strokes by flattening each sub-path into points, splitting these into
 * dashes if asked, and plotting lines between the rounded points. strokeHairline gathers points
 * until a move_to, a close or the end of the nodes, and then its finish step draws them through
 * Plotter. Plotter chooses between straight spans, stepped lines and smoothed lines, and keeps
 * output within the surface. Line width and transformation are not read on this route.
 */
#include <algorithm>
#include <cstdlib>
#include <new>

#include "core/raster/compositor.h"
#include "core/raster/round.h"
#include "core/raster/stroke_internal.h"

namespace corvath::raster {
namespace {

using Kind = PathNode::Kind;

// Holds references to the surface and pattern, so it must not outlive them. Coordinates stay
// 64-bit until inside() has accepted them, and only then are they narrowed.
struct Plotter {
  RasterSurface& surface;
  const Pattern& pattern;
  Operator op;
  bool precise;
  bool antiAliased;

  bool inside(int64_t x, int64_t y) const {
    return x >= 0 && y >= 0 && x < surface.width() && y < surface.height();
  }
  void full(int64_t x, int64_t y) const {
    if (inside(x, y))
      Compositor::paintSpan(op, surface, pattern, int32_t(x), int32_t(y), 1, precise);
  }
  void cover(int64_t x, int64_t y, uint8_t c) const {
    if (inside(x, y))
      Compositor::compositeSpan(op, surface, pattern, int32_t(x), int32_t(y), 1, precise, c);
  }

  void segment(int64_t x0, int64_t y0, int64_t x1, int64_t y1) const {
    const int64_t w = surface.width(), h = surface.height();
    const bool xIn = (x0 >= 0 && x0 < w) || (x1 >= 0 && x1 < w);
    const bool yIn = (y0 >= 0 && y0 < h) || (y1 >= 0 && y1 < h);
    if (!xIn || !yIn) return;
    // The test above has shown that this column is on the surface, so only the rows need clipping.
    if (x0 == x1) {
      const int64_t lo = std::max<int64_t>(std::min(y0, y1), 0);
      const int64_t hi = std::min<int64_t>(std::max(y0, y1), h - 1);
      for (int64_t y = lo; y <= hi; ++y) full(x0, y);
      return;
    }
    if (y0 == y1) {
      const int64_t lo = std::max<int64_t>(std::min(x0, x1), 0);
      const int64_t hi = std::min<int64_t>(std::max(x0, x1), w - 1);
      // This span bypasses inside(): the row is known to be valid from the yIn test and the
      // columns from the clamps. From x = -5 to 3, it paints columns 0 to 3, which is 4 pixels.
      if (hi >= lo)
        Compositor::paintSpan(op, surface, pattern, int32_t(lo), int32_t(y0), size_t(hi - lo + 1),
                              precise);
      return;
    }
    // Equal distances count as x-major. Both axes differ by at least 1 here, so the divisions by
    // the major length below cannot be by zero.
    const bool xMajor = std::llabs(x1 - x0) >= std::llabs(y1 - y0);
    if (antiAliased) {
      smooth(x0, y0, x1, y1, xMajor);
    } else {
      bresenham(x0, y0, x1, y1, xMajor);
    }
  }

  // The range of steps k in [0, n] whose major coordinate start + dir·k lies in [0, limit).
  static void visible(int64_t start, int64_t dir, int64_t n, int64_t limit, int64_t& k0,
                      int64_t& k1) {
    // Example: start -3, dir 1, n 10, limit 5 gives k from 3 to 7, which are coordinates 0 to 4.
    // If the line misses the range, k1 ends below k0 and the caller's loop does not run.
    if (dir > 0) {
      k0 = std::max<int64_t>(0, -start);
      k1 = std::min<int64_t>(n, limit - 1 - start);
    } else {
      k0 = std::max<int64_t>(0, start - (limit - 1));
      k1 = std::min<int64_t>(n, start);
    }
  }

  // One pixel per step of the major axis; the minor coordinate is the nearest to the line, so
  // any step can be computed directly and only the steps over the surface are walked.
  void bresenham(int64_t x0, int64_t y0, int64_t x1, int64_t y1, bool xMajor) const {
    const int64_t ma0 = xMajor ? x0 : y0, ma1 = xMajor ? x1 : y1;
    const int64_t mi0 = xMajor ? y0 : x0, mi1 = xMajor ? y1 : x1;
    const int64_t n = std::llabs(ma1 - ma0), m = std::llabs(mi1 - mi0);
    const int64_t sMa = ma1 > ma0 ? 1 : -1, sMi = mi1 > mi0 ? 1 : -1;
    int64_t k0, k1;
    visible(ma0, sMa, n, xMajor ? surface.width() : surface.height(), k0, k1);
    for (int64_t k = k0; k <= k1; ++k) {
      const int64_t ma = ma0 + sMa * k;
      // Computes k * m / n rounded to nearest, halves upward: for n = 4, m = 1 the offsets are 0,
      // 0, 1, 1, 1. The product of two lengths of about 32 bits, doubled, can exceed 64 bits,
      // hence __int128.
      const int64_t mi = mi0 + sMi * int64_t((__int128(2) * k * m + n) / (__int128(2) * n));
      if (xMajor) {
        full(ma, mi);
      } else {
        full(mi, ma);
      }
    }
  }

  // Endpoints ordered along the major axis; a 16-bit accumulator of the slope moves the minor
  // coordinate on overflow and splits each pixel's coverage with its neighbour.
  void smooth(int64_t x0, int64_t y0, int64_t x1, int64_t y1, bool xMajor) const {
    int64_t ma0 = xMajor ? x0 : y0, ma1 = xMajor ? x1 : y1;
    int64_t mi0 = xMajor ? y0 : x0, mi1 = xMajor ? y1 : x1;
    if (ma0 > ma1) {
      std::swap(ma0, ma1);
      std::swap(mi0, mi1);
    }
    const int64_t n = ma1 - ma0, m = std::llabs(mi1 - mi0);
    const int64_t sMi = mi1 > mi0 ? 1 : -1;
    // The slope in 1/65536 of a pixel per step. For n = 4, m = 1 it is 16384, so step 1 puts 191
    // on the line's pixel and 64 on its neighbour. An exact diagonal uses 65535 to stay within 16
    // bits; its first step gives weight 255 to the neighbour, which is the diagonal pixel.
    const int64_t step = n == m ? 65535 : (m * 65536) / n;
    auto plot = [&](int64_t ma, int64_t mi, int c) {
      if (xMajor) {
        c == 255 ? full(ma, mi) : cover(ma, mi, uint8_t(c));
      } else {
        c == 255 ? full(mi, ma) : cover(mi, ma, uint8_t(c));
      }
    };
    // Both ends are painted at full strength, and the loop below runs from 1 to n - 1 so that it
    // does not blend them again.
    plot(ma0, mi0, 255);
    plot(ma1, mi1, 255);
    int64_t k0, k1;
    visible(ma0, 1, n, xMajor ? surface.width() : surface.height(), k0, k1);
    // Since the accumulator is k * step, the walk can begin at the first visible step without
    // going through the earlier ones.
    for (int64_t k = std::max<int64_t>(k0, 1); k <= std::min(k1, n - 1); ++k) {
      const int64_t total = k * step;
      const int64_t acc = total & 0xFFFF;
      const int64_t mi = mi0 + sMi * (total >> 16);
      const int w = int(acc >> 8);
      plot(ma0 + k, mi, 255 - w);
      plot(ma0 + k, mi + sMi, w);
    }
  }

  void polyline(std::span<const StrokePoint> pts) const {
    if (pts.empty()) return;
    auto px = [](double v) { return int64_t(roundI32(v)); };
    if (pts.size() == 1) {
      full(px(pts[0].p.x), px(pts[0].p.y));
      return;
    }
    for (size_t i = 0; i + 1 < pts.size(); ++i)
      segment(px(pts[i].p.x), px(pts[i].p.y), px(pts[i + 1].p.x), px(pts[i + 1].p.y));
  }
};

}  // namespace

Error strokeHairline(RasterSurface& surface, const Pattern& pattern,
                     std::span<const PathNode> nodes, const StrokeOptions& options,
                     AntiAliasMode mode) {
  if (surface.width() < 1 || surface.height() < 1) return Error::None;
  const Plotter plot{surface, pattern, options.op, effectivePrecise(options.op, options.precise),
                     mode != AntiAliasMode::none};
  // The floor keeps zero and negative tolerances from reaching flattenCurve.
  const double tolerance = std::max(options.tolerance, 0.001);
  const bool dashed = dashesValid(options.dashes);
  std::vector<StrokePoint> pts;
  // A sub-path that is only a move_to (such as the one after every close) draws nothing.
  bool drawn = false;
  DashSplit split;
  // Draws the collected sub-path and resets drawn, so a second call without new drawing nodes does
  // nothing. It leaves pts alone; clearing is up to the caller.
  auto finish = [&]() -> Error {
    if (!drawn) return Error::None;
    drawn = false;
    if (!dashed) {
      plot.polyline(pts);
      return Error::None;
    }
    // Hairline dashes are measured in device units; the closing point is already in the list.
    if (Error e = splitDashes(pts, false, options.dashes, options.dash_offset, nullptr, split);
        e != Error::None)
      return e;
    for (const DashPiece& p : split.pieces) plot.polyline(p.points);
    return Error::None;
  };
  auto add = [&](RasterPoint p) -> Error {
    // Repeated points are dropped. A line_to onto its own start thus leaves one point, but drawn
    // is set, so without dashes polyline still paints a single pixel.
    if (!pts.empty() && pts.back().p == p) return Error::None;
    try {
      pts.push_back({p, false});
    } catch (const std::bad_alloc&) {
      return Error::OutOfMemory;
    }
    return Error::None;
  };
  for (const PathNode& n : nodes) {
    Error e = Error::None;
    switch (n.kind) {
      case Kind::move_to:
        // The previous sub-path must be drawn before its points are cleared.
        e = finish();
        pts.clear();
        if (e == Error::None) e = add(n.p[0]);
        break;
      case Kind::line_to:
        if (pts.empty()) return Error::InvalidState;
        drawn = true;
        e = add(n.p[0]);
        break;
      case Kind::curve_to:
        if (pts.empty()) return Error::InvalidState;
        drawn = true;
        e = flattenCurve(pts.back().p, n.p[0], n.p[1], n.p[2], tolerance, add);
        break;
      case Kind::close_path: {
        if (pts.empty()) return Error::InvalidState;
        // Copied by value because pts is cleared before start is used again: the next sub-path
        // begins at this point, so a line_to straight after a close has somewhere to start.
        const RasterPoint start = pts.front().p;
        drawn = true;
        e = add(start);
        if (e == Error::None) e = finish();
        pts.clear();
        if (e == Error::None) e = add(start);
        break;
      }
    }
    if (e != Error::None) return e;
  }
  // The last open sub-path has no following node to trigger its drawing.
  return finish();
}

}  // namespace corvath::raster
