#pragma once
// The handler of a live terminal's pty stream. It applies actions to the `Terminal` through the
// terminal-applying handler it extends, queues every reply to the program as a pty write on the
// io thread's mailbox (passing the terminal mutex, which a full mailbox releases while it waits),
// and tells the surface what it must know through the app mailbox.
//
// Runs on io-reader with the terminal mutex held; the io thread writes the configuration fields
// only while holding that mutex.

#include <cstdint>
#include <string_view>

#include "core/config/enums.h"
#include "core/termio/clipboard_mime_set.h"
#include "core/termio/mailbox.h"
#include "core/terminal/vt/terminal_stream_handler.h"

namespace corvath::termio {

struct RendererState;

class StreamHandler : public TerminalStreamHandler {
 public:
  StreamHandler(Terminal& terminal, const SizeRecord& size, TermioMailbox& termio_mailbox,
                SurfaceMailbox surface_mailbox, RendererState& renderer_state);

  const SizeRecord* size;
  TermioMailbox* termio_mailbox;
  SurfaceMailbox surface_mailbox;
  RendererState* renderer_state;
  std::string_view enquiry_response;  // borrowed from the io thread's configuration copy
  uint64_t clipboard_write_limit = 0;
  ClipboardMimeSet clipboard_grants;
  platform::evloop::Async* renderer_wakeup = nullptr;
  config::OscColorReportFormat osc_color_report_format{};
  config::ClipboardAccess clipboard_write_access{};
  bool xt_checksum_report = false;
  bool termio_messaged = false;
  bool seen_title = false;

  // The pty-reply rule: one pty write message, inline up to 38 bytes.
  void queueReply(std::string_view bytes);
};

}  // namespace corvath::termio
