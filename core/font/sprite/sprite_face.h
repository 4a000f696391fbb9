#pragma once
// The sprite face: the built-in face whose glyphs are drawn from the cell metrics instead of taken
// from a font (box drawing, blocks, braille, powerline, branch drawing, legacy computing symbols,
// and the decorations and cursor shapes at private codepoints above Unicode).
//
// `SpriteFace::drawFnFor` is a pure function of the codepoint over constant tables; draw functions
// keep no state. Both may run on any thread.

#include <cstdint>

#include "core/font/metrics.h"
#include "core/font/sprite/canvas.h"

namespace corvath::font::sprite {

// Draws one glyph into the canvas. `width` is the cell width times the glyph's cell count,
// `height` the cell height (the cursor height for the three cursor sprites).
using DrawFn = Error (*)(uint32_t codepoint, Canvas& canvas, uint32_t width, uint32_t height,
                         const Metrics& metrics);

// The special sprites the renderer asks for when it draws decorations and the cursor. They lie
// above the Unicode range, outside any text.
enum class Sprite : uint32_t {
  underline = 0x200000,
  underline_double = 0x200001,
  underline_dotted = 0x200002,
  underline_dashed = 0x200003,
  underline_curly = 0x200004,
  strikethrough = 0x200005,
  overline = 0x200006,
  cursor_block = 0x200007,
  cursor_block_hollow = 0x200008,
  cursor_bar = 0x200009,
  cursor_underline = 0x20000A,
};

inline constexpr uint32_t kFirstSprite = 0x200000;
inline constexpr uint32_t kLastSprite = 0x20000A;

struct SpriteFace {
  // The draw function of a codepoint, or nullptr when the codepoint comes from fonts. Any u32 is
  // safe to ask about.
  [[nodiscard]] static DrawFn drawFnFor(uint32_t codepoint) noexcept;
};

}  // namespace corvath::font::sprite
