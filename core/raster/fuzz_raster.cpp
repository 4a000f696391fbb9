// Fill and stroke of arbitrary node lists and settings on small surfaces: nothing may write
// outside a surface, stop the process or run without bound.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <vector>

#include "core/raster/context.h"
#include "core/raster/painter.h"

namespace {

using namespace corvath::raster;

// Once the bytes run out, byte() keeps returning 0, so a decode started near the end still
// completes and loops need a bound of their own.
class Input {
 public:
  Input(const uint8_t* data, size_t size) : p_(data), end_(data + size) {}
  bool empty() const { return p_ == end_; }
  uint8_t byte() { return p_ < end_ ? *p_++ : 0; }
  // Tags 0 to 4 select extreme values and use one byte; other tags read a second byte and give
  // quarter steps from -16 to 48.5. For example tag 5 with byte 70 gives (70 - 64) / 4 + 0.25 =
  // 1.75. Exhausted input reads as tag 0, so it yields NaN.
  double coordinate() {
    const uint8_t tag = byte();
    switch (tag) {
      case 0: return std::numeric_limits<double>::quiet_NaN();
      case 1: return std::numeric_limits<double>::infinity();
      case 2: return -std::numeric_limits<double>::infinity();
      case 3: return 1e300;
      case 4: return -1e9;
      default: return (int(byte()) - 64) / 4.0 + (tag & 3) * 0.25;
    }
  }

 private:
  const uint8_t* p_;
  const uint8_t* end_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Input in(data, size);
  const Format format = Format(in.byte() % 9);
  // Both sides lie in 1 to 24, so neither is zero.
  const int32_t w = 1 + in.byte() % 24, h = 1 + in.byte() % 24;
  RasterSurface surface;
  if (RasterSurface::init(Pixel{0, format}, w, h, surface) != Error::None) return 0;

  std::vector<PathNode> nodes;
  const size_t count = in.byte() % 24;
  // Testing for the end of input as well as the count avoids padding the list with nodes made only
  // of zero bytes.
  for (size_t i = 0; i < count && !in.empty(); ++i) {
    PathNode n;
    n.kind = PathNode::Kind(in.byte() % 4);
    // Three points are not needed by each kind, but filling them all leaves no coordinate unset.
    // Braces fix the reading order: x, then y.
    for (RasterPoint& p : n.p) p = {in.coordinate(), in.coordinate()};
    nodes.push_back(n);
  }
  // Bits 0-1 choose anti-aliasing, bit 2 the fill rule, bit 3 precise, bit 4 hairline and bit 5
  // the extra arc.
  const uint8_t flags = in.byte();
  const Operator op = Operator(in.byte() % kOperatorCount);
  const Pattern pattern = Pattern::solid(Pixel::rgba(in.byte() / 2, 0, 0, 128 + in.byte() / 2));

  FillOptions fill;
  fill.anti_aliasing = AntiAliasMode(flags & 3);
  fill.fill_rule = FillRule((flags >> 2) & 1);
  fill.op = op;
  fill.precise = (flags >> 3) & 1;
  fill.tolerance = in.byte() / 64.0;
  (void)Painter::fill(surface, pattern, nodes, fill);

  std::vector<double> dashes;
  const size_t dashCount = in.byte() % 4;
  // Lengths run from -2 to 29.875, so negative and zero dashes (byte 16) occur too.
  for (size_t i = 0; i < dashCount; ++i) dashes.push_back((int(in.byte()) - 16) / 8.0);
  StrokeOptions stroke;
  stroke.dashes = dashes;
  stroke.dash_offset = in.coordinate();
  stroke.line_width = in.byte() / 16.0;
  stroke.miter_limit = in.byte() / 8.0;
  stroke.tolerance = in.byte() / 64.0;
  stroke.transformation = {(int(in.byte()) - 128) / 32.0, (int(in.byte()) - 128) / 64.0,
                           (int(in.byte()) - 128) / 64.0, (int(in.byte()) - 128) / 32.0, 0, 0};
  stroke.anti_aliasing = fill.anti_aliasing;
  stroke.line_cap = LineCap(in.byte() % 3);
  stroke.line_join = LineJoin(in.byte() % 3);
  stroke.op = op;
  stroke.precise = fill.precise;
  stroke.hairline = (flags >> 4) & 1;
  (void)Painter::stroke(surface, pattern, nodes, stroke);

  // The same nodes are replayed through Path's own calls; results are ignored so that a refused
  // call does not end the replay.
  Path path;
  for (const PathNode& n : nodes) {
    switch (n.kind) {
      case PathNode::Kind::move_to: (void)path.moveTo(n.p[0].x, n.p[0].y); break;
      case PathNode::Kind::line_to: (void)path.lineTo(n.p[0].x, n.p[0].y); break;
      case PathNode::Kind::curve_to:
        (void)path.curveTo(n.p[0].x, n.p[0].y, n.p[1].x, n.p[1].y, n.p[2].x, n.p[2].y);
        break;
      case PathNode::Kind::close_path: (void)path.close(); break;
    }
  }
  if ((flags >> 5) & 1) (void)path.arc(in.coordinate(), in.coordinate(), in.byte() / 8.0,
                                       in.coordinate() / 8, in.coordinate() / 8);
  // strokeInset hands these options on to Painter::stroke after shifting the path by half the line
  // width, so the hairline bit is dropped first.
  stroke.hairline = false;
  (void)strokeInset(surface, path, stroke);
  return 0;
}
