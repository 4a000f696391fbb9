#pragma once
// The helper configuration text: the content of "vesk.conf" in the private directory, read by every
// helper server at its start and sourced again by the first pane attach of each run.

#include <string_view>

namespace kavro {

extern const std::string_view kHelperConfigurationText;

// The helper tells a double click from a single one by its own timer of this many milliseconds
// from the second press: the word a double click selects is there only once it has run out.
inline constexpr int kHelperClickTimeMs = 300;

}  // namespace kavro
