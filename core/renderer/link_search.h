#pragma once
// The "link" entries' regular expressions over the viewport: which cells the frame underlines
// as links, for the entries that can highlight at this moment (always; hover while the pointer
// is over the view; the -with-modifiers kinds while exactly their modifiers are held).
//
// Threads: the renderer thread, on its snapshot, without the terminal mutex.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "core/config/derived.h"
#include "core/renderer/cell_contents.h"
#include "core/terminal/render/render_state.h"

namespace corvath::renderer {

// Where the pointer is, as the surface last reported it.
struct PointerState {
  std::optional<std::pair<uint16_t, uint16_t>> cell;  // viewport column and row; none outside the view
  uint16_t mods = 0;                                  // the held modifiers, as in bindings
};

// Highlight kinds of a "link" entry.
inline constexpr uint8_t kLinkAlways = 0, kLinkHover = 1, kLinkAlwaysMods = 2, kLinkHoverMods = 3;

// The viewport as UTF-8: each cell's code point and grapheme (a cell without text gives U+0000),
// "\n" after each row that does not wrap; `cells` gives each byte's (column, row).
struct ViewportText {
  std::string text;
  std::vector<std::pair<uint16_t, uint16_t>> cells;
};
ViewportText viewportText(const RenderState& state);

// Backtracking limits of one search (Oniguruma's retry counts): output crafted against a
// pattern makes the search fail instead of stalling the frame.
inline constexpr unsigned long kLinkRetryLimitInMatch = 200'000;
inline constexpr unsigned long kLinkRetryLimitInSearch = 4'000'000;

// Adds the cells of every qualifying match to `out`. False when a search failed (a limit was
// reached); `out` then holds what was found before.
[[nodiscard]] bool addRegexLinks(std::span<const config::DerivedLink> links, const RenderState& state, const PointerState& pointer,
                   LinkCellSet& out);

}  // namespace corvath::renderer
