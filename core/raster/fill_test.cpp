/*
 * Exercises the fill from node list to pixels: rounding of edges, sample counts, fill rules,
 * operators, rejected input and curve flattening. Most tests paint small shapes through a local
 * helper and compare single pixels or whole pictures with values worked out by hand or with a
 * reference surface. Tests that loop over kRoutes repeat the same shape in several anti-aliasing
 * modes, since the modes must agree wherever pixels are wholly in or out. The flattening test
 * needs no surface and collects the emitted points itself.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "core/raster/painter.h"
#include "core/raster/testing/image.h"

namespace corvath::raster {
namespace {

using corvath::raster::testing::make;

// The modes that the looping tests compare. coverage_4x is not in the list and is requested by
// name where a test needs it.
constexpr AntiAliasMode kRoutes[] = {AntiAliasMode::none, AntiAliasMode::default_,
                                     AntiAliasMode::mask_4x};

// The direction sets the sign of the winding number. It matters only where shapes overlap under
// the non_zero rule; a single rectangle fills the same either way.
Path rect(double x0, double y0, double x1, double y1, bool clockwise = true) {
  Path p;
  EXPECT_EQ(p.moveTo(x0, y0), Error::None);
  if (clockwise) {
    EXPECT_EQ(p.lineTo(x1, y0), Error::None);
    EXPECT_EQ(p.lineTo(x1, y1), Error::None);
    EXPECT_EQ(p.lineTo(x0, y1), Error::None);
  } else {
    EXPECT_EQ(p.lineTo(x0, y1), Error::None);
    EXPECT_EQ(p.lineTo(x1, y1), Error::None);
    EXPECT_EQ(p.lineTo(x1, y0), Error::None);
  }
  EXPECT_EQ(p.close(), Error::None);
  return p;
}

// Replays the nodes of one path onto another, so that one fill sees both shapes. Curves are
// skipped without a failure, so use it only for straight-edged paths. The two paths must be
// different objects, because the source's nodes are read while the target grows.
void append(Path& to, const Path& from) {
  for (const PathNode& n : from.nodes()) {
    switch (n.kind) {
      case PathNode::Kind::move_to: EXPECT_EQ(to.moveTo(n.p[0].x, n.p[0].y), Error::None); break;
      case PathNode::Kind::line_to: EXPECT_EQ(to.lineTo(n.p[0].x, n.p[0].y), Error::None); break;
      case PathNode::Kind::close_path: EXPECT_EQ(to.close(), Error::None); break;
      default: break;
    }
  }
}

// Wraps Painter::fill with default options apart from the mode, rule and operator. The default
// paint is opaque, so on an alpha8 target that starts at zero a pixel's value is its coverage.
Error fill(RasterSurface& s, const Path& p, AntiAliasMode mode,
           FillRule rule = FillRule::non_zero, Operator op = Operator::src_over,
           Pattern pattern = Pattern::solid(Pixel::alpha8(255))) {
  FillOptions o;
  o.anti_aliasing = mode;
  o.fill_rule = rule;
  o.op = op;
  return Painter::fill(s, pattern, p.nodes(), o);
}

TEST(Fill, AliasedRectangleRoundsCrossingsHalfAway) {
  RasterSurface s = make(Pixel::alpha8(0), 8, 6);
  // Columns 2.5 and 5.5 round to 3 and 6, rows 1.2 and 3.7 to 1 and 4. The end is exclusive, which
  // leaves columns 3 to 5 and rows 1 to 3.
  ASSERT_EQ(fill(s, rect(2.5, 1.2, 5.5, 3.7), AntiAliasMode::none), Error::None);
  EXPECT_PICTURE(s,
            "00000000\n"
            "000fff00\n"
            "000fff00\n"
            "000fff00\n"
            "00000000\n"
            "00000000\n");
  // The top at 3.7 rounds to event row 4: row 3 is not painted, row 4 is.
  RasterSurface t = make(Pixel::alpha8(0), 4, 6);
  ASSERT_EQ(fill(t, rect(0, 3.7, 4, 5.2), AntiAliasMode::none), Error::None);
  EXPECT_EQ(t.at(0, 3), 0u);
  EXPECT_EQ(t.at(0, 4), 255u);
  // The bottom at 5.2 rounds to 5 and is exclusive, so only one row is painted.
  EXPECT_EQ(t.at(0, 5), 0u);
}

TEST(Fill, CoverageRouteCountsSamples) {
  RasterSurface s = make(Pixel::alpha8(0), 4, 2);
  // Half of pixel 1 (two of its four sample columns) on all sample rows; pixel 2 whole.
  ASSERT_EQ(fill(s, rect(1.5, 0, 3, 1), AntiAliasMode::default_), Error::None);
  EXPECT_EQ(s.at(0, 0), 0u);
  // Two sample columns on four sample rows are 8 samples, and 16 · 8 − 1 = 127. A full pixel is
  // 255.
  EXPECT_EQ(s.at(1, 0), 127u);
  EXPECT_EQ(s.at(2, 0), 255u);
  EXPECT_EQ(s.at(3, 0), 0u);
  EXPECT_EQ(s.at(1, 1), 0u);
  // A quarter of one sample row: one sample gives 15.
  RasterSurface q = make(Pixel::alpha8(0), 2, 2);
  ASSERT_EQ(fill(q, rect(0, 0, 0.25, 0.25), AntiAliasMode::coverage_4x), Error::None);
  EXPECT_EQ(q.at(0, 0), 15u);
}

TEST(Fill, MaskRouteReducesSixteenSamples) {
  RasterSurface s = make(Pixel::alpha4(0), 4, 2);
  ASSERT_EQ(fill(s, rect(1.5, 0, 3, 1), AntiAliasMode::mask_4x), Error::None);
  EXPECT_EQ(s.at(0, 0), 0u);
  // Eight of sixteen samples of the 4-bit maximum are 15 · 8 / 16 = 7.5, rounded down to 7. The
  // same shape on alpha8 gives 255 · 8 / 16 = 127.5, so 127.
  EXPECT_EQ(s.at(1, 0), 7u);
  EXPECT_EQ(s.at(2, 0), 15u);
  EXPECT_EQ(s.at(3, 0), 0u);
  RasterSurface a8 = make(Pixel::alpha8(0), 4, 2);
  ASSERT_EQ(fill(a8, rect(1.5, 0, 3, 1), AntiAliasMode::mask_4x), Error::None);
  EXPECT_EQ(a8.at(1, 0), 127u);
  EXPECT_EQ(a8.at(2, 0), 255u);
}

TEST(Fill, RoutesAgreeOnPixelAlignedShapes) {
  Path p = rect(1, 1, 6, 4);
  // The second rectangle runs the other way but does not overlap the first, so its direction must
  // not show in the result.
  append(p, rect(2, 5, 7, 7, false));
  for (Format f : {Format::rgba, Format::alpha8, Format::rgb565, Format::alpha2}) {
    RasterSurface ref = make(Pixel{0, f}, 8, 8);
    ASSERT_EQ(fill(ref, p, AntiAliasMode::none, FillRule::non_zero, Operator::src_over,
                   Pattern::solid(Pixel::rgba(40, 80, 120, 255))),
              Error::None);
    // All edges lie on whole pixels, so each pixel has all of its samples or none, and every mode
    // must match the aliased reference exactly.
    for (AntiAliasMode m : kRoutes) {
      RasterSurface s = make(Pixel{0, f}, 8, 8);
      ASSERT_EQ(fill(s, p, m, FillRule::non_zero, Operator::src_over,
                     Pattern::solid(Pixel::rgba(40, 80, 120, 255))),
                Error::None);
      for (int32_t y = 0; y < 8; ++y)
        for (int32_t x = 0; x < 8; ++x)
          ASSERT_EQ(s.at(x, y), ref.at(x, y)) << int(f) << " mode " << int(m) << " " << x << ","
                                              << y;
    }
  }
}

TEST(Fill, RoutesAgreeWithinOneStepOnAnAntiAliasedTriangle) {
  Path p;
  ASSERT_EQ(p.moveTo(0.5, 0.5), Error::None);
  ASSERT_EQ(p.lineTo(7.2, 1.3), Error::None);
  ASSERT_EQ(p.lineTo(2.1, 7.7), Error::None);
  ASSERT_EQ(p.close(), Error::None);
  RasterSurface cov = make(Pixel::alpha8(0), 8, 8);
  RasterSurface mask = make(Pixel::alpha8(0), 8, 8);
  ASSERT_EQ(fill(cov, p, AntiAliasMode::coverage_4x), Error::None);
  ASSERT_EQ(fill(mask, p, AntiAliasMode::mask_4x), Error::None);
  for (int32_t y = 0; y < 8; ++y) {
    for (int32_t x = 0; x < 8; ++x) {
      // Coverage gives 16·c − 1, the mask 255·c/16 rounded down: the same sample count.
      const uint32_t c = cov.at(x, y), m = mask.at(x, y);
      const uint32_t samplesCov = c == 255 ? 16 : (c + 1) / 16;
      // Recovers the sample count from a value that was rounded down. For 8 samples the mask holds
      // 127, and (127 · 16 + 15) / 255 = 8; without the added 15 the division would give 7. The
      // coverage side gives (127 + 1) / 16 = 8 as well.
      EXPECT_EQ(samplesCov, (m * 16 + 15) / 255) << x << "," << y;
    }
  }
  EXPECT_EQ(cov.at(3, 3), 255u);
  EXPECT_EQ(cov.at(7, 7), 0u);
}

TEST(Fill, FillRulesOnNestedSquares) {
  // In the first path both squares run the same way, so the winding number in the middle is 2:
  // even_odd leaves a hole there and non_zero fills it. In the second path the inner square runs
  // backwards, the number is 1 − 1 = 0, and non_zero leaves the hole too.
  Path same = rect(0, 0, 8, 8);
  append(same, rect(2, 2, 6, 6));
  Path opposite = rect(0, 0, 8, 8);
  append(opposite, rect(2, 2, 6, 6, false));
  for (AntiAliasMode m : kRoutes) {
    RasterSurface eo = make(Pixel::alpha8(0), 8, 8);
    ASSERT_EQ(fill(eo, same, m, FillRule::even_odd), Error::None);
    EXPECT_EQ(eo.at(3, 3), 0u) << int(m);
    EXPECT_EQ(eo.at(1, 1), 255u) << int(m);
    RasterSurface nz = make(Pixel::alpha8(0), 8, 8);
    ASSERT_EQ(fill(nz, same, m, FillRule::non_zero), Error::None);
    EXPECT_EQ(nz.at(3, 3), 255u) << int(m);
    RasterSurface hole = make(Pixel::alpha8(0), 8, 8);
    ASSERT_EQ(fill(hole, opposite, m, FillRule::non_zero), Error::None);
    EXPECT_EQ(hole.at(3, 3), 0u) << int(m);
    EXPECT_EQ(hole.at(7, 7), 255u) << int(m);
  }
}

TEST(Fill, UnboundedOperatorsClearOutsideTheShape) {
  for (AntiAliasMode m : kRoutes) {
    RasterSurface s = make(Pixel::rgba(10, 20, 30, 255), 8, 8);
    // src_in keeps the source in proportion to the target's alpha. That alpha is 255 here, so the
    // colour arrives unchanged inside the square.
    ASSERT_EQ(fill(s, rect(2, 2, 6, 6), m, FillRule::non_zero, Operator::src_in,
                   Pattern::solid(Pixel::rgba(0, 0, 200, 200))),
              Error::None);
    for (int32_t y = 0; y < 8; ++y) {
      for (int32_t x = 0; x < 8; ++x) {
        // The loop covers the full surface, including the rows above and below the square, because
        // clearing must reach those as well.
        const bool inside = x >= 2 && x < 6 && y >= 2 && y < 6;
        EXPECT_EQ(s.rgbaAt(x, y), inside ? (Rgba8{0, 0, 200, 200}) : Rgba8{})
            << int(m) << " " << x << "," << y;
      }
    }
    // Wholly left of or above the surface paints nothing, even unbounded.
    RasterSurface keep = make(Pixel::rgba(10, 20, 30, 255), 4, 4);
    ASSERT_EQ(fill(keep, rect(-6, 1, -2, 3), m, FillRule::non_zero, Operator::src_in),
              Error::None);
    ASSERT_EQ(fill(keep, rect(1, -6, 3, -2), m, FillRule::non_zero, Operator::src_in),
              Error::None);
    EXPECT_EQ(keep.rgbaAt(0, 0), (Rgba8{10, 20, 30, 255})) << int(m);
  }
}

TEST(Fill, InputChecks) {
  RasterSurface s = make(Pixel::rgba(0, 0, 0, 0), 8, 8);
  const Path r = rect(1, 1, 3, 3);
  FillOptions o;
  // 200 exceeds alpha 100, so the colour cannot be premultiplied.
  EXPECT_EQ(Painter::fill(s, Pattern::solid(Pixel::rgba(200, 0, 0, 100)), r.nodes(), o),
            Error::PixelSourceNotPreMultiplied);
  // Fills that are expected to succeed go to a second surface, so that the first can be checked
  // for stray pixels at the end.
  RasterSurface other = make(Pixel::rgba(0, 0, 0, 0), 8, 8);
  EXPECT_EQ(Painter::fill(other, Pattern::solid(Pixel::rgba(100, 100, 100, 100)), r.nodes(), o),
            Error::None);
  EXPECT_EQ(other.rgbaAt(1, 1), (Rgba8{100, 100, 100, 100}));
  // With alpha 0 the check accepts any channel values.
  EXPECT_EQ(Painter::fill(other, Pattern::solid(Pixel::rgba(200, 0, 0, 0)), r.nodes(), o),
            Error::None);
  const Pattern black = Pattern::solid(Pixel::rgba(0, 0, 0, 255));
  Path lone;
  ASSERT_EQ(lone.moveTo(1, 1), Error::None);
  // A single move_to has no close_path before it, so it counts as open and not as empty.
  EXPECT_EQ(Painter::fill(s, black, lone.nodes(), o), Error::PathNotClosed);
  Path twoMoves = rect(1, 1, 3, 3);
  ASSERT_EQ(twoMoves.moveTo(5, 5), Error::None);
  ASSERT_EQ(twoMoves.lineTo(6, 5), Error::None);
  // This move_to follows a line_to, which leaves the sub-path from (5, 5) open. The close at the
  // end of the list does not make up for it.
  ASSERT_EQ(twoMoves.moveTo(6, 6), Error::None);
  ASSERT_EQ(twoMoves.lineTo(7, 6), Error::None);
  ASSERT_EQ(twoMoves.close(), Error::None);
  EXPECT_EQ(Painter::fill(s, black, twoMoves.nodes(), o), Error::PathNotClosed);
  // The raw list ends in a close_path and so passes the closed check; the missing move_to is found
  // only when the nodes are walked.
  const PathNode early[] = {PathNode::lineTo({1, 1}), PathNode::close()};
  EXPECT_EQ(Painter::fill(s, black, early, o), Error::InvalidState);
  EXPECT_EQ(Painter::fill(s, black, {}, o), Error::None);
  for (int32_t y = 0; y < 8; ++y)
    for (int32_t x = 0; x < 8; ++x)
      EXPECT_EQ(s.rgbaAt(x, y), Rgba8{}) << x << "," << y;
}

TEST(Fill, DegenerateInputPaintsSafely) {
  RasterSurface s = make(Pixel::alpha8(0), 8, 8);
  // A repeated point, a two-point sub-path and a flat curve change nothing about the result.
  Path p;
  ASSERT_EQ(p.moveTo(1, 1), Error::None);
  ASSERT_EQ(p.lineTo(5, 1), Error::None);
  ASSERT_EQ(p.lineTo(5, 1), Error::None);
  // The control points sit on the curve's ends, so it is the straight side from (5, 1) to (5, 5).
  ASSERT_EQ(p.curveTo(5, 1, 5, 5, 5, 5), Error::None);
  ASSERT_EQ(p.lineTo(1, 5), Error::None);
  ASSERT_EQ(p.close(), Error::None);
  // This sub-path goes from (1, 1) to (7, 7) and back, and encloses no area.
  ASSERT_EQ(p.lineTo(7, 7), Error::None);
  ASSERT_EQ(p.close(), Error::None);
  FillOptions o;
  // The fill raises a tolerance of 0 to 0.001.
  o.tolerance = 0;
  ASSERT_EQ(Painter::fill(s, Pattern::solid(Pixel::alpha8(255)), p.nodes(), o), Error::None);
  RasterSurface ref = make(Pixel::alpha8(0), 8, 8);
  ASSERT_EQ(fill(ref, rect(1, 1, 5, 5), AntiAliasMode::default_), Error::None);
  EXPECT_PICTURE(s, ref);

  // Huge and non-finite coordinates in a raw node list stay on the surface.
  const PathNode wild[] = {PathNode::moveTo({-1e300, 2}), PathNode::lineTo({1e300, 3}),
                           PathNode::lineTo({INFINITY, 1e300}), PathNode::lineTo({NAN, NAN}),
                           PathNode::close()};
  // The surface was compared above and is not read again; these runs check only that each mode
  // returns without an error.
  for (AntiAliasMode m : kRoutes) {
    FillOptions w;
    w.anti_aliasing = m;
    EXPECT_EQ(Painter::fill(s, Pattern::solid(Pixel::alpha8(255)), wild, w), Error::None);
  }
  // A surface without pixels paints nothing.
  RasterSurface empty;
  EXPECT_EQ(fill(empty, rect(0, 0, 4, 4), AntiAliasMode::default_), Error::None);
}

TEST(Fill, Alpha1TargetsAreAlwaysAliased) {
  RasterSurface s = make(Pixel::alpha1(0), 8, 1);
  ASSERT_EQ(fill(s, rect(1.4, 0, 3.6, 1), AntiAliasMode::default_), Error::None);
  // The edges round to 1 and 4, so pixels 1 to 3 are set. The first pixel is the lowest bit of the
  // byte, which gives binary 00001110.
  EXPECT_EQ(s.bytes()[0], 0x0E);
}

TEST(Fill, FlattenCurveEmitsInteriorPointsThenTheEnd) {
  std::vector<RasterPoint> out;
  auto sink = [&](RasterPoint p) {
    out.push_back(p);
    return Error::None;
  };
  // Each control point coincides with an end point, so the curve is a straight line and only its
  // end is emitted.
  ASSERT_EQ(flattenCurve({0, 0}, {0, 0}, {10, 0}, {10, 0}, 0.1, sink), Error::None);
  EXPECT_EQ(out, (std::vector<RasterPoint>{{10, 0}}));
  out.clear();
  const RasterPoint a{0, 0}, b{0, 10}, c{10, 10}, d{10, 0};
  ASSERT_EQ(flattenCurve(a, b, c, d, 0.1, sink), Error::None);
  ASSERT_GT(out.size(), 4u);
  EXPECT_EQ(out.back(), d);
  // The start is not emitted, because the caller already holds it as its current point.
  EXPECT_NE(out.front(), a);
  // Every emitted point lies on the curve (the chord midpoints stay within the tolerance).
  for (size_t i = 0; i + 1 < out.size(); ++i) {
    const RasterPoint m{(out[i].x + out[i + 1].x) / 2, (out[i].y + out[i + 1].y) / 2};
    double best = 1e9;
    // Looks for the nearest of 2001 points on the exact curve. The curve's speed is at most 3 · 10
    // = 30, so neighbouring points are no more than 0.015 apart, which is fine enough for a limit
    // of 0.1.
    for (int k = 0; k <= 2000; ++k) {
      const double t = k / 2000.0, u = 1 - t;
      const double x = u * u * u * a.x + 3 * u * u * t * b.x + 3 * u * t * t * c.x + t * t * t * d.x;
      const double y = u * u * u * a.y + 3 * u * u * t * b.y + 3 * u * t * t * c.y + t * t * t * d.y;
      best = std::min(best, std::hypot(x - m.x, y - m.y));
    }
    EXPECT_LT(best, 0.1) << i;
  }
  // The sink's error stops the flattening.
  int calls = 0;
  EXPECT_EQ(flattenCurve(a, b, c, d, 0.1,
                         [&](RasterPoint) {
                           ++calls;
                           return Error::OutOfMemory;
                         }),
            Error::OutOfMemory);
  // One call proves that flattening stops at the first error instead of emitting the remaining
  // points.
  EXPECT_EQ(calls, 1);
}

TEST(Fill, CurvesAreFlattenedWithinTolerance) {
  // A filled circle of radius 3 at the centre of a 8 × 8 surface, aliased.
  Path c;
  ASSERT_EQ(c.arc(4, 4, 3, 0, 2 * 3.141592653589793), Error::None);
  // The fill rejects an open path even if its ends meet, so the circle needs an explicit close.
  ASSERT_EQ(c.close(), Error::None);
  RasterSurface s = make(Pixel::alpha8(0), 8, 8);
  // Halfway down row 1, at y = 1.5, the half chord is √(9 − 6.25) ≈ 1.66. The span from 2.34 to
  // 5.66 rounds to 2 and 6, which gives columns 2 to 5 as in the picture.
  ASSERT_EQ(fill(s, c, AntiAliasMode::none), Error::None);
  EXPECT_PICTURE(s,
            "00000000\n"
            "00ffff00\n"
            "0ffffff0\n"
            "0ffffff0\n"
            "0ffffff0\n"
            "0ffffff0\n"
            "00ffff00\n"
            "00000000\n");
}

}  // namespace
}  // namespace corvath::raster
