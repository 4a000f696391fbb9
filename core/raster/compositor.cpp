/*
 * Blends paint onto destination strides by evaluating a chain of operations over blocks of up to
 * kLanes pixels, in integer lanes or, when precise is set, in float lanes. The span entry points
 * take a direct route for clear and for suitable solid paint; otherwise they build a chain and
 * pass it to run, which hands each block to runBlock. No result carries over between blocks, so
 * gradients and dither get their position from the block offset p.
 */
#include "core/raster/compositor.h"

#include <algorithm>

#include "core/raster/round.h"

namespace corvath::raster {
namespace {

PixelVector pixelLanes(Pixel p) {
  const Rgba8 c = p.channels();
  PixelVector v;
  v.r.fill(c.r);
  v.g.fill(c.g);
  v.b.fill(c.b);
  v.a.fill(c.a);
  return v;
}

FloatVector toFloat(const PixelVector& v) {
  FloatVector f;
  for (size_t i = 0; i < kLanes; ++i) {
    f.r[i] = v.r[i] / 255.0f;
    f.g[i] = v.g[i] / 255.0f;
    f.b[i] = v.b[i] / 255.0f;
    f.a[i] = v.a[i] / 255.0f;
  }
  return f;
}

// Rounding happens once per channel, after the whole chain, so fractions survive from one float
// operation to the next.
PixelVector toInteger(const FloatVector& f) {
  PixelVector v;
  for (size_t i = 0; i < kLanes; ++i) {
    v.r[i] = roundByte(f.r[i] * 255.0f);
    v.g[i] = roundByte(f.g[i] * 255.0f);
    v.b[i] = roundByte(f.b[i] * 255.0f);
    v.a[i] = roundByte(f.a[i] * 255.0f);
  }
  return v;
}

PixelVector loadStride(const Stride& s, size_t p, size_t n) {
  // The full load is kept for blocks of exactly kLanes pixels; a shorter tail passes its count so
  // the read stays within the stride.
  return n == kLanes ? PixelVector::load(s, p) : PixelVector::loadPartial(s, p, n);
}

// Adds as unsigned because signed overflow is undefined; a sum past INT32_MAX wraps to a negative
// coordinate.
int32_t laneX(int32_t x, size_t p) { return int32_t(uint32_t(x) + uint32_t(p)); }

// Integer lanes of an operand (destination side when `dstSide`).
PixelVector evalInt(const Operand& o, const Stride& dst, size_t p, size_t n,
                    const PixelVector& prev, bool dstSide) {
  switch (o.kind) {
    case Operand::Kind::none: return dstSide ? loadStride(dst, p, n) : prev;
    case Operand::Kind::pixel: return pixelLanes(o.pixel);
    // Read at the destination's p and n, so this stride must be at least as long as the
    // destination.
    case Operand::Kind::stride: return loadStride(o.stride, p, n);
    case Operand::Kind::gradient:
      return o.gradient ? o.gradient->shadeInteger(laneX(o.x, p), o.y, n) : PixelVector{};
    case Operand::Kind::dither:
      return premultiplyInteger(o.dither.shadePartial(laneX(o.x, p), o.y, n), n);
  }
  return {};
}

FloatVector evalFloat(const Operand& o, const Stride& dst, size_t p, size_t n,
                      const FloatVector& prev, bool dstSide) {
  switch (o.kind) {
    case Operand::Kind::none: return dstSide ? toFloat(loadStride(dst, p, n)) : prev;
    case Operand::Kind::pixel: return toFloat(pixelLanes(o.pixel));
    case Operand::Kind::stride: return toFloat(loadStride(o.stride, p, n));
    case Operand::Kind::gradient:
      return o.gradient ? premultiplyFloat(o.gradient->shade(laneX(o.x, p), o.y, n), n)
                        : FloatVector{};
    case Operand::Kind::dither:
      return premultiplyFloat(o.dither.shadePartial(laneX(o.x, p), o.y, n), n);
  }
  return {};
}

void runBlock(const Stride& dst, std::span<const Operation> ops, bool precise, size_t p,
              size_t n) {
  // Holding the result here until the loop ends is what lets a later `none` destination reload the
  // old pixels from dst.
  PixelVector result;
  if (precise) {
    FloatVector prev;
    for (const Operation& op : ops) {
      const FloatVector d = evalFloat(op.dst, dst, p, n, prev, true);
      const FloatVector s = evalFloat(op.src, dst, p, n, prev, false);
      prev = applyLanesFloat(d, s, op.op);
    }
    result = toInteger(prev);
  } else {
    PixelVector prev;
    for (const Operation& op : ops) {
      const PixelVector d = evalInt(op.dst, dst, p, n, prev, true);
      const PixelVector s = evalInt(op.src, dst, p, n, prev, false);
      prev = applyLanes(d, s, op.op);
    }
    result = prev;
  }
  if (n == kLanes) {
    result.store(dst, p);
  } else {
    result.storePartial(dst, p, n);
  }
}

// Tells whether full-strength paint simply replaces the destination. Coverage is not considered,
// so compositeSpan still applies the operator to each pixel.
bool solidFastPath(Operator op, const Pattern& pattern) {
  return pattern.kind == Pattern::Kind::pixel &&
         (op == Operator::src || (op == Operator::src_over && pattern.pixel.isOpaque()));
}

constexpr Pixel kTransparent = Pixel::rgba(0, 0, 0, 0);

}  // namespace

Operand Operand::ofPattern(const Pattern& p, int32_t x, int32_t y) {
  switch (p.kind) {
    case Pattern::Kind::pixel: return ofPixel(p.pixel);
    case Pattern::Kind::gradient:
      // The operand keeps the gradient's address, so the gradient must outlive the run; a null one
      // paints transparent.
      return p.gradient ? ofGradient(*p.gradient, x, y) : ofPixel(kTransparent);
    case Pattern::Kind::dither: return ofDither(p.dither, x, y);
  }
  return ofPixel(kTransparent);
}

void Compositor::run(const Stride& dst, std::span<const Operation> ops, bool precise) noexcept {
  const size_t n = dst.len;
  if (n == 0 || ops.empty()) return;
  size_t p = 0;
  // With 16 lanes and 33 pixels, full blocks start at 0 and 16, and the tail at 32 has n = 1.
  for (; p + kLanes <= n; p += kLanes) runBlock(dst, ops, precise, p, kLanes);
  if (p < n) runBlock(dst, ops, precise, p, n - p);
}

void Compositor::paintSpan(Operator op, RasterSurface& surface, const Pattern& pattern,
                           int32_t x, int32_t y, size_t len, bool precise) noexcept {
  if (op == Operator::clear) {
    surface.paintStride(x, y, len, kTransparent);
    return;
  }
  if (solidFastPath(op, pattern)) {
    surface.paintStride(x, y, len, pattern.pixel);
    return;
  }
  const Stride s = surface.getStride(x, y, len);
  if (s.empty()) return;
  const Operation chain[1] = {{Operand::none(), Operand::ofPattern(pattern, x, y), op}};
  run(s, chain, precise);
}

void Compositor::compositeSpan(Operator op, RasterSurface& surface, const Pattern& pattern,
                               int32_t x, int32_t y, size_t len, bool precise,
                               uint8_t coverage) noexcept {
  if (op == Operator::clear) {
    surface.paintStride(x, y, len, kTransparent);
    return;
  }
  if (solidFastPath(op, pattern)) {
    const Stride s = surface.getStride(x, y, len);
    if (s.empty()) return;
    Rgba8 c = pattern.pixel.channels();
    // Alpha is scaled with the colours to keep the pixel premultiplied. Division truncates: 200 at
    // coverage 128 gives 25600 / 255 = 100.
    if (coverage != 255) {
      c.r = uint8_t(c.r * coverage / 255);
      c.g = uint8_t(c.g * coverage / 255);
      c.b = uint8_t(c.b * coverage / 255);
      c.a = uint8_t(c.a * coverage / 255);
    }
    const Pixel16 src{c.r, c.g, c.b, c.a};
    for (size_t i = 0; i < s.len; ++i) {
      const Rgba8 d = Pixel{s.get(i), s.format}.channels();
      const Pixel16 o = applyPixel({d.r, d.g, d.b, d.a}, src, op);
      // Only lane 0 is filled, matching the count of 1 passed to storePartial.
      PixelVector one;
      one.r[0] = o[0];
      one.g[0] = o[1];
      one.b[0] = o[2];
      one.a[0] = o[3];
      one.storePartial(s, i, 1);
    }
    return;
  }
  const Stride s = surface.getStride(x, y, len);
  if (s.empty()) return;
  // The first operation puts the paint on the destination side and coverage in the source alpha,
  // so dst_in yields paint times coverage / 255. The second blends that result onto the real
  // stride. Scaling inside the chain keeps it in float lanes when precise is set.
  const Operation chain[2] = {
      {Operand::ofPattern(pattern, x, y), Operand::ofPixel(Pixel::alpha8(coverage)),
       Operator::dst_in},
      {Operand::none(), Operand::none(), op},
  };
  run(s, chain, precise);
}

}  // namespace corvath::raster
