#pragma once
// The pieces of the stroker shared by solid strokes, dashes, hairlines and the inset stroke.
// Everything here belongs to one stroke call.

#include <span>
#include <vector>

#include "core/raster/painter.h"

namespace corvath::raster {

// A point of a sub-path; `curve` marks points that come from a flattened curve (the join before
// them is always round).
struct StrokePoint {
  RasterPoint p;
  bool curve = false;
};

// The polygonal tip of the line in device space, vertices in increasing device angle.
struct Pen {
  std::vector<RasterPoint> vertices;

  [[nodiscard]] Error build(double radius, double tolerance, const Transformation& m);
  // The vertex farthest along dir.
  [[nodiscard]] size_t extreme(RasterPoint dir) const;
  // Appends centre + each vertex from extreme(from) up to, not including, extreme(to), stepping
  // forwards (step 1) or backwards (step -1).
  [[nodiscard]] Error range(RasterPoint centre, RasterPoint from, RasterPoint to, int step,
                            std::vector<RasterPoint>& out) const;
};

// Builds stroke outlines into a polygon.
class Stroker {
 public:
  Stroker(Polygon& polygon, const StrokeOptions& options, double lineWidth, LineCap cap,
          LineJoin join, double miterLimit, double tolerance);

  [[nodiscard]] Error ensurePen();
  // An open sub-path: caps at both ends (needs at least two points).
  [[nodiscard]] Error strokeOpen(std::span<const StrokePoint> pts);
  // A closed sub-path: joins everywhere, each side its own ring.
  [[nodiscard]] Error strokeClosed(std::span<const StrokePoint> pts);
  // A dash piece: two or more points as an open sub-path; a single point as a dot (round caps)
  // or a square along deviceDir (square caps).
  [[nodiscard]] Error piece(std::span<const StrokePoint> pts, RasterPoint deviceDir);

  [[nodiscard]] RasterPoint toUser(RasterPoint deviceVector) const;
  [[nodiscard]] RasterPoint toDevice(RasterPoint userVector) const;

 private:
  struct Face {
    RasterPoint p0, p1;
    RasterPoint d;  // device unit direction
    RasterPoint u;  // user unit direction
    RasterPoint o;  // device offset of half the width, perpendicular in user space
    RasterPoint e;  // device offset of half the width along the user direction
  };

  [[nodiscard]] Face face(RasterPoint p0, RasterPoint p1) const;
  [[nodiscard]] Error join(const Face& a, const Face& b, bool round);
  [[nodiscard]] Error cap(const Face& f, RasterPoint at, RasterPoint dir, RasterPoint o,
                          RasterPoint ext, std::vector<RasterPoint>& out);
  [[nodiscard]] Error dot(RasterPoint p);
  [[nodiscard]] Error square(RasterPoint p, RasterPoint deviceDir);
  [[nodiscard]] Error ring(const std::vector<RasterPoint>& pts);
  [[nodiscard]] static Error push(std::vector<RasterPoint>& side, RasterPoint p);

  Polygon& poly_;
  Transformation m_;
  Transformation inv_;
  bool identity_;
  double det_;
  double half_;
  LineCap cap_;
  LineJoin join_;
  double miterLimit_;
  double tolerance_;
  Pen pen_;
  bool penBuilt_ = false;
  std::vector<RasterPoint> left_, right_;
};

// True when the dash list is usable: no negative entry, at least one above 0, finite in sum.
[[nodiscard]] bool dashesValid(std::span<const double> dashes);

// One on stretch of a dashed sub-path, with the device direction of the segment it lies on.
struct DashPiece {
  std::vector<StrokePoint> points;
  RasterPoint dir{};
};

// Cuts a sub-path into its on pieces. `measure` maps a device vector to the vector whose length
// is measured (user space for strokes, device space for hairlines). When the whole closed
// sub-path lies inside one on dash, `solid` is set and no pieces are produced; a first piece
// held back for a closed sub-path is joined to the last one as the dash rules say.
struct DashSplit {
  std::vector<DashPiece> pieces;
  bool solid = false;
};
[[nodiscard]] Error splitDashes(std::span<const StrokePoint> pts, bool closed,
                                std::span<const double> dashes, double offset,
                                const Stroker* measure, DashSplit& out);

// One-pixel lines through the span entry points.
[[nodiscard]] Error strokeHairline(RasterSurface& surface, const Pattern& pattern,
                                   std::span<const PathNode> nodes, const StrokeOptions& options,
                                   AntiAliasMode mode);

}  // namespace corvath::raster
