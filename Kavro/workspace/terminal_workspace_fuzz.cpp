// Fuzzes the workspace reader: any bytes either fail or give a valid workspace whose written form
// reads back as the same workspace and writes the same bytes again.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "Kavro/workspace/terminal_workspace.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  kavro::Decoded<kavro::TerminalWorkspace> read =
      kavro::decodeWorkspace(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!read.value) return 0;
  if (!read.value->isValid()) std::abort();
  std::string text = kavro::encodeWorkspace(*read.value);
  kavro::Decoded<kavro::TerminalWorkspace> back = kavro::decodeWorkspace(text);
  if (!back.value || !(*back.value == *read.value)) std::abort();
  if (kavro::encodeWorkspace(*back.value) != text) std::abort();
  return 0;
}
