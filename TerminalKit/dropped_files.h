#pragma once
// Dropped or pasted file URIs as the text a view types into the terminal.

#include <optional>
#include <string>
#include <vector>

namespace terminalkit {

// The paths of a list of local file URIs, each quoted for a POSIX shell, joined by spaces; none
// when any entry is not a local file path or has a control character or line break in it.
std::optional<std::string> droppedFilesText(const std::vector<std::string>& uris);

}  // namespace terminalkit
