#pragma once
// The handler of a live terminal's pty stream. It applies actions to the `Terminal` through the
// terminal-applying handler it extends, queues every reply to the program as a pty write on the
// io thread's mailbox (passing the terminal mutex, which a full mailbox releases while it waits),
// and tells the surface what it must know through the app mailbox. Answers only the io thread or
// the surface can give (colour scheme, visibility, focus, title) go to them as requests; size
// reports are made at once from the terminal's grid and the cell size.
//
// Runs on io-reader with the terminal mutex held; the io thread writes the configuration fields
// only while holding that mutex.

#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>

#include "core/config/enums.h"
#include "core/termio/clipboard_mime_set.h"
#include "core/termio/mailbox.h"
#include "core/terminal/viewer/viewer.h"
#include "core/terminal/vt/terminal_stream_handler.h"

namespace corvath::termio {

struct RendererState;

// The version text of XTVERSION: the release with its development suffix, "+" and the source
// revision.
std::string_view coreVersion();

class StreamHandler : public TerminalStreamHandler {
 public:
  StreamHandler(Terminal& terminal, const SizeRecord& size, TermioMailbox& termio_mailbox,
                SurfaceMailbox surface_mailbox, RendererState& renderer_state);

  void handle(const StreamAction& action) override;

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
  // The terminal's size was set by the 80/132 column mode rather than taken from the window.
  bool column_mode_size = false;
  // Gives the pty the terminal's size, so that a program asking the pty sees the size the
  // terminal has and reports (set by the `Termio`; under the terminal mutex).
  std::function<void(uint16_t cols, uint16_t rows)> set_pty_size;
  // The multiplexer's session followed while its control mode lasts (DCS 1000 p until the DCS
  // ends).
  std::unique_ptr<viewer::Viewer> control_mode_viewer;
  // The kitty clipboard write being assembled (at most one; a new write replaces it).
  std::unique_ptr<KittyClipboardWrite> pending_kitty_clipboard_write;

  // The pty-reply rule: one pty write message, inline up to 38 bytes. Empty writes are queued
  // too (an empty answerback is still an answer).
  void queueReply(std::string_view bytes);
  // A message for the io thread that is not a pty write.
  void queueIo(TermioMessage message);
  // The surface-message rule: waits for room with the terminal mutex released.
  void tellSurface(SurfaceMessage message);

  // The reports (stream_handler_reports.cpp).
  void deviceAttributes(StreamAction::DeviceAttributes kind);
  void liveDeviceStatus(uint16_t request);
  void sendSizeReport(StreamAction::SizeReport style);
  void liveEnquiry();
  void liveXtversion();
  void reportMode999() override;

  // The OSC colour operations (stream_handler_colors.cpp).
  void liveColorOperation(const OscCommand::ColorOperation& command);
  void liveKittyColor(const OscCommand::KittyColorProtocol& command);
  void colorChange(SurfaceMessage::ColorChange::Target target, uint16_t index, Rgb color);

  // Titles, working directory, clipboard, notifications and marks (stream_handler_osc.cpp).
  void liveWindowTitle(std::string_view title);
  void livePwd(std::string_view url);
  void liveClipboard(uint8_t kind, std::string_view data);
  void liveNotification(std::string_view title, std::string_view body);
  void liveSemanticPrompt(const StreamAction& action);

  // The kitty clipboard protocol (stream_handler_clipboard.cpp).
  void liveKittyClipboard(const OscCommand::KittyProtocol& command);
  void kittyClipboardRequest(const OscCommand::KittyProtocol& command);
  // One write reply with the request's terminator.
  void sendKittyClipboardReply(KittyClipboardStatus status, std::string_view id, bool bel);
  // Replies for the pending write and drops it.
  void failKittyClipboardWrite(KittyClipboardStatus status, bool bel);

  // The DCS strings: XTGETTCAP and DECRQSS answered, control mode hosted
  // (stream_handler_dcs.cpp).
  void liveDcs(const StreamAction& action);
  void liveDcsCommand(DcsCommand& command, std::string_view name);
  void controlModeNotification(const control::Notification& notification);

  // Modes, bell, window size and the full reset (stream_handler_modes.cpp).
  void liveSetMode(StreamAction::Tag tag, StreamAction::Mode mode, bool value);
  void liveRestoreMode(StreamAction::Mode mode);
  void setMouseShapeIfChanged(uint32_t shape);
  void liveFullReset();
  void resizeToWindow();
  void afterColumnMode(Mode m, uint16_t cols_before, uint16_t rows_before);
  // After a mode change or a full reset that may have resized the terminal: a size the column
  // mode set is dropped by a full reset, and the pty learns every new size.
  void afterSizeChange(uint16_t cols_before, uint16_t rows_before, bool reset);
};

}  // namespace corvath::termio
