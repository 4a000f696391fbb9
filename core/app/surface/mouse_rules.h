#pragma once
// The rules of mouse input that need no surface: when a press repeats a click, what the repeat
// selects, which cells a character drag takes, how wheel and trackpad deltas become rows and
// columns, and where the input method's caret rectangle lies. The surface applies them
// (surface_mouse.cpp, surface_drag.cpp, surface_scroll.cpp).

#include <cstdint>
#include <optional>

#include "core/app/surface/mouse_state.h"
#include "core/config/compound.h"
#include "core/terminal/screen.h"
#include "core/termio/termio_message.h"

namespace corvath::app {

// The click clock: the state's own clock when set, else the monotonic one (0 when unreadable).
int64_t mouseClockNs(const MouseState& m);

struct ClickPress {
  int64_t now = 0;
  double x = 0, y = 0;
  uint64_t interval_ns = 0;
  uint32_t cell_width = 0;
  bool pin_valid = false;  // the held press pin's screen is still the active one
};
// Whether a left press repeats the click sequence: within the interval (never backwards), within
// one cell width of the first press, on the same screen.
bool continuesClickSequence(const MouseState& m, const ClickPress& press);
// What a repeated click selects after `before` clicks: a word after one, then lines (command
// output with super).
ClickUnit unitAfterClicks(uint8_t before, bool super);

// A character drag from the press cell to the pointer cell.
struct CharacterDrag {
  Pin press;
  Pin pointer;
  double press_x = 0, pointer_x = 0;  // pixels
  uint32_t columns = 0, cell_width = 0, left_padding = 0;
  bool alt = false;  // a rectangle
};
// The cells a drag selects: the press and pointer cells count once the pointer has crossed 60% of
// a cell's width in the drag's direction. None when nothing is selected.
std::optional<Selection> characterSelection(const CharacterDrag& drag);

// Whole rows and columns of one scroll event; the fractions of precise deltas stay pending.
struct ScrollSteps {
  int32_t rows = 0;     // positive: toward earlier lines
  int32_t columns = 0;  // positive: right
};
// At most this many rows or columns per event, so that no delta asks for unbounded work.
inline constexpr int32_t kMaxScrollSteps = 65535;
ScrollSteps scrollSteps(MouseState& m, double dx, double dy, bool precise, const config::MouseScrollMultiplier& f,
                        uint32_t cell_width, uint32_t cell_height);

struct CaretInput {
  termio::SizeRecord size;
  float scale_x = 1, scale_y = 1;
  uint16_t column = 0, row = 0;
  uint32_t preedit_cells = 0;
};
struct CaretOutput {
  double x = 0, y = 0, width = 0, height = 0;
};
// The input method's caret rectangle in view points: the middle of the cursor cell, its bottom,
// the preedit's width in pixels up to the last column (negative when the cursor lies past it).
CaretOutput caretRect(const CaretInput& in);

}  // namespace corvath::app
