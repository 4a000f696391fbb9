// Arbitrary DCS bodies through the DCS handler (with a small limit) and through a terminal's
// stream with a write callback. The input is a list of records: one control byte (which hook,
// how the string ends) and a body up to the next 0xFE byte. Every buffer must stay within its
// limit, and every reply must be an escape sequence followed by the zero byte.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "core/support/log.h"
#include "core/terminal/osc/dcs_handler.h"
#include "core/terminal/terminal.h"
#include "core/terminal/vt/terminal_stream.h"
#include "core/terminal/vt/terminal_stream_handler.h"

namespace {

void require(bool ok) {
  if (!ok) std::abort();
}

constexpr const char* kHooks[] = {"+q", "$q", "1000p", "p", "1000;1p", "$+q", "x", ""};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  corvath::log::setSwitches({false, false});
  corvath::Terminal terminal;
  corvath::Terminal::Options o;
  o.cols = 20;
  o.rows = 5;
  require(terminal.init(o) == corvath::Terminal::InitError::none);
  corvath::TerminalStreamHandler handler(terminal);
  handler.terminal_name = "fuzz";
  handler.write_pty = [](std::string_view b) {
    // Other sequences in the body may answer too; every answer is an escape sequence.
    require(!b.empty() && b[0] == '\x1b' && b.data()[b.size()] == '\0');
  };
  handler.dcs_handler.max_bytes = 512;
  corvath::TerminalStream stream(handler);

  corvath::DcsHandler direct;
  direct.max_bytes = 64;
  const uint16_t control_params[] = {1000};
  size_t i = 0;
  while (i < size) {
    const uint8_t control = data[i++];
    size_t end = i;
    while (end < size && data[end] != 0xFE) ++end;
    const std::string_view body(reinterpret_cast<const char*>(data + i), end - i);
    i = end + 1;

    // The handler alone, every byte including C0 controls, into a control-mode string.
    if (direct.hook(corvath::DcsRecord{{}, control_params, 'p'})) {
      for (char c : body) {
        const std::optional<corvath::DcsCommand> cmd = direct.put(static_cast<uint8_t>(c));
        if (cmd) require(cmd->control.text.size() <= 64 && cmd->control.data.size() <= 64);
      }
      (void)direct.unhook();
    }

    std::string seq = "\x1bP";
    seq.append(kHooks[control & 7]);
    seq.append(body);
    seq.append((control & 8) ? "\x18" : "\x1b\\");
    stream.nextSlice(seq);
  }
  require(terminal.screen().cursor.x < terminal.cols);
  return 0;
}
