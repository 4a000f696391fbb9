// The notification commands of the OSC parser: OSC 777 (the rxvt "notify" extension, a title and
// a body) and OSC 99 (the kitty desktop-notification protocol, metadata and a payload).

#include "core/support/log.h"
#include "core/terminal/osc/escape_code_safe.h"
#include "core/terminal/osc/osc_parser.h"

namespace corvath {
namespace {

using Tag = OscCommand::Tag;

// A kitty notification payload is at most this long, or this long in base64 ("e=1").
constexpr size_t kKittyNotificationMax = 2048;
// Applies to the encoded text, since nothing is decoded here: 4096 base64 characters stand for at
// most 3072 bytes.
constexpr size_t kKittyNotificationBase64Max = 4096;

constexpr std::string_view kNotificationSpace = " \t\n\v\f\r";

// Text made only of spaces gives an empty view; otherwise the result is a view into the same
// characters, not a copy.
std::string_view trim(std::string_view s) {
  const size_t a = s.find_first_not_of(kNotificationSpace);
  if (a == std::string_view::npos) return {};
  const size_t b = s.find_last_not_of(kNotificationSpace);
  return s.substr(a, b - a + 1);
}

// Spaces, control characters, ":" and ";" are outside this set, as is every byte of a non-ASCII
// character.
bool isMetadataValueChar(char c) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  return std::string_view("-_+./,(){}[]*&^%$#@!`~=?").find(c) != std::string_view::npos;
}

// The value of the first "e" entry whose value uses only the metadata alphabet.
std::string_view encodingValue(std::string_view metadata) {
  size_t pos = 0;
  // pos may equal the size after a trailing colon, which gives one empty entry that is skipped.
  // The last entry sets pos to size + 1, and that ends the loop.
  while (pos <= metadata.size()) {
    const size_t colon = metadata.find(':', pos);
    const std::string_view entry =
        metadata.substr(pos, colon == std::string_view::npos ? std::string_view::npos : colon - pos);
    pos = colon == std::string_view::npos ? metadata.size() + 1 : colon + 1;
    const size_t eq = entry.find('=');
    if (entry.empty() || eq == std::string_view::npos) continue;
    if (trim(entry.substr(0, eq)) != "e") continue;
    const std::string_view value = trim(entry.substr(eq + 1));
    bool ok = true;
    for (char c : value) ok = ok && isMetadataValueChar(c);
    // A value with a bad character is passed over and the search goes on, so a later "e=1" still
    // counts. An empty value passes the test, so "e=:e=1" returns the empty one.
    if (ok) return value;
  }
  return {};
}

}  // namespace

OscCommand* OscParser::parseRxvtExtension() noexcept {
  if (!capturing_ || !terminateText()) return invalidate();
  const std::string_view p = payload();
  const size_t first = p.find(';');
  if (first == std::string_view::npos) return invalidate();
  const std::string_view name = p.substr(0, first);
  // The comparison is exact, so "Notify" is an unknown extension. The name comes from the
  // program's output and is escaped before it is logged.
  if (name != "notify") {
    log::warn("osc_rxvt_extension", "unknown rxvt extension: ", log::Escaped{name});
    return invalidate();
  }
  const size_t second = p.find(';', first + 1);
  if (second == std::string_view::npos) {
    log::warn("osc_rxvt_extension", "rxvt notify extension is missing the title");
    return invalidate();
  }
  // Overwrites only the semicolon between title and body, which neither view includes. The index
  // fits both p and buf_ because the payload starts at the front of the buffer.
  buf_[second] = 0;  // the title becomes a NUL-terminated text too
  command_.tag = Tag::show_desktop_notification;
  // Only the first semicolon after the title separates, so "notify;a;b;c" gives title "a" and body
  // "b;c".
  command_.show_desktop_notification = {p.substr(first + 1, second - first - 1),
                                        p.substr(second + 1)};
  return &command_;
}

OscCommand* OscParser::parseKittyDesktopNotification(Terminator t) noexcept {
  constexpr std::string_view kScope = "kitty_desktop_notification";
  if (!capturing_) return invalidate();
  const std::string_view p = payload();
  const size_t semi = p.find(';');
  if (semi == std::string_view::npos) {
    log::warn(kScope, "missing semicolon before payload");
    return invalidate();
  }
  const std::string_view metadata = p.substr(0, semi);
  const std::string_view body = p.substr(semi + 1);
  // The encoding is looked up just to choose the limit. With "e=1:e=0" the first entry wins and
  // the larger limit applies.
  const size_t limit =
      encodingValue(metadata) == "1" ? kKittyNotificationBase64Max : kKittyNotificationMax;
  if (body.size() > limit) {
    log::warn(kScope, "payload is too large: size=", body.size(), " max=", limit);
    return invalidate();
  }
  // Runs on the text as received, after the size test, so an oversized payload is reported as too
  // large whatever it contains.
  if (!isEscapeCodeSafeUtf8(body)) {
    log::warn(kScope, "payload is not escape code safe UTF-8");
    return invalidate();
  }
  command_.tag = Tag::kitty_desktop_notification;
  // The metadata is passed on as it came, untrimmed and otherwise unchecked. The terminator goes
  // along so that a reply can end the same way.
  command_.kitty_desktop_notification = {metadata, body, t};
  return &command_;
}

}  // namespace corvath
