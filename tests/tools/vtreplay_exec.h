#pragma once
// The --exec mode of vtreplay (vtreplay_exec.cpp).

#include <cstdint>
#include <string>

namespace vtreplay {

// The parsers and the reply form of the replay mode, shared so that both modes read and show
// the same way.
struct Helpers {
  bool (*parse_size)(const char* text, uint16_t& out);
  bool (*parse_grid)(const char* text, uint16_t& cols, uint16_t& rows);
  std::string (*show_replies)(const std::string& bytes);
};

// Arguments after "--exec" start at argv[first]. Returns the process's exit status.
int runExec(int argc, char** argv, int first, const Helpers& helpers);

}  // namespace vtreplay
