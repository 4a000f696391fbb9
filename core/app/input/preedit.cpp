/*
 * Checks the text as UTF-8 before converting it, then keeps only code points with a nonzero width.
 */
#include "core/app/input/preedit.h"

#include "core/support/utf8.h"
#include "core/terminal/unicode.h"

namespace corvath::app {

std::optional<std::vector<PreeditCell>> preeditCells(std::string_view text) {
  const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
  if (!utf8::validate(bytes, text.size()).ok) return std::nullopt;
  // A code point takes at least one byte, so one slot per byte suffices; the resize drops the
  // unused ones.
  std::vector<uint32_t> cps(text.size());
  cps.resize(utf8::convertValid(bytes, text.size(), cps.data()));
  std::vector<PreeditCell> cells;
  for (uint32_t cp : cps) {
    // The width that printing gives the code point on its own.
    const uint8_t width = unicode::properties(cp).width();
    if (width != 0) cells.push_back({cp, width == 2});
  }
  cells.shrink_to_fit();
  return cells;
}

}  // namespace corvath::app
