// OSC 52 in the terminal-applying handler: reads and writes of the clipboard handed to the
// embedder, and the read replies.

#include <memory>
#include <new>

#include "core/support/base64.h"
#include "core/support/log.h"
#include "core/terminal/vt/reply_buffer.h"
#include "core/terminal/vt/terminal_stream_handler.h"

namespace corvath {
namespace {

// The MIME types whose data an OSC 52 read reports; OSC 52 carries text only.
constexpr std::string_view kTextTypes[] = {"text/plain", "text/plain;charset=utf-8", "UTF8_STRING",
                                           "TEXT", "STRING"};

// Standard base64 of the decoded length the text's length and padding promise: no white space,
// no stray characters, no padding in the middle.
bool decodesExactly(std::string_view text, size_t decoded) {
  const size_t n = text.size();
  const size_t r = n % 4;
  size_t pad = 0;
  if (n >= 2 && text.substr(n - 2) == "==") pad = 2;
  else if (n >= 1 && text.back() == '=') pad = 1;
  if (pad > 0 && r != 0) return false;
  if (pad == 0 && r == 1) return false;
  size_t want = 3 * (n / 4);
  if (r == 0) want -= pad;
  else want += r - 1;
  return decoded == want;
}

}  // namespace

void logErrorReplyingToClipboardRead(std::string_view err) {
  log::warn("stream_terminal", "error replying to clipboard read err=", log::Err{err});
}
void logClipboardReadRepliedTwice() {
  log::warn("stream_terminal", "clipboard read replied more than once, ignoring");
}
void logErrorRecordingClipboardGrant(std::string_view err) {
  log::warn("stream_terminal", "error recording clipboard grant err=", log::Err{err});
}

struct TerminalStreamHandler::Osc52ReadContext {
  TerminalStreamHandler* handler;
  ClipboardKind kind;
  bool bel;
  bool replied = false;
};

bool TerminalStreamHandler::writeOsc52Reply(const Osc52ReadContext& ctx, std::string_view data) {
  ReplyBuffer reply;
  if (!writeOsc52Prefix(reply, clipboardKindByte(ctx.kind)) || !writeBase64(reply, data) ||
      !reply.write(ctx.bel ? "\x07" : "\x1b\\") || reply.failed())
    return false;
  if (write_pty) write_pty(reply.view());
  return true;
}

void TerminalStreamHandler::replyOsc52Read(void* context, const ClipboardReadResult& result) {
  auto& ctx = *static_cast<Osc52ReadContext*>(context);
  if (ctx.replied) return logClipboardReadRepliedTwice();
  std::string_view data;
  if (result.outcome == ClipboardReadResult::Outcome::data) {
    for (const ClipboardContent& c : result.contents) {
      bool text = false;
      for (std::string_view t : kTextTypes) text = text || c.mime == t;
      if (text) {
        data = c.data;
        break;
      }
    }
  }
  if (!ctx.handler->writeOsc52Reply(ctx, data)) return logErrorReplyingToClipboardRead("OutOfMemory");
  ctx.replied = true;
}

void TerminalStreamHandler::ignoreClipboardWriteResult(void*, const ClipboardWriteResult&) {}

void TerminalStreamHandler::clipboardContents(const OscCommand::ClipboardContents& command) {
  const ClipboardKind kind = clipboardKindFromByte(command.kind);
  if (command.data == "?") {
    if (!clipboard_read) return;
    Osc52ReadContext ctx{this, kind, command.terminator == Terminator::bel};
    static constexpr std::string_view kWanted[] = {"text/plain"};
    ClipboardReadRequest request;
    request.mime_types = kWanted;
    request.reply_context = &ctx;
    request.reply = &TerminalStreamHandler::replyOsc52Read;
    request.kind = kind;
    clipboard_read(request);
    // An unanswered read still gets its reply, empty, so that the program does not wait.
    if (!ctx.replied && !writeOsc52Reply(ctx, {})) logErrorReplyingToClipboardRead("OutOfMemory");
    return;
  }
  if (!clipboard_write) return;
  ClipboardWriteRequest request;
  request.reply_context = this;
  request.reply = &TerminalStreamHandler::ignoreClipboardWriteResult;
  request.kind = kind;
  if (command.data.empty()) return clipboard_write(request);
  const std::string_view text = command.data;
  const size_t max = simd_base64_max_length(text.data(), text.size());
  std::unique_ptr<uint8_t[]> buf(new (std::nothrow) uint8_t[max == 0 ? 1 : max]);
  if (!buf) {
    log::warn("stream_terminal", "error handling clipboard operation err=", log::Err{"OutOfMemory"});
    return;
  }
  const ptrdiff_t n = simd_base64_decode(text.data(), text.size(), buf.get());
  if (n < 0 || !decodesExactly(text, static_cast<size_t>(n))) {
    log::warn("stream_terminal", "OSC 52 clipboard write is not valid base64, ignoring");
    return;
  }
  const ClipboardContent content{"text/plain",
                                 {reinterpret_cast<const char*>(buf.get()), static_cast<size_t>(n)}};
  request.contents = {&content, 1};
  clipboard_write(request);
}

}  // namespace corvath
