#include "core/termio/stream_handler.h"

#include "core/termio/termio.h"

namespace corvath::termio {
namespace {

constexpr std::string_view kTerminfoName = "xterm-corvath";

}  // namespace

StreamHandler::StreamHandler(Terminal& t, const SizeRecord& sz, TermioMailbox& mailbox,
                             SurfaceMailbox surface, RendererState& state)
    : TerminalStreamHandler(t),
      size(&sz),
      termio_mailbox(&mailbox),
      surface_mailbox(surface),
      renderer_state(&state) {
  // XTGETTCAP's TN is the name of our own terminfo entry, as the capability table gives it.
  terminal_name = std::string(kTerminfoName);
  // Every reply the terminal-applying dispatch makes leaves by the pty-reply rule.
  write_pty = [this](std::string_view bytes) { queueReply(bytes); };
  answerback = [this] { return enquiry_response; };
  set_synchronized_output = [this](bool on) {
    if (on) queueIo(TermioMessage::bare(TermioMessage::Kind::start_synchronized_output));
  };
  bell = [this] { tellSurface(SurfaceMessage{SurfaceMessage::RingBell{}}); };
  resize_window = [this](uint32_t grid) {
    tellSurface(SurfaceMessage{SurfaceMessage::ResizeWindow{grid}});
  };
  // Size reports are made here, where the request is read, so that they tell the size at that
  // point of the stream: a column mode switch or a reset just before or after the request is
  // already or not yet counted, however late the io thread would get to a request. The terminal's
  // own grid is reported (the 80/132 column mode may have set it apart from the window's); the
  // io thread writes the cell size only under the terminal mutex, which is held here.
  query_size = [this]() -> std::optional<ReportedSize> {
    ReportedSize r;
    r.cell_width = size->cell_width;
    r.cell_height = size->cell_height;
    r.rows = terminal->rows;
    r.columns = terminal->cols;
    return r;
  };
}

void StreamHandler::handle(const StreamAction& a) {
  using Tag = StreamAction::Tag;
  const auto& p = a.p;
  switch (a.tag) {
    case Tag::device_attributes:
      return deviceAttributes(p.device_attributes);
    case Tag::device_status:
      return liveDeviceStatus(p.device_status);
    case Tag::size_report:
      return sendSizeReport(p.size_report);
    case Tag::enquiry:
      return liveEnquiry();
    case Tag::xtversion:
      return liveXtversion();
    case Tag::set_mode:
    case Tag::reset_mode:
      return liveSetMode(a.tag, p.mode, a.tag == Tag::set_mode);
    case Tag::restore_mode:
      return liveRestoreMode(p.mode);
    case Tag::color_operation:
      return liveColorOperation(p.osc->color_operation);
    case Tag::window_title:
      return liveWindowTitle(p.osc->change_window_title);
    case Tag::report_pwd:
      return livePwd(p.osc->report_pwd.value);
    case Tag::clipboard_contents:
      return liveClipboard(p.osc->clipboard_contents.kind, p.osc->clipboard_contents.data);
    case Tag::kitty_clipboard:
      return liveKittyClipboard(p.osc->kitty_clipboard_protocol);
    case Tag::show_desktop_notification:
      return liveNotification(p.osc->show_desktop_notification.title,
                              p.osc->show_desktop_notification.body);
    case Tag::progress_report: {
      SurfaceMessage::ProgressReport m;
      m.state = static_cast<SurfaceMessage::ProgressReport::State>(
          p.osc->conemu_progress_report.state);
      m.percent = p.osc->conemu_progress_report.progress;
      return tellSurface(SurfaceMessage{m});
    }
    case Tag::semantic_prompt:
      return liveSemanticPrompt(a);
    case Tag::mouse_shape:
      return setMouseShapeIfChanged(p.mouse_shape);
    case Tag::mouse_shape_reset:
      return setMouseShapeIfChanged(terminal->mouseEvent() != Terminal::MouseEvent::none ? 0 : 8);
    case Tag::kitty_color_report:
      return liveKittyColor(p.osc->kitty_color_protocol);
    case Tag::full_reset:
      return liveFullReset();
    case Tag::dcs_hook:
    case Tag::dcs_put:
    case Tag::dcs_put_slice:
    case Tag::dcs_unhook:
      return liveDcs(a);
    default:
      return TerminalStreamHandler::handle(a);
  }
}

void StreamHandler::queueReply(std::string_view bytes) {
  termio_mailbox->push(TermioMessage::write(bytes), &renderer_state->mutex);
  termio_messaged = true;
}

void StreamHandler::queueIo(TermioMessage message) {
  termio_mailbox->push(message, &renderer_state->mutex);
  termio_messaged = true;
}

void StreamHandler::tellSurface(SurfaceMessage message) {
  (void)surface_mailbox.push(std::move(message), &renderer_state->mutex);
}

}  // namespace corvath::termio
