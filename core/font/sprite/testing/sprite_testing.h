#pragma once
// Test helpers for sprite glyphs: metrics filled by hand, drawing one codepoint onto a fresh
// padded canvas, and comparing a canvas with rectangles written out in inclusive cell
// coordinates (as the expectations are worked by hand).

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "core/font/metrics.h"
#include "core/font/sprite/canvas.h"
#include "core/raster/painter.h"

namespace corvath::font::sprite::testing {

// A cell of w × h with every thickness t and the usual decoration defaults.
Metrics cell(uint32_t w, uint32_t h, uint32_t t = 1);

// Draws the codepoint as the renderer would, untrimmed; a draw failure fails the test.
Canvas draw(uint32_t cp, const Metrics& m, uint32_t cells = 1);

// Inclusive pixel ranges in cell coordinates and the coverage they hold.
struct Box {
  int64_t x0, x1, y0, y1;
  uint8_t alpha = 255;
};

// Every pixel of the canvas equals the boxes written in order over 0 (later boxes win).
::testing::AssertionResult coveredExactly(const Canvas& c, const std::vector<Box>& boxes);

// The canvas as rows of hex digits (alpha >> 4), padding included.
std::string picture(const Canvas& c);

// An empty canvas of the size the renderer makes for the codepoint.
Canvas blank(uint32_t cp, const Metrics& m, uint32_t cells = 1);

// Reference drawings made with the rasteriser directly from worked coordinates (cell
// coordinates; the padding is added here) and the sprite settings spelled out: tolerance 0.1,
// anti-aliased, non-zero, src_over, miter joins with limit 10, opaque alpha8.
void fillReference(Canvas& c, std::initializer_list<raster::PathNode> nodes, uint8_t alpha = 255);
void strokeReference(Canvas& c, std::initializer_list<raster::PathNode> nodes, double width,
                     raster::LineCap cap = raster::LineCap::butt);

// Byte-for-byte equality of two canvases; a failure writes the actual picture as a PNG.
::testing::AssertionResult sameCoverage(const Canvas& actual, const Canvas& expected);

// Number of pixels with any coverage.
size_t coveredCount(const Canvas& c);

}  // namespace corvath::font::sprite::testing
