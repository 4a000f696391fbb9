// The kitty clipboard protocol (OSC 5522) on a live terminal. Reads and finished writes go to the
// surface, which asks the user or consults its grants and answers the program later; this side
// assembles writes, looks up the grants the surface recorded (a one-time grant is used up), and
// answers at once only what it can refuse by itself.

#include <new>

#include "core/support/log.h"
#include "core/support/utf8.h"
#include "core/termio/stream_handler.h"
#include "core/terminal/vt/reply_buffer.h"

namespace corvath::termio {
namespace {

constexpr std::string_view kClipboardScope = "io_handler";
using KOp = KittyClipboardOperation;
using KStatus = KittyClipboardStatus;

bool isWhitespace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

void logOutOfMemory() {
  log::warn(kClipboardScope, "error handling VT action action=kitty_clipboard err=", log::Err{"OutOfMemory"});
}

termio::ClipboardKind surfaceKind(corvath::ClipboardKind k) {
  switch (k) {
    case corvath::ClipboardKind::selection: return termio::ClipboardKind::selection;
    case corvath::ClipboardKind::primary: return termio::ClipboardKind::primary;
    default: return termio::ClipboardKind::standard;
  }
}

}  // namespace

void StreamHandler::sendKittyClipboardReply(KStatus status, std::string_view id, bool bel) {
  KittyClipboardReply r;
  r.id = id;
  r.operation = KOp::write;
  r.status = status;
  r.bel = bel;
  ReplyBuffer reply;
  if (!writeKittyClipboardReply(r, reply) || reply.failed()) return logOutOfMemory();
  queueReply(reply.view());
}

void StreamHandler::failKittyClipboardWrite(KStatus status, bool bel) {
  if (!pending_kitty_clipboard_write) return;
  sendKittyClipboardReply(status, pending_kitty_clipboard_write->id(), bel);
  pending_kitty_clipboard_write.reset();
}

void StreamHandler::liveKittyClipboard(const OscCommand::KittyProtocol& command) {
  try {
    kittyClipboardRequest(command);
  } catch (const std::bad_alloc&) {
    logOutOfMemory();
  }
}

void StreamHandler::kittyClipboardRequest(const OscCommand::KittyProtocol& command) {
  const bool bel = command.terminator == Terminator::bel;
  KittyClipboardRequest req;
  switch (parseKittyClipboardRequest(command.metadata, req)) {
    case KittyClipboardParse::ok:
      break;
    case KittyClipboardParse::OutOfMemory:
      return logOutOfMemory();
    case KittyClipboardParse::InvalidValue:
    case KittyClipboardParse::invalid: {
      const std::optional<KOp> op = parseKittyClipboardOperation(command.metadata);
      if (op == KOp::wdata || op == KOp::walias) failKittyClipboardWrite(KStatus::einval, bel);
      return;
    }
  }
  const std::string_view payload = command.payload.value_or(std::string_view{});
  // The password of a request that names itself, the key of its grants.
  auto grantKey = [](std::string_view name, std::string_view pw) {
    return name.empty() ? std::string_view{} : pw;
  };
  switch (req.operation) {
    case KOp::read: {
      std::string decoded;
      if (!decodeBase64Alloc(payload, decoded) ||
          !utf8::validate(reinterpret_cast<const uint8_t*>(decoded.data()), decoded.size()).ok)
        return;
      SurfaceMessage::KittyClipboardRead m;
      const std::string_view text = decoded;
      for (size_t i = 0; i < text.size();) {
        if (isWhitespace(text[i])) {
          ++i;
          continue;
        }
        size_t j = i;
        while (j < text.size() && !isWhitespace(text[j])) ++j;
        const std::string_view token = text.substr(i, j - i);
        i = j;
        if (token == ".")
          m.list_types = true;
        else if (m.mime_types.size() < kClipboardMaxWantedTypes)
          m.mime_types.emplace_back(token);
      }
      const std::string_view key = grantKey(req.name, req.pw);
      m.granted = !m.mime_types.empty() && !key.empty() && clipboard_grants.take(key, false);
      m.id = req.id;
      m.pw = req.pw;
      m.name = req.name;
      m.clipboard = surfaceKind(req.kind);
      m.bel = bel;
      return tellSurface(SurfaceMessage{std::move(m)});
    }
    case KOp::write:
      pending_kitty_clipboard_write.reset();
      if (clipboard_write_access == config::ClipboardAccess::deny) {
        log::info(kClipboardScope,
                  "application attempted to write clipboard, but 'clipboard-write' is set to deny");
        return sendKittyClipboardReply(KStatus::eperm, req.id, bel);
      }
      pending_kitty_clipboard_write =
          std::make_unique<KittyClipboardWrite>(req, static_cast<size_t>(clipboard_write_limit));
      return;
    case KOp::wdata:
    case KOp::walias:
      break;
  }
  if (!pending_kitty_clipboard_write) return;
  KittyClipboardWrite& w = *pending_kitty_clipboard_write;
  std::vector<ClipboardContent> contents;
  const KittyClipboardWrite::Step step = w.apply(req, payload, contents);
  if (step.out_of_memory) logOutOfMemory();
  if (step.outcome == KittyClipboardWrite::Step::Outcome::failed)
    return failKittyClipboardWrite(step.status, bel);
  if (step.outcome == KittyClipboardWrite::Step::Outcome::more) return;
  SurfaceMessage::KittyClipboardWrite m;
  m.contents.reserve(contents.size());
  for (const ClipboardContent& c : contents) m.contents.emplace_back(c.mime, c.data);
  const std::string_view key = grantKey(w.name(), w.pw());
  m.granted = !key.empty() && clipboard_grants.take(key, true);
  m.id = w.id();
  m.pw = w.pw();
  m.name = w.name();
  m.clipboard = surfaceKind(w.kind());
  m.bel = bel;
  pending_kitty_clipboard_write.reset();
  tellSurface(SurfaceMessage{std::move(m)});
}

}  // namespace corvath::termio
