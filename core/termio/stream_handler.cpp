#include "core/termio/stream_handler.h"

#include "core/termio/termio.h"

namespace corvath::termio {

StreamHandler::StreamHandler(Terminal& t, const SizeRecord& sz, TermioMailbox& mailbox,
                             SurfaceMailbox surface, RendererState& state)
    : TerminalStreamHandler(t),
      size(&sz),
      termio_mailbox(&mailbox),
      surface_mailbox(surface),
      renderer_state(&state) {
  // Every reply the terminal-applying dispatch makes leaves by the pty-reply rule.
  write_pty = [this](std::string_view bytes) { queueReply(bytes); };
  answerback = [this] { return enquiry_response; };
  query_size = [this]() -> std::optional<ReportedSize> {
    ReportedSize r;
    r.cell_width = size->cell_width;
    r.cell_height = size->cell_height;
    r.rows = terminal->rows;
    r.columns = terminal->cols;
    return r;
  };
  set_synchronized_output = [this](bool on) {
    if (on) {
      termio_mailbox->push(TermioMessage::bare(TermioMessage::Kind::start_synchronized_output),
                           &renderer_state->mutex);
      termio_messaged = true;
    }
  };
}

void StreamHandler::queueReply(std::string_view bytes) {
  if (bytes.empty()) return;
  termio_mailbox->push(TermioMessage::write(bytes), &renderer_state->mutex);
  termio_messaged = true;
}

}  // namespace corvath::termio
