#pragma once
// The colour rules of one cell: its foreground (with bold-color), its background, and the final
// background and text colours and alphas under selection, search highlights, inverse, faint and
// the full block. Shared by the cell rows and the cursor. Pure functions.

#include <cstdint>
#include <optional>

#include "core/config/values.h"
#include "core/terminal/page/page.h"
#include "core/terminal/page/style.h"
#include "core/terminal/terminal.h"

namespace corvath::renderer {

// What the colour rules read of the renderer's configuration and the snapshot.
struct CellColorConfig {
  Rgb foreground, background;
  const PaletteTable* palette = nullptr;
  std::optional<config::BoldColor> bold_color;
  std::optional<config::TerminalColor> selection_foreground, selection_background;
  config::TerminalColor search_foreground, search_background;
  config::TerminalColor search_selected_foreground, search_selected_background;
  uint8_t faint_opacity = 255;
  double background_opacity = 1;
  bool background_opacity_cells = false;
};

enum class Highlight : uint8_t { none, selected, search, search_selected };

// The cell's foreground before inverse: the default, a palette entry (brightened for bold) or
// RGB, with bold-color applied.
Rgb fgColor(const Style& style, const CellColorConfig& c);
// The cell's background content, else its style's background, else none.
std::optional<Rgb> bgColor(const Style& style, Cell cell, const PaletteTable& palette);

struct CellColors {
  Rgb background;
  uint8_t background_alpha = 0;
  Rgb text;
  uint8_t text_alpha = 255;
};

CellColors cellColors(const Style& style, Cell cell, Highlight h, const CellColorConfig& c);

// A colour option's value for a cell: "cell-foreground" and "cell-background" swap under
// inverse.
Rgb resolveColor(const config::TerminalColor& option, Rgb fg, Rgb bg, bool inverse);

}  // namespace corvath::renderer
