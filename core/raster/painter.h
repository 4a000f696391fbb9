#pragma once
// Fill and stroke of path node lists onto a surface. One call works on one surface on the
// calling thread and owns every buffer it allocates.

#include <cstdint>
#include <span>

#include "core/raster/error.h"
#include "core/raster/operators.h"
#include "core/raster/path.h"
#include "core/raster/pattern.h"
#include "core/raster/polygon.h"
#include "core/raster/surface.h"

namespace corvath::raster {

struct FillOptions {
  double tolerance = 0.1;  // raised to at least 0.001
  AntiAliasMode anti_aliasing = AntiAliasMode::default_;
  FillRule fill_rule = FillRule::non_zero;
  Operator op = Operator::src_over;
  bool precise = false;
};

enum class LineCap : uint8_t { butt = 0, round = 1, square = 2 };
enum class LineJoin : uint8_t { miter = 0, round = 1, bevel = 2 };

struct StrokeOptions {
  std::span<const double> dashes{};  // alternately on and off, starting with on
  double dash_offset = 0;
  double line_width = 2.0;  // user units
  double miter_limit = 10.0;
  double tolerance = 0.1;  // device pixels, for curves and the pen
  Transformation transformation{};  // user space of the pen and the dashes; must be invertible
  AntiAliasMode anti_aliasing = AntiAliasMode::default_;
  LineCap line_cap = LineCap::butt;
  LineJoin line_join = LineJoin::miter;
  Operator op = Operator::src_over;
  bool precise = false;
  bool hairline = false;
};

struct Painter {
  [[nodiscard]] static Error fill(RasterSurface& surface, const Pattern& pattern,
                                  std::span<const PathNode> nodes, const FillOptions& options);
  [[nodiscard]] static Error stroke(RasterSurface& surface, const Pattern& pattern,
                                    std::span<const PathNode> nodes,
                                    const StrokeOptions& options);
};

// An rgba or bgra pixel whose colour exceeds its alpha is not premultiplied.
[[nodiscard]] bool isPremultiplied(const Pattern& pattern);

// Strokes an outline so that the whole stroke lies on the inner side of it: every sub-path is
// moved by half the line width towards the side its turns point to and the moved outline is
// stroked with an opaque alpha8 pattern.
[[nodiscard]] Error strokeInset(RasterSurface& surface, const Path& path,
                                const StrokeOptions& options);

}  // namespace corvath::raster
