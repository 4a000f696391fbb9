#pragma once
// Completing the styles a configured family lacks: a slanted copy for italic, an emboldened copy
// for bold, or, when that is switched off or fails, an alias to another style's face. Logs under
// "font_collection".

#include "core/config/compound.h"
#include "core/font/collection.h"

namespace corvath::font {

// The slant of synthetic italic, about 15 degrees: x' = x + 0.267949 y.
inline constexpr platform::text::Matrix kSyntheticItalicMatrix{1, 0, 0.267949, 1, 0, 0};

[[nodiscard]] Error syntheticItalic(Collection& c, Collection::Entry& entry, Face& out);
[[nodiscard]] Error syntheticBold(Collection& c, Collection::Entry& entry, Face& out);

// Runs only when the regular list has an entry and another style has none. DefaultUnavailable
// when no regular entry can serve as the source.
[[nodiscard]] Error completeStyles(Collection& c, config::FontSyntheticStyle switches);

}  // namespace corvath::font
