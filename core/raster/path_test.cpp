/*
 * Checks how a path turns drawing calls into a list of nodes. Each test builds a path, then reads
 * the result back through nodes() and currentPoint(), comparing node kinds, end points and control
 * points. Points are clamped and transformed as they are added, so a test sets the transformation
 * before its first drawing call. The arc tests also cover the choice of segment angle, which
 * decides how many curves an arc becomes.
 */
#include "core/raster/path.h"

#include <gtest/gtest.h>

#include <cmath>

namespace corvath::raster {
namespace {

using Kind = PathNode::Kind;
// Compared exactly with the angles arcSegmentAngle returns, so it needs full double precision.
constexpr double kPi = 3.141592653589793;

std::vector<Kind> kinds(const Path& p) {
  std::vector<Kind> out;
  for (const PathNode& n : p.nodes()) out.push_back(n.kind);
  return out;
}

TEST(Path, MoveLineCurveAndCloseBuildTheNodeList) {
  Path p;
  // A curve needs a current point and fails without adding a node, while closing an empty path
  // succeeds and adds nothing.
  EXPECT_EQ(p.curveTo(1, 1, 2, 2, 3, 3), Error::NoCurrentPoint);
  EXPECT_TRUE(p.nodes().empty());
  EXPECT_EQ(p.close(), Error::None);
  EXPECT_TRUE(p.nodes().empty());
  // lineTo on an empty path starts a sub-path.
  ASSERT_EQ(p.lineTo(1, 1), Error::None);
  // Moving to the point where the path already stands leaves one node; the move to (2, 1) below
  // appends a second.
  ASSERT_EQ(p.moveTo(1, 1), Error::None);
  EXPECT_EQ(kinds(p), (std::vector<Kind>{Kind::move_to}));
  ASSERT_EQ(p.moveTo(2, 1), Error::None);
  EXPECT_EQ(p.nodes().size(), 2u);
  ASSERT_EQ(p.lineTo(5, 1), Error::None);
  ASSERT_EQ(p.lineTo(5, 1), Error::None);  // a line to the current point is kept
  ASSERT_EQ(p.lineTo(5, 5), Error::None);
  ASSERT_EQ(p.close(), Error::None);
  // Closing adds two nodes: close_path, then a move_to back to the start of the sub-path at (2,
  // 1), which becomes the current point.
  EXPECT_EQ(kinds(p), (std::vector<Kind>{Kind::move_to, Kind::move_to, Kind::line_to,
                                         Kind::line_to, Kind::line_to, Kind::close_path,
                                         Kind::move_to}));
  EXPECT_EQ(p.nodes().back().p[0], (RasterPoint{2, 1}));
  EXPECT_EQ(p.currentPoint(), (RasterPoint{2, 1}));
  p.deinit();
  EXPECT_FALSE(p.hasCurrentPoint());
}

TEST(Path, PointsAreClampedThenTransformed) {
  Path p;
  ASSERT_EQ(p.moveTo(1e9, -1e9), Error::None);
  EXPECT_EQ(p.nodes()[0].p[0], (RasterPoint{8388607, -8388608}));
  // NaN ends up at the upper bound, so no NaN reaches the node list.
  ASSERT_EQ(p.lineTo(NAN, 0), Error::None);
  EXPECT_EQ(p.nodes()[1].p[0].x, 8388607);
  Path t;
  t.transformation = Transformation::translation(5, 7);
  ASSERT_EQ(t.moveTo(0, 0), Error::None);
  EXPECT_EQ(t.nodes()[0].p[0], (RasterPoint{5, 7}));
}

TEST(Path, ArcSegmentAngleFromTheToleranceTable) {
  EXPECT_EQ(arcSegmentAngle(0.02), kPi);
  EXPECT_EQ(arcSegmentAngle(0.01), kPi / 2);
  EXPECT_EQ(arcSegmentAngle(0.0002725671437301798), kPi / 3);  // strictly below the ratio
  EXPECT_EQ(arcSegmentAngle(1e-8), kPi / 11);
  EXPECT_EQ(arcSegmentAngle(5e-9), kPi / 13);
  // Zero tolerance still gives a finite angle, which keeps the segment count of an arc finite.
  EXPECT_EQ(arcSegmentAngle(0), kPi / 999);
}

TEST(Path, FullCircleIsTwoHalvesOfTwoCurves) {
  Path p;
  ASSERT_EQ(p.arc(20, 20, 10, 0, 2 * kPi), Error::None);
  EXPECT_EQ(kinds(p), (std::vector<Kind>{Kind::move_to, Kind::curve_to, Kind::curve_to,
                                         Kind::curve_to, Kind::curve_to}));
  EXPECT_EQ(p.nodes()[0].p[0], (RasterPoint{30, 20}));
  // p[2] is the end point of a curve: the second curve ends opposite the start, at 20 - 10, and
  // the fourth returns to 20 + 10.
  EXPECT_NEAR(p.nodes()[2].p[2].x, 10, 1e-9);
  EXPECT_NEAR(p.nodes()[4].p[2].x, 30, 1e-9);
  // Control points sit at 4/3·tan(π/8) of the radius along the tangent.
  EXPECT_NEAR(p.nodes()[1].p[0].y, 20 + 10 * 4.0 / 3.0 * std::tan(kPi / 8), 1e-9);
  for (const PathNode& n : p.nodes()) {
    const double r = std::hypot(n.p[0].x - 20, n.p[0].y - 20);
    // Only a move_to has its p[0] on the circle; in a curve_to that slot is a control point.
    if (n.kind == Kind::move_to) {
      EXPECT_NEAR(r, 10, 1e-9);
    }
  }
}

TEST(Path, ArcSegmentsFollowTheTransformedRadius) {
  // A unit circle scaled by 100 needs the segment angle of radius 100, and its points are
  // transformed when they are added.
  Path scaled;
  scaled.transformation = {100, 0, 0, 100, 0, 0};
  ASSERT_EQ(scaled.arc(0, 0, 1, 0, kPi), Error::None);
  Path big;
  ASSERT_EQ(big.arc(0, 0, 100, 0, kPi), Error::None);
  // The loop below indexes both lists by the size of one, so the sizes have to agree first.
  ASSERT_EQ(scaled.nodes().size(), big.nodes().size());
  Path unit;
  ASSERT_EQ(unit.arc(0, 0, 1, 0, kPi), Error::None);
  EXPECT_EQ(unit.nodes().size(), 2u);  // π in one curve at radius 1
  EXPECT_EQ(big.nodes().size(), 3u);   // π/2 segments at radius 100
  for (size_t i = 0; i < big.nodes().size(); ++i) {
    for (int k = 0; k < 3; ++k) {
      EXPECT_NEAR(scaled.nodes()[i].p[k].x, big.nodes()[i].p[k].x, 1e-9);
      EXPECT_NEAR(scaled.nodes()[i].p[k].y, big.nodes()[i].p[k].y, 1e-9);
    }
  }
  // Both matrices have a zero diagonal, so the radius must come from the other entries: 3 doubles
  // to 6, and a quarter turn keeps 3.
  EXPECT_EQ(Transformation({0, 2, 2, 0, 0, 0}).majorRadius(3), 6);
  EXPECT_EQ(Transformation({0, 1, -1, 0, 0, 0}).majorRadius(3), 3);
}

TEST(Path, ArcEdgeCases) {
  Path p;
  ASSERT_EQ(p.arc(0, 0, 5, 1, NAN), Error::None);
  EXPECT_TRUE(p.nodes().empty());
  // An arc of no span still places its start point, which the next arc then continues from without
  // another move_to.
  ASSERT_EQ(p.arc(0, 0, 5, kPi / 2, kPi / 2), Error::None);
  EXPECT_EQ(kinds(p), (std::vector<Kind>{Kind::move_to}));
  ASSERT_EQ(p.arc(0, 0, 5, kPi / 2, kPi), Error::None);  // starts at the current point
  EXPECT_EQ(kinds(p), (std::vector<Kind>{Kind::move_to, Kind::curve_to}));
  // A backwards arc runs from angle1 down to angle2.
  Path back;
  ASSERT_EQ(back.arc(0, 0, 10, kPi, 0), Error::None);
  EXPECT_EQ(back.nodes().size(), 3u);
  // The halfway point tells the direction: going down from π passes π/2, where y is 10; the other
  // way round it would be -10.
  EXPECT_NEAR(back.nodes()[1].p[2].y, 10, 1e-9);
  EXPECT_NEAR(back.nodes()[2].p[2].x, 10, 1e-9);
  // Enormous spans stay bounded.
  Path huge;
  // At 1e300 a double cannot register a step of one turn, so walking towards such an angle would
  // never arrive. Both arcs go into one path, and the limit covers their sum.
  ASSERT_EQ(huge.arc(0, 0, 10, 0, 1e300), Error::None);
  ASSERT_EQ(huge.arc(0, 0, 10, 0, -1e300), Error::None);
  EXPECT_LT(huge.nodes().size(), 2'000'000u);
}

}  // namespace
}  // namespace corvath::raster
