#pragma once
// vtreplay --viewer: hosts a control-mode viewer as the live terminal's handler does. The
// terminal-applying handler ignores control-mode notifications, so this host takes the DCS
// actions itself, hands XTGETTCAP and DECRQSS to that handler and control mode to the viewer:
// made at "enter", given every other notification, freed at "exit". Command texts go out as
// replies; every action, and the viewer's windows and panes, are written to `report` when the
// viewer is freed or when `finish` is called at the end of input.

#include <memory>
#include <string>

#include "core/terminal/viewer/viewer.h"
#include "core/terminal/vt/terminal_stream.h"
#include "core/terminal/vt/terminal_stream_handler.h"

namespace vtreplay {

class ViewerHost : public corvath::StreamHandler {
 public:
  ViewerHost(corvath::TerminalStreamHandler& inner, std::string& replies)
      : inner_(inner), replies_(replies) {}
  void handle(const corvath::StreamAction& action) override;
  // Writes what the viewer still present did and holds.
  void finish();
  const std::string& report() const { return report_; }

 private:
  void control(const corvath::control::Notification& n);
  void dcsCommand(corvath::DcsCommand& command);
  void describe();

  corvath::TerminalStreamHandler& inner_;
  std::string& replies_;
  corvath::DcsHandler dcs_;
  std::unique_ptr<corvath::viewer::Viewer> viewer_;
  std::string actions_;
  std::string report_;
};

}  // namespace vtreplay
