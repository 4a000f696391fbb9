#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <vector>

#include "core/font/sprite/box.h"
#include "core/font/sprite/sprite_face.h"
#include "core/font/sprite/testing/sprite_testing.h"
#include "core/raster/painter.h"

namespace corvath::font::sprite {
namespace {

using testing::blank;
using testing::Box;
using testing::cell;
using testing::coveredExactly;
using testing::draw;

// 10 × 20, t = 2: light rows 9-10, heavy 8-11, double bands 7-8 and 11-12; light columns 4-5,
// heavy 3-6, double bands 2-3 and 6-7.
TEST(BoxDrawing, LinesAndJunctions) {
  const Metrics m = cell(10, 20, 2);
  struct Case {
    uint32_t cp;
    std::vector<Box> boxes;
  } cases[] = {
      {0x2500, {{0, 9, 9, 10}}},
      {0x2503, {{3, 6, 0, 19}}},
      {0x2550, {{0, 9, 7, 8}, {0, 9, 11, 12}}},
      {0x2551, {{2, 3, 0, 19}, {6, 7, 0, 19}}},
      {0x2554, {{2, 9, 7, 8}, {6, 9, 11, 12}, {2, 3, 7, 19}, {6, 7, 11, 19}}},
      {0x256C,
       {{0, 3, 7, 8}, {6, 9, 7, 8}, {0, 3, 11, 12}, {6, 9, 11, 12},
        {2, 3, 0, 6}, {6, 7, 0, 6}, {2, 3, 13, 19}, {6, 7, 13, 19}}},
      // Heavy up arm stops at the light horizontal line; light down arm starts below it.
      {0x2540, {{3, 6, 0, 8}, {0, 9, 9, 10}, {4, 5, 11, 19}}},
      // A light corner: the arms overlap in the middle square only.
      {0x250C, {{4, 9, 9, 10}, {4, 5, 9, 19}}},
      // Half lines.
      {0x2574, {{0, 5, 9, 10}}},
      {0x2579, {{3, 6, 0, 10}}},
  };
  for (const Case& k : cases) {
    Canvas c = draw(k.cp, m);
    EXPECT_TRUE(coveredExactly(c, k.boxes)) << std::hex << "U+" << k.cp;
  }
}

// What a glyph leaves on one edge of its cell: the covered pixels along that edge.
std::vector<uint8_t> edge(const Canvas& c, const Metrics& m, char side) {
  std::vector<uint8_t> out;
  const int64_t w = m.cell_width, h = m.cell_height;
  if (side == 'L' || side == 'R') {
    for (int64_t y = 0; y < h; ++y) out.push_back(c.at(side == 'L' ? 0 : w - 1, y));
  } else {
    for (int64_t x = 0; x < w; ++x) out.push_back(c.at(x, side == 'T' ? 0 : h - 1));
  }
  return out;
}

std::vector<uint8_t> band(uint32_t length, uint32_t from, uint32_t to) {
  std::vector<uint8_t> v(length, 0);
  for (uint32_t i = from; i < to && i < length; ++i) v[i] = 255;
  return v;
}

// Every straight box glyph meets each cell edge exactly where the line of that arm's style
// lies, so any two glyphs placed side by side join without a step.
TEST(BoxDrawing, SeamsJoinAtEveryCellSize) {
  struct Size {
    uint32_t w, h, t;
  } sizes[] = {{7, 15, 1}, {8, 16, 1}, {9, 17, 2}, {10, 20, 2}, {13, 27, 3}, {6, 12, 1}, {16, 32, 2}};
  for (const Size& s : sizes) {
    const Metrics m = cell(s.w, s.h, s.t);
    const uint32_t t = s.t;
    // Hand-worked positions: light (H - t) / 2 + t, heavy (H - 2t) / 2 + 2t, double two light
    // lines one light line apart.
    const uint32_t hl = (s.h - t) / 2, hh = (s.h - 2 * t) / 2;
    const uint32_t vl = (s.w - t) / 2, vh = (s.w - 2 * t) / 2;
    std::vector<uint8_t> rows_light = band(s.h, hl, hl + t), rows_heavy = band(s.h, hh, hh + 2 * t);
    std::vector<uint8_t> rows_double = band(s.h, hl - t, hl);
    for (uint32_t y = hl + t; y < hl + 2 * t; ++y) rows_double[y] = 255;
    std::vector<uint8_t> cols_light = band(s.w, vl, vl + t), cols_heavy = band(s.w, vh, vh + 2 * t);
    std::vector<uint8_t> cols_double = band(s.w, vl - t, vl);
    for (uint32_t x = vl + t; x < vl + 2 * t; ++x) cols_double[x] = 255;
    const std::vector<uint8_t> none_rows(s.h, 0), none_cols(s.w, 0);
    const std::vector<uint8_t>* rows[4] = {&none_rows, &rows_light, &rows_heavy, &rows_double};
    const std::vector<uint8_t>* cols[4] = {&none_cols, &cols_light, &cols_heavy, &cols_double};

    static constexpr std::array<uint8_t, 128> kBytes = {
        0x44, 0x88, 0x11, 0x22, 0, 0, 0, 0, 0, 0, 0, 0, 0x14, 0x18, 0x24, 0x28,
        0x50, 0x90, 0x60, 0xA0, 0x05, 0x09, 0x06, 0x0A, 0x41, 0x81, 0x42, 0x82, 0x15, 0x19, 0x16, 0x25,
        0x26, 0x1A, 0x29, 0x2A, 0x51, 0x91, 0x52, 0x61, 0x62, 0x92, 0xA1, 0xA2, 0x54, 0x94, 0x58, 0x98,
        0x64, 0xA4, 0x68, 0xA8, 0x45, 0x85, 0x49, 0x89, 0x46, 0x86, 0x4A, 0x8A, 0x55, 0x95, 0x59, 0x99,
        0x56, 0x65, 0x66, 0x96, 0x5A, 0xA5, 0x69, 0x9A, 0xA9, 0xA6, 0x6A, 0xAA, 0, 0, 0, 0,
        0xCC, 0x33, 0x1C, 0x34, 0x3C, 0xD0, 0x70, 0xF0, 0x0D, 0x07, 0x0F, 0xC1, 0x43, 0xC3, 0x1D, 0x37,
        0x3F, 0xD1, 0x73, 0xF3, 0xDC, 0x74, 0xFC, 0xCD, 0x47, 0xCF, 0xDD, 0x77, 0xFF, 0, 0, 0,
        0, 0, 0, 0, 0x40, 0x01, 0x04, 0x10, 0x80, 0x02, 0x08, 0x20, 0x48, 0x21, 0x84, 0x12,
    };
    for (uint32_t i = 0; i < 128; ++i) {
      const uint8_t b = kBytes[i];
      if (b == 0) continue;
      const Canvas c = draw(0x2500 + i, m);
      const uint32_t cp = 0x2500 + i;
      EXPECT_EQ(edge(c, m, 'T'), *cols[b & 3]) << std::hex << "U+" << cp << " top " << s.w;
      EXPECT_EQ(edge(c, m, 'R'), *rows[(b >> 2) & 3]) << std::hex << "U+" << cp << " right " << s.w;
      EXPECT_EQ(edge(c, m, 'B'), *cols[(b >> 4) & 3]) << std::hex << "U+" << cp << " bottom " << s.w;
      EXPECT_EQ(edge(c, m, 'L'), *rows[(b >> 6) & 3]) << std::hex << "U+" << cp << " left " << s.w;
    }
    // The rounded corners leave their cell exactly where the light lines do: always at the
    // top or bottom, and at the side when the curve ends on the edge itself (when thickness and
    // width differ in parity it ends half a pixel off and the edge column holds a sliver of curve).
    const double cx = t / 2.0 + (s.w - t) / 2, r = std::min(s.w, s.h) / 2.0;
    struct Arc {
      uint32_t cp;
      char a, b;
      bool side_exact;
    } arcs[] = {{0x256D, 'B', 'R', cx + r == s.w},
                {0x256E, 'B', 'L', cx - r == 0},
                {0x256F, 'T', 'L', cx - r == 0},
                {0x2570, 'T', 'R', cx + r == s.w}};
    for (const Arc& a : arcs) {
      const Canvas c = draw(a.cp, m);
      EXPECT_EQ(edge(c, m, a.a), cols_light) << std::hex << "U+" << a.cp << " " << s.w;
      if (a.side_exact) {
        EXPECT_EQ(edge(c, m, a.b), rows_light) << std::hex << "U+" << a.cp << " " << s.w;
      }
    }
  }
}

TEST(BoxDrawing, Dashes) {
  // Horizontal dashes centre their gaps (half a gap at each end); vertical ones start at the top.
  EXPECT_TRUE(coveredExactly(draw(0x2504, cell(10, 20, 2)),
                             {{0, 2, 9, 10}, {4, 5, 9, 10}, {7, 8, 9, 10}}));
  EXPECT_TRUE(coveredExactly(draw(0x2506, cell(10, 20, 2)),
                             {{4, 5, 0, 3}, {4, 5, 7, 10}, {4, 5, 14, 16}}));
  EXPECT_TRUE(coveredExactly(draw(0x254C, cell(10, 20, 2)), {{1, 3, 9, 10}, {6, 8, 9, 10}}));
  EXPECT_TRUE(coveredExactly(draw(0x254E, cell(10, 20, 2)), {{4, 5, 0, 5}, {4, 5, 10, 15}}));
  // Heavy dashes are twice as thick.
  EXPECT_TRUE(coveredExactly(draw(0x2505, cell(10, 20, 2)),
                             {{0, 2, 8, 11}, {4, 5, 8, 11}, {7, 8, 8, 11}}));
  // Too small a cell for the dashes gives a solid light line.
  EXPECT_TRUE(coveredExactly(draw(0x2508, cell(7, 20, 1)), {{0, 6, 9, 9}}));
  EXPECT_TRUE(coveredExactly(draw(0x250A, cell(10, 5, 1)), {{4, 4, 0, 4}}));
}

TEST(BoxDrawing, ThicknessWiderThanTheCellFillsFromTheEdge) {
  const Metrics m = cell(10, 20, 30);
  EXPECT_TRUE(coveredExactly(draw(0x2500, m), {{0, 11, 0, 24}}));
  EXPECT_TRUE(coveredExactly(draw(0x2502, m), {{0, 11, 0, 24}}));
  // Huge thicknesses saturate instead of wrapping round.
  const Metrics huge = cell(10, 20, UINT32_MAX);
  EXPECT_TRUE(coveredExactly(draw(0x253C, huge), {{0, 11, 0, 24}}));
}

// The stroked shapes are the documented paths: drawn here from the worked numbers with the
// rasteriser directly, they must match byte for byte.
TEST(BoxDrawing, RoundedCornersAndDiagonalsFollowTheirPaths) {
  using raster::PathNode;
  const Metrics m = cell(10, 20, 2);
  // Centre (5, 10), radius 5, control points a quarter radius from the corner.
  Canvas arc = blank(0x256D, m);
  testing::strokeReference(arc, {PathNode::moveTo({5, 20}), PathNode::lineTo({5, 15}),
                                 PathNode::curveTo({5, 11.25}, {6.25, 10}, {10, 10}),
                                 PathNode::lineTo({10, 10})},
                           2);
  EXPECT_TRUE(testing::sameCoverage(draw(0x256D, m), arc));
  Canvas up_left = blank(0x256F, m);
  testing::strokeReference(up_left, {PathNode::moveTo({5, 0}), PathNode::lineTo({5, 5}),
                                     PathNode::curveTo({5, 8.75}, {3.75, 10}, {0, 10}),
                                     PathNode::lineTo({0, 10})},
                           2);
  EXPECT_TRUE(testing::sameCoverage(draw(0x256F, m), up_left));
  // The diagonals overhang the corners by half a pixel scaled to the cell's aspect.
  Canvas back = blank(0x2572, m);
  testing::strokeReference(back, {PathNode::moveTo({-0.25, -0.5}), PathNode::lineTo({10.25, 20.5})},
                           2);
  EXPECT_TRUE(testing::sameCoverage(draw(0x2572, m), back));
  Canvas cross = blank(0x2573, m);
  testing::strokeReference(cross, {PathNode::moveTo({10.25, -0.5}), PathNode::lineTo({-0.25, 20.5})},
                           2);
  testing::strokeReference(cross, {PathNode::moveTo({-0.25, -0.5}), PathNode::lineTo({10.25, 20.5})},
                           2);
  EXPECT_TRUE(testing::sameCoverage(draw(0x2573, m), cross));
}

}  // namespace
}  // namespace corvath::font::sprite
