/*
 * Checks pixel conversion, surface storage and vector access against hand-worked values. The
 * surface tests create a surface through init, paint or store into it, then look at raw bytes as
 * well as decoded pixels, so a layout mistake shared by writer and reader still shows. Packed
 * alpha formats get the closest look, because a run can begin or end inside a byte.
 */
#include "core/raster/surface.h"

#include <gtest/gtest.h>

namespace corvath::raster {
namespace {

TEST(RasterSurface, InitRejectsEmptySidesAndFillsWithTheInitialPixel) {
  RasterSurface s;
  EXPECT_EQ(RasterSurface::init(Pixel::alpha8(0), 0, 4, s), Error::InvalidWidth);
  // The width is checked first: with both sides zero the error names the width.
  EXPECT_EQ(RasterSurface::init(Pixel::alpha8(0), 0, 0, s), Error::InvalidWidth);
  EXPECT_EQ(RasterSurface::init(Pixel::alpha8(0), 4, -1, s), Error::InvalidHeight);
  EXPECT_EQ(RasterSurface::init(Pixel::alpha1(0), 1 << 20, 1 << 20, s), Error::OutOfMemory);

  // Fifteen pixels without row padding take 60 bits in alpha4 (8 bytes), 30 in alpha2 (4 bytes)
  // and 15 in alpha1 (2 bytes). For the wider formats bufLen counts pixels, not bytes, so rgba
  // gives 15 too.
  struct Case {
    Pixel p;
    size_t len;
    uint8_t firstByte;
  } cases[] = {
      {Pixel::rgba(1, 2, 3, 4), 15, 1},  {Pixel::bgra(1, 2, 3, 4), 15, 3},
      {Pixel::rgb565(0x1234), 15, 0x34}, {Pixel::alpha8(7), 15, 7},
      {Pixel::alpha4(3), 8, 0x33},       {Pixel::alpha2(2), 4, 0xAA},
      {Pixel::alpha1(1), 2, 0xFF},       {Pixel::alpha1(0), 2, 0x00},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(RasterSurface::init(c.p, 5, 3, s), Error::None);
    EXPECT_EQ(s.bufLen(), c.len) << int(c.p.format);
    EXPECT_EQ(s.bytes()[0], c.firstByte) << int(c.p.format);
    EXPECT_EQ(s.at(4, 2), c.p.value) << int(c.p.format);
  }
  s.deinit();
  EXPECT_EQ(s.width(), 0);
  EXPECT_TRUE(s.getStride(0, 0, 1).empty());
}

TEST(Pixel, ConversionsBetweenFormats) {
  EXPECT_EQ(Pixel::rgb565(0xFFFF).channels(), (Rgba8{255, 255, 255, 255}));
  EXPECT_EQ(Pixel::rgb565(0x001F).channels(), (Rgba8{255, 0, 0, 255}));
  // toRgb keeps byte 3 of an rgb pixel, swaps and clears it for bgra.
  EXPECT_EQ((Pixel{0xAA030201, Format::rgb}).toRgb(), 0xAA030201u);
  EXPECT_EQ(Pixel::bgra(1, 2, 3, 4).toRgb(), 0x00030201u);
  // Red 0xFF becomes 31, green 0x80 becomes 32 << 5 and blue 0x08 becomes 1 << 11; together
  // 0x0C1F.
  EXPECT_EQ(Pixel::rgba(0xFF, 0x80, 0x08, 0xFF).toRgb565(), 0x0C1F);
  EXPECT_EQ(Pixel::rgb(1, 2, 3).toRgba(), 0xFF030201u);
  EXPECT_EQ(Pixel::alpha4(3).toBgra(), 51u << 24);
  EXPECT_EQ(Pixel::alpha2(2).toRgb(), 0u);
  EXPECT_EQ(Pixel::alpha2(2).alpha8(), 170);
  EXPECT_EQ(Pixel::rgb565(0).alpha8(), 255);

  // The expected values are the top bits of the 8-bit alpha: 0x9C is 10011100, giving 1001 = 9, 10
  // = 2 and 1. Narrow formats are widened first, so alpha2(2) is 170 and reads as 10 in four bits.
  struct Reduce {
    Pixel p;
    uint8_t a4, a2, a1;
  } reductions[] = {
      {Pixel::rgba(0, 0, 0, 0x9C), 9, 2, 1}, {Pixel::alpha8(0x7F), 7, 1, 0},
      {Pixel::alpha4(9), 9, 2, 1},           {Pixel::alpha2(2), 10, 2, 1},
      {Pixel::alpha1(1), 15, 3, 1},          {Pixel::rgb(0, 0, 0), 15, 3, 1},
  };
  for (const Reduce& r : reductions) {
    EXPECT_EQ(r.p.alpha4(), r.a4) << int(r.p.format);
    EXPECT_EQ(r.p.alpha2(), r.a2) << int(r.p.format);
    EXPECT_EQ(r.p.alpha1(), r.a1) << int(r.p.format);
  }
}

TEST(RasterSurface, OutOfRangeRunsAreEmptyAndWriteNothing) {
  RasterSurface s;
  ASSERT_EQ(RasterSurface::init(Pixel::alpha8(0), 4, 3, s), Error::None);
  // By flat index alone (4, 0) would be the pixel (0, 1), so x has to be checked against the
  // width.
  for (auto [x, y] : {std::pair{4, 0}, {0, 3}, {-1, 0}, {0, -1}}) {
    EXPECT_TRUE(s.getStride(x, y, 1).empty());
    s.paintStride(x, y, 1, Pixel::alpha8(9));
  }
  s.paintStride(0, 0, 0, Pixel::alpha8(9));
  for (size_t i = 0; i < s.bufLen(); ++i) EXPECT_EQ(s.bytes()[i], 0);
  s.paintStride(3, 0, 1, Pixel::alpha8(9));
  EXPECT_EQ(s.at(3, 0), 9u);
  EXPECT_EQ(s.at(0, 1), 0u);
  // A run longer than the buffer is cut at its end rather than written past it.
  s.paintStride(2, 2, 100, Pixel::alpha8(5));
  EXPECT_EQ(s.at(3, 2), 5u);
}

TEST(RasterSurface, PaintingPackedRunsKeepsNeighbouringBits) {
  RasterSurface s;
  ASSERT_EQ(RasterSurface::init(Pixel::alpha4(0), 8, 1, s), Error::None);
  s.bytes()[0] = 0x05;
  // Pixel 0 is the low nibble of byte 0. The run covers pixels 1 to 3, so the 5 stays and the high
  // nibble turns to A.
  s.paintStride(1, 0, 3, Pixel::alpha4(0xA));
  EXPECT_EQ(s.bytes()[0], 0xA5);
  EXPECT_EQ(s.bytes()[1], 0xAA);
  EXPECT_EQ(s.bytes()[2], 0x00);

  ASSERT_EQ(RasterSurface::init(Pixel::alpha1(0), 16, 1, s), Error::None);
  s.bytes()[0] = 0x05;
  s.bytes()[1] = 0x80;
  // Pixels 3 to 13 are bits 3-7 of byte 0 and bits 0-5 of byte 1: 0x05 | 0xF8 = 0xFD and 0x80 |
  // 0x3F = 0xBF.
  s.paintStride(3, 0, 11, Pixel::alpha1(1));
  EXPECT_EQ(s.bytes()[0], 0xFD);
  EXPECT_EQ(s.bytes()[1], 0xBF);
  s.paintStride(3, 0, 11, Pixel::alpha1(0));
  EXPECT_EQ(s.bytes()[0], 0x05);
  EXPECT_EQ(s.bytes()[1], 0x80);

  // A row of a packed surface may start inside a byte.
  ASSERT_EQ(RasterSurface::init(Pixel::alpha2(0), 3, 3, s), Error::None);
  // Row 1 starts at pixel 3, the top two bits of byte 0, and ends with pixels 4 and 5 in the low
  // half of byte 1. The alpha8 colour is converted to the surface's format, here 3.
  s.paintStride(0, 1, 3, Pixel::alpha8(255));
  EXPECT_EQ(s.bytes()[0], 0xC0);
  EXPECT_EQ(s.bytes()[1], 0x0F);
  const Stride row = s.getStride(0, 1, 3);
  EXPECT_EQ(row.offset, 3);
  EXPECT_EQ(row.bytes, 2u);
}

TEST(PixelVector, LoadsAndStoresEveryFormat) {
  for (Format f : {Format::bgra, Format::bgr, Format::rgb, Format::rgba, Format::rgb565,
                   Format::alpha8, Format::alpha4, Format::alpha2, Format::alpha1}) {
    RasterSurface s;
    ASSERT_EQ(RasterSurface::init(Pixel{0, f}, 20, 2, s), Error::None);
    const Stride row = s.getStride(0, 1, 20);
    PixelVector v;
    for (size_t i = 0; i < kLanes; ++i) {
      v.r[i] = uint16_t(i * 16);
      v.g[i] = 255;
      v.b[i] = 8;
      v.a[i] = uint16_t(255 - i * 16);
    }
    v.store(row, 2);
    const PixelVector back = PixelVector::load(row, 2);
    for (size_t i = 0; i < kLanes; ++i) {
      // The expectation takes the scalar path through the same format, so precision lost in narrow
      // formats is lost on both sides.
      const Rgba8 expect = Pixel{Pixel::rgba(uint8_t(i * 16), 255, 8, uint8_t(255 - i * 16))
                                     .elementFor(f),
                                 f}
                               .channels();
      EXPECT_EQ(back.r[i], expect.r) << int(f) << " lane " << i;
      EXPECT_EQ(back.a[i], expect.a) << int(f) << " lane " << i;
    }
    // Lanes outside the run and the row above are untouched.
    EXPECT_EQ(s.at(1, 1), 0u) << int(f);
    EXPECT_EQ(s.at(18, 1), 0u) << int(f);
    EXPECT_EQ(s.at(19, 0), 0u) << int(f);
    // Only lanes 0 and 1 are written, to x = 18 and 19. Lane 1 also went to x = 3 in the full
    // store, so those two pixels must agree; a partial load leaves the lanes past its count at
    // zero.
    v.storePartial(row, 18, 2);
    EXPECT_EQ(s.rgbaAt(19, 1), (Pixel{s.at(3, 1), f}.channels())) << int(f);
    const PixelVector part = PixelVector::loadPartial(row, 18, 2);
    EXPECT_EQ(part.a[2], 0);
  }
  RasterSurface a2;
  ASSERT_EQ(RasterSurface::init(Pixel::alpha2(0), 16, 1, a2), Error::None);
  PixelVector v;
  v.a.fill(0x9C);
  v.store(a2.getStride(0, 0, 16), 0);
  EXPECT_EQ(a2.at(5, 0), 2u);
}

}  // namespace
}  // namespace corvath::raster
