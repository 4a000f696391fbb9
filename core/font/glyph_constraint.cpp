/*
 * Scales a glyph's whole design group to the space of one or two cells, aligns that group, and
 * then derives the glyph's own rectangle from it. Scaling must come first, because the alignment
 * limits depend on the scaled group size.
 */
#include "core/font/glyph_constraint.h"

#include <algorithm>

namespace corvath::font {

GlyphConstraint::Rect GlyphConstraint::constrain(Rect g, const Box& box, uint8_t constraint_width) const {
  const double W = box.cell_width;
  unsigned n = std::min<unsigned>(constraint_width, max_constraint_width);
  if (size == Size::stretch && W > 0.9 * box.cell_height) n = 1;
  if (n == 0) n = 1;

  // A glyph 5 wide at x 5, with relative width and x of 0.5, belongs to a group 10 wide starting
  // at 0.
  const double gw = g.width / relative_width, gh = g.height / relative_height;
  const double group_left = g.x - relative_x * gw, group_bottom = g.y - relative_y * gh;

  double sx = 1, sy = 1;
  // An empty glyph keeps scale 1, which avoids dividing by zero below.
  if (size != Size::none && gw > 0 && gh > 0) {
    const double hp = pad_left + pad_right, vp = pad_top + pad_bottom;
    const double H = icon_height ? (n >= 2 ? box.icon_height : box.icon_height_single) : box.cell_height;
    const double H1 = icon_height ? box.icon_height_single : box.cell_height;
    const double sxn = W * (n - hp) / gw, syv = (1 - vp) * H / gh;
    const double fit_n = std::min(sxn, syv);
    const double fit_1 = std::min((1 - hp) * W / gw, (1 - vp) * H1 / gh);
    switch (size) {
      case Size::fit: sx = sy = std::min({sxn, syv, 1.0}); break;
      case Size::cover: sx = sy = fit_n; break;
      // A 5 × 5 icon in two 10-wide cells, with icon heights 18 and 16, could grow 3.6 times but
      // stops at its one-cell scale, 2.
      case Size::fit_cover: sx = sy = (n < 2 || fit_n <= 1) ? fit_n : std::max(fit_1, 1.0); break;
      case Size::stretch: sx = sxn, sy = syv; break;
      case Size::none: break;
    }
    if (max_xy_ratio && gw * sx > *max_xy_ratio * gh * sy) sx = *max_xy_ratio * gh * sy / gw;
  }

  // Scaling keeps the group's centre.
  const double sgw = gw * sx, sgh = gh * sy;
  double left = group_left + (gw - sgw) / 2, bottom = group_bottom + (gh - sgh) / 2;

  if (size != Size::none || align_vertical != Align::none) {
    const double lo = pad_bottom * box.cell_height + box.offset_y;
    const double hi = box.cell_height - sgh - pad_top * box.cell_height + box.offset_y;
    const double mid = (lo + hi) / 2;
    switch (align_vertical) {
      // The limits cross when the group is taller than the padded cell. std::clamp requires lo <=
      // hi, so that case is centred instead.
      case Align::none: bottom = hi < lo ? mid : std::clamp(bottom, lo, hi); break;
      case Align::start: bottom = lo; break;
      case Align::end: bottom = hi; break;
      case Align::center:
      case Align::center1: bottom = mid; break;
    }
  }
  if (size != Size::none || align_horizontal != Align::none) {
    const double lo = pad_left * W;
    const double hi = W + double(box.cell_width_px) * (n - 1) - sgw - pad_right * W;
    switch (align_horizontal) {
      case Align::none: left = std::max(lo, std::min(left, hi)); break;
      case Align::start: left = lo; break;
      // A group too wide for its space starts at the left padding and overflows to the right.
      case Align::end: left = std::max(lo, hi); break;
      case Align::center: left = std::max(lo, (lo + hi) / 2); break;
      case Align::center1: {
        // Centres within the first cell even when two are available.
        const double hi1 = W - sgw - pad_right * W;
        left = std::max(lo, (lo + hi1) / 2);
        break;
      }
    }
  }
  return {g.width * sx, g.height * sy, relative_x * sgw + left, relative_y * sgh + bottom};
}

}  // namespace corvath::font
