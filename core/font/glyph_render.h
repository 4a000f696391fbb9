#pragma once
// Rasterising one glyph into an atlas, for the grid's cache misses. Sprite glyphs (indices
// 0xFFF8 and up) are drawn by the sprite face into the grayscale atlas; glyphs of font faces are
// placed by their constraint, with synthetic bold and thickening, and drawn by the font engine as
// coverage or, for colour glyphs, premultiplied BGRA. Runs under the grid's exclusive lock.

#include <cstdint>

#include "core/font/atlas.h"
#include "core/font/collection.h"
#include "core/font/errors.h"
#include "core/font/render_options.h"

namespace corvath::font {

// AtlasFull when the image does not fit (the grid grows the atlas and calls again once).
[[nodiscard]] Error renderGlyphIntoAtlas(Collection& collection, Atlas& atlas, FontIndex index, uint32_t glyph,
                                         const RenderOptions& options, Glyph& out);

}  // namespace corvath::font
