// Legacy computing rectangles and flat fills: eighth columns and rows and their combinations,
// blocks of k/8, left thirds, medium shades, checker boards and the heavy horizontal fill.

#include <algorithm>

#include "core/font/sprite/draw_functions.h"

namespace corvath::font::sprite {
namespace {

// Fields about square: as many row bands as the cell's aspect ratio asks for four columns.
void fillCheckerboard(uint32_t width, uint32_t height, Canvas& c, uint32_t phase) {
  // A zero width would divide by zero in the ratio below.
  if (width == 0 || height == 0) return;
  const uint64_t w = width, h = height;
  // For 13 × 27 this is round(8.31) = 8 bands. A 1 × UINT32_MAX cell asks for about 17 billion, so
  // the count needs 64 bits.
  const int64_t n_rounded = roundI64(double(height) / double(width) * 4);
  // A cell more than eight times as wide as high rounds to zero bands and stays empty. Returning
  // here also keeps n from being a zero divisor.
  if (n_rounded <= 0) return;
  const uint64_t n = uint64_t(n_rounded);
  const uint64_t cols[5] = {0, w / 4, w / 2, 3 * w / 4, w};
  // Bands below the canvas are invisible: stop at the first one that starts there.
  const int64_t visible = int64_t(c.surface.height()) - c.padding_y;
  for (uint64_t r = 0; r < n; ++r) {
    // A band ends exactly where the next begins, so rounding leaves no gap or overlap: 27 rows in
    // 8 bands give the edges 0, 3, 6, 10, 13, 16, 20, 23, 27.
    const int64_t y0 = int64_t(r * h / n), y1 = int64_t((r + 1) * h / n);
    if (y0 >= visible) break;
    for (uint64_t col = 0; col < 4; ++col) {
      if ((col + r) % 2 == phase) c.fillRect(int64_t(cols[col]), y0, int64_t(cols[col + 1]), y1, 255);
    }
  }
}

}  // namespace

// The base lies one below U+1FB70, so that codepoint gives k = 1 and covers 1/8 to 2/8 of the
// width. The subtraction is unsigned, so a cp below the base would wrap to a huge k.
Error drawVerticalEighth(uint32_t cp, Canvas& c, uint32_t, uint32_t, const Metrics& m) {
  const double k = double(cp - 0x1FB6F);
  fillFraction(m.cell_width, m.cell_height, c, k / 8, (k + 1) / 8, 0, 1);
  return Error::None;
}

Error drawHorizontalEighth(uint32_t cp, Canvas& c, uint32_t, uint32_t, const Metrics& m) {
  // U+1FB76 gives k = 1, the second eighth from the top.
  const double k = double(cp - 0x1FB75);
  fillFraction(m.cell_width, m.cell_height, c, 0, 1, k / 8, (k + 1) / 8);
  return Error::None;
}

Error drawLeftTwoThirds(uint32_t, Canvas& c, uint32_t, uint32_t, const Metrics& m) {
  // The edge is rounded to a whole pixel, so the fill has no partly covered column.
  c.fillRect(0, 0, roundI64(m.cell_width * (2.0 / 3.0)), m.cell_height, 255);
  return Error::None;
}

Error drawLeftOneThird(uint32_t, Canvas& c, uint32_t, uint32_t, const Metrics& m) {
  c.fillRect(0, 0, roundI64(m.cell_width * (1.0 / 3.0)), m.cell_height, 255);
  return Error::None;
}

Error drawEighthsAndShades(uint32_t cp, Canvas& c, uint32_t width, uint32_t height,
                           const Metrics& m) {
  const int64_t w = m.cell_width, h = m.cell_height;
  auto left = [&](double f, uint8_t a = 255) { c.fillRect(0, 0, roundI64(w * f), h, a); };
  // Right and lower fills round their thickness and then subtract it, so they are as thick as
  // their left and upper counterparts. At width 13 a half is 7 pixels either way, and both halves
  // contain column 6.
  auto right = [&](double f, uint8_t a = 255) { c.fillRect(w - roundI64(w * f), 0, w, h, a); };
  auto upper = [&](double f, uint8_t a = 255) { c.fillRect(0, 0, w, roundI64(h * f), a); };
  auto lower = [&](double f, uint8_t a = 255) { c.fillRect(0, h - roundI64(h * f), w, h, a); };
  auto whole = [&](uint8_t a) { c.fillRect(0, 0, w, h, a); };
  constexpr double e = 1.0 / 8;
  switch (cp) {
    case 0x1FB7C: left(e), lower(e); break;
    case 0x1FB7D: left(e), upper(e); break;
    case 0x1FB7E: right(e), upper(e); break;
    case 0x1FB7F: right(e), lower(e); break;
    case 0x1FB80: upper(e), lower(e); break;
    case 0x1FB81:
      // j counts eighths from the top, starting at 1. For 27 rows the bands are 0 to 3, 7 to 10,
      // 13 to 17 and 24 to 27, end excluded.
      for (int j : {1, 3, 5, 8}) {
        c.fillRect(0, startEdge(m.cell_height, (j - 1) / 8.0), w, endEdge(m.cell_height, j / 8.0),
                   255);
      }
      break;
    case 0x1FB82: upper(2 * e); break;
    case 0x1FB83: upper(3 * e); break;
    case 0x1FB84: upper(5 * e); break;
    case 0x1FB85: upper(6 * e); break;
    case 0x1FB86: upper(7 * e); break;
    case 0x1FB87: right(2 * e); break;
    case 0x1FB88: right(3 * e); break;
    case 0x1FB89: right(5 * e); break;
    case 0x1FB8A: right(6 * e); break;
    case 0x1FB8B: right(7 * e); break;
    // Medium shades are a flat half coverage, not a dot pattern.
    case 0x1FB8C: left(0.5, 128); break;
    case 0x1FB8D: right(0.5, 128); break;
    case 0x1FB8E: upper(0.5, 128); break;
    case 0x1FB8F: lower(0.5, 128); break;
    case 0x1FB90: whole(128); break;
    // The solid half goes on last, so it ends at full coverage even if a fill replaces what lies
    // beneath it.
    case 0x1FB91: whole(128), upper(0.5); break;
    case 0x1FB92: whole(128), lower(0.5); break;
    case 0x1FB93: break;
    case 0x1FB94: whole(128), right(0.5); break;
    case 0x1FB95: fillCheckerboard(m.cell_width, m.cell_height, c, 0); break;
    case 0x1FB96: fillCheckerboard(m.cell_width, m.cell_height, c, 1); break;
    // Uses the size passed in, not the cell in m, and fills the second and fourth quarters: rows 6
    // to 12 and 20 to 26 of 27.
    case 0x1FB97: {
      const int64_t gw = width, gh = height;
      c.fillRect(0, gh / 4, gw, gh / 2, 255);
      c.fillRect(0, 3 * gh / 4, gw, gh, 255);
      break;
    }
    default: break;
  }
  return Error::None;
}

}  // namespace corvath::font::sprite
