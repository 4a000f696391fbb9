/*
 * Turns a polygon's edges into painted pixel rows. Polygon::addEdge stores scaled edges and grows
 * the extents, and scanConvert picks one of three fill routes by antialiasing mode. Each route
 * checks the extents with boxTest, then drives a Scanner through init, start and row, with sample
 * rows in ascending order, and turns the returned spans into surface and Compositor calls. The
 * aliased route takes one sample per pixel and the other two take 4 × 4, so the polygon's scale
 * has to match the route. The Scanner reorders the polygon's edge list while it works.
 */
#include <algorithm>
#include <cmath>
#include <new>
#include <utility>

#include "core/raster/compositor.h"
#include "core/raster/polygon.h"
#include "core/raster/round.h"

namespace corvath::raster {
namespace {

constexpr Pixel kTransparent = Pixel::rgba(0, 0, 0, 0);

// Non-finite coordinates would poison the bounding box; they are pinned like path points.
double finiteCoordinate(double v) {
  // NaN takes the upper pin. This matters for x alone, because addEdge drops an edge with a NaN y
  // before calling here.
  if (std::isnan(v) || v == INFINITY) return 8388607.0;
  if (v == -INFINITY) return -8388608.0;
  return v;
}

struct Span {
  int32_t a, b;
};

// dir is -1 for an edge added towards larger y and 1 for the reverse, so the running sum over a
// row is the winding number.
struct Crossing {
  int32_t x;
  int32_t dir;
};

// The scanline core shared by the three routes: event rows, the active edge set and crossings.
class Scanner {
 public:
  explicit Scanner(Polygon& p) : poly_(p) {}

  // Events are the rows where an edge starts or stops being crossed. Rounding fits the centre test
  // in rebuild: an edge from y 2.5 to 6 gives events 3 and 6, and the centres it crosses are 3.5,
  // 4.5 and 5.5, that is rows 3 to 5.
  Error init() {
    try {
      events_.reserve(poly_.edges.size() * 2);
      for (const PolygonEdge& e : poly_.edges) {
        events_.push_back(roundI32(std::min(e.y0, e.y1)));
        events_.push_back(roundI32(std::max(e.y0, e.y1)));
      }
      std::sort(events_.begin(), events_.end());
      events_.erase(std::unique(events_.begin(), events_.end()), events_.end());
      // A row has at most one crossing per edge and one span per two crossings, so with this space
      // reserved row() does not allocate and needs no error path.
      crossings_.reserve(poly_.edges.size());
      spans_.reserve(poly_.edges.size() / 2 + 1);
    } catch (const std::bad_alloc&) {
      return Error::OutOfMemory;
    }
    return Error::None;
  }

  // Steps back to the last event before firstRow so that the first call of row() rebuilds the
  // active set. With events 2, 10, 20 and firstRow 5, cur_ points at 2; row 5 rebuilds and moves
  // on to 10.
  void start(int32_t firstRow) {
    auto it = std::lower_bound(events_.begin(), events_.end(), firstRow);
    if (it == events_.end()) {
      // All edges end above firstRow. active_ stays 0 and row() returns no spans.
      noEvents_ = true;
      return;
    }
    const size_t i = size_t(it - events_.begin());
    cur_ = i > 0 ? i - 1 : 0;
  }

  // The spans [a, b) of sample row Y.
  const std::vector<Span>& row(int32_t Y, FillRule rule) {
    // Between events the set of crossed edges cannot change, so the full pass over the edges is
    // made just at events. This relies on rows being requested in ascending order. The returned
    // reference holds until the next call.
    if (!noEvents_ && events_[cur_] <= Y) {
      rebuild(Y);
      if (cur_ + 1 < events_.size()) ++cur_;
    }
    spans_.clear();
    crossings_.clear();
    const double yc = double(Y) + 0.5;
    for (size_t k = 0; k < active_; ++k) {
      const PolygonEdge& e = poly_.edges[k];
      const double ymin = std::min(e.y0, e.y1);
      // x is taken at the row's centre and rounded, so a crossing at 2.4 starts a span at sample
      // 2, while one at 2.5 starts it at sample 3.
      crossings_.push_back({roundI32(e.x_top + e.dxdy * (yc - ymin)), e.y0 < e.y1 ? -1 : 1});
    }
    std::sort(crossings_.begin(), crossings_.end(),
              [](const Crossing& l, const Crossing& r) { return l.x < r.x; });
    int32_t winding = 0;
    bool open = false;
    int32_t startX = 0;
    for (const Crossing& c : crossings_) {
      const int32_t before = winding;
      winding += c.dir;
      // Under non_zero a crossing between two nonzero windings is interior and is skipped;
      // otherwise each crossing toggles the span. Directions -1, -1, 1, 1 at x 2, 5, 8, 11 give
      // [2, 11) here, but [2, 5) and [8, 11) when every crossing toggles.
      if (rule == FillRule::non_zero && before != 0 && winding != 0) continue;
      if (!open) {
        startX = c.x;
        open = true;
      } else {
        spans_.push_back({startX, c.x});
        open = false;
      }
    }
    return spans_;
  }

