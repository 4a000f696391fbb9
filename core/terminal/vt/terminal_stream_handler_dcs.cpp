// The DCS strings in the terminal-applying handler: XTGETTCAP and DECRQSS answered; the
// control-mode notifications are for the live terminal's handler and ignored here.

#include <array>

#include "core/terminal/osc/xtgettcap.h"
#include "core/terminal/vt/reply_buffer.h"
#include "core/terminal/vt/stream_warnings.h"
#include "core/terminal/vt/terminal_stream_handler.h"

namespace corvath {
namespace {

// A terminal name longer than this is not answered.
constexpr size_t kTerminalNameMax = 128;

}  // namespace

// Feeds one step of a DCS string to dcs_handler, which gathers bytes across calls and hands back a
// command once one is complete. False means only that the tag is not a DCS one; a command that
// fails is logged and still counts as handled.
bool TerminalStreamHandler::handleDcs(const StreamAction& a) {
  std::optional<DcsCommand> command;
  std::string_view name;
  switch (a.tag) {
    case StreamAction::Tag::dcs_hook: {
      const auto& h = a.p.dcs_hook;
      command = dcs_handler.hook(DcsRecord{h.intermediates, h.params, h.final});
      name = "dcs_hook";
      break;
    }
    case StreamAction::Tag::dcs_put:
      command = dcs_handler.put(a.p.byte);
      name = "dcs_put";
      break;
    case StreamAction::Tag::dcs_put_slice: {
      // A run may hold several commands (control-mode lines): each is handled before the
      // handler takes the bytes after it.
      std::span<const uint8_t> rest = a.p.bytes;
      // Each pass drops the bytes `put` reports in `used`, so `put` must take at least one byte of
      // a non-empty run or the loop would not end. A failed command is logged and the rest of the
      // run is still read.
      while (!rest.empty()) {
        size_t used = 0;
        command = dcs_handler.put(rest, used);
        rest = rest.subspan(used);
        if (command && !handleDcsCommand(*command))
          logStreamTerminalErrorHandlingVtAction("dcs_put", "NoSpaceLeft");
      }
      return true;
    }
    case StreamAction::Tag::dcs_unhook:
      command = dcs_handler.unhook();
      name = "dcs_unhook";
      break;
    default:
      return false;
  }
  // Most steps complete no command, and then there is nothing to do.
  if (command && !handleDcsCommand(*command))
    logStreamTerminalErrorHandlingVtAction(name, "NoSpaceLeft");
  return true;
}

// Acts on a complete command. The reference is not const because XTGETTCAP keeps its position in
// `command.read`. False comes only from a DECRQSS answer that could not be formatted.
bool TerminalStreamHandler::handleDcsCommand(DcsCommand& command) {
  switch (command.tag) {
    case DcsCommand::Tag::control:
      return true;
    case DcsCommand::Tag::xtgettcap: {
      if (!write_pty) return true;
      const std::string_view names = command.xtgettcap;
      // For "544E;abcd" the first pass takes characters 0 to 3 and moves `read` to 5; the second
      // finds no semicolon, takes the rest and sets `read` to 9, the size, which ends the loop. A
      // trailing semicolon therefore adds no empty name.
      while (command.read < names.size()) {
        const size_t semi = names.find(';', command.read);
        const size_t end = semi == std::string_view::npos ? names.size() : semi;
        const std::string_view n = names.substr(command.read, end - command.read);
        // Moved on before the name is looked at, since the `continue`s below would otherwise meet
        // the same name again.
        command.read = semi == std::string_view::npos ? names.size() : semi + 1;
        // The comparison is exact, so the same digits in lower case go to the table lookup below
        // instead.
        if (n == "544E") {
          if (!terminal_name || terminal_name->empty() || terminal_name->size() > kTerminalNameMax)
            continue;
          // Every answered name gets its own buffer and its own write, so one that fails does not
          // hold back the others.
          ReplyBuffer reply;
          if (writeXtgettcapName(reply, *terminal_name) && !reply.failed()) write_pty(reply.view());
          continue;
        }
        if (const std::optional<std::string_view> r = xtgettcapReply(n)) {
          ReplyBuffer reply;
          if (reply.write(*r)) write_pty(reply.view());
        }
      }
      return true;
    }
    case DcsCommand::Tag::decrqss: {
      std::array<char, 256> buf;
      const std::optional<std::string_view> r = formatDecrqssSgr(command.decrqss, *terminal, buf);
      // Formatting runs before the check for `write_pty`, so a failure is reported even when
      // nobody would get the answer.
      if (!r) return false;
      if (write_pty) {
        ReplyBuffer reply;
        if (reply.write(*r)) write_pty(reply.view());
      }
      return true;
    }
  }
  return true;
}

}  // namespace corvath
