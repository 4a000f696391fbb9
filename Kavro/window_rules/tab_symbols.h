#pragma once
// The symbols tabs and their buttons name, as icons of the desktop's symbolic icon theme.

#include <optional>
#include <string>

namespace kavro::window {

// The symbolic icon drawn for a symbol name; none for a name this table does not know, which then
// shows no image.
std::optional<std::string> symbolIconName(const std::string& symbol);

}  // namespace kavro::window
