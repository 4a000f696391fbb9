#include "core/font/sprite/canvas.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <new>

namespace corvath::font::sprite {
namespace {

raster::Pattern opaque(uint8_t alpha) {
  return raster::Pattern::solid(raster::Pixel::alpha8(alpha));
}

// Far enough outside any surface to stand for "beyond it", small enough to add padding to.
constexpr double kLimit = 4611686018427387904.0;  // 2^62

int64_t toI64(double v) {
  if (std::isnan(v)) return 0;
  return int64_t(std::clamp(v, -kLimit, kLimit));
}

}  // namespace

int64_t roundI64(double v) noexcept { return toI64(std::round(v)); }
int64_t floorI64(double v) noexcept { return toI64(std::floor(v)); }
int64_t ceilI64(double v) noexcept { return toI64(std::ceil(v)); }

void Canvas::putPixel(int64_t x, int64_t y, uint8_t alpha) noexcept {
  fillRect(x, y, x + 1, y + 1, alpha);
}

void Canvas::fillRect(int64_t x0, int64_t y0, int64_t x1, int64_t y1, uint8_t alpha) noexcept {
  const int64_t left = std::clamp<int64_t>(std::min(x0, x1), -kLimit, kLimit) + padding_x;
  const int64_t right = std::clamp<int64_t>(std::max(x0, x1), -kLimit, kLimit) + padding_x;
  const int64_t top = std::clamp<int64_t>(std::min(y0, y1), -kLimit, kLimit) + padding_y;
  const int64_t bottom = std::clamp<int64_t>(std::max(y0, y1), -kLimit, kLimit) + padding_y;
  const int64_t cl = std::max<int64_t>(left, 0), cr = std::min<int64_t>(right, surface.width());
  const int64_t ct = std::max<int64_t>(top, 0), cb = std::min<int64_t>(bottom, surface.height());
  if (cl >= cr || ct >= cb) return;
  const raster::Pixel px = raster::Pixel::alpha8(alpha);
  for (int64_t y = ct; y < cb; ++y) {
    surface.paintStride(int32_t(cl), int32_t(y), size_t(cr - cl), px);
  }
}

uint8_t Canvas::at(int64_t x, int64_t y) const noexcept {
  const int64_t sx = x + padding_x, sy = y + padding_y;
  if (sx < 0 || sy < 0 || sx >= surface.width() || sy >= surface.height()) return 0;
  return surface.rgbaAt(int32_t(sx), int32_t(sy)).a;
}

void Canvas::clipToCell() noexcept {
  clip_top = padding_y;
  clip_left = padding_x;
  clip_right = padding_x;
  clip_bottom = padding_y;
}

void Canvas::invert() noexcept {
  if (surface.format() == raster::Format::alpha8) {
    uint8_t* p = surface.bytes();
    for (size_t i = 0; i < surface.byteSize(); ++i) p[i] = uint8_t(255 - p[i]);
  } else {
    for (int32_t y = 0; y < surface.height(); ++y) {
      for (int32_t x = 0; x < surface.width(); ++x) {
        const uint8_t a = surface.rgbaAt(x, y).a;
        surface.paintStride(x, y, 1, raster::Pixel::alpha8(uint8_t(255 - a)));
      }
    }
  }
  clipToCell();
}

Error Canvas::flipHorizontal() noexcept {
  const size_t n = surface.byteSize();
  if (n != 0) {
    std::unique_ptr<uint8_t[]> copy(new (std::nothrow) uint8_t[n]);
    if (!copy) return Error::OutOfMemory;
    std::memcpy(copy.get(), surface.bytes(), n);
    const int32_t w = surface.width();
    if (surface.format() == raster::Format::alpha8) {
      uint8_t* p = surface.bytes();
      for (int32_t y = 0; y < surface.height(); ++y) {
        const uint8_t* src = copy.get() + size_t(y) * size_t(w);
        uint8_t* dst = p + size_t(y) * size_t(w);
        for (int32_t x = 0; x < w; ++x) dst[x] = src[w - 1 - x];
      }
    } else {
      // Packed and colour formats: read mirrored elements from a surface-shaped copy.
      raster::RasterSurface mirror;
      if (raster::RasterSurface::init(raster::Pixel::alpha8(0), w, surface.height(), mirror) !=
          Error::None) {
        return Error::OutOfMemory;
      }
      for (int32_t y = 0; y < surface.height(); ++y) {
        for (int32_t x = 0; x < w; ++x) {
          mirror.paintStride(x, y, 1, raster::Pixel::alpha8(surface.rgbaAt(w - 1 - x, y).a));
        }
      }
      for (int32_t y = 0; y < surface.height(); ++y) {
        for (int32_t x = 0; x < w; ++x) {
          surface.paintStride(x, y, 1, raster::Pixel::alpha8(mirror.rgbaAt(x, y).a));
        }
      }
    }
  }
  std::swap(clip_left, clip_right);
  return Error::None;
}

raster::RasterPoint Canvas::point(double x, double y) const noexcept {
  return {raster::clampCoordinate(x) + padding_x, raster::clampCoordinate(y) + padding_y};
}

raster::Context Canvas::context(double line_width) noexcept {
  raster::Context ctx(surface);
  ctx.pattern = opaque(255);
  const auto shift = raster::Transformation::translation(padding_x, padding_y);
  ctx.path.transformation = shift;
  ctx.transformation = shift;
  ctx.line_width = line_width;
  return ctx;
}

Error fillNodes(Canvas& canvas, std::span<const raster::PathNode> nodes, uint8_t alpha) {
  return raster::Painter::fill(canvas.surface, opaque(alpha), nodes, raster::FillOptions{});
}

Error strokeNodes(Canvas& canvas, std::span<const raster::PathNode> nodes, double line_width) {
  raster::StrokeOptions o;
  o.line_width = line_width;
  return raster::Painter::stroke(canvas.surface, opaque(255), nodes, o);
}

Error strokeInset(Canvas& canvas, const raster::Path& path, double line_width) {
  raster::StrokeOptions o;
  o.line_width = line_width;
  return raster::strokeInset(canvas.surface, path, o);
}

void drawVerticalMiddleLine(const Metrics& m, Canvas& canvas) noexcept {
  const uint32_t t = m.box_thickness;
  if (m.cell_height == 0 || t == 0) return;
  const int64_t left = satSub(m.cell_width, t) / 2;
  canvas.fillRect(left, 0, left + t, m.cell_height, 255);
}

void drawHorizontalMiddleLine(const Metrics& m, Canvas& canvas) noexcept {
  const uint32_t t = m.box_thickness;
  if (m.cell_width == 0 || t == 0) return;
  const int64_t top = satSub(m.cell_height, t) / 2;
  canvas.fillRect(0, top, m.cell_width, top + t, 255);
}

namespace {

// The overhang past the corners: half a pixel along the longer side, scaled on the shorter one,
// so the diagonals of neighbouring cells meet without a notch.
struct Overhang {
  double sx, sy;
};

Overhang overhang(const Metrics& m) {
  const double w = m.cell_width, h = m.cell_height;
  return {std::min(w / h, 1.0), std::min(h / w, 1.0)};
}

Error strokeSegment(const Metrics& m, Canvas& canvas, double x0, double y0, double x1,
                    double y1) {
  const raster::PathNode nodes[] = {raster::PathNode::moveTo(canvas.point(x0, y0)),
                                    raster::PathNode::lineTo(canvas.point(x1, y1))};
  return strokeNodes(canvas, nodes, m.box_thickness);
}

}  // namespace

Error drawLightDiagonalUpperLeftToLowerRight(const Metrics& m, Canvas& canvas) {
  const auto [sx, sy] = overhang(m);
  const double w = m.cell_width, h = m.cell_height;
  return strokeSegment(m, canvas, -sx / 2, -sy / 2, w + sx / 2, h + sy / 2);
}

Error drawLightDiagonalUpperRightToLowerLeft(const Metrics& m, Canvas& canvas) {
  const auto [sx, sy] = overhang(m);
  const double w = m.cell_width, h = m.cell_height;
  return strokeSegment(m, canvas, w + sx / 2, -sy / 2, -sx / 2, h + sy / 2);
}

int64_t startEdge(uint32_t size, double f) noexcept {
  return int64_t(size) - roundI64(double(size) * (1.0 - f));
}

int64_t endEdge(uint32_t size, double f) noexcept { return roundI64(double(size) * f); }

void fillFraction(uint32_t width, uint32_t height, Canvas& canvas, double x_start, double x_end,
                  double y_start, double y_end) noexcept {
  canvas.fillRect(startEdge(width, x_start), startEdge(height, y_start), endEdge(width, x_end),
                  endEdge(height, y_end), 255);
}

}  // namespace corvath::font::sprite
