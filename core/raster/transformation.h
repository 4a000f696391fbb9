#pragma once
// Affine transformations: (x, y) maps to (a·x + b·y + tx, c·x + d·y + ty).

#include <optional>

namespace corvath::raster {

struct RasterPoint {
  double x = 0;
  double y = 0;
  bool operator==(const RasterPoint&) const = default;
};

struct Transformation {
  double a = 1, b = 0, c = 0, d = 1, tx = 0, ty = 0;

  bool operator==(const Transformation&) const = default;

  static constexpr Transformation identity() { return {}; }
  static constexpr Transformation translation(double px, double py) {
    return {1, 0, 0, 1, px, py};
  }
  [[nodiscard]] bool isIdentity() const { return *this == Transformation{}; }
  [[nodiscard]] double determinant() const { return a * d - b * c; }
  // Invertible unless a diagonal matrix has a zero on its diagonal, or the determinant is 0.
  [[nodiscard]] bool isInvertible() const {
    if (b == 0 && c == 0) return a != 0 && d != 0;
    return determinant() != 0;
  }
  [[nodiscard]] RasterPoint apply(RasterPoint p) const {
    return {a * p.x + b * p.y + tx, c * p.x + d * p.y + ty};
  }
  // The linear part only (vectors).
  [[nodiscard]] RasterPoint applyLinear(RasterPoint v) const {
    return {a * v.x + b * v.y, c * v.x + d * v.y};
  }
  [[nodiscard]] std::optional<Transformation> inverse() const {
    if (!isInvertible()) return std::nullopt;
    const double det = determinant();
    Transformation r{d / det, -b / det, -c / det, a / det, 0, 0};
    r.tx = -(r.a * tx + r.b * ty);
    r.ty = -(r.c * tx + r.d * ty);
    return r;
  }
  // The major radius of the image of a circle of radius r: r itself when the linear part is,
  // within 1/256, a rotation or reflection by a multiple of 90 degrees.
  [[nodiscard]] double majorRadius(double r) const;
};

}  // namespace corvath::raster
