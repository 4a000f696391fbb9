#pragma once
// The vector outline that fill and stroke turn into pixels. Points are clamped and transformed
// by the path's own transformation when they are added, so the node list holds device
// coordinates only. Arcs become cubic Bézier segments. A path is used by one thread at a time.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "core/raster/error.h"
#include "core/raster/transformation.h"

namespace corvath::raster {

struct PathNode {
  enum class Kind : uint8_t { move_to = 0, line_to = 1, curve_to = 2, close_path = 3 };
  Kind kind = Kind::move_to;
  // move_to and line_to use p[0]; curve_to the two control points and the end point.
  RasterPoint p[3]{};

  static PathNode moveTo(RasterPoint a) { return {Kind::move_to, {a, {}, {}}}; }
  static PathNode lineTo(RasterPoint a) { return {Kind::line_to, {a, {}, {}}}; }
  static PathNode curveTo(RasterPoint c1, RasterPoint c2, RasterPoint e) {
    return {Kind::curve_to, {c1, c2, e}};
  }
  static PathNode close() { return {Kind::close_path, {}}; }
};

// Coordinates are clamped to -2^23 .. 2^23 - 1 before they are transformed; NaN becomes the top.
inline constexpr double kMinCoordinate = -8388608.0;
inline constexpr double kMaxCoordinate = 8388607.0;
[[nodiscard]] double clampCoordinate(double v);

class Path {
 public:
  double tolerance = 0.1;
  Transformation transformation{};

  [[nodiscard]] Error moveTo(double x, double y);
  [[nodiscard]] Error lineTo(double x, double y);
  // Appends without a failure path; the caller has reserved room for one node (`reserve`).
  void lineToAssumeCapacity(double x, double y);
  [[nodiscard]] Error curveTo(double x1, double y1, double x2, double y2, double x3, double y3);
  [[nodiscard]] Error close();
  // A circular arc around (xc, yc) from angle1 to angle2 (radians, growing from the positive x
  // axis towards the positive y axis).
  [[nodiscard]] Error arc(double xc, double yc, double radius, double angle1, double angle2);

  [[nodiscard]] Error reserve(size_t more);
  // Frees the nodes; the path is empty afterwards.
  void deinit();

  [[nodiscard]] std::span<const PathNode> nodes() const { return nodes_; }
  [[nodiscard]] bool hasCurrentPoint() const { return hasCurrent_; }
  [[nodiscard]] RasterPoint currentPoint() const { return current_; }
  [[nodiscard]] RasterPoint initialPoint() const { return initial_; }

 private:
  [[nodiscard]] RasterPoint intake(double x, double y) const;
  void moveToAssumeCapacity(double x, double y);
  [[nodiscard]] Error arcPiece(double xc, double yc, double r, double a1, double a2, double tol);
  [[nodiscard]] Error arcStart(double x, double y);

  std::vector<PathNode> nodes_;
  RasterPoint initial_{};
  RasterPoint current_{};
  bool hasInitial_ = false;
  bool hasCurrent_ = false;
};

// The largest angle of one Bézier segment of an arc that stays within the tolerance ratio
// (tolerance / radius).
[[nodiscard]] double arcSegmentAngle(double ratio);

}  // namespace corvath::raster
