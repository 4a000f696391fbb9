// Mode effects of a live terminal that reach beyond the terminal state: focus, visibility and
// in-band size reports and the linefeed mode go to the io thread, the pointer shape to the
// surface, and DEC 40 resizes the grid to the window. Whatever size the column modes or a full
// reset leave, the pty is given too, and a full reset takes the terminal back to the window's
// size.

#include "core/support/log.h"
#include "core/termio/stream_handler.h"
#include "core/termio/termio.h"

namespace corvath::termio {
namespace {

constexpr uint32_t kShapeDefault = 0;
constexpr uint32_t kShapeText = 8;

bool isMouseTracking(Mode m) {
  return m == Mode::mouse_x10 || m == Mode::mouse_normal || m == Mode::mouse_button ||
         m == Mode::mouse_any;
}

}  // namespace

void StreamHandler::setMouseShapeIfChanged(uint32_t shape) {
  if (terminal->mouse_shape == shape) return;
  terminal->mouse_shape = shape;
  tellSurface(SurfaceMessage{SurfaceMessage::SetMouseShape{shape}});
}

void StreamHandler::liveSetMode(StreamAction::Tag tag, StreamAction::Mode mode, bool value) {
  const std::optional<Mode> m = modeFromInt(mode.value, mode.ansi);
  if (!m) return;
  // A configured cursor blink is the user's choice: programs do not override it.
  if (*m == Mode::cursor_blinking && terminal->default_cursor_blink.has_value()) return;
  StreamAction a;
  a.tag = tag;
  a.p.mode = mode;
  const uint16_t cols = terminal->cols, rows = terminal->rows;
  TerminalStreamHandler::handle(a);
  if (*m == Mode::column_132 || *m == Mode::allow_column_switch) afterColumnMode(*m, cols, rows);
  if (isMouseTracking(*m)) {
    setMouseShapeIfChanged(value ? kShapeDefault : kShapeText);
  } else if (*m == Mode::focus_events) {
    if (value)
      queueIo(TermioMessage::flag(TermioMessage::Kind::focused,
                                  (terminal->flags & Terminal::flag_focused) != 0));
  } else if (*m == Mode::linefeed) {
    queueIo(TermioMessage::flag(TermioMessage::Kind::linefeed_mode, value));
  }
}

void StreamHandler::liveRestoreMode(StreamAction::Mode mode) {
  const std::optional<Mode> m = modeFromInt(mode.value, mode.ansi);
  if (!m) return;
  StreamAction a;
  a.tag = StreamAction::Tag::restore_mode;
  a.p.mode = mode;
  if (*m == Mode::cursor_blinking && terminal->default_cursor_blink.has_value()) return;
  const uint16_t cols = terminal->cols, rows = terminal->rows;
  TerminalStreamHandler::handle(a);
  if (*m == Mode::column_132 || *m == Mode::allow_column_switch) afterColumnMode(*m, cols, rows);
  const bool value = terminal->modes.get(*m);
  if (isMouseTracking(*m)) {
    setMouseShapeIfChanged(value ? kShapeDefault : kShapeText);
  } else if (*m == Mode::focus_events) {
    if (value)
      queueIo(TermioMessage::flag(TermioMessage::Kind::focused,
                                  (terminal->flags & Terminal::flag_focused) != 0));
  } else if (*m == Mode::linefeed) {
    queueIo(TermioMessage::flag(TermioMessage::Kind::linefeed_mode, value));
  }
}

void StreamHandler::afterColumnMode(Mode m, uint16_t cols_before, uint16_t rows_before) {
  if (m == Mode::allow_column_switch) {
    resizeToWindow();
    column_mode_size = false;
  } else if (terminal->cols != cols_before || terminal->rows != rows_before) {
    column_mode_size = true;
  }
  afterSizeChange(cols_before, rows_before, false);
}

void StreamHandler::afterSizeChange(uint16_t cols_before, uint16_t rows_before, bool reset) {
  // A full reset leaves the column mode off: the terminal goes back to the size of its window
  // rather than keep a width nothing reports.
  if (reset && column_mode_size) {
    resizeToWindow();
    column_mode_size = false;
  }
  if ((terminal->cols != cols_before || terminal->rows != rows_before) && set_pty_size)
    set_pty_size(terminal->cols, terminal->rows);
}

void StreamHandler::resizeToWindow() {
  Terminal::ResizeRequest r;
  r.cols = size->columns();
  r.rows = size->rows();
  r.cell_size = Terminal::ResizeRequest::CellSize{size->cell_width, size->cell_height};
  const Terminal::ResizeError e = terminal->resize(r);
  if (e != Terminal::ResizeError::none)
    log::err("io_handler", "error updating terminal size: ",
             log::Err{e == Terminal::ResizeError::OutOfMemory ? "OutOfMemory" : "InvalidValue"});
}

void StreamHandler::liveFullReset() {
  // The surface learns the pointer shape the reset leaves, whatever the reset itself stored.
  const uint32_t shape_before = terminal->mouse_shape;
  const uint16_t cols = terminal->cols, rows = terminal->rows;
  StreamAction a;
  a.tag = StreamAction::Tag::full_reset;
  TerminalStreamHandler::handle(a);
  afterSizeChange(cols, rows, true);
  terminal->mouse_shape = shape_before;
  setMouseShapeIfChanged(kShapeText);
  clipboard_grants.clear();
  queueIo(TermioMessage::flag(TermioMessage::Kind::color_scheme_report, false));
  SurfaceMessage::ProgressReport progress;
  progress.state = SurfaceMessage::ProgressReport::State::remove;
  tellSurface(SurfaceMessage{progress});
}

}  // namespace corvath::termio
