/*
 * Works out where a title-bar drag puts the window and which frame a fill sets, touching no window
 * itself. WindowDrag keeps a drag's state between pointer positions, while fillStep hands its
 * memory back for the caller to keep. preferenceFromToolkit produces the words
 * titleBarActionFromPreference reads.
 */
#include "Kavro/window_rules/title_bar.h"

#include <algorithm>
#include <cmath>

namespace kavro::window {

std::optional<Point> WindowDrag::follow(Point pointer, std::optional<Rect> workArea) {
  double dx = pointer.x - screenPoint.x, dy = pointer.y - screenPoint.y;
  // Once moved is set the threshold no longer applies, so a drag may return to its starting point.
  if (!moved && std::hypot(dx, dy) < kWindowDragThreshold) return std::nullopt;
  moved = true;
  Point next{origin.x + dx, origin.y + dy};
  if (workArea) next.y = std::max(next.y, workArea->minY());
  return next;
}

TitleBarDoubleClick titleBarActionFromPreference(const std::optional<std::string>& stored) {
  if (!stored || *stored == "Maximize") return TitleBarDoubleClick::zoom;
  if (*stored == "Minimize") return TitleBarDoubleClick::minimize;
  if (*stored == "Fill") return TitleBarDoubleClick::fill;
  return TitleBarDoubleClick::nothing;
}

std::string preferenceFromToolkit(const std::string& setting) {
  if (setting == "toggle-maximize") return "Maximize";
  if (setting == "minimize") return "Minimize";
  return "None";
}

Rect fillFrame(const Rect& workArea, std::optional<Size> maximum) {
  double w = workArea.width, h = workArea.height;
  if (maximum) w = std::min(w, maximum->width), h = std::min(h, maximum->height);
  return Rect{workArea.minX(), workArea.minY(), w, h};
}

FillStep fillStep(const Rect& current, const std::optional<FilledFrame>& remembered, const Rect& workArea,
                  std::optional<Size> maximum) {
  // The comparison is exact: a window moved or resized since its fill is filled again, and its
  // present frame becomes the one to restore.
  if (remembered && remembered->filled == current) return FillStep{remembered->previous, std::nullopt};
  Rect target = fillFrame(workArea, maximum);
  return FillStep{target, FilledFrame{current, target}};
}

}  // namespace kavro::window
