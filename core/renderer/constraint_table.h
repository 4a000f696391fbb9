#pragma once
// Which code points need their glyphs fitted into the cell, and how: icon fonts' private-use
// ranges, powerline symbols, a few dingbats. A pure table, read from any thread.

#include <cstdint>
#include <optional>

#include "core/font/glyph_constraint.h"

namespace corvath::renderer {

// The constraint of a code point, or none when it has no record of its own.
std::optional<font::GlyphConstraint> glyphConstraint(uint32_t cp);

}  // namespace corvath::renderer
