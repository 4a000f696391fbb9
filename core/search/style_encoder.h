#pragma once
// Cell styles written in the syntax of an output format: SGR sequences for VT output and the
// opening tag of an inline element with CSS declarations for HTML, plus the default-colour
// declarations of the HTML wrapper.
//
// With a palette, colours a style names by index are written as their RGB value; without one
// they stay indices (VT) or become CSS variables that the output leaves undefined (HTML).

#include <array>

#include "core/support/color.h"
#include "core/support/writer.h"
#include "core/terminal/page/style.h"

namespace corvath::search {

using Palette = std::array<Rgb, 256>;

// ESC [ 0 m and then one sequence per attribute and colour. False when the sink fails.
[[nodiscard]] bool writeVtStyle(const Style& style, const Palette* palette, Writer& sink);
// <div style="display: inline;...">. False when the sink fails.
[[nodiscard]] bool writeHtmlStyle(const Palette* palette, Writer& sink, const Style& style);
// "color: #rrggbb;" and "background-color: #rrggbb;".
[[nodiscard]] bool writeHtmlForeground(Rgb color, Writer& sink);
[[nodiscard]] bool writeHtmlBackground(Rgb color, Writer& sink);

}  // namespace corvath::search
