// What the tests of the windowgeom program share: running it with a command line.
#pragma once

#include <string>

#include "tests/command_output.h"

namespace windowgeom_test {

using Result = test_command::Output;

// Runs windowgeom with `args`, its errors discarded; its output and exit status.
inline Result windowgeom(const std::string& args) { return test_command::run(std::string(WINDOWGEOM_BINARY) + " " + args); }

}  // namespace windowgeom_test
