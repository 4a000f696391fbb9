#pragma once
// The last stage of every painting operation: puts paint onto a run of destination pixels, 16
// pixels at a time, through a short chain of operations. Keeps no state and never allocates.
//
// Chain semantics: every operation sees the destination as it was before the chain; the
// destination is written once per block, after the last operation. A `none` source takes the
// previous operation's result; a `none` destination is the destination stride.

#include <cstddef>
#include <cstdint>
#include <span>

#include "core/raster/operators.h"
#include "core/raster/pattern.h"
#include "core/raster/surface.h"

namespace corvath::raster {

struct Operand {
  enum class Kind : uint8_t { none = 0, dither = 1, gradient = 2, pixel = 3, stride = 4 };
  Kind kind = Kind::none;
  Dither dither{};
  const Gradient* gradient = nullptr;
  int32_t x = 0, y = 0;  // pixel of the destination stride's first element (dither, gradient)
  Pixel pixel{};
  Stride stride{};

  static Operand none() { return {}; }
  static Operand ofPixel(Pixel p) {
    Operand o;
    o.kind = Kind::pixel;
    o.pixel = p;
    return o;
  }
  static Operand ofStride(const Stride& s) {
    Operand o;
    o.kind = Kind::stride;
    o.stride = s;
    return o;
  }
  static Operand ofGradient(const Gradient& g, int32_t x, int32_t y) {
    Operand o;
    o.kind = Kind::gradient;
    o.gradient = &g;
    o.x = x;
    o.y = y;
    return o;
  }
  static Operand ofDither(const Dither& d, int32_t x, int32_t y) {
    Operand o;
    o.kind = Kind::dither;
    o.dither = d;
    o.x = x;
    o.y = y;
    return o;
  }
  // The operand that paints a pattern over a run starting at (x, y).
  static Operand ofPattern(const Pattern& p, int32_t x, int32_t y);
};

struct Operation {
  Operand dst;
  Operand src;
  Operator op = Operator::src_over;
};

struct Compositor {
  // Composites the chain onto the stride. The chain holds at least one operation and the first
  // operation's source is not `none`.
  static void run(const Stride& dst, std::span<const Operation> ops, bool precise) noexcept;
  // Paints len pixels from (x, y) rightwards at full coverage. The caller keeps the span within
  // the row.
  static void paintSpan(Operator op, RasterSurface& surface, const Pattern& pattern, int32_t x,
                        int32_t y, size_t len, bool precise) noexcept;
  // As paintSpan, with the paint scaled by coverage / 255 before the operator applies.
  static void compositeSpan(Operator op, RasterSurface& surface, const Pattern& pattern,
                            int32_t x, int32_t y, size_t len, bool precise,
                            uint8_t coverage) noexcept;
};

// The caller's precision, forced on for the operators only float lanes compute.
inline bool effectivePrecise(Operator op, bool precise) { return precise || needsFloat(op); }

}  // namespace corvath::raster
