#pragma once
// A range of one screen (a selection, or its whole page list from the oldest history row to the
// last active row) written as plain text, VT sequences or HTML, page by page, with blank rows and
// cells carried across page boundaries. VT output can end with sequences that restore the
// cursor's position, pen, link, protection, kitty keyboard flags and character sets.
//
// Callers hold the terminal mutex for the whole call: pages, their stores and the cursor are
// read, and compressed pages are restored on the way.

#include <cstdint>
#include <optional>

#include "core/search/cell_map.h"
#include "core/search/page_formatter.h"
#include "core/terminal/screen.h"

namespace corvath::search {

struct VtExtras {
  enum Flag : uint8_t {
    cursor_position = 1 << 0,
    cursor_style = 1 << 1,
    cursor_hyperlink = 1 << 2,
    protection = 1 << 3,
    kitty_keyboard = 1 << 4,
    charsets = 1 << 5,
  };
  uint16_t origin_x = 0;
  uint16_t origin_y = 0;
  std::optional<uint16_t> last_column;
  uint8_t flags = 0;
};

struct ScreenFormatter {
  struct Options {
    Screen* screen = nullptr;
    const CodepointMap* codepoint_map = nullptr;
    const Palette* palette = nullptr;
    std::optional<Rgb> background;
    std::optional<Rgb> foreground;
    Format format = Format::plain;
    bool unwrap = false;
    bool trim = false;
    std::optional<Selection> selection;
    bool content = true;
    CellMap* cell_map = nullptr;
    VtExtras extras;
  };

  // False when the sink failed or the cell map could not grow; what was written stays.
  [[nodiscard]] static bool format(const Options& options, Writer& sink);
};

}  // namespace corvath::search
