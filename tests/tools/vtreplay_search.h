#pragma once
// The --search mode of vtreplay (vtreplay_search.cpp): after the screen is printed, a real search
// thread runs over the terminal until it reports completion, then the count, the viewport's
// matches and each asked-for selection move are printed.

#include <optional>
#include <string>
#include <vector>

#include "core/terminal/terminal.h"

namespace vtreplay {

struct SearchArgs {
  std::optional<std::string> needle;
  std::vector<bool> selects;  // true: next, false: previous
};

// Takes one option at argv[i] (and its value) when it belongs to this mode; sets `bad` when it is
// malformed.
bool takeSearchOption(int argc, char** argv, int& i, SearchArgs& args, bool& bad);

// Runs the search and prints its lines; the process's exit status.
int runSearch(corvath::Terminal& terminal, const SearchArgs& args);

}  // namespace vtreplay