 private:
  // Partitions the polygon's own edge vector so that the crossed edges fill the first active_
  // slots. Their order changes, so no one may hold an index into it across rows.
  void rebuild(int32_t Y) {
    const double yc = double(Y) + 0.5;
    active_ = 0;
    auto& edges = poly_.edges;
    for (size_t k = 0; k < edges.size(); ++k) {
      const double ymin = std::min(edges[k].y0, edges[k].y1);
      const double ymax = std::max(edges[k].y0, edges[k].y1);
      // The interval is open at the top and closed at the bottom. When one edge ends at 4.5 and
      // the next starts there, row 4 counts the first and not the second, so the winding changes
      // once.
      if (ymin < yc && yc <= ymax) std::swap(edges[k], edges[active_++]);
    }
  }

  Polygon& poly_;
  std::vector<int32_t> events_;
  std::vector<Crossing> crossings_;
  std::vector<Span> spans_;
  size_t cur_ = 0;
  size_t active_ = 0;
  bool noEvents_ = false;
};

struct PixelBox {
  int32_t x0, x1, y0, y1;
};

// False when the polygon paints nothing.
bool boxTest(const Polygon& p, double s, int32_t w, int32_t h, PixelBox& box) {
  // addEdge sets the extents from the first edge, which is why the fill routes rule out an empty
  // edge list before calling this.
  if (!std::isfinite(p.top) || !std::isfinite(p.bottom) || !std::isfinite(p.left) ||
      !std::isfinite(p.right))
    fatal("invalid polygon dimensions. this is a bug, please report it");
  if (!std::isfinite(s) || s < 1) fatal("invalid value for scale. this is a bug, please report it");
  if (w < 1 || h < 1) fatal("invalid box width or height. this is a bug, please report it");
  if (p.right <= 0 || p.bottom <= 0) return false;
  box.x0 = floorI32(p.left / s);
  box.x1 = ceilI32(p.right / s);
  box.y0 = floorI32(p.top / s);
  box.y1 = ceilI32(p.bottom / s);
  if (box.x1 < box.x0 || box.y1 < box.y0)
    fatal("negative polygon width or height. this is a bug, please report it");
  // Extents that collapse onto one pixel boundary have no area: left and right both 8 at scale 4
  // give x0 = x1 = 2. At 8.5 the box would be 2 to 3 and pass.
  if (box.x1 == box.x0 || box.y1 == box.y0 || box.x1 < 0 || box.y1 < 0) return false;
  return box.x0 < w && box.y0 < h;
}

bool nothingToPaint(const RasterSurface& s, const Polygon& p) {
  return s.width() < 1 || s.height() < 1 || p.edges.empty();
}

// The largest value of each mask format, so that sixteen full samples reduce to full again, as in
// 16 * 15 / 16 = 15 for alpha4.
Pixel fullMaskPixel(Format f) {
  switch (f) {
    case Format::alpha4: return Pixel::alpha4(15);
    case Format::alpha2: return Pixel::alpha2(3);
    case Format::alpha1: return Pixel::alpha1(1);
    default: return Pixel::alpha8(255);
  }
}

}  // namespace

Error Polygon::addEdge(RasterPoint from, RasterPoint to) {
  if (std::isnan(from.y) || std::isnan(to.y)) return Error::None;
  const double x0 = finiteCoordinate(from.x) * scale, y0 = finiteCoordinate(from.y) * scale;
  const double x1 = finiteCoordinate(to.x) * scale, y1 = finiteCoordinate(to.y) * scale;
  // A horizontal edge crosses no row centre, and its slope below would divide by zero.
  if (y0 == y1) return Error::None;
  PolygonEdge e;
  e.y0 = y0;
  e.y1 = y1;
  // y0 and y1 keep the direction for the winding, while x_top and dxdy run downwards whichever way
  // the edge was added. From (4, 8) to (0, 0) at scale 4, x_top is 0 and dxdy is 16 / 32 = 0.5.
  const bool down = y0 < y1;
  e.x_top = down ? x0 : x1;
  const double xBottom = down ? x1 : x0;
  e.dxdy = (xBottom - e.x_top) / (std::max(y0, y1) - std::min(y0, y1));
  try {
    edges.push_back(e);
  } catch (const std::bad_alloc&) {
    return Error::OutOfMemory;
  }
  const double eTop = std::min(y0, y1), eBottom = std::max(y0, y1);
  const double eLeft = std::min(x0, x1), eRight = std::max(x0, x1);
  // Tested after the push, so size 1 means this edge is the first and replaces the extents instead
  // of widening them.
  if (edges.size() == 1) {
    top = eTop;
    bottom = eBottom;
    left = eLeft;
    right = eRight;
  } else {
    top = std::min(top, eTop);
    bottom = std::max(bottom, eBottom);
    left = std::min(left, eLeft);
    right = std::max(right, eRight);
  }
  return Error::None;
}

Error fillAliased(RasterSurface& surface, const Pattern& pattern, Polygon& polygon,
                  FillRule rule, Operator op, bool precise) {
  if (nothingToPaint(surface, polygon)) return Error::None;
  const int32_t w = surface.width(), h = surface.height();
  PixelBox box;
  if (!boxTest(polygon, 1, w, h, box)) return Error::None;
  precise = effectivePrecise(op, precise);
  const bool unbounded = isUnbounded(op);
  Scanner scan(polygon);
  if (Error e = scan.init(); e != Error::None) return e;

  int32_t yStart = 0, yEnd = h - 1;
  // An unbounded operator also affects pixels outside the shape, so all rows are visited and the
  // gaps between spans are cleared.
  if (!unbounded) {
    yStart = std::max(std::min(floorI32(polygon.top), h - 1), 0);
    yEnd = std::max(yStart, std::min(ceilI32(polygon.bottom), h - 1));
  }
  scan.start(yStart);
  for (int32_t y = yStart; y <= yEnd; ++y) {
    int32_t cursor = 0;
    for (const Span& s : scan.row(y, rule)) {
      const int32_t start = std::max(s.a, 0);
      // Spans come sorted by x, so the rest of the row lies beyond the right border too.
      if (start >= w) break;
      const int32_t end = std::max(start, std::min(s.b, w));
      if (end <= start) continue;
      if (unbounded && start > cursor)
        surface.paintStride(cursor, y, size_t(start - cursor), kTransparent);
      Compositor::paintSpan(op, surface, pattern, start, y, size_t(end - start), precise);
      cursor = std::max(cursor, end);
    }
    if (unbounded && cursor < w) surface.paintStride(cursor, y, size_t(w - cursor), kTransparent);
  }
  return Error::None;
}

Error fillCoverage(RasterSurface& surface, const Pattern& pattern, Polygon& polygon,
                   FillRule rule, Operator op, bool precise) {
  if (nothingToPaint(surface, polygon)) return Error::None;
  const int32_t w = surface.width(), h = surface.height();
  PixelBox box;
  if (!boxTest(polygon, 4, w, h, box)) return Error::None;
  precise = effectivePrecise(op, precise);
  const bool unbounded = isUnbounded(op);

  const int32_t yFirst = std::max(std::min(floorI32(polygon.top / 4), h - 1), 0);
  const int32_t yLast = std::max(yFirst, std::min(ceilI32(polygon.bottom / 4), h - 1));
  const int32_t x0 = std::max(std::min(floorI32(polygon.left / 4), w - 1), 0);
  // x1 is exclusive and may equal w, whereas yLast is inclusive and stops at h - 1.
  const int32_t x1 = std::max(x0, std::min(ceilI32(polygon.right / 4), w));
  const int64_t W = x1 - x0;
  if (W <= 0) fatal("invalid mask dimensions. this is a bug, please report it");

  Scanner scan(polygon);
  std::vector<uint8_t> coverage;
  try {
    coverage.assign(size_t(W), 0);
  } catch (const std::bad_alloc&) {
    return Error::OutOfMemory;
  }
  if (Error e = scan.init(); e != Error::None) return e;

  // Both allocations are behind us, so running out of memory leaves the surface untouched.
  if (unbounded) {
    for (int32_t y = 0; y < h; ++y) {
      if (y < yFirst || y > yLast) {
        surface.paintStride(0, y, size_t(w), kTransparent);
      } else {
        if (x0 > 0) surface.paintStride(0, y, size_t(x0), kTransparent);
        if (x1 < w) surface.paintStride(x1, y, size_t(w - x1), kTransparent);
      }
    }
  }

  const int64_t samples = 4 * W;
  scan.start(int32_t(std::min<int64_t>(int64_t(yFirst) * 4, INT32_MAX)));
  for (int32_t y = yFirst; y <= yLast; ++y) {
    for (int32_t k = 0; k < 4; ++k) {
      const int64_t Y = int64_t(y) * 4 + k;
      if (Y > INT32_MAX) break;
      int64_t prevEnd = 0;
      for (const Span& s : scan.row(int32_t(Y), rule)) {
        int64_t a = int64_t(s.a) - 4 * int64_t(x0);
        int64_t b = int64_t(s.b) - 4 * int64_t(x0);
        // Starting no earlier than the previous end counts a sample once at most. A pixel gains up
        // to 4 per sample row and 16 in total, which fits a byte.
        a = std::max({a, prevEnd, int64_t(0)});
        if (a >= samples) break;
        b = std::max(a, std::min(b, samples));
        prevEnd = b;
        if (b == a) continue;
        // b is exclusive, so b - 1 is the last sample. For a = 3 and b = 10, pixels 0, 1 and 2
        // gain 1, 4 and 2, which adds up to the 7 samples.
        const int64_t pa = a / 4, pb = (b - 1) / 4;
        if (pb >= W) fatal("attempt to add span beyond capacity. this is a bug, please report it");
        if (pa == pb) {
          coverage[size_t(pa)] = uint8_t(coverage[size_t(pa)] + (b - a));
        } else {
          coverage[size_t(pa)] = uint8_t(coverage[size_t(pa)] + (4 - a % 4));
          for (int64_t p = pa + 1; p < pb; ++p) coverage[size_t(p)] = uint8_t(coverage[size_t(p)] + 4);
          coverage[size_t(pb)] = uint8_t(coverage[size_t(pb)] + ((b - 1) % 4 + 1));
        }
      }
    }
    // Neighbours of equal coverage are merged into one run to save compositor calls.
    for (int64_t i = 0; i < W;) {
      const uint8_t c = std::min<uint8_t>(coverage[size_t(i)], 16);
      int64_t j = i + 1;
      while (j < W && std::min<uint8_t>(coverage[size_t(j)], 16) == c) ++j;
      const int32_t x = int32_t(x0 + i);
      const size_t len = size_t(std::min<int64_t>(j - i, int64_t(w) - x));
      if (c == 0) {
        if (unbounded) surface.paintStride(x, y, len, kTransparent);
      } else if (c == 16) {
        Compositor::paintSpan(op, surface, pattern, x, y, len, precise);
      } else {
        // Maps 1 to 15 samples onto 15 to 239, so 8 gives 127. The same formula would give 255 at
        // 16, in line with the full case above.
        Compositor::compositeSpan(op, surface, pattern, x, y, len, precise,
                                  uint8_t(16 * c - 1));
      }
      i = j;
    }
    std::fill(coverage.begin(), coverage.end(), 0);
  }
  return Error::None;
}

Error fillMask(RasterSurface& surface, const Pattern& pattern, Polygon& polygon, FillRule rule,
               Operator op, bool precise, double scale) {
  if (nothingToPaint(surface, polygon)) return Error::None;
  const int32_t w = surface.width(), h = surface.height();
  PixelBox box;
  if (!boxTest(polygon, scale, w, h, box)) return Error::None;
  precise = effectivePrecise(op, precise);
  const int64_t sw = int64_t(w) * 4, sh = int64_t(h) * 4;
  int64_t mx0 = 0, my0 = 0, mx1 = sw, my1 = sh;
  // The box is in whole pixels and is multiplied by 4, so each 4 × 4 block of the mask falls on
  // exactly one pixel. An unbounded operator keeps the mask as large as the surface.
  if (!isUnbounded(op)) {
    mx0 = std::clamp<int64_t>(int64_t(box.x0) * 4, 0, sw);
    mx1 = std::clamp<int64_t>(int64_t(box.x1) * 4, 0, sw);
    my0 = std::clamp<int64_t>(int64_t(box.y0) * 4, 0, sh);
    my1 = std::clamp<int64_t>(int64_t(box.y1) * 4, 0, sh);
  }
  const int64_t mw = mx1 - mx0, mh = my1 - my0;
  if (mw <= 0 || mh <= 0 || mw >= (int64_t(1) << 31) || mh >= (int64_t(1) << 31))
    fatal("invalid mask dimensions. this is a bug, please report it");

  const Format sf = surface.format();
  const Format mf = isPacked(sf) ? sf : Format::alpha8;
  const Pixel full = fullMaskPixel(mf);
  RasterSurface mask;
  if (RasterSurface::init(Pixel{0, mf}, int32_t(mw), int32_t(mh), mask) != Error::None)
    return Error::OutOfMemory;
  Scanner scan(polygon);
  if (Error e = scan.init(); e != Error::None) return e;
  scan.start(int32_t(my0));
  for (int64_t r = 0; r < mh; ++r) {
    for (const Span& s : scan.row(int32_t(my0 + r), rule)) {
      int64_t a = int64_t(s.a) - mx0, b = int64_t(s.b) - mx0;
      if (a >= mw) break;
      a = std::max<int64_t>(a, 0);
      b = std::min(b, mw);
      if (b > a) mask.paintStride(int32_t(a), int32_t(r), size_t(b - a), full);
    }
  }

  // Reduce each 4 × 4 block of samples to their sum divided by 16.
  const int32_t rw = int32_t(mw / 4), rh = int32_t(mh / 4);
  RasterSurface reduced;
  if (RasterSurface::init(Pixel{0, mf}, rw, rh, reduced) != Error::None) return Error::OutOfMemory;
  for (int32_t ry = 0; ry < rh; ++ry) {
    if (mf == Format::alpha8) {
      // Assumes one byte per sample and rows of mw bytes without padding. Six full samples give 6
      // * 255 / 16 = 95.
      const uint8_t* rows = mask.bytes() + size_t(ry) * 4 * size_t(mw);
      uint8_t* out = reduced.bytes() + size_t(ry) * size_t(rw);
      for (int32_t rx = 0; rx < rw; ++rx) {
        uint32_t sum = 0;
        for (size_t k = 0; k < 4; ++k) {
          const uint8_t* q = rows + k * size_t(mw) + size_t(rx) * 4;
          sum += uint32_t(q[0]) + q[1] + q[2] + q[3];
        }
        out[rx] = uint8_t(sum / 16);
      }
      continue;
    }
    for (int32_t rx = 0; rx < rw; ++rx) {
      uint32_t sum = 0;
      for (int32_t k = 0; k < 4; ++k) {
        const Stride row = mask.getStride(rx * 4, ry * 4 + k, 4);
        for (size_t i = 0; i < 4; ++i) sum += row.get(i);
      }
      // The division truncates, so in alpha1 a pixel is set when all sixteen samples are, and in
      // alpha4 eight full samples give 120 / 16 = 7.
      reduced.getStride(rx, ry, 1).set(0, sum / 16);
    }
  }
  mask.deinit();

  const int32_t ox = int32_t(mx0 / 4), oy = int32_t(my0 / 4);
  for (int32_t ry = 0; ry < rh; ++ry) {
    const int32_t y = oy + ry;
    if (y >= h) break;
    const size_t len = size_t(std::min<int64_t>(rw, int64_t(w) - ox));
    const Stride target = surface.getStride(ox, y, len);
    if (target.empty()) continue;
    // The pattern is first limited by the reduced mask with dst_in, and the caller's operator
    // follows as a second step.
    const Operation chain[2] = {
        {Operand::ofPattern(pattern, ox, y), Operand::ofStride(reduced.getStride(0, ry, len)),
         Operator::dst_in},
        {Operand::none(), Operand::none(), op},
    };
    Compositor::run(target, chain, precise);
  }
  return Error::None;
}

// Expects a polygon built with scale 1 for AntiAliasMode::none and scale 4 for the other modes,
// because the routes divide the extents by these factors.
Error scanConvert(RasterSurface& surface, const Pattern& pattern, Polygon& polygon,
                  FillRule rule, Operator op, bool precise, AntiAliasMode mode) {
  switch (mode) {
    case AntiAliasMode::none: return fillAliased(surface, pattern, polygon, rule, op, precise);
    case AntiAliasMode::default_:
    case AntiAliasMode::coverage_4x:
      return fillCoverage(surface, pattern, polygon, rule, op, precise);
    case AntiAliasMode::mask_4x:
      return fillMask(surface, pattern, polygon, rule, op, precise, 4.0);
  }
  return Error::None;
}

}  // namespace corvath::raster
