#pragma once
// The --format mode of vtreplay (vtreplay_format.cpp): the active screen written by the screen
// formatter, byte for byte, instead of the plain screen dump.

#include <optional>
#include <string>

#include "core/terminal/terminal.h"

namespace vtreplay {

struct FormatArgs {
  std::optional<std::string> format;  // "plain", "vt" or "html"
  bool unwrap = false;
  bool trim = false;
  bool colors = false;
  std::string extras;     // "all" or flag names separated by ","
  std::string selection;  // "C1,R1:C2,R2[:rect]"
};

// Takes one option at argv[i] (and its value, advancing i) when it belongs to this mode. Returns
// false when argv[i] is not one of its options; sets `bad` when the option is malformed.
bool takeFormatOption(int argc, char** argv, int& i, FormatArgs& args, bool& bad);

// Writes the formatted screen to standard output; the process's exit status.
int writeFormatted(corvath::Terminal& terminal, const FormatArgs& args);

}  // namespace vtreplay
