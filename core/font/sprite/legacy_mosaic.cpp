// Block mosaics of the legacy computing blocks: sextants, octants and sixteenths on the cell
// fractions (neighbouring parts share a pixel on odd sizes rather than leave a gap), and the
// separated quadrants and sextants with gaps between their parts.

#include <algorithm>
#include <array>

#include "core/font/sprite/draw_functions.h"

namespace corvath::font::sprite {
namespace {

constexpr double kThird = 1.0 / 3.0;
constexpr double kTwoThirds = 2.0 / 3.0;

// Bit i of a two-column pattern is the part in column i mod 2, row i div 2.
void fillTwoColumnPattern(const Metrics& m, Canvas& c, uint32_t pattern, const double* row_edges,
                          int rows) {
  for (int i = 0; i < 2 * rows; ++i) {
    if (((pattern >> i) & 1) == 0) continue;
    const int col = i % 2, row = i / 2;
    fillFraction(m.cell_width, m.cell_height, c, col * 0.5, (col + 1) * 0.5, row_edges[row],
                 row_edges[row + 1]);
  }
}

// Octant patterns in codepoint order: every byte except the 26 that other characters already
// show (blocks, quadrants, sextant-like halves).
constexpr std::array<uint8_t, 230> kOctants = [] {
  constexpr uint8_t skip[] = {0,   1,   2,   3,   5,   10,  15,  20,  40,  63,  64,  80,  85,
                              90,  95,  128, 160, 165, 170, 175, 192, 240, 245, 250, 252, 255};
  std::array<uint8_t, 230> t{};
  size_t n = 0;
  for (int v = 0; v < 256; ++v) {
    bool skipped = false;
    for (uint8_t s : skip) skipped = skipped || s == v;
    if (!skipped) t[n++] = uint8_t(v);
  }
  return t;
}();

struct FractionRect {
  double x0, x1, y0, y1;
};

constexpr FractionRect kSixteenthCombos[16] = {
    {0.5, 1, 0.75, 1},  {0.25, 1, 0.75, 1}, {0, 0.75, 0.75, 1}, {0, 0.5, 0.75, 1},
    {0, 0.25, 0.5, 1},  {0, 0.25, 0.25, 1}, {0, 0.25, 0, 0.75}, {0, 0.25, 0, 0.5},
    {0, 0.5, 0, 0.25},  {0, 0.75, 0, 0.25}, {0.25, 1, 0, 0.25}, {0.5, 1, 0, 0.25},
    {0.75, 1, 0, 0.5},  {0.75, 1, 0, 0.75}, {0.75, 1, 0.25, 1}, {0.75, 1, 0.5, 1},
};

int64_t floorDiv(int64_t a, int64_t b) {
  const int64_t q = a / b;
  return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

struct Span {
  int64_t start, end;
};

// The columns of the separated mosaics; the odd pixel of an odd width goes into the gap.
std::array<Span, 2> separatedColumns(int64_t w, int64_t g) {
  const int64_t gx = 2 * g + w % 2;
  const int64_t qw = floorDiv(w - 2 * g - gx, 2);
  return {{{g, g + qw}, {g + qw + gx, g + 2 * qw + gx}}};
}

int64_t gapUnit(uint32_t width) { return std::max<int64_t>(1, width / 12); }

}  // namespace

Error drawSextant(uint32_t cp, Canvas& c, uint32_t, uint32_t, const Metrics& m) {
  // The 60 codepoints run through the patterns 1-62 skipping the two whole columns, which are
  // the half blocks.
  const uint32_t i = cp - 0x1FB00;
  const uint32_t pattern = (i + i / 20 + 1) % 64;
  static constexpr double kRows[] = {0, kThird, kTwoThirds, 1};
  fillTwoColumnPattern(m, c, pattern, kRows, 3);
  return Error::None;
}

Error drawOctant(uint32_t cp, Canvas& c, uint32_t, uint32_t, const Metrics& m) {
  static constexpr double kRows[] = {0, 0.25, 0.5, 0.75, 1};
  fillTwoColumnPattern(m, c, kOctants[(cp - 0x1CD00) % kOctants.size()], kRows, 4);
  return Error::None;
}

Error drawSixteenth(uint32_t cp, Canvas& c, uint32_t, uint32_t, const Metrics& m) {
  const uint32_t k = (cp - 0x1CE90) % 32;
  if (k < 16) {
    const double x = (k % 4) * 0.25, y = (k / 4) * 0.25;
    fillFraction(m.cell_width, m.cell_height, c, x, x + 0.25, y, y + 0.25);
  } else {
    const FractionRect& r = kSixteenthCombos[k - 16];
    fillFraction(m.cell_width, m.cell_height, c, r.x0, r.x1, r.y0, r.y1);
  }
  return Error::None;
}

Error drawSeparatedQuadrant(uint32_t cp, Canvas& c, uint32_t width, uint32_t height,
                            const Metrics&) {
  const uint32_t pattern = (cp - 0x1CC20) & 15;
  const int64_t w = width, h = height, g = gapUnit(width);
  const auto cols = separatedColumns(w, g);
  const int64_t gy = 2 * g + h % 2;
  const int64_t qh = floorDiv(h - 2 * g - gy, 2);
  const Span rows[2] = {{g, g + qh}, {g + qh + gy, g + 2 * qh + gy}};
  for (int i = 0; i < 4; ++i) {
    if ((pattern >> i) & 1) {
      c.fillRect(cols[i % 2].start, rows[i / 2].start, cols[i % 2].end, rows[i / 2].end, 255);
    }
  }
  return Error::None;
}

Error drawSeparatedSextant(uint32_t cp, Canvas& c, uint32_t width, uint32_t height,
                           const Metrics&) {
  const uint32_t pattern = (cp - 0x1CE50) & 63;
  const int64_t w = width, h = height, g = gapUnit(width);
  const auto cols = separatedColumns(w, g);
  const int64_t gy = 2 * g + (h % 3 == 2 ? 1 : 0);
  const int64_t a = h - 2 * g - 2 * gy;
  // The middle row takes the remainder so the outer rows match.
  const int64_t s = floorDiv(a, 3), mid = a - 2 * s;
  const int64_t r1 = g + s + gy, r2 = r1 + mid + gy;
  const Span rows[3] = {{g, g + s}, {r1, r1 + mid}, {r2, r2 + s}};
  for (int i = 0; i < 6; ++i) {
    if ((pattern >> i) & 1) {
      c.fillRect(cols[i % 2].start, rows[i / 2].start, cols[i % 2].end, rows[i / 2].end, 255);
    }
  }
  return Error::None;
}

}  // namespace corvath::font::sprite
