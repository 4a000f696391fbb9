#pragma once
// The drawing state of one drawing job: a target surface, a current path, a paint source and the
// fill and stroke settings. Callers set the fields, build the path and call fill or stroke.
// A context is used by one thread and lives for one job; it owns its path's nodes only.

#include <span>

#include "core/raster/painter.h"

namespace corvath::raster {

struct Context {
  explicit Context(RasterSurface& target) : surface(&target) {}

  Path path{};
  RasterSurface* surface;
  Pattern pattern = Pattern::solid(Pixel::rgba(0, 0, 0, 255));
  std::span<const double> dashes{};
  double dash_offset = 0;
  double line_width = 2.0;
  double miter_limit = 10.0;
  double tolerance = 0.1;
  Transformation transformation{};
  AntiAliasMode anti_aliasing = AntiAliasMode::default_;
  DitherKind dither = DitherKind::none;
  FillRule fill_rule = FillRule::non_zero;
  bool hairline = false;
  LineCap line_cap = LineCap::butt;
  LineJoin line_join = LineJoin::miter;
  Operator op = Operator::src_over;
  bool precise = false;

  // Neither clears the path: a caller may fill and then stroke it, or keep adding to it.
  [[nodiscard]] Error fill();
  [[nodiscard]] Error stroke();
  void deinit();

  // The pattern painted with: wrapped in a dither of the context's kind and the target's channel
  // depth when dithering is on.
  [[nodiscard]] Pattern effectivePattern() const;
};

}  // namespace corvath::raster
