// The DCS strings on a live terminal: XTGETTCAP and DECRQSS are answered as the terminal-applying
// handler answers them (through the pty-reply rule), and a multiplexer's control mode (DCS 1000 p)
// is followed by a viewer for as long as the DCS lasts. The viewer's commands are its own fixed
// texts with numeric ids; they are written to the program, nothing else of the session is.

#include <new>

#include "core/support/log.h"
#include "core/support/writer.h"
#include "core/termio/stream_handler.h"

namespace corvath::termio {
namespace {

constexpr std::string_view kDcsScope = "io_handler";

template <typename T>
std::string formatted(const T& value) {
  std::string s;
  StringWriter w(s);
  (void)value.format(w);
  return s;
}

}  // namespace

void StreamHandler::liveDcs(const StreamAction& a) {
  using Tag = StreamAction::Tag;
  if (a.tag == Tag::dcs_put_slice) {
    // A run may hold several control-mode lines: each is followed before the next is taken.
    std::span<const uint8_t> rest = a.p.bytes;
    while (!rest.empty()) {
      size_t used = 0;
      std::optional<DcsCommand> command = dcs_handler.put(rest, used);
      rest = rest.subspan(used);
      if (command) liveDcsCommand(*command, "dcs_put");
    }
    return;
  }
  std::optional<DcsCommand> command;
  std::string_view name;
  switch (a.tag) {
    case Tag::dcs_hook: {
      const auto& h = a.p.dcs_hook;
      command = dcs_handler.hook(DcsRecord{h.intermediates, h.params, h.final});
      name = "dcs_hook";
      break;
    }
    case Tag::dcs_put:
      command = dcs_handler.put(a.p.byte);
      name = "dcs_put";
      break;
    default:
      command = dcs_handler.unhook();
      name = "dcs_unhook";
      break;
  }
  if (command) liveDcsCommand(*command, name);
}

void StreamHandler::liveDcsCommand(DcsCommand& command, std::string_view name) {
  if (command.tag == DcsCommand::Tag::control) {
    try {
      controlModeNotification(command.control);
    } catch (const std::bad_alloc&) {
      log::warn(kDcsScope, "error handling VT action action=", name, " err=", log::Err{"OutOfMemory"});
    }
    return;
  }
  if (!handleDcsCommand(command))
    log::warn(kDcsScope, "error handling VT action action=", name, " err=", log::Err{"NoSpaceLeft"});
}

void StreamHandler::controlModeNotification(const control::Notification& n) {
  using Tag = control::Notification::Tag;
  log::info(kDcsScope, "vesk control mode event cmd=", log::Escaped{formatted(n)});
  if (n.tag == Tag::enter) {
    control_mode_viewer = viewer::Viewer::init();
    return;
  }
  if (n.tag == Tag::exit) {
    control_mode_viewer.reset();
    return;
  }
  if (!control_mode_viewer) {
    log::info(kDcsScope, "received vesk control mode command without viewer: ",
              log::Escaped{formatted(n)});
    return;
  }
  for (const viewer::Viewer::Action& action : control_mode_viewer->handleNotification(n)) {
    log::info(kDcsScope, "vesk viewer action=", log::Escaped{formatted(action)});
    if (action.tag == viewer::Viewer::Action::Tag::command) queueReply(action.command);
  }
}

}  // namespace corvath::termio
