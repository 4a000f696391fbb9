#pragma once
// Test helpers for drawn surfaces: a text picture for exact checks, and PNG files so a person can
// look at what a test drew. A failing picture check writes the actual image (and the expected one)
// as PNG files into $KAVRO_TEST_ARTIFACTS, or ./test-artifacts when that is not set.

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "core/raster/surface.h"

namespace corvath::raster::testing {

// A surface of the initial pixel's format filled with it; a failed init fails the test.
RasterSurface make(Pixel initial, int32_t width, int32_t height);

// The alpha of every pixel as rows of hex digits (alpha >> 4), one line per row.
std::string picture(const RasterSurface& s);

// Writes the surface composited over white as an 8-bit RGB PNG. False when the file cannot be
// written.
bool writePng(const RasterSurface& s, const std::string& path);

// Writes a text picture (as made by `picture`) as a grey PNG: digit 0 white, f black.
bool writePicturePng(std::string_view picture, const std::string& path);

::testing::AssertionResult matchesPicture(const RasterSurface& actual, std::string_view expected);
::testing::AssertionResult matchesPicture(const RasterSurface& actual,
                                          const RasterSurface& expected);

}  // namespace corvath::raster::testing

#define EXPECT_PICTURE(actual, expected) \
  EXPECT_TRUE(::corvath::raster::testing::matchesPicture((actual), (expected)))
