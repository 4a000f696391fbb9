#pragma once
// A surface's mouse state (the `mouse` field of `Surface`) and the small conversions every
// pointer path shares. Main thread only; the held press pin lives in the active screen's page
// list and is read only under the terminal mutex.
//
// Positions and deltas come from the application as doubles: NaN, infinities and values past any
// integer type reach the float-to-integer conversions here first, so none of them is undefined.

#include <array>
#include <cmath>
#include <cstdint>
#include <optional>

#include "core/terminal/page/page_list.h"
#include "core/terminal/terminal.h"

namespace corvath::app {

enum class MouseAction : uint8_t { press = 0, release = 1, motion = 2 };

// A grid cell, counted from 0.
struct MouseCell {
  uint16_t column = 0;
  uint32_t row = 0;
  bool operator==(const MouseCell&) const = default;
};

enum class ClickUnit : uint8_t { none = 0, word = 1, line = 2, output = 3 };
enum class SelectionScroll : uint8_t { none = 0, up = 1, down = 2 };

inline constexpr size_t kMouseButtons = 12;
inline constexpr uint16_t kPointerMods = 0xF;  // shift, ctrl, alt, super
inline constexpr uint16_t kModShift = 0x1, kModCtrl = 0x2, kModAlt = 0x4, kModSuper = 0x8;

// Links follow super, and ctrl held alone as well: on this desktop the Command-click on a link is
// a Ctrl+click. The link modifiers count as super alone.
inline constexpr uint16_t linkMods(uint16_t mods) {
  return (mods & kPointerMods) == kModCtrl ? static_cast<uint16_t>((mods & ~kModCtrl) | kModSuper) : mods;
}
// Whether the held modifiers are the link modifiers alone, which take a click on a link away from
// a program that reads the mouse.
inline constexpr bool holdsLinkMods(uint16_t mods) { return (linkMods(mods) & kPointerMods) == kModSuper; }

struct MouseState {
  std::optional<int64_t> left_click_time;
  Pin* left_click_pin = nullptr;  // tracked in `left_click_screen`'s page list while held
  uint64_t left_click_screen_id = 0;
  double left_click_xpos = 0, left_click_ypos = 0;
  Terminal::ScreenKey left_click_screen = Terminal::ScreenKey::primary;
  uint8_t left_click_count = 0;
  ClickUnit left_click_unit = ClickUnit::none;
  bool left_click_moved = false;
  SelectionScroll selection_scroll = SelectionScroll::none;
  double pending_scroll_x = 0, pending_scroll_y = 0;
  std::array<bool, kMouseButtons> click_state{};  // true: pressed
  std::optional<MouseCell> last_reported_cell;
  std::optional<MouseCell> hover_cell;
  uint16_t mods = 0;
  uint8_t pressure_stage = 0;
  bool hidden = false;
  bool over_link = false;
  // Whether the io thread's selection-scroll timer runs, as its ticks tell.
  bool selection_scroll_running = false;
  // The click clock in nanoseconds; null: the monotonic clock. Tests set their own.
  int64_t (*clock)() = nullptr;

  bool anyPressed() const {
    for (bool b : click_state)
      if (b) return true;
    return false;
  }
};

// A value limited to the 32-bit signed range; NaN gives 0.
inline double clampI32(double v) {
  if (std::isnan(v)) return 0;
  return std::fmin(std::fmax(v, -2147483648.0), 2147483647.0);
}
// Rounded to the nearest integer, halves away from zero, as a signed 32-bit value.
inline int32_t roundI32(double v) { return static_cast<int32_t>(std::round(clampI32(v))); }

// A pointer position from the application in pixels: a non-finite coordinate makes the pointer
// count as outside, (-1, -1); others are kept within the 32-bit range.
struct PointerPos {
  float x = 0, y = 0;
};
inline PointerPos safePointer(double x, double y) {
  if (!std::isfinite(x) || !std::isfinite(y)) return {-1, -1};
  return {static_cast<float>(clampI32(x)), static_cast<float>(clampI32(y))};
}
// A position in view points to pixels: each coordinate as a 32-bit float times its content
// scale, in 32-bit arithmetic, made safe before and after.
inline PointerPos pointerPixels(double x, double y, float scale_x, float scale_y) {
  if (!std::isfinite(x) || !std::isfinite(y)) return {-1, -1};
  const PointerPos p = safePointer(x, y);
  return safePointer(p.x * scale_x, p.y * scale_y);
}

}  // namespace corvath::app
