#pragma once
// Ends the process on a state the terminal core cannot continue from (memory it was promised is
// gone, a stored page is corrupt). The message is written to standard error first.

#include <string_view>

namespace corvath {

[[noreturn]] void panic(std::string_view message);

}  // namespace corvath
