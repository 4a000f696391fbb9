#pragma once
// The cell metrics of a font grid: every size a renderer, the sprite face and the cursor drawing
// need, in whole pixels, derived once per grid from its primary face. Copied by value; no locking.

#include <array>
#include <cstdint>
#include <optional>

#include "core/config/values.h"

namespace corvath::font {

struct Face;

// A face's typographic metrics in pixels at its size. Descent is stored negative.
struct FaceMetrics {
  double px_per_em = 0;
  // Widest advance among the printable ASCII glyphs.
  double cell_width = 0;
  double ascent = 0;
  double descent = 0;
  double line_gap = 0;
  // Positions are the top of the stroke, up from the baseline.
  std::optional<double> underline_position, underline_thickness;
  std::optional<double> strikethrough_position, strikethrough_thickness;
  std::optional<double> cap_height, ex_height;
  // Height of the box around all printable ASCII glyphs.
  std::optional<double> ascii_height;
  // Advance of the ideograph U+6C34.
  std::optional<double> ic_width;

  // The fall-back chains: a value is usable when present and above 0.
  double effectiveCapHeight() const;
  double effectiveExHeight() const;
  double lineHeight() const { return ascent - descent + line_gap; }
};

// The adjustable fields of `Metrics`, numbered as the modifier set and the grid key number them.
enum class MetricKey : uint8_t {
  cell_width = 0,
  cell_height,
  cell_baseline,
  underline_position,
  underline_thickness,
  strikethrough_position,
  strikethrough_thickness,
  overline_position,
  overline_thickness,
  box_thickness,
  cursor_thickness,
  cursor_height,
  icon_height,
  icon_height_single,
  face_width,
  face_height,
  face_y,
};
inline constexpr size_t kMetricKeyCount = 17;

// An absolute pixel delta or a factor, as the adjust-* configuration values give it.
using MetricModifier = config::MetricModifier;
// One optional modifier per `MetricKey`; applied in key order.
using MetricModifierSet = std::array<std::optional<MetricModifier>, kMetricKeyCount>;

struct Metrics {
  uint32_t cell_width = 0;
  uint32_t cell_height = 0;
  // Pixels up from the cell's bottom edge.
  uint32_t cell_baseline = 0;
  // Positions are the top of the stroke, pixels down from the cell's top edge.
  uint32_t underline_position = 0;
  uint32_t underline_thickness = 1;
  uint32_t strikethrough_position = 0;
  uint32_t strikethrough_thickness = 1;
  int32_t overline_position = 0;
  uint32_t overline_thickness = 1;
  // Light line width of sprite glyphs.
  uint32_t box_thickness = 1;
  uint32_t cursor_thickness = 1;
  uint32_t cursor_height = 0;
  double icon_height = 0;
  double icon_height_single = 0;
  // The primary face's own cell, unrounded, and where its baseline sits in the rounded cell.
  double face_width = 0;
  double face_height = 0;
  double face_y = 0;

  // The cell metrics of a primary face with the user's modifiers applied. Never fails.
  static Metrics calc(const FaceMetrics& face, const MetricModifierSet& modifiers);
};

// Measures a face. Never fails: a table that is missing or unreadable only changes the source
// of a value (and logs a warning under "font_face").
FaceMetrics getMetrics(const Face& face);

}  // namespace corvath::font
