#pragma once
// Compiling and linking a GL program from its two stages' source texts, in the current context:
// the one way both the renderer and the window's own drawing make their programs.

#include <string>
#include <string_view>

namespace platform::gpu {

// The linked program, or 0 with the driver's log in `log` (when given).
unsigned linkProgram(std::string_view vertex, std::string_view fragment, std::string* log);

}  // namespace platform::gpu
