/*
 * Turns the drawing state into painter calls: fill and stroke copy the settings they use into an
 * options struct and pass it on with the effective pattern and the path's nodes. The painter's
 * error goes back unchanged. Transformation, dashes and line settings reach only the stroke.
 */
#include "core/raster/context.h"

namespace corvath::raster {
namespace {

uint8_t channelDepth(Format f) {
  switch (f) {
    case Format::alpha1: return 1;
    case Format::alpha2: return 2;
    case Format::alpha4: return 4;
    default: return 8;
  }
}

}  // namespace

Pattern Context::effectivePattern() const {
  // A pattern that is already a dither keeps its own kind and scale.
  if (dither == DitherKind::none || pattern.kind == Pattern::Kind::dither) return pattern;
  Dither d;
  if (pattern.kind == Pattern::Kind::gradient) {
    d.source.kind = Dither::Source::Kind::gradient;
    // The dither refers to the caller's gradient, which must outlive the returned pattern.
    d.source.gradient = pattern.gradient;
  } else {
    d.source.kind = Dither::Source::Kind::pixel;
    d.source.pixel = pattern.pixel;
  }
  d.kind = dither;
  d.scale = channelDepth(surface->format());
  return Pattern::ofDither(d);
}

Error Context::fill() {
  FillOptions o;
  o.tolerance = tolerance;
  o.anti_aliasing = anti_aliasing;
  o.fill_rule = fill_rule;
  o.op = op;
  o.precise = precise;
  return Painter::fill(*surface, effectivePattern(), path.nodes(), o);
}

Error Context::stroke() {
  StrokeOptions o;
  o.dashes = dashes;
  o.dash_offset = dash_offset;
  o.line_width = line_width;
  o.miter_limit = miter_limit;
  o.tolerance = tolerance;
  o.transformation = transformation;
  o.anti_aliasing = anti_aliasing;
  o.line_cap = line_cap;
  o.line_join = line_join;
  o.op = op;
  o.precise = precise;
  o.hairline = hairline;
  return Painter::stroke(*surface, effectivePattern(), path.nodes(), o);
}

void Context::deinit() { path.deinit(); }

}  // namespace corvath::raster
