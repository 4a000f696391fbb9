#pragma once
// The symbols tabs and their buttons name, as icons of the desktop's symbolic icon theme.

#include <optional>
#include <string>
#include <vector>

namespace kavro::window {

// The symbolic icon drawn for a symbol name; none for a name this table does not know, which then
// shows no image.
std::optional<std::string> symbolIconName(const std::string& symbol);

// Every symbol the table knows, in its order.
std::vector<std::string> knownSymbols();

}  // namespace kavro::window
