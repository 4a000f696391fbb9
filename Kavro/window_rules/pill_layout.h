#pragma once
// The frames inside one tab pill and one sidebar row: pin marker, session icon, title and close
// button, and the stops of the gradient that fades a pill's title before its close button.
//
// Points have y growing downward from the pill's or row's top. The frames are the ones a
// bottom-up layout gives, turned over, so a title 17 points tall sits half a point below the
// centre line in both.

#include <array>
#include <optional>

#include "Kavro/window_rules/strip_layout.h"

namespace kavro::window {

inline constexpr double kPillHeight = 32;
inline constexpr double kPillRadius = 16;
inline constexpr double kRowHeight = 36;
// A press turns into a tab drag after this many points of movement.
inline constexpr double kTabDragThreshold = 5;

struct PillInput {
  Size size{120, kPillHeight};
  double titleWidth = 0;  // the title's natural width
  bool pinned = false;
  bool hovered = false;
  bool hasIcon = true;
  bool renaming = false;
  bool dragPreview = false;
  bool dragging = false;
  bool suspendsHover = false;
  bool rightToLeft = false;
};

struct PillLayout {
  std::optional<Rect> pin, icon, close;  // none when hidden
  Rect closeFrame;                       // where the close button sits, shown or not
  Rect title;
  // The title's mask: opaque from 0 to the first stop, fading to clear at the second.
  std::optional<std::array<double, 2>> fade;
  bool operator==(const PillLayout&) const = default;
};
PillLayout layoutPill(const PillInput& in);

struct RowInput {
  Size size{220, kRowHeight};
  bool pinned = false;
  bool hovered = false;
  bool hasIcon = true;
  bool renaming = false;
  bool dragging = false;
};

struct RowLayout {
  Rect capsule;  // the glass and the energy view: the row inset 8 across and 2 down
  double capsuleRadius = 0;
  std::optional<Rect> pin, icon, close;
  Rect iconFrame, closeFrame;  // where they sit, shown or not
  Rect title;
  bool operator==(const RowLayout&) const = default;
};
RowLayout layoutRow(const RowInput& in);

}  // namespace kavro::window
