/*
 * Finds how a code point's glyph is to be fitted into its cell, by binary search over a
 * compile-time table of code point ranges. Each range points to a constraint object, and ranges
 * that need the same fit point to the same one. A lookup takes the last range that starts at or
 * before the code point, checks that it reaches that far, and returns a copy of its constraint.
 * Nothing is built or changed at run time, so lookups need no lock.
 */
#include "core/renderer/constraint_table.h"

#include <algorithm>
#include <array>

namespace corvath::renderer {

namespace {

using C = font::GlyphConstraint;

// Powerline shapes: one cell high, aligned to one side, paddings equal top and bottom and left
// and right, vertically centred.
constexpr C make(C::Size size, C::Align horizontal, uint8_t max_width, double pad_vertical, double pad_horizontal,
                 std::optional<double> ratio) {
  // Fields not set here, such as icon_height and the relative box, keep the defaults that
  // GlyphConstraint gives them.
  C c;
  c.size = size;
  c.align_vertical = C::Align::center;
  c.align_horizontal = horizontal;
  c.max_constraint_width = max_width;
  c.pad_top = c.pad_bottom = pad_vertical;
  c.pad_left = c.pad_right = pad_horizontal;
  c.max_xy_ratio = ratio;
  return c;
}

// Icon-font glyphs: scaled to the icon height over up to two cells, centred in the first.
// Every icon code point shares it: the per-glyph design boxes of the icon fonts are not
// recorded here, so each glyph is fitted as if designed alone.
constexpr C kIcon = [] {
  // max_constraint_width is left at its default, which the test pins at 2 for icons: changing that
  // default changes how wide every icon may grow.
  C c;
  c.size = C::Size::fit_cover;
  c.align_vertical = C::Align::center;
  c.align_horizontal = C::Align::center1;
  c.icon_height = true;
  return c;
}();

// U+2630 (trigram for heaven, a menu icon).
constexpr C kMenu = [] {
  C c;
  c.size = C::Size::cover;
  c.align_vertical = C::Align::center;
  c.align_horizontal = C::Align::center1;
  // One cell only, where the icons may spread over two.
  c.max_constraint_width = 1;
  c.icon_height = true;
  c.pad_top = c.pad_left = c.pad_right = c.pad_bottom = 0.05;
  return c;
}();

// The heavy angle brackets U+276C to U+2771, in pairs, each with its place in the pair's box.
constexpr C angle(double w, double h, double x, double y) {
  C c;
  c.size = C::Size::cover;
  c.align_vertical = C::Align::center;
  c.align_horizontal = C::Align::center1;
  c.max_constraint_width = 1;
  c.pad_top = c.pad_bottom = 0.15;
  c.relative_width = w, c.relative_height = h, c.relative_x = x, c.relative_y = y;
  return c;
}
// Width, height, x and y are fractions of the box. kAngle1 is 0.714 wide and starts at 0.143,
// which leaves 0.143 on the other side, so it sits centred across; kAngle2 is centred the same way
// with 0.0057 on each side, and kAngle3 fills the box.
constexpr C kAngle1 = angle(0.7142857142857143, 0.8910614525139665, 0.1428571428571428, 0.0349162011173184);
constexpr C kAngle2 = angle(0.9885714285714285, 0.8910614525139665, 0.0057142857142857, 0.0125698324022346);
constexpr C kAngle3 = angle(1, 1, 0, 0);

// Powerline's own symbols (branch, line number, padlock).
constexpr C kPowerlineGlyph = [] {
  C c;
  c.size = C::Size::fit_cover;
  c.align_vertical = C::Align::center;
  c.align_horizontal = C::Align::center1;
  return c;
}();

// The arguments are size, side, most cells, vertical padding, horizontal padding and greatest
// width-to-height ratio, where nullopt sets no ratio. The records are numbered by first use in
// kRanges and no two are equal: code points with the same fit share one, as 0xE0BC does with
// 0xE0B8 through kPowerline8.
constexpr C kPowerline0 = make(C::Size::stretch, C::Align::start, 1, -0.005, -0.03, 0.7);
constexpr C kPowerline1 = make(C::Size::stretch, C::Align::start, 1, 0, 0, 0.7);
constexpr C kPowerline2 = make(C::Size::stretch, C::Align::end, 1, -0.005, -0.03, 0.7);
constexpr C kPowerline3 = make(C::Size::stretch, C::Align::end, 1, 0, 0, 0.7);
constexpr C kPowerline4 = make(C::Size::stretch, C::Align::start, 1, -0.005, -0.03, 0.59);
constexpr C kPowerline5 = make(C::Size::stretch, C::Align::start, 1, 0, 0, 0.5);
constexpr C kPowerline6 = make(C::Size::stretch, C::Align::end, 1, -0.005, -0.03, 0.59);
constexpr C kPowerline7 = make(C::Size::stretch, C::Align::end, 1, 0, 0, 0.5);
constexpr C kPowerline8 = make(C::Size::stretch, C::Align::start, 1, -0.005, -0.025, std::nullopt);
constexpr C kPowerline9 = make(C::Size::stretch, C::Align::start, 1, 0, 0, std::nullopt);
constexpr C kPowerline10 = make(C::Size::stretch, C::Align::end, 1, -0.005, -0.025, std::nullopt);
constexpr C kPowerline11 = make(C::Size::stretch, C::Align::end, 1, 0, 0, std::nullopt);
// From here to kPowerline23 the shapes may take two cells; kPowerline24 to kPowerline27 are held
// to one again.
constexpr C kPowerline12 = make(C::Size::stretch, C::Align::start, 2, -0.005, -0.025, std::nullopt);
constexpr C kPowerline13 = make(C::Size::stretch, C::Align::start, 2, 0, 0, std::nullopt);
constexpr C kPowerline14 = make(C::Size::stretch, C::Align::end, 2, -0.005, -0.025, std::nullopt);
constexpr C kPowerline15 = make(C::Size::stretch, C::Align::end, 2, 0, 0, std::nullopt);
constexpr C kPowerline16 = make(C::Size::stretch, C::Align::start, 2, 0.015, 0.015, 0.86);
constexpr C kPowerline17 = make(C::Size::stretch, C::Align::end, 2, 0.015, 0.015, 0.86);
constexpr C kPowerline18 = make(C::Size::stretch, C::Align::start, 2, 0.015, 0.015, 0.78);
constexpr C kPowerline19 = make(C::Size::stretch, C::Align::end, 2, 0.015, 0.015, 0.78);
constexpr C kPowerline20 = make(C::Size::stretch, C::Align::start, 2, -0.005, -0.01, 0.85);
constexpr C kPowerline21 = make(C::Size::stretch, C::Align::start, 2, 0, 0, 0.865);
constexpr C kPowerline22 = make(C::Size::fit_cover, C::Align::start, 2, 0, 0, std::nullopt);
constexpr C kPowerline23 = make(C::Size::fit_cover, C::Align::center1, 2, 0, 0, std::nullopt);
constexpr C kPowerline24 = make(C::Size::stretch, C::Align::start, 1, -0.005, -0.01, 0.7);
constexpr C kPowerline25 = make(C::Size::stretch, C::Align::end, 1, -0.005, -0.01, 0.7);
constexpr C kPowerline26 = make(C::Size::stretch, C::Align::start, 1, -0.005, -0.025, 0.7);
constexpr C kPowerline27 = make(C::Size::stretch, C::Align::end, 1, -0.005, -0.025, 0.7);

// Both ends belong to the range, so a single code point has first equal to last. The constraint
// pointers refer to constants of this file with static storage and stay valid for the whole run.
struct Range {
  uint32_t first, last;
  const C* constraint;
};

// Sorted, disjoint.
constexpr Range kRanges[] = {
    {0x23FB, 0x23FE, &kIcon},
    {0x2630, 0x2630, &kMenu},
    {0x2665, 0x2665, &kIcon},
    {0x26A1, 0x26A1, &kIcon},
    {0x276C, 0x276D, &kAngle1},
    {0x276E, 0x276F, &kAngle2},
    {0x2770, 0x2771, &kAngle3},
    {0x2B58, 0x2B58, &kIcon},
    {0xE000, 0xE00A, &kIcon},
    {0xE0A0, 0xE0A3, &kPowerlineGlyph},
    {0xE0B0, 0xE0B0, &kPowerline0},
    {0xE0B1, 0xE0B1, &kPowerline1},
    {0xE0B2, 0xE0B2, &kPowerline2},
    {0xE0B3, 0xE0B3, &kPowerline3},
    {0xE0B4, 0xE0B4, &kPowerline4},
    {0xE0B5, 0xE0B5, &kPowerline5},
    {0xE0B6, 0xE0B6, &kPowerline6},
    {0xE0B7, 0xE0B7, &kPowerline7},
    {0xE0B8, 0xE0B8, &kPowerline8},
    {0xE0B9, 0xE0B9, &kPowerline9},
    {0xE0BA, 0xE0BA, &kPowerline10},
    {0xE0BB, 0xE0BB, &kPowerline11},
    {0xE0BC, 0xE0BC, &kPowerline8},
    {0xE0BD, 0xE0BD, &kPowerline9},
    {0xE0BE, 0xE0BE, &kPowerline10},
    {0xE0BF, 0xE0BF, &kPowerline11},
    {0xE0C0, 0xE0C0, &kPowerline12},
    {0xE0C1, 0xE0C1, &kPowerline13},
    {0xE0C2, 0xE0C2, &kPowerline14},
    {0xE0C3, 0xE0C3, &kPowerline15},
    {0xE0C4, 0xE0C4, &kPowerline16},
    {0xE0C5, 0xE0C5, &kPowerline17},
    {0xE0C6, 0xE0C6, &kPowerline18},
    {0xE0C7, 0xE0C7, &kPowerline19},
    {0xE0C8, 0xE0C8, &kPowerline12},
    {0xE0CA, 0xE0CA, &kPowerline14},
    {0xE0CC, 0xE0CC, &kPowerline20},
    {0xE0CD, 0xE0CD, &kPowerline21},
    {0xE0CE, 0xE0CE, &kPowerline22},
    {0xE0CF, 0xE0CF, &kPowerline23},
    {0xE0D0, 0xE0D1, &kPowerline22},
    {0xE0D2, 0xE0D2, &kPowerline24},
    {0xE0D4, 0xE0D4, &kPowerline25},
    {0xE0D6, 0xE0D6, &kPowerline26},
    {0xE0D7, 0xE0D7, &kPowerline27},
    {0xE200, 0xE2A9, &kIcon},
    {0xE300, 0xE3E3, &kIcon},
    {0xE5FA, 0xE6B8, &kIcon},
    {0xE700, 0xE8EF, &kIcon},
    {0xEA60, 0xEA88, &kIcon},
    {0xEA8A, 0xEA8C, &kIcon},
    {0xEA8F, 0xEAC7, &kIcon},
    {0xEAC9, 0xEAC9, &kIcon},
    {0xEACC, 0xEB09, &kIcon},
    {0xEB0B, 0xEB4E, &kIcon},
    {0xEB50, 0xEC1E, &kIcon},
    {0xED00, 0xEFCE, &kIcon},
    {0xF000, 0xF381, &kIcon},
    {0xF400, 0xF533, &kIcon},
    {0xF0001, 0xF1AF0, &kIcon},
};

}  // namespace

// Relies on the order of kRanges: upper_bound gives the first range that starts after cp, so the
// range before it is the only one that can hold cp. An entry added out of order or overlapping
// another would make lookups miss their records without any error.
std::optional<font::GlyphConstraint> glyphConstraint(uint32_t cp) {
  const auto* end = std::end(kRanges);
  const auto* it = std::upper_bound(std::begin(kRanges), end, cp,
                                    [](uint32_t v, const Range& r) { return v < r.first; });
  // A code point below the first range, such as 'a', has no range before it, and stepping back
  // would leave the array.
  if (it == std::begin(kRanges)) return std::nullopt;
  --it;
  // Lands here for the gaps: 0xE0C9 finds the range of 0xE0C8, which ends at 0xE0C8, so it has no
  // record.
  if (cp > it->last) return std::nullopt;
  return *it->constraint;
}

}  // namespace corvath::renderer
