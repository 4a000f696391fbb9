/*
 * Works out the frames of a tab pill and a sidebar row from the input alone, keeping nothing
 * between calls. Frames are computed bottom-up around the vertical middle and turned y-down by one
 * helper. The pill centres pin, icon and title as one group and drops markers that don't fit,
 * while the row places them from the left edge.
 */
#include "Kavro/window_rules/pill_layout.h"

#include <algorithm>
#include <cmath>

namespace kavro::window {
namespace {

// A frame given bottom-up (y from the bottom edge) in a box of height h, as y-down.
Rect turned(double x, double yUp, double w, double hgt, double h) { return Rect{x, h - (yUp + hgt), w, hgt}; }

}  // namespace

PillLayout layoutPill(const PillInput& in) {
  PillLayout out;
  const double w = in.size.width, h = in.size.height, m = h / 2;
  // Both the width between the 14-point margins and the close button's left edge, since its 20
  // points plus 8 to its right also make 28.
  const double c = std::max(w - 28, 0.0);
  out.closeFrame = turned(c, m - 10, 20, 20, h);
  bool closeShown = !in.pinned && !in.renaming && !in.dragPreview && !in.dragging && !in.suspendsHover && in.hovered;
  if (closeShown) out.close = out.closeFrame;
  const double t = closeShown ? out.closeFrame.minX() : w;
  const bool pinShown = in.pinned && c >= 12 && t - 14 >= 12;
  const double p = pinShown ? 18 : 0;
  // A hovered pill 60 wide has t = 32, leaving 18 points after the margin, too few for the icon's
  // 24.
  const bool iconShown = in.hasIcon && c - p >= 24 && t - 14 - p >= 24;
  if (!iconShown && !pinShown) {
    out.title = turned(14, m - 9, c, 17, h);
  } else {
    const double lead = iconShown ? p + 24 : 18;
    double tw = in.renaming ? c : std::ceil(in.titleWidth) + 4;
    tw = std::min(tw, std::max(c - lead, 0.0));
    // Width 120 with a 40-point title: lead 24 and tw 44 give x = (120 - 68) / 2 = 26.
    const double x = std::max((w - (lead + tw)) / 2, 14.0);
    if (pinShown) out.pin = turned(x, m - 6, 12, 12, h);
    if (iconShown) out.icon = turned(x + p, m - 9, 18, 18, h);
    out.title = turned(x + lead, m - 9, tw, 17, h);
  }
  if (in.renaming) return out;
  const double edge = out.closeFrame.minX();
  if (in.rightToLeft) {
    // Right to left the title is shortened instead of faded.
    double end = closeShown ? edge - 6 : w;
    out.title.width = std::max(std::min(end, w - 10) - out.title.minX(), 0.0);
    return out;
  }
  const double tw = out.title.width;
  // A title of zero width must not get here, as both stops divide by tw.
  if (closeShown && tw > 0 && out.title.maxX() > edge - 2) {
    double f = std::clamp((edge - 2 - out.title.minX()) / tw, 0.0, 1.0);
    out.fade = std::array<double, 2>{std::max(f - 28 / tw, 0.0), f};
  }
  return out;
}

RowLayout layoutRow(const RowInput& in) {
  RowLayout out;
  const double h = in.size.height, mid = h / 2;
  out.capsule = Rect{8, 2, std::max(in.size.width - 16, 0.0), std::max(h - 4, 0.0)};
  out.capsuleRadius = out.capsule.height / 2;
  const Rect& inner = out.capsule;
  if (in.pinned) out.pin = turned(inner.minX() + 12, mid - 6, 12, 12, h);
  out.iconFrame = turned(inner.minX() + 10 + (in.pinned ? 18 : 0), mid - 9, 18, 18, h);
  if (in.hasIcon) out.icon = out.iconFrame;
  out.closeFrame = turned(inner.maxX() - 26, mid - 10, 20, 20, h);
  bool closeShown = !in.pinned && !in.renaming && in.hovered && !in.dragging;
  if (closeShown) out.close = out.closeFrame;
  // Without an icon, the title moves left into the space iconFrame still reports.
  double start = in.hasIcon ? out.iconFrame.maxX() + 8 : inner.minX() + 12 + (in.pinned ? 18 : 0);
  double end = closeShown ? out.closeFrame.minX() - 4 : inner.maxX() - 10;
  out.title = turned(start, mid - 9, std::max(end - start, 0.0), 17, h);
  return out;
}

}  // namespace kavro::window
