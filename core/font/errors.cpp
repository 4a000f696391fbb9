/*
 * Maps an error value to its bare name through one switch. The results view string literals, so
 * they stay valid for the whole run and need no owner. The names carry no "error." prefix, so code
 * that logs one adds it.
 */
#include "core/font/errors.h"

namespace corvath::font {

std::string_view errorName(Error e) {
  switch (e) {
    case Error::None: return "None";
    case Error::OutOfMemory: return "OutOfMemory";
    case Error::EndOfStream: return "EndOfStream";
    case Error::OS2VersionNotSupported: return "OS2VersionNotSupported";
    case Error::InvalidUnitsPerEm: return "InvalidUnitsPerEm";
    case Error::InvalidSVGTable: return "InvalidSVGTable";
    case Error::DeferredLoadingUnavailable: return "DeferredLoadingUnavailable";
    case Error::CollectionFull: return "CollectionFull";
    case Error::SpecialHasNoFace: return "SpecialHasNoFace";
    case Error::IndexOutOfBounds: return "IndexOutOfBounds";
    case Error::DefaultUnavailable: return "DefaultUnavailable";
    case Error::CannotLoadPrimaryFont: return "CannotLoadPrimaryFont";
    case Error::AtlasFull: return "AtlasFull";
    case Error::InvalidWidth: return "InvalidWidth";
    case Error::InvalidHeight: return "InvalidHeight";
    case Error::SpriteDrawingFailed: return "SpriteDrawingFailed";
    case Error::InvalidAtlasFormat: return "InvalidAtlasFormat";
    case Error::GlyphDrawingFailed: return "GlyphDrawingFailed";
    case Error::ShapingFailed: return "ShapingFailed";
    case Error::CodepointTooLarge: return "CodepointTooLarge";
    case Error::Utf8CannotEncodeSurrogateHalf: return "Utf8CannotEncodeSurrogateHalf";
  }
  // Each listed enumerator returns from the switch, so this is reached only by a number cast to
  // the type, such as 200, and gives a printable name even then.
  return "Unexpected";
}

}  // namespace corvath::font
