#pragma once
// The renderer's sprite step: size and pad a canvas for one glyph, run its draw function, trim
// the empty margins and place the bitmap relative to the cell. The grid copies the bitmap into
// its atlas. Everything here runs on the caller's thread and owns only the canvas it makes.

#include <cstdint>
#include <vector>

#include "core/font/metrics.h"
#include "core/font/sprite/canvas.h"
#include "core/font/sprite/sprite_face.h"

namespace corvath::font::sprite {

// The largest canvas side we allocate. Metrics come from configuration adjustments, so a cell can
// be asked to be any size; a glyph side past this is refused as out of memory before anything is
// allocated (it is far beyond any real cell, even at three cells wide).
inline constexpr uint64_t kMaxCanvasSide = 16384;

struct SpriteGlyph {
  uint32_t width = 0;
  uint32_t height = 0;
  // Pixels from the cell's left edge to the bitmap's left edge, and from the cell's bottom edge
  // up to the bitmap's top edge.
  int32_t offset_x = 0;
  int32_t offset_y = 0;
  // width × height coverage bytes, rows top to bottom.
  std::vector<uint8_t> pixels;
};

// The glyph's size before padding: the cell width times the cell count (2 or 3, anything else
// counts as 1) by the cell height, or the cursor height for the three cursor sprites.
struct SpriteSize {
  uint64_t width = 0;
  uint64_t height = 0;
};
[[nodiscard]] SpriteSize spriteSize(uint32_t codepoint, const Metrics& metrics,
                                    uint32_t cell_count) noexcept;

// Makes the padded canvas and runs `fn` on it, untrimmed. Fails with InvalidWidth or
// InvalidHeight for an empty glyph side, OutOfMemory for a side past kMaxCanvasSide or a failed
// allocation, or the draw function's error.
[[nodiscard]] Error drawSpriteCanvas(DrawFn fn, uint32_t codepoint, const Metrics& metrics,
                                     uint32_t cell_count, Canvas& canvas);

// Raises the clip margins past all-zero rows (top, then bottom) and columns (left, then right)
// inside the rectangle the margins leave, and returns the bitmap that is left.
struct TrimmedBitmap {
  uint32_t width = 0;
  uint32_t height = 0;
};
TrimmedBitmap trimCanvas(Canvas& canvas) noexcept;

// The whole sprite step. A codepoint without a draw function gives an empty glyph (all fields 0)
// and success.
[[nodiscard]] Error renderSprite(uint32_t codepoint, const Metrics& metrics, uint32_t cell_count,
                                 SpriteGlyph& out);

}  // namespace corvath::font::sprite
