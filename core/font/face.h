#pragma once
// One loaded font at one size, with what the font code needs to know about it without asking
// the text layer again: whether and how it draws colour glyphs, its requested size, and the
// line width of synthetic bold. Owned by a collection entry; no locking of its own (the
// collection's callers serialise).

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "core/font/errors.h"
#include "core/font/tables.h"
#include "platform/text/font.h"

namespace corvath::font {

struct DesiredSize {
  float points = 0;
  uint16_t xdpi = 72, ydpi = 72;

  // The size the text layer's fonts are made at: pixels per em, computed in 32-bit floating
  // point as the platform does, then widened.
  double pixels() const { return static_cast<double>(points * static_cast<float>(ydpi) / 72.0f); }
  bool operator==(const DesiredSize&) const = default;
};

// One variation axis setting: the axis tag as a big-endian number, and its value.
struct Variation {
  uint32_t id = 0;
  double value = 0;
  bool operator==(const Variation&) const = default;
};

struct ColorState {
  // Every glyph is a colour bitmap: the font has a non-empty 'sbix' or 'CBDT' table.
  bool sbix = false;
  // The font colours some glyphs with layers ('COLR').
  bool colr = false;
  // The glyphs the 'SVG ' table draws. Always absent here: the glyph renderer draws no SVG
  // documents (FreeType 2.12), so those glyphs are drawn from their outlines. The table is
  // still checked, and a malformed one still makes the face unusable.
  std::optional<SvgIndex> svg;
};

struct Face {
  std::unique_ptr<platform::text::Font> font;
  // Stroke width in pixels of synthetic bold.
  std::optional<double> synthetic_bold;
  std::optional<ColorState> color;
  DesiredSize size;

  // Takes the font on success; on error the caller keeps it.
  [[nodiscard]] static Error initFromFont(std::unique_ptr<platform::text::Font>& font, DesiredSize size,
                                          Face& out);
};

// A codepoint as UTF-16: true and a surrogate pair for U+10000 to U+10FFFF, else false and the
// low 16 bits as one unit.
bool codepointToUtf16(uint32_t cp, uint16_t out[2]);

}  // namespace corvath::font
