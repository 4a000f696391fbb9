/*
 * Checks chains and span painting against exact pixel values, with untouched neighbours around
 * several spans to expose stray writes. Lengths and paints are picked to reach full blocks,
 * partial tails, the solid routes and the general chain.
 */
#include "core/raster/compositor.h"
#include "core/raster/testing/image.h"

#include <gtest/gtest.h>

namespace corvath::raster {
namespace {

using corvath::raster::testing::make;

// Length 0 must write nothing, 1 and 15 use only a partial block, 16 is one full block, and 17 and
// 33 leave a tail of one pixel. Starting at x = 2 in a 40-pixel row leaves unpainted pixels on
// both sides.
TEST(Compositor, RunCoversFullAndPartialBlocksExactly) {
  for (size_t n : {0u, 1u, 15u, 16u, 17u, 33u}) {
    RasterSurface s = make(Pixel::rgba(0, 0, 0, 0), 40, 1);
    const Operation chain[1] = {
        {Operand::none(), Operand::ofPixel(Pixel::rgba(10, 20, 30, 40)), Operator::src}};
    Compositor::run(s.getStride(2, 0, n), chain, false);
    for (int32_t x = 0; x < 40; ++x) {
      const bool inside = x >= 2 && size_t(x) < 2 + n;
      EXPECT_EQ(s.rgbaAt(x, 0), inside ? (Rgba8{10, 20, 30, 40}) : Rgba8{}) << n << " x " << x;
    }
  }
}

TEST(Compositor, ChainSeesTheDestinationBeforeTheChain) {
  RasterSurface s = make(Pixel::rgba(0, 0, 100, 200), 20, 1);
  // The second operation's `src` none takes the first result; `dst` none is still the old pixel.
  const Operation chain[2] = {
      {Operand::ofPixel(Pixel::rgba(50, 50, 50, 50)), Operand::ofPixel(Pixel::alpha8(255)),
       Operator::dst_in},
      {Operand::none(), Operand::none(), Operator::src},
  };
  Compositor::run(s.getStride(0, 0, 20), chain, false);
  // Pixel 19 lies in the four-pixel tail after the first block of 16.
  EXPECT_EQ(s.rgbaAt(19, 0), (Rgba8{50, 50, 50, 50}));
  // Float lanes round each value to the nearest byte.
  const Operation half[2] = {
      {Operand::ofPixel(Pixel::rgba(255, 255, 255, 255)), Operand::ofPixel(Pixel::alpha8(128)),
       Operator::dst_in},
      {Operand::none(), Operand::none(), Operator::src},
  };
  Compositor::run(s.getStride(0, 0, 20), half, true);
  EXPECT_EQ(s.rgbaAt(0, 0), (Rgba8{128, 128, 128, 128}));
}

TEST(Compositor, SpanEntriesAtCoverage) {
  // Opaque red sends the src and src_over cases down the per-pixel solid route, not the chain.
  const Pattern red = Pattern::solid(Pixel::rgba(200, 0, 0, 255));
  struct Case {
    Operator op;
    uint8_t coverage;
    Rgba8 want;
  } cases[] = {
      {Operator::src_over, 0, {0, 0, 90, 90}},
      {Operator::src_over, 255, {200, 0, 0, 255}},
      {Operator::src, 128, {100, 0, 0, 128}},
      {Operator::clear, 0, {0, 0, 0, 0}},
      {Operator::src_over, 128, {100, 0, 44, 173}},
  };
  for (const Case& c : cases) {
    // The span covers x = 1 to 6 of row 1, so pixels 0 and 7 must keep their old value.
    RasterSurface s = make(Pixel::rgba(0, 0, 90, 90), 8, 2);
    Compositor::compositeSpan(c.op, s, red, 1, 1, 6, false, c.coverage);
    EXPECT_EQ(s.rgbaAt(1, 1), c.want) << int(c.op) << " " << int(c.coverage);
    EXPECT_EQ(s.rgbaAt(6, 1), c.want) << int(c.op) << " " << int(c.coverage);
    EXPECT_EQ(s.rgbaAt(0, 1), (Rgba8{0, 0, 90, 90}));
    EXPECT_EQ(s.rgbaAt(7, 1), (Rgba8{0, 0, 90, 90}));
  }
  // Alpha 254 is not opaque: the paint goes through the chain and still blends exactly.
  RasterSurface chain = make(Pixel::rgba(0, 0, 90, 90), 20, 1);
  Compositor::paintSpan(Operator::src_over, chain, Pattern::solid(Pixel::rgba(200, 0, 0, 254)),
                        0, 0, 20, false);
  EXPECT_EQ(chain.rgbaAt(19, 0), (Rgba8{200, 0, 0, 255}));
  RasterSurface viaChain = make(Pixel::rgba(0, 0, 90, 90), 20, 1);
  // The solid route does not accept dst_over, so this runs the two-operation chain. Red becomes
  // 100 after coverage, then 100 * 165 / 255 = 64.7, stored as 64.
  Compositor::compositeSpan(Operator::dst_over, viaChain, red, 0, 0, 20, false, 128);
  EXPECT_EQ(viaChain.rgbaAt(19, 0), (Rgba8{64, 0, 90, 173}));
}

// The starts lie just past the right, top, left and bottom edges in turn. Both the chain and the
// solid route are tried, and a stray write would leave a nonzero alpha byte.
TEST(Compositor, SpansStartingOutsideTheSurfacePaintNothing) {
  RasterSurface s = make(Pixel::alpha8(0), 4, 4);
  const Pattern p = Pattern::solid(Pixel::rgba(0, 0, 0, 200));
  Compositor::paintSpan(Operator::src_over, s, p, 4, 0, 1, false);
  Compositor::paintSpan(Operator::src_over, s, p, 0, -1, 1, false);
  Compositor::compositeSpan(Operator::src, s, p, -1, 0, 1, false, 100);
  Compositor::compositeSpan(Operator::src_over, s, p, 0, 4, 1, false, 100);
  for (size_t i = 0; i < s.bufLen(); ++i) EXPECT_EQ(s.bytes()[i], 0);
}

TEST(Compositor, PackedTargetsKeepTheTopBitsOfAlpha) {
  RasterSurface a1 = make(Pixel::alpha1(0), 8, 1);
  // Coverage 128 gives alpha 128, whose top bit is set; 127 leaves it clear. The expected 0x0F
  // shows that pixel 0 sits in the lowest bit.
  Compositor::compositeSpan(Operator::src, a1, Pattern::solid(Pixel::alpha8(255)), 0, 0, 4,
                            false, 128);
  Compositor::compositeSpan(Operator::src, a1, Pattern::solid(Pixel::alpha8(255)), 4, 0, 4,
                            false, 127);
  EXPECT_EQ(a1.bytes()[0], 0x0F);
  RasterSurface a4 = make(Pixel::alpha4(0), 20, 1);
  // Alpha 200 keeps its top four bits, 200 >> 4 = 12. The 18 pixels from x = 1 begin and end in
  // the middle of a byte, so pixels 0 and 19 show whether the other half is preserved.
  Compositor::paintSpan(Operator::src_over, a4, Pattern::solid(Pixel::rgba(0, 0, 0, 200)), 1, 0,
                        18, false);
  EXPECT_EQ(a4.at(0, 0), 0u);
  EXPECT_EQ(a4.at(1, 0), 12u);
  EXPECT_EQ(a4.at(18, 0), 12u);
  EXPECT_EQ(a4.at(19, 0), 0u);
}

}  // namespace
}  // namespace corvath::raster
