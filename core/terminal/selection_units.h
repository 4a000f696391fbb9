#pragma once
// What a click or a drag turns a cell into: the word around it, the nearest word toward another
// cell, the command output around it (between the shell's prompt marks), the code point under it
// with the halves of wide characters resolved; and what a click on the shell's input line becomes:
// the arrow-key presses that move the shell's cursor there, or the click event for shells that
// read clicks themselves.
//
// Everything here only reads the page list and the screen. No locking: callers hold the terminal
// mutex.

#include <array>
#include <cstdint>
#include <optional>
#include <span>

#include "core/terminal/screen.h"

namespace corvath {

// The code point a cell shows: a spacer tail reads its wide character to the left, a spacer head
// the wide character that wrapped to the next row; none for cells without text.
std::optional<uint32_t> cellCodepointAt(const Pin& pin);

// The run of cells around `pin` of the same class (boundary code points in `boundary`, or word),
// crossing soft-wrapped row ends; none when the cell has no text.
std::optional<Selection> wordSelectionAt(const Pin& pin, std::span<const uint32_t> boundary);

// The first word met walking cell by cell from `from` to `to` (both included); none when every
// cell between them has no text.
std::optional<Selection> nearestWordToward(const Pin& from, const Pin& to, std::span<const uint32_t> boundary);

// The output of the command around an output cell: from the first output text after the nearest
// prompt above to the last output text before the next input or prompt.
std::optional<Selection> outputSelectionAt(const Screen& screen, const Pin& pin);

struct PromptClickMoves {
  uint32_t left = 0;
  uint32_t right = 0;
  bool operator==(const PromptClickMoves&) const = default;
};
// The left or right arrow presses that move the shell's cursor to the clicked input cell; both
// zero unless the shell asked for cursor movement and the cursor is on input.
PromptClickMoves promptClickMoves(const Screen& screen, const Pin& clicked);

// The click event for shells that read clicks: ESC "[<0;" column ";" row "M" (1-based). Returns
// the length, or none when it does not fit.
inline constexpr size_t kClickEventMax = 38;
std::optional<size_t> formatClickEvent(std::array<uint8_t, kClickEventMax>& out, uint64_t column, uint64_t row);

// Rows from `a` to `b`, both counted (b - a + 1 by row index from `first`); a pin whose node is not
// in the chain, or whose index overflows, has index 0.
uint32_t rowSpan(const PageList::Node* first, const Pin& a, const Pin& b);

// Document order: -1 when `a` comes first, 0 for the same cell, 1 when `b` comes first.
int comparePins(const Pin& a, const Pin& b);

}  // namespace corvath
