#pragma once
// Drawing one glyph of a `Font` into a caller's bitmap, standing in for a Core Graphics bitmap
// context over FreeType: outlines rendered as 8-bit coverage, colour glyphs (bitmap strikes and
// layered COLR glyphs) as premultiplied BGRA in sRGB.
//
// Thread-safety: any thread; FreeType objects are shared per font file, so every drawing is
// serialised on one process-wide lock.

#include <cstdint>
#include <span>

#include "platform/text/font.h"

namespace platform::text {

struct GlyphDrawing {
  // Maps the glyph's points, in the font's pixels (y up) after the font's own matrix, to bitmap
  // pixels measured from the bitmap's bottom-left corner (y up).
  Matrix transform;
  // Fill-and-stroke line width in bitmap pixels, horizontally and vertically (0: fill only).
  double stroke_x = 0, stroke_y = 0;
  // Colour: 4 bytes per pixel (B, G, R, A premultiplied); else 1 byte of coverage.
  bool color = false;
};

// `pixels` holds width × height pixels, top row first, and is written over (not cleared).
// False when FreeType cannot open the face or load the glyph; the pixels are then untouched.
bool drawGlyph(const Font& font, uint32_t glyph, const GlyphDrawing& drawing, std::span<uint8_t> pixels,
               uint32_t width, uint32_t height);

}  // namespace platform::text
