/*
 * Builds a face from a loaded font by reading its colour traits and tables, and splits codepoints
 * into UTF-16 units.
 */
#include "core/font/face.h"

namespace corvath::font {

namespace text = platform::text;

Error Face::initFromFont(std::unique_ptr<text::Font>& font, DesiredSize size, Face& out) {
  std::optional<ColorState> color;
  // The tables decide nothing for a font that does not claim colour glyphs.
  if (font->symbolicTraits() & text::kTraitColorGlyphs) {
    ColorState c;
    auto nonEmpty = [&](uint32_t tag) { return font->tableLength(tag).value_or(0) != 0; };
    c.sbix = nonEmpty(text::tag("sbix")) || nonEmpty(text::tag("CBDT"));
    c.colr = nonEmpty(text::tag("COLR"));
    if (auto svg = font->copyTable(text::tag("SVG "))) {
      std::optional<SvgIndex> index;
      // This return comes before the move below, so a malformed table leaves both the caller's
      // font and `out` untouched. The parsed index is dropped; only the check matters.
      if (readSvgIndex(*svg, index) != Error::None) return Error::InvalidSVGTable;
    }
    color = std::move(c);
  }
  out.font = std::move(font);
  out.synthetic_bold.reset();
  out.color = std::move(color);
  out.size = size;
  return Error::None;
}

bool codepointToUtf16(uint32_t cp, uint16_t out[2]) {
  if (cp >= 0x10000 && cp <= 0x10FFFF) {
    // For U+1F600 the offset 0xF600 gives 0x3D, so 0xD83D, then low bits 0x200, so 0xDE00.
    out[0] = static_cast<uint16_t>(0xD800 | ((cp - 0x10000) >> 10));
    out[1] = static_cast<uint16_t>(0xDC00 | (cp & 0x3FF));
    return true;
  }
  out[0] = static_cast<uint16_t>(cp);
  return false;
}

}  // namespace corvath::font
