#pragma once
// Per-cell edits of a page's grapheme and hyperlink tables that the print path needs.

#include <cstdint>

#include "core/terminal/page.h"

namespace corvath {

// Adds one code point to a cell's cluster; a cell already holding the maximum of extra code
// points is left as it is. OutOfMemory when the grapheme storage or map has no room.
[[nodiscard]] PageError appendGraphemeToCell(Page& page, Row& row, Cell& cell, uint32_t cp);
// Drops a cell's extra code points; its tag becomes a plain code point.
void clearGrapheme(Page& page, Cell& cell);
// Drops a cell's hyperlink and the reference it held.
void clearHyperlink(Page& page, Cell& cell);
// True when some cell of the row still has extra code points / a hyperlink.
bool rowHasGrapheme(const Page& page, const Row& row);
bool rowHasHyperlink(const Page& page, const Row& row);

}  // namespace corvath
