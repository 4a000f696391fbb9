/*
 * Strokes short paths onto tiny surfaces and compares the painted pixels with pictures, rows of
 * characters or single samples. Two small builders supply the path and the options, and one
 * wrapper paints them in opaque alpha8, so an aliased pixel ends up as either 0 or 255. Outline
 * strokes come first, then dashes, then hairlines. Surfaces start at zero and are not cleared
 * between strokes, so where a test strokes the same surface again the results add up.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "core/raster/context.h"
#include "core/raster/testing/image.h"
#include "core/raster/painter.h"

namespace corvath::raster {
namespace {

using corvath::raster::testing::make;
using corvath::raster::testing::picture;

// The first point also goes through lineTo, so this relies on Path starting a sub-path when there
// is no current point. A raw node list that begins with lineTo is refused instead, as
// InputChecksAndDegenerateSubPaths shows. The checks are EXPECT because ASSERT cannot be used in a
// function that returns a value.
Path polyline(std::initializer_list<RasterPoint> pts, bool closed = false) {
  Path p;
  for (RasterPoint q : pts) EXPECT_EQ(p.lineTo(q.x, q.y), Error::None);
  if (closed) {
    EXPECT_EQ(p.close(), Error::None);
  }
  return p;
}

// Everything except width and mode keeps its default, and several expectations depend on that: the
// closed square, for instance, expects mitred corners without setting line_join.
StrokeOptions aliased(double width) {
  StrokeOptions o;
  o.line_width = width;
  o.anti_aliasing = AntiAliasMode::none;
  return o;
}

Error stroke(RasterSurface& s, const Path& p, const StrokeOptions& o) {
  return Painter::stroke(s, Pattern::solid(Pixel::alpha8(255)), p.nodes(), o);
}

// Half the width, 1, falls on each side of the path, so the edges at 2 and 6 cover 1 to 3 and 5 to
// 7. That paints columns 1, 2, 5 and 6 and leaves a 2 by 2 hole at 3 and 4.
TEST(Stroke, ClosedSquareWithMiterJoins) {
  RasterSurface s = make(Pixel::alpha8(0), 8, 8);
  ASSERT_EQ(stroke(s, polyline({{2, 2}, {6, 2}, {6, 6}, {2, 6}}, true), aliased(2)), Error::None);
  EXPECT_PICTURE(s,
            "00000000\n"
            "0ffffff0\n"
            "0ffffff0\n"
            "0ff00ff0\n"
            "0ff00ff0\n"
            "0ffffff0\n"
            "0ffffff0\n"
            "00000000\n");
  // Every anti-aliasing route gives the same pixels for this pixel-aligned outline.
  for (AntiAliasMode m : {AntiAliasMode::default_, AntiAliasMode::mask_4x}) {
    RasterSurface t = make(Pixel::alpha8(0), 8, 8);
    StrokeOptions o = aliased(2);
    o.anti_aliasing = m;
    ASSERT_EQ(stroke(t, polyline({{2, 2}, {6, 2}, {6, 6}, {2, 6}}, true), o), Error::None);
    EXPECT_PICTURE(t, s) << int(m);
  }
}

// The line runs from x 4 to 8, so a butt cap paints columns 4 to 7, while a square cap adds half
// the width, 1, at each end and paints 3 to 8. The round cap gives the same row here: the centre
// of pixel (3, 4) is about 0.71 from the end point, inside the radius of 1.
TEST(Stroke, CapsOnAnOpenLine) {
  struct Case {
    LineCap cap;
    double width;
    const char* row;
  } cases[] = {
      {LineCap::butt, 2, "0000ffff00000"},
      {LineCap::square, 2, "000ffffff0000"},
      {LineCap::round, 2, "000ffffff0000"},
      // Below width 2 every stroke is butt-capped.
      {LineCap::square, 1.5, "0000ffff00000"},
  };
  for (const Case& c : cases) {
    RasterSurface s = make(Pixel::alpha8(0), 13, 8);
    StrokeOptions o = aliased(c.width);
    o.line_cap = c.cap;
    ASSERT_EQ(stroke(s, polyline({{4, 4}, {8, 4}}), o), Error::None);
    std::string row;
    // The upper four bits pick the hex digit, so 255 becomes 'f' and 0 becomes '0'.
    for (int32_t x = 0; x < 13; ++x) row += "0123456789abcdef"[s.at(x, 4) >> 4];
    EXPECT_EQ(row, c.row) << int(c.cap) << " " << c.width;
  }
}

// The deciding figure is miter length over line width, 1 / sin(angle / 2). A right angle gives
// about 1.41, far below the limit of 10, so only the join style separates the first two pictures.
TEST(Stroke, MiterLimitDecidesBetweenMiterAndBevel) {
  auto corner = [](LineJoin join, double limit, RasterPoint a, RasterPoint b, RasterPoint c) {
    RasterSurface s = make(Pixel::alpha8(0), 24, 24);
    StrokeOptions o = aliased(4);
    o.line_join = join;
    o.miter_limit = limit;
    EXPECT_EQ(stroke(s, polyline({a, b, c}), o), Error::None);
    return picture(s);
  };
  // A right angle is mitred: the outer corner pixel is painted only with the miter.
  const std::string miter = corner(LineJoin::miter, 10, {4, 12}, {12, 12}, {12, 4});
  const std::string bevel = corner(LineJoin::bevel, 10, {4, 12}, {12, 12}, {12, 4});
  EXPECT_NE(miter, bevel);
  // A picture row is 24 digits and a line feed, so 13 * 25 + 13 is pixel (13, 13). The miter
  // reaches the outer corner at (14, 14), whereas the bevel cuts from (12, 14) to (14, 12) and
  // leaves that pixel out.
  EXPECT_EQ(miter[13 * 25 + 13], 'f');
  EXPECT_EQ(bevel[13 * 25 + 13], '0');
  // A 10° corner exceeds a limit of 10 and is bevelled.
  const double r = 3.141592653589793 / 18;
  // Both arms are 18 long and meet at the tip, 10° apart.
  const RasterPoint tip{20, 12}, back{2, 12}, other{20 - 18 * std::cos(r), 12 - 18 * std::sin(r)};
  EXPECT_EQ(corner(LineJoin::miter, 10, back, tip, other),
            corner(LineJoin::bevel, 10, back, tip, other));
  // For 10° the ratio is 1 / sin(5°), about 11.5, so a limit of 12 admits the corner that 10
  // refuses. The spike runs off the 24-pixel surface, but enough of it lies inside to change the
  // picture.
  EXPECT_NE(corner(LineJoin::miter, 12, back, tip, other),
            corner(LineJoin::bevel, 12, back, tip, other));
}

// The three joins are compared as sets of pixels: whatever the bevel paints the round join must
// paint, and whatever the round join paints the miter must paint.
TEST(Stroke, RoundJoinsLieBetweenBevelAndMiter) {
  auto corner = [](LineJoin join) {
    RasterSurface s = make(Pixel::alpha8(0), 24, 24);
    StrokeOptions o = aliased(8);
    o.line_join = join;
    // The two polylines turn in opposite directions, so the outer side of the join lies once on
    // the left of the path and once on the right.
    EXPECT_EQ(stroke(s, polyline({{2, 14}, {14, 14}, {14, 2}}), o), Error::None);
    EXPECT_EQ(stroke(s, polyline({{22, 2}, {22, 22}, {16, 22}}), o), Error::None);
    return s;
  };
  const RasterSurface bevel = corner(LineJoin::bevel), round = corner(LineJoin::round),
                      miter = corner(LineJoin::miter);
  int onlyRound = 0;
  for (int32_t y = 0; y < 24; ++y) {
    for (int32_t x = 0; x < 24; ++x) {
      if (bevel.at(x, y)) {
        EXPECT_TRUE(round.at(x, y)) << x << "," << y;
      }
      if (round.at(x, y)) {
        EXPECT_TRUE(miter.at(x, y)) << x << "," << y;
      }
      if (round.at(x, y) && !bevel.at(x, y)) ++onlyRound;
    }
  }
  // Without this count, a round join drawn as a plain bevel would pass both inclusion checks
  // above.
  EXPECT_GT(onlyRound, 1);
}

// The transformation shapes the pen only, while path points are already device coordinates. The
// vertical line at x 4 therefore stays there and covers 2 to 6, and the horizontal one at y 6
// covers rows 5 and 6.
TEST(Stroke, PenFollowsTheTransformation) {
  // Width 2 in user space scaled by 2 along x: vertical lines are 4 pixels wide, horizontal ones
  // 2 pixels tall.
  RasterSurface s = make(Pixel::alpha8(0), 16, 12);
  StrokeOptions o = aliased(2);
  o.transformation = {2, 0, 0, 1, 0, 0};
  ASSERT_EQ(stroke(s, polyline({{4, 1}, {4, 10}}), o), Error::None);
  ASSERT_EQ(stroke(s, polyline({{8, 6}, {14, 6}}), o), Error::None);
  // Rows are 16 digits and a line feed, so this cuts out row 3.
  EXPECT_EQ(picture(s).substr(17 * 3, 16), "00ffff0000000000");
  EXPECT_EQ(s.at(10, 4), 0u);
  EXPECT_EQ(s.at(10, 5), 255u);
  EXPECT_EQ(s.at(10, 6), 255u);
  EXPECT_EQ(s.at(10, 7), 0u);
  // A mirroring transformation keeps round caps on the outside of the line.
  RasterSurface plain = make(Pixel::alpha8(0), 16, 8);
  RasterSurface mirrored = make(Pixel::alpha8(0), 16, 8);
  StrokeOptions r = aliased(4);
  r.line_cap = LineCap::round;
  ASSERT_EQ(stroke(plain, polyline({{4, 4}, {12, 4}}), r), Error::None);
  // The determinant is -1, which reverses the pen's orientation. A cap swept the wrong way round
  // would bulge into the line instead of out of it.
  r.transformation = {-1, 0, 0, 1, 0, 0};
  ASSERT_EQ(stroke(mirrored, polyline({{4, 4}, {12, 4}}), r), Error::None);
  EXPECT_PICTURE(mirrored, plain);
  // Radius 2 around the ends at x 4 and 12 reaches 2 and 14, making columns 2 and 13 the outermost
  // painted ones.
  EXPECT_EQ(plain.at(2, 4), 255u);
  EXPECT_EQ(plain.at(13, 4), 255u);
}

// No pixels are compared here. Each call has to return, and to report None, even with coordinates
// that are not finite or are far out of range.
TEST(Stroke, BadInputStaysOnTheSurface) {
  RasterSurface s = make(Pixel::alpha8(0), 8, 8);
  const PathNode wild[] = {PathNode::moveTo({NAN, 3}), PathNode::lineTo({1e300, -1e300}),
                           PathNode::curveTo({INFINITY, 0}, {0, NAN}, {4, 4}),
                           PathNode::lineTo({4, 4}), PathNode::close()};
  for (AntiAliasMode m : {AntiAliasMode::none, AntiAliasMode::default_, AntiAliasMode::mask_4x}) {
    for (LineCap cap : {LineCap::butt, LineCap::round, LineCap::square}) {
      StrokeOptions o;
      o.anti_aliasing = m;
      o.line_cap = cap;
      o.line_join = LineJoin::round;
      o.line_width = 3;
      EXPECT_EQ(Painter::stroke(s, Pattern::solid(Pixel::alpha8(255)), wild, o), Error::None);
      o.hairline = true;
      EXPECT_EQ(Painter::stroke(s, Pattern::solid(Pixel::alpha8(255)), wild, o), Error::None);
      // The options object is reused, so the flag must be cleared or the huge width below would
      // only exercise the hairline path again.
      o.hairline = false;
      o.line_width = 1e30;
      EXPECT_EQ(Painter::stroke(s, Pattern::solid(Pixel::alpha8(255)), wild, o), Error::None);
    }
  }
  // A default-constructed surface has width and height 0 and no buffer, so both the outline and
  // the hairline route must cope without a single pixel to write.
  RasterSurface empty;
  EXPECT_EQ(stroke(empty, polyline({{0, 0}, {4, 4}}), StrokeOptions{}), Error::None);
  StrokeOptions h;
  h.hairline = true;
  EXPECT_EQ(stroke(empty, polyline({{0, 0}, {4, 4}}), h), Error::None);
  // Dashes much shorter than the path are bounded as well.
  const double tiny[] = {1e-9, 1e-9};
  StrokeOptions d;
  d.dashes = tiny;
  // The diagonal is about 11.3 long and one dash period is 2e-9, which would make more than five
  // billion dashes if each were cut.
  EXPECT_EQ(stroke(s, polyline({{0, 0}, {8, 8}}), d), Error::None);
}

TEST(Stroke, InputChecksAndDegenerateSubPaths) {
  RasterSurface s = make(Pixel::alpha8(0), 8, 8);
  const Path line = polyline({{1, 1}, {6, 6}});
  StrokeOptions o;
  // Swapping the axes has determinant -1 and is accepted. The two matrices that follow have
  // determinant 0, the second without any zero in its linear part: 1 * 4 - 2 * 2.
  o.transformation = {0, 1, 1, 0, 0, 0};
  EXPECT_EQ(stroke(s, line, o), Error::None);
  o.transformation = {0, 0, 0, 1, 0, 0};
  EXPECT_EQ(stroke(s, line, o), Error::InvalidMatrix);
  o.transformation = {1, 2, 2, 4, 0, 0};
  EXPECT_EQ(stroke(s, line, o), Error::InvalidMatrix);
  // Red 9 above alpha 8 cannot occur in a premultiplied pixel, so the source is refused.
  EXPECT_EQ(Painter::stroke(s, Pattern::solid(Pixel::rgba(9, 0, 0, 8)), line.nodes(), {}),
            Error::PixelSourceNotPreMultiplied);
  const PathNode early[] = {PathNode::lineTo({1, 1})};
  EXPECT_EQ(Painter::stroke(s, Pattern::solid(Pixel::alpha8(255)), early, {}),
            Error::InvalidState);
  const PathNode earlyClose[] = {PathNode::close()};
  EXPECT_EQ(Painter::stroke(s, Pattern::solid(Pixel::alpha8(255)), earlyClose, {}),
            Error::InvalidState);

  RasterSurface thin = make(Pixel::alpha8(0), 8, 8);
  o = StrokeOptions{};
  o.line_width = 0;  // strokes with width 1/256: at most a few samples per pixel
  EXPECT_EQ(stroke(thin, line, o), Error::None);
  EXPECT_LT(thin.at(3, 3), 128u);
  RasterSurface blank = make(Pixel::alpha8(0), 8, 8);
  Path lone;
  ASSERT_EQ(lone.moveTo(4, 4), Error::None);
  // A single moveTo forms no segment and paints nothing, even at width 4; it takes the close in
  // the next case to turn the point into a dot.
  EXPECT_EQ(stroke(blank, lone, aliased(4)), Error::None);
  EXPECT_PICTURE(blank, make(Pixel::alpha8(0), 8, 8));

  // move_to + close_path with round caps is a dot of the pen's shape.
  const PathNode dotNodes[] = {PathNode::moveTo({4, 4}), PathNode::close()};
  StrokeOptions round = aliased(4);
  round.line_cap = LineCap::round;
  RasterSurface dot = make(Pixel::alpha8(0), 8, 8);
  ASSERT_EQ(Painter::stroke(dot, Pattern::solid(Pixel::alpha8(255)), dotNodes, round),
            Error::None);
  // The dot has radius 2 around (4, 4) and so spans 2 to 6, which leaves columns 1 and 6 empty.
  EXPECT_EQ(dot.at(3, 3), 255u);
  EXPECT_EQ(dot.at(4, 4), 255u);
  EXPECT_EQ(dot.at(1, 4), 0u);
  EXPECT_EQ(dot.at(6, 4), 0u);
}

// The alpha1 stroke keeps the default mode and the alpha8 one asks for none, and both must give
// the same picture. The fractional end points put the edges across pixels, where partial coverage
// would show.
TEST(Stroke, Alpha1TargetsAreAliased) {
  RasterSurface a1 = make(Pixel::alpha1(0), 8, 8);
  RasterSurface a8 = make(Pixel::alpha8(0), 8, 8);
  const Path p = polyline({{1, 1.3}, {6.6, 5.2}});
  StrokeOptions o;
  o.line_width = 2;
  ASSERT_EQ(stroke(a1, p, o), Error::None);
  ASSERT_EQ(stroke(a8, p, aliased(2)), Error::None);
  EXPECT_PICTURE(a1, a8);
}

TEST(Stroke, CurvesGetRoundJoinsAndStayWithinTheLine) {
  RasterSurface s = make(Pixel::alpha8(0), 16, 16);
  Path p;
  ASSERT_EQ(p.arc(8, 8, 5, 0, 2 * 3.141592653589793), Error::None);
  ASSERT_EQ(p.close(), Error::None);
  StrokeOptions o = aliased(2);
  ASSERT_EQ(stroke(s, p, o), Error::None);
  // A ring between radius 4 and 6: the centre stays empty, the ring is painted.
  EXPECT_EQ(s.at(8, 8), 0u);
  // The centre of pixel (8, 3) is about 4.5 from (8, 8), inside the ring, while that of (8, 1) is
  // about 6.5 away, outside it.
  EXPECT_EQ(s.at(8, 3), 255u);
  EXPECT_EQ(s.at(12, 8), 255u);
  EXPECT_EQ(s.at(1, 1), 0u);
  EXPECT_EQ(s.at(8, 1), 0u);
}

// The line ends at x 20 on a surface 22 wide, so the last two columns show whether anything is
// painted past its end.
std::string dashedRow(std::vector<double> dashes, double offset, LineCap cap = LineCap::butt) {
  RasterSurface s = make(Pixel::alpha8(0), 22, 8);
  StrokeOptions o = aliased(2);
  o.dashes = dashes;
  o.dash_offset = offset;
  o.line_cap = cap;
  EXPECT_EQ(stroke(s, polyline({{0, 4}, {20, 4}}), o), Error::None);
  std::string row;
  for (int32_t x = 0; x < 22; ++x) row += s.at(x, 4) ? '#' : '.';
  return row;
}

// With {3, 2} the period is 5. Offset 4 starts in the last unit of the gap, hence one empty column
// before the first dash, and -1 wraps to the same phase. In the dot case, centres at 0, 4, up to
// 20 with radius 1 paint column 0, then 3 and 4, 7 and 8, and so on to 19 and 20.
TEST(Stroke, DashesStartAtTheOffset) {
  EXPECT_EQ(dashedRow({3, 2}, 0), "###..###..###..###....");
  EXPECT_EQ(dashedRow({3, 2}, 4), ".###..###..###..###...");
  EXPECT_EQ(dashedRow({3, 2}, -1), ".###..###..###..###...");
  // Far offsets land where their remainder does, without walking every dash.
  EXPECT_EQ(dashedRow({3, 2}, 4 + 5e12), ".###..###..###..###...");
  // Neighbouring doubles at 1e300 are much further apart than a period, so no particular phase can
  // be expected and only the row's length is compared.
  EXPECT_EQ(dashedRow({3, 2, 1}, 1e300).size(), 22u);
  const std::string solid = "####################..";
  // A list with zero sum, a negative entry or no entries is not an error; the line is drawn solid.
  EXPECT_EQ(dashedRow({0, 0}, 0), solid);
  EXPECT_EQ(dashedRow({3, -2}, 0), solid);
  EXPECT_EQ(dashedRow({}, 0), solid);
  // Zero-length on dashes with round caps are dots.
  EXPECT_EQ(dashedRow({0, 4}, 0, LineCap::round), "#..##..##..##..##..##.");
}

TEST(Stroke, ClosedSquareInsideOneDashIsTheSolidSquare) {
  const Path square = polyline({{2, 2}, {6, 2}, {6, 6}, {2, 6}}, true);
  RasterSurface solid = make(Pixel::alpha8(0), 8, 8);
  ASSERT_EQ(stroke(solid, square, aliased(2)), Error::None);
  RasterSurface dashed = make(Pixel::alpha8(0), 8, 8);
  StrokeOptions o = aliased(2);
  const double dashes[] = {100, 1};
  o.dashes = dashes;
  ASSERT_EQ(stroke(dashed, square, o), Error::None);
  EXPECT_PICTURE(dashed, solid);
  // A dash boundary inside the square: the first and last pieces are joined at the start vertex,
  // so the corner there is mitred (no caps).
  RasterSurface cut = make(Pixel::alpha8(0), 8, 8);
  // The perimeter is 16, so the dash is on from 0 to 12, off to 14 and on again to 16. The gap
  // lies on the left edge between y 6 and 4, which is why (1, 4) is empty while the mitred corner
  // at (1, 1) is painted.
  const double two[] = {12, 2};
  o.dashes = two;
  ASSERT_EQ(stroke(cut, square, o), Error::None);
  EXPECT_EQ(cut.at(1, 1), 255u);
  EXPECT_EQ(cut.at(1, 4), 0u);
  EXPECT_EQ(cut.at(6, 6), 255u);
}

TEST(Hairline, AxisLinesAreSpans) {
  RasterSurface s = make(Pixel::alpha8(0), 8, 3);
  StrokeOptions o;
  o.hairline = true;
  o.anti_aliasing = AntiAliasMode::none;
  // Coordinates go to the nearest pixel and both ends are painted: 0.4 becomes 0 and 5.6 becomes
  // 6, giving columns 0 to 6. The vertical line supplies column 7 down to row 1.
  ASSERT_EQ(stroke(s, polyline({{0.4, 0.4}, {5.6, 0.4}}), o), Error::None);
  ASSERT_EQ(stroke(s, polyline({{7, -5}, {7, 1.2}}), o), Error::None);
  EXPECT_PICTURE(s,
            "ffffffff\n"
            "0000000f\n"
            "00000000\n");
}

TEST(Hairline, AntiAliasedPairsShareFullCoverage) {
  RasterSurface s = make(Pixel::alpha8(0), 6, 4);
  StrokeOptions o;
  o.hairline = true;
  // At x 1 the line is at y 0.5, so rows 0 and 1 share the 255 as 127 and 128. At x 2 it hits y 1
  // exactly and one pixel takes it all.
  ASSERT_EQ(stroke(s, polyline({{0, 0}, {4, 2}}), o), Error::None);
  EXPECT_EQ(s.at(0, 0), 255u);
  EXPECT_EQ(s.at(4, 2), 255u);
  for (int32_t x = 1; x <= 3; ++x) {
    uint32_t sum = 0;
    for (int32_t y = 0; y < 4; ++y) sum += s.at(x, y);
    EXPECT_EQ(sum, 255u) << x;
  }
  EXPECT_EQ(s.at(1, 0), 127u);
  EXPECT_EQ(s.at(1, 1), 128u);
  EXPECT_EQ(s.at(2, 1), 255u);
}

TEST(Hairline, BresenhamOnePixelPerStepAndClipping) {
  RasterSurface s = make(Pixel::alpha8(0), 8, 4);
  StrokeOptions o;
  o.hairline = true;
  o.anti_aliasing = AntiAliasMode::none;
  // The line is longer in x, so each column gets one pixel, in the row nearest the line: at x 2
  // the exact y is 0.86, which gives row 1.
  ASSERT_EQ(stroke(s, polyline({{0, 0}, {7, 3}}), o), Error::None);
  EXPECT_PICTURE(s,
            "ff000000\n"
            "00ff0000\n"
            "0000ff00\n"
            "000000ff\n");
  // Lines reaching far outside only walk the part over the surface.
  RasterSurface c = make(Pixel::alpha8(0), 8, 4);
  ASSERT_EQ(stroke(c, polyline({{-2e9, -1e9}, {6, 3}}), o), Error::None);
  // 3e9 does not fit in int32_t, so the line has to be clipped before its coordinates become pixel
  // positions.
  const PathNode far[] = {PathNode::moveTo({-3e9, 1}), PathNode::lineTo({3e9, 2})};
  ASSERT_EQ(Painter::stroke(c, Pattern::solid(Pixel::alpha8(255)), far, o), Error::None);
  o.anti_aliasing = AntiAliasMode::default_;
  ASSERT_EQ(Painter::stroke(c, Pattern::solid(Pixel::alpha8(255)), far, o), Error::None);
  // The two far lines stay between y 1 and 2, so this pixel can only come from the first line,
  // which ends here.
  EXPECT_EQ(c.at(6, 3), 255u);
  // A closed triangle: every vertex pixel painted, the lone move_to after the close adds nothing.
  RasterSurface t = make(Pixel::rgba(0, 0, 0, 0), 8, 8);
  o.anti_aliasing = AntiAliasMode::none;
  ASSERT_EQ(Painter::stroke(t, Pattern::solid(Pixel::rgba(0, 0, 100, 100)),
                            polyline({{1, 1}, {6, 1}, {1, 6}}, true).nodes(), o),
            Error::None);
  // The half-transparent colour reveals double painting that an opaque one would hide. The first
  // and last segments both cover (1, 1), giving 200 - 39 = 161, while a pixel inside one segment
  // stays at 100.
  EXPECT_EQ(t.rgbaAt(1, 1).a, 100 + 100 - 100 * 100 / 255);  // start and end of the ring
  EXPECT_EQ(t.rgbaAt(3, 1).a, 100);
}

TEST(Hairline, DashesMeasuredInDeviceUnits) {
  RasterSurface s = make(Pixel::alpha8(0), 12, 1);
  StrokeOptions o;
  o.hairline = true;
  o.anti_aliasing = AntiAliasMode::none;
  const double dashes[] = {2, 3};
  o.dashes = dashes;
  o.transformation = {4, 0, 0, 4, 0, 0};  // ignored by hairlines
  // Dashes of 2 on and 3 off cover 0 to 2, 5 to 7 and 10 to 11, and both end pixels count, so a
  // dash of length 2 paints three pixels. Scaling by the transformation would have made them four
  // times as long.
  ASSERT_EQ(stroke(s, polyline({{0, 0}, {11, 0}}), o), Error::None);
  std::string row;
  for (int32_t x = 0; x < 12; ++x) row += s.at(x, 0) ? '#' : '.';
  EXPECT_EQ(row, "###..###..##");
}

}  // namespace
}  // namespace corvath::raster
