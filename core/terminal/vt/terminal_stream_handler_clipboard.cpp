// The clipboard protocols in the terminal-applying handler: OSC 52 and the kitty protocol (OSC
// 5522), their requests handed to the embedder, the replies and the grants.

#include <array>
#include <memory>
#include <new>

#include "core/support/base64.h"
#include "core/support/log.h"
#include "core/support/utf8.h"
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
  // A remainder of 1 is refused without padding, since one leftover character carries six bits and
  // cannot make a byte. With padding the length must be a multiple of four, so "aGk==" (five
  // characters) fails here whatever the decoder made of it.
  const size_t r = n % 4;
  size_t pad = 0;
  if (n >= 2 && text.substr(n - 2) == "==") pad = 2;
  else if (n >= 1 && text.back() == '=') pad = 1;
  if (pad > 0 && r != 0) return false;
  if (pad == 0 && r == 1) return false;
  // Four characters promise three bytes, less one per "=", and a leftover of two or three
  // characters promises one or two. So "aGk=" gives 3 - 1 = 2 and "aGk" gives 0 + 3 - 1 = 2, both
  // matching the two bytes of "hi". Subtracting the padding cannot wrap, because padding with a
  // remainder of 0 means at least four characters.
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

// Lives on the stack of `clipboardContents` for the length of the `clipboard_read` call, so the
// embedder's answer has to come before that call returns.
struct TerminalStreamHandler::Osc52ReadContext {
  TerminalStreamHandler* handler;
  ClipboardKind kind;
  bool bel;
  bool replied = false;
};

// Builds the whole reply before handing it over, so a failure part-way sends nothing. The reply
// ends with the same terminator as the query. Without `write_pty` it still returns true: a missing
// receiver is not an error.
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
  // Stays empty for an outcome other than `data` and for contents without a text type. Either way
  // the program gets an empty reply and cannot tell the two apart.
  std::string_view data;
  if (result.outcome == ClipboardReadResult::Outcome::data) {
    for (const ClipboardContent& c : result.contents) {
      bool text = false;
      for (std::string_view t : kTextTypes) text = text || c.mime == t;
      // The first text entry in the embedder's order wins, not the first in the order of
      // `kTextTypes`. With image/png followed by STRING, the STRING data is sent.
      if (text) {
        data = c.data;
        break;
      }
    }
  }
  if (!ctx.handler->writeOsc52Reply(ctx, data)) return logErrorReplyingToClipboardRead("OutOfMemory");
  // Set after the reply was built, so that a failed one leaves the flag clear and
  // `clipboardContents` still tries the much shorter empty reply.
  ctx.replied = true;
}

// This handler sends no answer to an OSC 52 write, but the request carries a reply function all
// the same, so that an embedder can report a result for both protocols in the same way.
void TerminalStreamHandler::ignoreClipboardWriteResult(void*, const ClipboardWriteResult&) {}

void TerminalStreamHandler::clipboardContents(const OscCommand::ClipboardContents& command) {
  const ClipboardKind kind = clipboardKindFromByte(command.kind);
  // A lone "?" is a query; other data is base64 to store, and empty data is a write as well.
  if (command.data == "?") {
    if (!clipboard_read) return;
    Osc52ReadContext ctx{this, kind, command.terminator == Terminator::bel};
    // Static, so the span in the request does not point into this stack frame. The request names
    // one type, while `replyOsc52Read` accepts the other text names too.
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
  // Goes out with no contents, which asks the embedder to clear the clipboard. It is passed on
  // before the decoding step, so nothing is allocated for it.
  if (command.data.empty()) return clipboard_write(request);
  const std::string_view text = command.data;
  const size_t max = simd_base64_max_length(text.data(), text.size());
  // The text comes from the program and may be large, so a failed allocation is tested for and
  // logged instead of thrown through the stream.
  std::unique_ptr<uint8_t[]> buf(new (std::nothrow) uint8_t[max == 0 ? 1 : max]);
  if (!buf) {
    log::warn("stream_terminal", "error handling clipboard operation err=", log::Err{"OutOfMemory"});
    return;
  }
  const ptrdiff_t n = simd_base64_decode(text.data(), text.size(), buf.get());
  // The sign is tested first, because a negative result cast to `size_t` would become a huge
  // length. The length check then refuses text the decoder got through by skipping characters or
  // stopping early.
  if (n < 0 || !decodesExactly(text, static_cast<size_t>(n))) {
    log::warn("stream_terminal", "OSC 52 clipboard write is not valid base64, ignoring");
    return;
  }
  // Points into `buf`, and the request points at this local, so the data is valid until
  // `clipboard_write` returns; an embedder that keeps it has to copy it.
  const ClipboardContent content{"text/plain",
                                 {reinterpret_cast<const char*>(buf.get()), static_cast<size_t>(n)}};
  request.contents = {&content, 1};
  clipboard_write(request);
}

}  // namespace corvath

