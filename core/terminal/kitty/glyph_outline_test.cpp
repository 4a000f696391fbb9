#include "core/terminal/kitty/glyph_outline.h"

#include <gtest/gtest.h>

#include <random>

#include "core/terminal/testing/glyf_builder.h"

namespace corvath {
namespace {

using Bytes = std::vector<uint8_t>;
using testing::GlyfEncoding;
using testing::GlyfPoint;
using testing::glyfRecord;

Bytes header(int16_t contours) {
  Bytes b;
  testing::putU16(b, static_cast<uint16_t>(contours));
  b.resize(10, 0);
  return b;
}

Bytes cat(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// One contour ending at point `last`, no instructions, then `rest` (flags and coordinates).
Bytes oneContour(uint16_t last, const Bytes& rest) {
  Bytes b = header(1);
  testing::putU16(b, last);
  testing::putU16(b, 0);
  return cat(b, rest);
}

std::vector<OutlinePoint> pointsOf(const std::vector<GlyfPoint>& in) {
  std::vector<OutlinePoint> out;
  for (const GlyfPoint& p : in) out.push_back({p.x, p.y, p.on});
  return out;
}

TEST(GlyphOutline, RecordsAndTheirResults) {
  struct Case {
    const char* name;
    Bytes data;
    GlyphError want;
    std::vector<uint16_t> ends = {};
    std::vector<OutlinePoint> points = {};
  };
  const Case cases[] = {
      {"nine bytes", Bytes(9, 0), GlyphError::MalformedPayload},
      {"empty glyph without instruction length", Bytes(10, 0), GlyphError::none},
      {"empty glyph with one byte after the header", Bytes(11, 0), GlyphError::none},
      {"empty glyph with zero instructions", Bytes(12, 0), GlyphError::none},
      {"empty glyph with instructions", cat(Bytes(10, 0), {0x00, 0x05}),
       GlyphError::HintingUnsupported},
      {"composite with nothing after the header", header(-1), GlyphError::CompositeUnsupported},
      {"composite before a short contour list", cat(header(-2), {0x00}),
       GlyphError::CompositeUnsupported},
      {"three points, two-byte deltas",
       oneContour(2, {0x01, 0x01, 0x01, 0x00, 0x64, 0x00, 0x00, 0xFF, 0x9C, 0x00, 0x64, 0x00, 0x00,
                      0xFF, 0x9C}),
       GlyphError::none,
       {2},
       {{100, 100, true}, {100, 100, true}, {0, 0, true}}},
      {"one-byte deltas take their sign from the same bit",
       // x: +5, -3, same; y: same, +1 (word), -2
       oneContour(2, {0x12 | 0x20, 0x02, 0x10 | 0x04, 5, 3, 0x00, 0x01, 2}),
       GlyphError::none,
       {2},
       {{5, 0, false}, {2, 1, false}, {2, -1, false}}},
      {"end indices not increasing", cat(header(2), {0, 3, 0, 3, 0, 0}),
       GlyphError::MalformedPayload},
      {"end indices decreasing", cat(header(2), {0, 3, 0, 2, 0, 0}), GlyphError::MalformedPayload},
      {"repeat count past the last point", oneContour(3, {0x09, 5, 0, 0, 0, 0, 0, 0, 0, 0}),
       GlyphError::MalformedPayload},
      {"repeat count one past the last point", oneContour(3, {0x39, 4, 0, 0, 0, 0, 0, 0, 0, 0}),
       GlyphError::MalformedPayload},
      {"repeat count filling every point",
       oneContour(3, {0x09 | 0x30, 3}),
       GlyphError::none,
       {3},
       {{0, 0, true}, {0, 0, true}, {0, 0, true}, {0, 0, true}}},
      {"repeat count missing", oneContour(3, {0x09}), GlyphError::MalformedPayload},
      {"instructions before the size limit", cat(header(1), {0x17, 0x70, 0x00, 0x01}),
       GlyphError::HintingUnsupported},
      {"5462 points", cat(header(1), {0x15, 0x55, 0x00, 0x00}), GlyphError::PayloadTooLarge},
      {"instruction length cut off", cat(header(1), {0x00, 0x00, 0x00}),
       GlyphError::MalformedPayload},
      {"trailing bytes are ignored",
       oneContour(0, {0x31, 0xAA, 0xBB, 0xCC}),
       GlyphError::none,
       {0},
       {{0, 0, true}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    GlyphOutline out;
    out.contour_ends = {9};
    ASSERT_EQ(decodeGlyfOutline(c.data, out), c.want);
    EXPECT_EQ(out.contour_ends, c.ends);
    EXPECT_EQ(out.points, c.points);
  }
}

TEST(GlyphOutline, EveryTruncatedPrefixOfAGlyphIsMalformed) {
  const std::vector<GlyfPoint> pts = {{0, 0, true},    {300, -20, false}, {300, 700, true},
                                      {40, 700, true}, {40, 700, false},  {-900, 12, true}};
  for (const bool repeat : {false, true}) {
    for (const GlyfEncoding enc : {GlyfEncoding::shortest, GlyfEncoding::words}) {
      const Bytes full = glyfRecord({2, 5}, pts, enc, repeat);
      GlyphOutline out;
      ASSERT_EQ(decodeGlyfOutline(full, out), GlyphError::none);
      EXPECT_EQ(out.points, pointsOf(pts));
      for (size_t n = 0; n < full.size(); ++n) {
        const Bytes prefix(full.begin(), full.begin() + static_cast<ptrdiff_t>(n));
        EXPECT_EQ(decodeGlyfOutline(prefix, out), GlyphError::MalformedPayload) << n << " bytes";
        EXPECT_TRUE(out.points.empty() && out.contour_ends.empty());
      }
    }
  }
}

TEST(GlyphOutline, RandomOutlinesDecodeToTheirPointsInEveryEncoding) {
  std::mt19937 rng(7);
  for (int round = 0; round < 50; ++round) {
    const size_t n = 1 + rng() % 300;
    std::vector<GlyfPoint> pts(n);
    for (GlyfPoint& p : pts) {
      // Points near the origin, far from it (deltas up to two bytes) or on it: every flag form
      // appears.
      const int kind = static_cast<int>(rng() % 3);
      const int span = kind == 0 ? 0 : kind == 1 ? 100 : 16000;
      p.x = span ? static_cast<int32_t>(rng() % (2 * span + 1)) - span : 0;
      p.y = span ? static_cast<int32_t>(rng() % (2 * span + 1)) - span : 0;
      p.on = rng() % 2;
    }
    std::vector<uint16_t> ends;
    for (size_t i = 0; i < n; ++i)
      if (i + 1 == n || rng() % 20 == 0) ends.push_back(static_cast<uint16_t>(i));
    for (const bool repeat : {false, true}) {
      GlyphOutline out;
      ASSERT_EQ(decodeGlyfOutline(glyfRecord(ends, pts, GlyfEncoding::shortest, repeat), out),
                GlyphError::none);
      EXPECT_EQ(out.contour_ends, ends);
      EXPECT_EQ(out.points, pointsOf(pts));
    }
  }
}

TEST(GlyphOutline, PointCountsAroundTheStackScratchAndTheLimit) {
  for (const size_t n : {size_t{4096}, size_t{4097}, kMaxOutlinePoints}) {
    SCOPED_TRACE(n);
    std::vector<GlyfPoint> pts(n);
    for (size_t i = 0; i < n; ++i)
      pts[i] = {static_cast<int32_t>(i % 97) * 3, -static_cast<int32_t>(i % 13), i % 3 != 0};
    GlyphOutline out;
    ASSERT_EQ(
        decodeGlyfOutline(
            glyfRecord({static_cast<uint16_t>(n - 1)}, pts, GlyfEncoding::shortest, true), out),
        GlyphError::none);
    EXPECT_EQ(out.points, pointsOf(pts));
  }
}

TEST(GlyphOutline, LongRunsOfLargestDeltasKeepTheirExactSum) {
  // Every point moves by the most negative two-byte delta; the sum passes 16 bits many times over.
  const size_t n = kMaxOutlinePoints;
  Bytes b = header(1);
  testing::putU16(b, static_cast<uint16_t>(n - 1));
  testing::putU16(b, 0);
  b.insert(b.end(), n, 0x00);
  for (int axis = 0; axis < 2; ++axis)
    for (size_t i = 0; i < n; ++i) b.insert(b.end(), {0x80, 0x00});
  GlyphOutline out;
  ASSERT_EQ(decodeGlyfOutline(b, out), GlyphError::none);
  EXPECT_EQ(out.points.back().x, -32768 * static_cast<int32_t>(n));
  EXPECT_EQ(out.points.back().y, -32768 * static_cast<int32_t>(n));
}

}  // namespace
}  // namespace corvath
