// Branch drawing (U+F5D0-U+F60D): version-control graphs built from the light middle lines,
// fading lines, the light rounded corners and commit nodes with up to four arms.

#include <algorithm>
#include <cmath>
#include <numbers>

#include "core/font/sprite/box.h"
#include "core/font/sprite/draw_functions.h"

namespace corvath::font::sprite {
namespace {

enum class Fade : uint8_t { vertical_rising, vertical_falling, horizontal_rising, horizontal_falling };

void drawFade(const Metrics& m, Canvas& c, Fade fade) {
  const uint32_t t = m.box_thickness;
  const bool vertical = fade == Fade::vertical_rising || fade == Fade::vertical_falling;
  const bool rising = fade == Fade::vertical_rising || fade == Fade::horizontal_rising;
  const uint32_t length = vertical ? m.cell_height : m.cell_width;
  if (length == 0 || t == 0) return;
  const int64_t across =
      vertical ? satSub(m.cell_width, t) / 2 : satSub(m.cell_height, t) / 2;
  // Steps past the canvas are invisible; stop there so a huge cell costs nothing.
  const int64_t visible = vertical ? int64_t(c.surface.height()) - c.padding_y
                                   : int64_t(c.surface.width()) - c.padding_x;
  const int64_t steps = std::min<int64_t>(length, std::max<int64_t>(visible, 0));
  const double step = 255.0 / length;
  double a = rising ? 0 : 255;
  for (int64_t i = 0; i < steps; ++i) {
    const auto alpha = uint8_t(std::clamp<int64_t>(roundI64(a), 0, 255));
    if (vertical) {
      c.fillRect(across, i, across + t, i + 1, alpha);
    } else {
      c.fillRect(i, across, i + 1, across + t, alpha);
    }
    a += rising ? step : -step;
  }
}

// Node spec bits: arms up, right, down, left, then filled (clear: ring).
void drawBranchNode(const Metrics& m, Canvas& c, uint8_t spec) {
  const double w = m.cell_width, h = m.cell_height, t = m.box_thickness;
  const double cx = lightCentreX(m), cy = lightCentreY(m);
  const double r = std::min({cx, cy, w - cx, h - cy});
  const int64_t vl = satSub(m.cell_width, m.box_thickness) / 2, vr = vl + m.box_thickness;
  const int64_t ht = satSub(m.cell_height, m.box_thickness) / 2, hb = ht + m.box_thickness;
  // Each arm reaches half a line width into the circle's edge so they join without a gap.
  if (spec & 1) c.fillRect(vl, 0, vr, ceilI64(cy - r + t / 2), 255);
  if (spec & 2) c.fillRect(floorI64(cx + r - t / 2), ht, m.cell_width, hb, 255);
  if (spec & 4) c.fillRect(vl, floorI64(cy + r - t / 2), vr, m.cell_height, 255);
  if (spec & 8) c.fillRect(0, ht, ceilI64(cx - r + t / 2), hb, 255);
  const bool filled = (spec & 16) != 0;
  raster::Context ctx = c.context(t);
  Error e = ctx.path.arc(cx, cy, filled ? r : r - t / 2, 0, 2 * std::numbers::pi);
  if (e == Error::None) e = ctx.path.close();
  // A node without its circle is still a readable branch point; nothing to report.
  if (e == Error::None) (void)(filled ? ctx.fill() : ctx.stroke());
  ctx.deinit();
}

// Pieces of the line glyphs U+F5D0-U+F5ED, drawn in order.
enum Piece : uint8_t {
  kEnd = 0,
  kHorizontal,
  kVertical,
  kFadeHFalling,
  kFadeHRising,
  kFadeVFalling,
  kFadeVRising,
  kArcDownRight,
  kArcDownLeft,
  kArcUpRight,
  kArcUpLeft,
};

constexpr uint8_t kPieces[30][3] = {
    {kHorizontal},
    {kVertical},
    {kFadeHFalling},
    {kFadeHRising},
    {kFadeVFalling},
    {kFadeVRising},
    {kArcDownRight},
    {kArcDownLeft},
    {kArcUpRight},
    {kArcUpLeft},
    {kVertical, kArcUpRight},
    {kVertical, kArcDownRight},
    {kArcUpRight, kArcDownRight},
    {kVertical, kArcUpLeft},
    {kVertical, kArcDownLeft},
    {kArcUpLeft, kArcDownLeft},
    {kArcDownLeft, kHorizontal},
    {kArcDownRight, kHorizontal},
    {kArcDownRight, kArcDownLeft},
    {kArcUpLeft, kHorizontal},
    {kArcUpRight, kHorizontal},
    {kArcUpRight, kArcUpLeft},
    {kVertical, kArcUpLeft, kArcUpRight},
    {kVertical, kArcDownLeft, kArcDownRight},
    {kHorizontal, kArcDownLeft, kArcUpLeft},
    {kHorizontal, kArcUpRight, kArcDownRight},
    {kVertical, kArcUpLeft, kArcDownRight},
    {kVertical, kArcUpRight, kArcDownLeft},
    {kHorizontal, kArcUpLeft, kArcDownRight},
    {kHorizontal, kArcUpRight, kArcDownLeft},
};

// U+F5EE onwards in pairs, filled first and ring second, through the arm sets.
constexpr uint8_t kNodes[32] = {
    0x10, 0x00, 0x12, 0x02, 0x18, 0x08, 0x1A, 0x0A, 0x14, 0x04, 0x11, 0x01, 0x15, 0x05, 0x16, 0x06,
    0x1C, 0x0C, 0x13, 0x03, 0x19, 0x09, 0x17, 0x07, 0x1D, 0x0D, 0x1E, 0x0E, 0x1B, 0x0B, 0x1F, 0x0F,
};

}  // namespace

Error drawBranch(uint32_t cp, Canvas& c, uint32_t, uint32_t, const Metrics& m) {
  if (cp < 0xF5D0 || cp > 0xF60D) return Error::None;
  if (cp >= 0xF5EE) {
    drawBranchNode(m, c, kNodes[cp - 0xF5EE]);
    return Error::None;
  }
  for (uint8_t piece : kPieces[cp - 0xF5D0]) {
    Error e = Error::None;
    switch (piece) {
      case kEnd: return Error::None;
      case kHorizontal: drawHorizontalMiddleLine(m, c); break;
      case kVertical: drawVerticalMiddleLine(m, c); break;
      case kFadeHFalling: drawFade(m, c, Fade::horizontal_falling); break;
      case kFadeHRising: drawFade(m, c, Fade::horizontal_rising); break;
      case kFadeVFalling: drawFade(m, c, Fade::vertical_falling); break;
      case kFadeVRising: drawFade(m, c, Fade::vertical_rising); break;
      case kArcDownRight: e = drawLightArc(m, c, Corner::down_right); break;
      case kArcDownLeft: e = drawLightArc(m, c, Corner::down_left); break;
      case kArcUpRight: e = drawLightArc(m, c, Corner::up_right); break;
      case kArcUpLeft: e = drawLightArc(m, c, Corner::up_left); break;
      default: break;
    }
    if (e != Error::None) return e;
  }
  return Error::None;
}

}  // namespace corvath::font::sprite
