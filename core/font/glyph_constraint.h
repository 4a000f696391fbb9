#pragma once
// How a symbol or icon glyph, drawn for some other grid, is scaled and aligned into its cell or
// two cells. Plain values; `constrain` is pure.

#include <cstdint>
#include <optional>

namespace corvath::font {

struct GlyphConstraint {
  enum class Size : uint8_t { none = 0, fit = 1, cover = 2, fit_cover = 3, stretch = 4 };
  enum class Align : uint8_t { none = 0, start = 1, end = 2, center = 3, center1 = 4 };

  // Fractions of the cell height (top, bottom) or width (left, right); may be negative.
  double pad_top = 0, pad_left = 0, pad_right = 0, pad_bottom = 0;
  // The glyph's size and place within the group of glyphs it was designed with.
  double relative_width = 1, relative_height = 1, relative_x = 0, relative_y = 0;
  // The widest width-to-height ratio allowed after scaling.
  std::optional<double> max_xy_ratio;
  Size size = Size::none;
  Align align_vertical = Align::none;
  Align align_horizontal = Align::none;
  uint8_t max_constraint_width = 2;  // 1 or 2 cells
  // The box height is the icon height rather than the cell height.
  bool icon_height = false;

  bool operator==(const GlyphConstraint&) const = default;
  bool none() const { return size == Size::none && align_vertical == Align::none && align_horizontal == Align::none; }

  struct Rect {
    double width = 0, height = 0, x = 0, y = 0;  // y up
    bool operator==(const Rect&) const = default;
  };
  struct Box {
    double icon_height = 0, icon_height_single = 0;
    double cell_width = 0, cell_height = 0;
    double offset_y = 0;  // added to both vertical limits
    uint32_t cell_width_px = 0;
  };
  Rect constrain(Rect glyph, const Box& box, uint8_t constraint_width) const;
};

inline constexpr GlyphConstraint kEmptyConstraint{};
inline constexpr GlyphConstraint kDefaultFitConstraint = [] {
  GlyphConstraint c;
  c.size = GlyphConstraint::Size::fit;
  return c;
}();
// Every colour glyph is fitted this way, whatever the renderer asked.
inline constexpr GlyphConstraint kColorGlyphConstraint = [] {
  GlyphConstraint c;
  c.pad_left = c.pad_right = 0.025;
  c.size = GlyphConstraint::Size::cover;
  c.align_vertical = c.align_horizontal = GlyphConstraint::Align::center;
  return c;
}();

}  // namespace corvath::font
