#pragma once
// The helper configuration text: the content of "vesk.conf" in the private directory, read by every
// helper server at its start and sourced again by the first pane attach of each run.

#include <string_view>

namespace kavro {

extern const std::string_view kHelperConfigurationText;

}  // namespace kavro
