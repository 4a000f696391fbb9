#pragma once
// The pieces of box drawing that other families reuse: the parametric junction and the light
// rounded corners.

#include <cstdint>

#include "core/font/sprite/canvas.h"

namespace corvath::font::sprite {

enum class LineStyle : uint8_t { none = 0, light = 1, heavy = 2, double_ = 3 };

// Four arm styles in one byte: up in bits 0-1, right 2-3, down 4-5, left 6-7.
struct Lines {
  uint8_t bits = 0;
  [[nodiscard]] LineStyle up() const { return LineStyle(bits & 3); }
  [[nodiscard]] LineStyle right() const { return LineStyle((bits >> 2) & 3); }
  [[nodiscard]] LineStyle down() const { return LineStyle((bits >> 4) & 3); }
  [[nodiscard]] LineStyle left() const { return LineStyle((bits >> 6) & 3); }
};

// A junction of up to four arms, pixel-exact; cannot fail.
void drawLines(const Metrics& m, Canvas& canvas, Lines lines) noexcept;

enum class Corner : uint8_t { down_right, down_left, up_left, up_right };
// A light rounded corner joining the middles of two cell edges.
[[nodiscard]] Error drawLightArc(const Metrics& m, Canvas& canvas, Corner corner);

// The centre of the light middle lines (integer halves first, then half the thickness).
[[nodiscard]] double lightCentreX(const Metrics& m);
[[nodiscard]] double lightCentreY(const Metrics& m);

}  // namespace corvath::font::sprite
