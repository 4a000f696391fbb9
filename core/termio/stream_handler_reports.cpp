// The live answers to a program's questions: constant device attributes, a version of our own,
// sizes as the stream has set them, and the reports only the io thread (colour scheme,
// visibility) or the surface (title) can give, which go to them as requests.

#include <array>
#include <string>

#include "core/support/log.h"
#include "core/termio/stream_handler.h"
#include "core/terminal/vt/encode.h"
#include "core/terminal/vt/stream_replies.h"

namespace corvath::termio {
namespace {

constexpr std::string_view kReportsScope = "io_handler";
constexpr std::string_view kPrimaryAttributes = "\x1b[?62;22;52c";
// Without OSC 52 when the program may not write the clipboard.
constexpr std::string_view kPrimaryAttributesNoClipboard = "\x1b[?62;22c";
constexpr std::string_view kSecondaryAttributes = "\x1b[>1;10;0c";
constexpr std::string_view kVersion = KAVRO_CORE_VERSION;
// The version report is assembled in a buffer of this size.
constexpr size_t kXtversionBuffer = 288;

std::span<const uint8_t> bytesOf(std::string_view s) {
  return {reinterpret_cast<const uint8_t*>(s.data()), s.size()};
}

}  // namespace

std::string_view coreVersion() { return kVersion; }

void StreamHandler::deviceAttributes(StreamAction::DeviceAttributes kind) {
  switch (kind) {
    case StreamAction::DeviceAttributes::primary: {
      const bool deny = clipboard_write_access == config::ClipboardAccess::deny;
      queueIo(TermioMessage::writeStable(
          bytesOf(deny ? kPrimaryAttributesNoClipboard : kPrimaryAttributes)));
      return;
    }
    case StreamAction::DeviceAttributes::secondary:
      queueIo(TermioMessage::writeStable(bytesOf(kSecondaryAttributes)));
      return;
    case StreamAction::DeviceAttributes::tertiary:
      log::warn(kReportsScope, "unimplemented device attributes req: ", ".tertiary");
      return;
  }
}

void StreamHandler::liveDeviceStatus(uint16_t request) {
  const bool dec = (request & StreamAction::kDeviceStatusDec) != 0;
  const uint16_t number = request & 0x7FFF;
  if (!dec && number == 5) {
    queueIo(TermioMessage::writeStable(bytesOf("\x1b[0n")));
    return;
  }
  if (dec && number == 996) {
    queueIo(TermioMessage::flag(TermioMessage::Kind::color_scheme_report, true));
    return;
  }
  if (dec && number == 998) return reportMode999();
  // The cursor position reports need only the terminal.
  deviceStatus(request);
}

void StreamHandler::reportMode999() {
  const bool visible = (terminal->flags & Terminal::flag_visible) != 0;
  queueIo(TermioMessage::visibilityReport(visible, true));
}

void StreamHandler::sendSizeReport(StreamAction::SizeReport style) {
  if (style == StreamAction::SizeReport::csi_21_t) {
    tellSurface(SurfaceMessage{SurfaceMessage::ReportTitle{0}});
    return;
  }
  // 14 t, 16 t, 18 t and 19 t are answered at once from the size at this point of the stream.
  sizeReport(style);
}

void StreamHandler::liveEnquiry() { queueReply(enquiry_response); }

void StreamHandler::liveXtversion() {
  std::array<char, kXtversionBuffer> buf;
  FixedBufferWriter w({buf.data(), buf.size()});
  std::string name = "corvath ";
  name += kVersion;
  if (!encodeXtversion(w, name)) {
    log::warn(kReportsScope, "error handling VT action action=xtversion err=", log::Err{"NoSpaceLeft"});
    return;
  }
  queueReply(w.written());
}

}  // namespace corvath::termio
