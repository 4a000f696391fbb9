// Arbitrary drag-and-drop commands (OSC 72): metadata and payloads the input picks, with full
// resets in between. The state's buffers must stay within their bounds and every reply must be
// an escape sequence.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "core/support/log.h"
#include "core/terminal/terminal.h"
#include "core/terminal/vt/terminal_stream.h"
#include "core/terminal/vt/terminal_stream_handler.h"

namespace {

void require(bool ok) {
  if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace corvath;
  log::setSwitches({false, false});
  Terminal terminal;
  Terminal::Options o;
  o.cols = 20;
  o.rows = 5;
  require(terminal.init(o) == Terminal::InitError::none);
  TerminalStreamHandler handler(terminal);
  handler.write_pty = [](std::string_view b) { require(!b.empty() && b[0] == '\x1b' && b.data()[b.size()] == '\0'); };
  handler.dnd = [&terminal](KittyDndNotification) {
    if (terminal.kitty_dnd) {
      require(terminal.kitty_dnd->registration.size() <= KittyDndState::kMaxBuffer);
      require(terminal.kitty_dnd->mime_list.size() <= KittyDndState::kMaxBuffer + 1);
    }
  };
  TerminalStream stream(handler);
  size_t i = 0;
  while (i < size) {
    const uint8_t control = data[i++];
    size_t end = i;
    while (end < size && data[end] != 0xFE) ++end;
    const std::string_view body(reinterpret_cast<const char*>(data + i), end - i);
    i = end + 1;
    std::string seq = "\x1b]72;";
    seq.append(body);
    seq.append((control & 1) ? "\x07" : "\x1b\\");
    if (control & 2) {
      // The same metadata repeated with a large payload, to reach the buffer bounds.
      static constexpr size_t kSizes[] = {1024, 65536, KittyDndState::kMaxBuffer - 8, KittyDndState::kMaxBuffer + 1};
      seq.insert(seq.size() - ((control & 1) ? 1 : 2), std::string(kSizes[(control >> 4) & 3], 'p'));
    }
    if ((control & 0x0C) == 0x0C) seq.append("\x1b" "c");
    stream.nextSlice(seq);
  }
  return 0;
}
