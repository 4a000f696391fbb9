#pragma once
// What the title-bar area does with the window: moving it by a drag of the empty strip or the
// sidebar's header band, and the action of a double click there. Screen coordinates have y growing
// downward, as the window system gives them here.

#include <optional>
#include <string>

#include "Kavro/window_rules/strip_layout.h"

namespace kavro::window {

// A press on the empty strip or the header band moves the window after this many points.
inline constexpr double kWindowDragThreshold = 3;

// A window move from a press in the title-bar area: the window's origin and the pointer at the press.
struct WindowDrag {
  Point origin;
  Point screenPoint;
  bool moved = false;

  // The window's new origin with the pointer at `pointer`, none while the pointer has not yet
  // moved 3 points. The top stays inside the work area of the monitor under the pointer, when
  // there is one; x is never limited (a window may go onto another monitor).
  std::optional<Point> follow(Point pointer, std::optional<Rect> workArea);
};

enum class TitleBarDoubleClick { zoom, minimize, fill, nothing };

// The system's choice stored under "AppleActionOnDoubleClick", exact and case-sensitive; no value
// zooms.
TitleBarDoubleClick titleBarActionFromPreference(const std::optional<std::string>& stored);
// The toolkit's own setting, in the words of the preference above: "toggle-maximize" maximizes,
// "minimize" minimizes, anything else does nothing.
std::string preferenceFromToolkit(const std::string& gtkTitlebarDoubleClick);

// The frame a fill gives a window: the work area's top-left, at most the window's maximum size.
Rect fillFrame(const Rect& workArea, std::optional<Size> maximum);

// The frames a filled window remembers, so that a second fill of an unmoved window restores it.
struct FilledFrame {
  Rect previous, filled;
};
// What a fill does with what the window remembers: the frame to set and what to remember next
// (none forgets).
struct FillStep {
  Rect frame;
  std::optional<FilledFrame> remember;
};
FillStep fillStep(const Rect& current, const std::optional<FilledFrame>& remembered, const Rect& workArea,
                  std::optional<Size> maximum);

}  // namespace kavro::window
