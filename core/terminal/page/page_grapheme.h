#pragma once
// Row tests the print path needs after dropping a cell's grapheme or hyperlink.

#include <cstdint>

#include "core/terminal/page/page.h"

namespace corvath {

// True when some cell of the row still has extra code points / a hyperlink.
bool rowHasGrapheme(const Page& page, const Row& row);
bool rowHasHyperlink(const Page& page, const Row& row);

}  // namespace corvath
