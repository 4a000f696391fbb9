// Fuzzes the readers of helper answers, which carry pane bytes (paths, command names): they must
// never fail in any way other than giving no answer, and a state they give is well formed.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "Kavro/session/session_host.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  for (const auto& [pane, state] : kavro::TerminalSessionHost::parsePoll(text)) {
    if (state.workingDirectory && (*state.workingDirectory)[0] != '/') std::abort();
    if (state.foregroundCommand && state.exited) std::abort();
  }
  if (auto state = kavro::TerminalSessionHost::parsePaneState(text)) {
    if (state->workingDirectory && (*state->workingDirectory)[0] != '/') std::abort();
    if (state->foregroundCommand && (state->exited || state->foregroundCommand->empty())) std::abort();
  }
  return 0;
}
