#pragma once
// The cells of the input method's marked text (the preedit), drawn at the cursor: each code point
// that the terminal would print with a width, with whether it takes two cells. Pure; any thread.

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace corvath::app {

struct PreeditCell {
  uint32_t codepoint = 0;
  bool wide = false;
  bool operator==(const PreeditCell&) const = default;
};

// The text's cells, leaving out every code point printed with zero width (combining marks,
// joiners, variation selectors); none when the text is not valid UTF-8.
std::optional<std::vector<PreeditCell>> preeditCells(std::string_view text);

}  // namespace corvath::app
