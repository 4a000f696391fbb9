// Block elements U+2580-U+259F: halves, eighths, flat shades and quadrants, pixel-exact from
// the cell size so neighbouring blocks tile without seams.

#include <algorithm>
#include <cmath>

#include "core/font/sprite/draw_functions.h"

namespace corvath::font::sprite {
namespace {

int64_t part(uint32_t size, double fraction) { return roundI64(double(size) * fraction); }

}  // namespace

Error drawBlock(uint32_t cp, Canvas& c, uint32_t, uint32_t, const Metrics& m) {
  const int64_t w = m.cell_width, h = m.cell_height;
  const int64_t hw = part(m.cell_width, 0.5), hh = part(m.cell_height, 0.5);
  auto fill = [&](int64_t x0, int64_t x1, int64_t y0, int64_t y1, uint8_t alpha = 255) {
    c.fillRect(x0, y0, x1, y1, alpha);
  };
  if (cp >= 0x2581 && cp <= 0x2587) {
    const int64_t k = cp - 0x2580;
    fill(0, w, h - part(m.cell_height, double(k) / 8), h);
    return Error::None;
  }
  if (cp >= 0x2589 && cp <= 0x258F) {
    const int64_t k = 0x2590 - int64_t(cp);
    fill(0, part(m.cell_width, double(k) / 8), 0, h);
    return Error::None;
  }
  if (cp >= 0x2596 && cp <= 0x259F) {
    enum : uint8_t { UL = 1, UR = 2, LL = 4, LR = 8 };
    static constexpr uint8_t kQuadrants[] = {LL,           LR,           UL,          UL | LL | LR,
                                             UL | LR,      UL | UR | LL, UL | UR | LR, UR,
                                             UR | LL,      UR | LL | LR};
    const uint8_t q = kQuadrants[cp - 0x2596];
    if (q & UL) fill(0, hw, 0, hh);
    if (q & UR) fill(w - hw, w, 0, hh);
    if (q & LL) fill(0, hw, h - hh, h);
    if (q & LR) fill(w - hw, w, h - hh, h);
    return Error::None;
  }
  switch (cp) {
    case 0x2580: fill(0, w, 0, hh); break;
    case 0x2588: fill(0, w, 0, h); break;
    case 0x2590: fill(w - hw, w, 0, h); break;
    // Shades are flat coverage, not dot patterns: they scale to any cell without moiré.
    case 0x2591: fill(0, w, 0, h, 64); break;
    case 0x2592: fill(0, w, 0, h, 128); break;
    case 0x2593: fill(0, w, 0, h, 192); break;
    case 0x2594: fill(0, w, 0, part(m.cell_height, 1.0 / 8)); break;
    case 0x2595: fill(w - part(m.cell_width, 1.0 / 8), w, 0, h); break;
    default: break;
  }
  return Error::None;
}

// The 256 braille patterns: eight square dots in two columns, spaced from the glyph's own width
// and height so a pattern given two cells spreads over both.
Error drawBraille(uint32_t cp, Canvas& c, uint32_t width, uint32_t height, const Metrics&) {
  const int64_t w = width, h = height;
  int64_t x_spacing = w / 4, y_spacing = h / 8;
  int64_t dot = std::min(x_spacing, y_spacing);
  int64_t x_margin = w / 8, y_margin = h / 16;
  int64_t x_left = w - 2 * x_margin - x_spacing - 2 * dot;
  int64_t y_left = h - 2 * y_margin - 3 * y_spacing - 4 * dot;
  // Hand the room left over out in the order that matters most for legibility: visible dots,
  // then margins, then spacing, then bigger dots.
  if (dot == 0 && x_left >= 2 && y_left >= 4) {
    dot = 1;
    x_left -= 2;
    y_left -= 4;
  }
  if (x_margin == 0 && x_left >= 2) {
    x_margin = 1;
    x_left -= 2;
  }
  if (y_margin == 0 && y_left >= 2) {
    y_margin = 1;
    y_left -= 2;
  }
  if (x_left > 0) {
    x_spacing += 1;
    x_left -= 1;
  }
  if (y_left > 2) {
    y_spacing += 1;
    y_left -= 3;
  }
  if (x_left > 1) x_margin += 1;
  if (y_left > 1) y_margin += 1;
  if (x_left > 3 && y_left > 5) dot += 1;

  const int64_t c0 = x_margin, c1 = c0 + dot + x_spacing;
  const int64_t r0 = y_margin, r1 = r0 + dot + y_spacing, r2 = r1 + dot + y_spacing,
                r3 = r2 + dot + y_spacing;
  const int64_t col[8] = {c0, c0, c0, c1, c1, c1, c0, c1};
  const int64_t row[8] = {r0, r1, r2, r0, r1, r2, r3, r3};
  const uint32_t bits = cp & 0xFF;
  if (dot <= 0) return Error::None;
  for (int i = 0; i < 8; ++i) {
    if ((bits >> i) & 1) c.fillRect(col[i], row[i], col[i] + dot, row[i] + dot, 255);
  }
  return Error::None;
}

}  // namespace corvath::font::sprite
