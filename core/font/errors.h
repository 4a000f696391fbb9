#pragma once
// The named errors of the font code. Log lines write them "error." + name.

#include <cstdint>
#include <string_view>

namespace corvath::font {

enum class Error : uint8_t {
  None = 0,
  OutOfMemory,
  EndOfStream,
  OS2VersionNotSupported,
  InvalidUnitsPerEm,
  InvalidSVGTable,
  DeferredLoadingUnavailable,
  CollectionFull,
  SpecialHasNoFace,
  IndexOutOfBounds,
  DefaultUnavailable,
  CannotLoadPrimaryFont,
  AtlasFull,
  // Sprite drawing (the rasteriser's errors, by the same names).
  InvalidWidth,
  InvalidHeight,
  SpriteDrawingFailed,
  // A glyph's colour depth differs from its atlas's.
  InvalidAtlasFormat,
  // The font engine could not load or draw a font glyph.
  GlyphDrawingFailed,
  ShapingFailed,
  CodepointTooLarge,
  Utf8CannotEncodeSurrogateHalf,
};

std::string_view errorName(Error e);

}  // namespace corvath::font