// The kitty clipboard protocol.
namespace corvath {
namespace {

using KOp = KittyClipboardOperation;
using KStatus = KittyClipboardStatus;

void logKittyClipboardOutOfMemory() {
  log::warn("stream_terminal", "error handling kitty clipboard err=", log::Err{"OutOfMemory"});
}

// Space and the range from tab to carriage return (tab, line feed, vertical tab, form feed,
// carriage return), independent of the locale.
bool isWhitespace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

}  // namespace

// Holds views into the request, the decoded payload and the array of wanted types, all locals of
// `kittyClipboard`. It is therefore usable during the `clipboard_read` call and not after it.
struct TerminalStreamHandler::KittyReadContext {
  TerminalStreamHandler* handler;
  std::string_view id;
  std::string_view key;
  std::span<const std::string_view> wanted;
  bool primary;
  bool list_types;
  bool bel;
  bool replied = false;
};

// Collects the embedder's verdict; `kittyClipboard` sends the reply once the callback has
// returned. The status starts as EPERM, so a callback that returns without answering counts as a
// refusal.
struct TerminalStreamHandler::KittyWriteContext {
  TerminalStreamHandler* handler;
  std::string_view key;
  KStatus status = KStatus::eperm;
  bool replied = false;
};

// A write still being assembled is freed with the handler, and the program gets no reply for it.
TerminalStreamHandler::~TerminalStreamHandler() = default;

void TerminalStreamHandler::sendKittyClipboardReply(const KittyClipboardReply& r) {
  if (!write_pty) return;
  ReplyBuffer reply;
  if (!writeKittyClipboardReply(r, reply) || reply.failed()) return logKittyClipboardOutOfMemory();
  write_pty(reply.view());
}

// Ends the pending write with an error reply and does nothing when none is pending. The id is
// taken from the write, so the reply goes out before the reset.
void TerminalStreamHandler::abortKittyClipboardWrite(KStatus status, bool bel) {
  if (!kitty_clipboard_write_) return;
  KittyClipboardReply r;
  r.id = kitty_clipboard_write_->id();
  r.operation = KOp::write;
  r.status = status;
  r.bel = bel;
  sendKittyClipboardReply(r);
  kitty_clipboard_write_.reset();
}

void TerminalStreamHandler::kittyClipboardReadResult(void* context, const ClipboardReadResult& result) {
  using O = ClipboardReadResult::Outcome;
  auto& ctx = *static_cast<KittyReadContext*>(context);
  if (ctx.replied) return logClipboardReadRepliedTwice();
  // Set before anything is sent, unlike in the OSC 52 reply: this function sends its own EIO on
  // failure, and `kittyClipboard` must not add an EPERM after it.
  ctx.replied = true;
  TerminalStreamHandler& h = *ctx.handler;
  KittyClipboardReply r;
  r.id = ctx.id;
  r.operation = KOp::read;
  r.bel = ctx.bel;
  switch (result.outcome) {
    case O::denied:
      r.status = KStatus::eperm;
      return h.sendKittyClipboardReply(r);
    case O::unsupported:
      r.status = KStatus::enosys;
      return h.sendKittyClipboardReply(r);
    case O::busy:
      r.status = KStatus::ebusy;
      return h.sendKittyClipboardReply(r);
    case O::io_error:
      r.status = KStatus::eio;
      return h.sendKittyClipboardReply(r);
    case O::data:
      break;
  }
  // A lasting grant needs both a successful read and a key, and the key is empty when the program
  // gave no name. It is recorded before the `write_pty` check, so the user's choice is kept even
  // when nothing can be sent. A failure to record it is logged and the data still goes out.
  if (result.remember && !ctx.key.empty() &&
      !h.clipboard_grants.put(ctx.key, ClipboardGrantSet::Which::read, false))
    logErrorRecordingClipboardGrant("OutOfMemory");
  if (!h.write_pty) return;
  std::array<ClipboardContent, kClipboardMaxWantedTypes> matched;
  size_t n = 0;
  // Matches come out in the order the program asked for, at most one per wanted type, so `matched`
  // cannot overflow: `wanted` was filled from an array of the same size. Types the clipboard lacks
  // are left out without an error.
  for (std::string_view want : ctx.wanted) {
    for (const ClipboardContent& c : result.contents) {
      if (c.mime != want) continue;
      matched[n++] = c;
      break;
    }
  }
  ReplyBuffer reply;
  // The OK, DATA and DONE parts are built in one buffer and sent in one call. If building fails,
  // none of them has been sent, and EIO can stand as the whole answer.
  if (!writeKittyClipboardReadData(ctx.id, std::nullopt, result.available_types, {matched.data(), n},
                                   ctx.primary, ctx.list_types, ctx.bel, reply) ||
      reply.failed()) {
    logErrorReplyingToClipboardRead("OutOfMemory");
    r.status = KStatus::eio;
    return h.sendKittyClipboardReply(r);
  }
  h.write_pty(reply.view());
}

void TerminalStreamHandler::kittyClipboardWriteResult(void* context, const ClipboardWriteResult& result) {
  using O = ClipboardWriteResult::Outcome;
  auto& ctx = *static_cast<KittyWriteContext*>(context);
  if (ctx.replied) {
    log::warn("stream_terminal", "clipboard write replied more than once, ignoring");
    return;
  }
  ctx.replied = true;
  switch (result.outcome) {
    case O::denied:
      ctx.status = KStatus::eperm;
      break;
    case O::unsupported:
      ctx.status = KStatus::enosys;
      break;
    case O::busy:
      ctx.status = KStatus::ebusy;
      break;
    case O::invalid:
      ctx.status = KStatus::einval;
      break;
    case O::io_error:
      ctx.status = KStatus::eio;
      break;
    case O::done:
      ctx.status = KStatus::done;
      // The grant is recorded for a completed write alone, so `remember` on a refused or failed
      // one has no effect.
      if (result.remember && !ctx.key.empty() &&
          !ctx.handler->clipboard_grants.put(ctx.key, ClipboardGrantSet::Which::write, false))
        logErrorRecordingClipboardGrant("OutOfMemory");
      break;
  }
}

void TerminalStreamHandler::kittyClipboard(const OscCommand::KittyProtocol& command) {
  const bool bel = command.terminator == Terminator::bel;
  KittyClipboardRequest req;
  switch (parseKittyClipboardRequest(command.metadata, req)) {
    case KittyClipboardParse::ok:
      break;
    case KittyClipboardParse::OutOfMemory:
      return logKittyClipboardOutOfMemory();
    case KittyClipboardParse::InvalidValue: {
      const std::optional<KOp> op = parseKittyClipboardOperation(command.metadata);
      // A malformed chunk would leave a hole in the data, so it aborts the pending write with
      // EINVAL, ended by the terminator of the bad chunk. A malformed read, or a malformed start
      // of a write, is dropped silently and leaves a pending write as it was.
      if (kitty_clipboard_write_ && (op == KOp::wdata || op == KOp::walias))
        abortKittyClipboardWrite(KStatus::einval, bel);
      return;
    }
    case KittyClipboardParse::invalid:
      return;
  }
  const std::string_view payload = command.payload.value_or(std::string_view{});
  KittyClipboardReply r;
  r.id = req.id;
  r.bel = bel;
  r.operation = req.operation;
  try {
    switch (req.operation) {
      case KOp::read: {
        std::string decoded;
        // A payload that is not base64 of valid UTF-8 gets no reply at all. This comes before the
        // callback check, so it holds even where reads are refused.
        if (!decodeBase64Alloc(payload, decoded) ||
            !utf8::validate(reinterpret_cast<const uint8_t*>(decoded.data()), decoded.size()).ok)
          return;
        if (!clipboard_read) {
          r.status = KStatus::eperm;
          return sendKittyClipboardReply(r);
        }
        std::array<std::string_view, kClipboardMaxWantedTypes> wanted;
        size_t n = 0;
        bool list_types = false;
        const std::string_view text = decoded;
        // Splits the payload at white space. The tokens are views into `decoded`, which has to
        // outlive the callback. A "." asks for the list of types and takes no slot; types past the
        // end of the array are dropped without an error.
        for (size_t i = 0; i < text.size();) {
          if (isWhitespace(text[i])) {
            ++i;
            continue;
          }
          size_t j = i;
          while (j < text.size() && !isWhitespace(text[j])) ++j;
          const std::string_view token = text.substr(i, j - i);
          i = j;
          if (token == ".") list_types = true;
          else if (n < wanted.size()) wanted[n++] = token;
        }
        // A password without a name is not used as a key, so it can neither find a grant nor have
        // one recorded.
        const std::string_view key = req.name.empty() ? std::string_view{} : req.pw;
        // The lookup comes last because it can use up a one-time grant. A request that names no
        // type, such as one for the type list alone, leaves the grant in place.
        const bool granted =
            n > 0 && !key.empty() && clipboard_grants.lookup(key, ClipboardGrantSet::Which::read);
        KittyReadContext ctx{this, req.id, key, {wanted.data(), n},
                             req.kind == ClipboardKind::primary, list_types, bel};
        ClipboardReadRequest request;
        request.mime_types = {wanted.data(), n};
        request.name = req.name;
        request.reply_context = &ctx;
        request.reply = &TerminalStreamHandler::kittyClipboardReadResult;
        request.kind = req.kind;
        request.list_types = list_types;
        request.granted = granted;
        request.has_password = !key.empty();
        clipboard_read(request);
        if (!ctx.replied) {
          r.status = KStatus::eperm;
          sendKittyClipboardReply(r);
        }
        return;
      }
      case KOp::write:
        // A new write replaces an unfinished one without a reply for the old one, and does so even
        // when the new one is then refused for lack of a callback.
        kitty_clipboard_write_.reset();
        if (!clipboard_write) {
          r.status = KStatus::enosys;
          return sendKittyClipboardReply(r);
        }
        kitty_clipboard_write_ = std::make_unique<KittyClipboardWrite>(req, kitty_clipboard_limit);
        return;
      case KOp::wdata:
      case KOp::walias:
        break;
    }
  } catch (const std::bad_alloc&) {
    return logKittyClipboardOutOfMemory();
  }
  // Data and aliases without an open write are ignored without a reply. That also swallows the
  // chunks a program keeps sending after its write was aborted, so it sees one error and not one
  // per chunk.
  if (!kitty_clipboard_write_) return;
  KittyClipboardWrite& w = *kitty_clipboard_write_;
  std::vector<ClipboardContent> contents;
  const KittyClipboardWrite::Step step = w.apply(req, payload, contents);
  if (step.out_of_memory) logKittyClipboardOutOfMemory();
  if (step.outcome == KittyClipboardWrite::Step::Outcome::failed)
    return abortKittyClipboardWrite(step.status, bel);
  if (step.outcome == KittyClipboardWrite::Step::Outcome::more) return;
  // The id given when the write was started, so the closing command need not repeat it.
  r.id = w.id();
  r.operation = KOp::write;
  // Tested again, because the embedder may have removed the callback since the write was started.
  if (!clipboard_write) {
    r.status = KStatus::enosys;
    sendKittyClipboardReply(r);
    kitty_clipboard_write_.reset();
    return;
  }
  const std::string_view key = w.name().empty() ? std::string_view{} : std::string_view(w.pw());
  const bool granted = !key.empty() && clipboard_grants.lookup(key, ClipboardGrantSet::Which::write);
  KittyWriteContext ctx{this, key};
  ClipboardWriteRequest request;
  request.contents = contents;
  request.name = w.name();
  request.reply_context = &ctx;
  request.reply = &TerminalStreamHandler::kittyClipboardWriteResult;
  request.kind = w.kind();
  request.granted = granted;
  request.has_password = !key.empty();
  clipboard_write(request);
  r.status = ctx.status;
  sendKittyClipboardReply(r);
  // Comes last, because the request and the reply take their name, key and id from the pending
  // write.
  kitty_clipboard_write_.reset();
}

}  // namespace corvath
