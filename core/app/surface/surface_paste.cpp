// Pasted text on its way to the program: the unsafe-paste rule (held back until the user
// consents), control bytes that could act as commands replaced by spaces, line feeds sent as
// carriage returns outside bracketed paste, and the bracketed-paste markers around the text.
// The text is copied once, into the message that carries it, and rewritten there.

#include <cstring>

#include "core/app/surface/surface.h"
#include "core/app/surface/surface_paste.h"
#include "core/support/log.h"

namespace corvath::app {

namespace {

constexpr std::string_view kPasteStart = "\x1b[200~";
constexpr std::string_view kPasteEnd = "\x1b[201~";

// The C0 controls that a paste must not deliver (NUL, ^C, ^D, ^E, BS, SI, ^Q, ^R, ^S, ^U, ^V, ^W,
// ^Z, ESC, FS) as bits; DEL is the one more.
constexpr uint32_t kUnsafeC0 = (1u << 0x00) | (1u << 0x03) | (1u << 0x04) | (1u << 0x05) | (1u << 0x08) |
                               (1u << 0x0F) | (1u << 0x11) | (1u << 0x12) | (1u << 0x13) | (1u << 0x15) |
                               (1u << 0x16) | (1u << 0x17) | (1u << 0x1A) | (1u << 0x1B) | (1u << 0x1C);

inline bool unsafeByte(uint8_t b) { return (b < 0x20 && ((kUnsafeC0 >> b) & 1)) || b == 0x7F; }

// Blocks of this many bytes are first tested for any control byte at all, a test the compiler
// turns into vector compares; only blocks with one are looked at byte by byte.
constexpr size_t kBlock = 64;

}  // namespace

bool hasUnsafePasteByte(std::string_view text) {
  const auto* p = reinterpret_cast<const uint8_t*>(text.data());
  const size_t n = text.size();
  size_t i = 0;
  for (; i + kBlock <= n; i += kBlock) {
    uint8_t any = 0;
    for (size_t j = 0; j < kBlock; ++j) any |= static_cast<uint8_t>((p[i + j] < 0x20) | (p[i + j] == 0x7F));
    if (!any) continue;
    for (size_t j = 0; j < kBlock; ++j)
      if (unsafeByte(p[i + j])) return true;
  }
  for (; i < n; ++i)
    if (unsafeByte(p[i])) return true;
  return false;
}

bool isUnsafePaste(std::string_view text, bool line_breaks_safe) {
  if (text.size() > 5 && text.find(kPasteEnd) != std::string_view::npos) return true;
  if (line_breaks_safe) return false;
  return std::memchr(text.data(), '\n', text.size()) != nullptr || std::memchr(text.data(), '\r', text.size()) != nullptr;
}

EncodedPaste encodePaste(std::span<char> copy, bool bracketed) {
  // One translation table: unsafe bytes to spaces, and (outside brackets) LF to CR.
  uint8_t table[256];
  for (int b = 0; b < 256; ++b) table[b] = unsafeByte(static_cast<uint8_t>(b)) ? ' ' : static_cast<uint8_t>(b);
  if (!bracketed) table[static_cast<unsigned char>('\n')] = '\r';
  for (char& c : copy) c = static_cast<char>(table[static_cast<uint8_t>(c)]);
  const std::string_view body(copy.data(), copy.size());
  if (bracketed) return {kPasteStart, body, kPasteEnd};
  return {{}, body, {}};
}

SurfaceError Surface::paste(std::string_view text, bool confirmed) {
  if (text.empty()) return std::nullopt;
  bool bracketed = false;
  {
    termio::FutexLock lock(renderer_state.mutex);
    bracketed = termio->terminal.modes.get(Mode::bracketed_paste);
    if (config.clipboard_paste_protection && !confirmed &&
        isUnsafePaste(text, bracketed && config.clipboard_paste_bracketed_safe)) {
      log::info("surface", "potentially unsafe paste detected, rejecting until confirmation");
      return "UnsafePaste";
    }
    scrollToBottom();
  }
  // The message's own copy is rewritten in place, so a large paste is copied once.
  termio::TermioMessage body = termio::TermioMessage::write(text);
  if (hasUnsafePasteByte(text) || (!bracketed && std::memchr(text.data(), '\n', text.size()) != nullptr)) {
    const std::span<uint8_t> bytes = body.ownedWriteBytes();
    (void)encodePaste({reinterpret_cast<char*>(bytes.data()), bytes.size()}, bracketed);
  }
  if (bracketed) queueIo(termio::TermioMessage::write(kPasteStart), false);
  queueIo(body, false);
  if (bracketed) queueIo(termio::TermioMessage::write(kPasteEnd), false);
  return std::nullopt;
}

}  // namespace corvath::app
