// OSC 66, kitty text sizing: "metadata;text" with ":"-separated one-letter keys. Nothing in this
// terminal draws sized text yet; the grammar, the ranges and the warnings are fixed here.

#include "core/support/log.h"
#include "core/support/utf8.h"
#include "core/terminal/osc/escape_code_safe.h"
#include "core/terminal/osc/osc_parser.h"

namespace corvath {
namespace {

// The protocol's own bound on the text of one sequence.
constexpr size_t kTextSizingMaxPayload = 4096;
constexpr std::string_view kSizingScope = "kitty_text_sizing";

// The value of a key: decimal digits only, at most 15 (every field fits in 4 bits).
std::optional<uint8_t> smallValue(std::string_view v) {
  if (v.empty()) return std::nullopt;
  unsigned n = 0;
  for (char c : v) {
    if (c < '0' || c > '9') return std::nullopt;
    n = n * 10 + static_cast<unsigned>(c - '0');
    if (n > 255) return std::nullopt;
  }
  if (n > 15) return std::nullopt;
  return static_cast<uint8_t>(n);
}

void invalidValue(char key) {
  log::warn(kSizingScope, "invalid value for key '", log::Escaped{std::string_view(&key, 1)}, "': ",
            log::Err{"InvalidValue"});
}

}  // namespace

bool isEscapeCodeSafeUtf8(std::string_view text) noexcept {
  const auto* b = reinterpret_cast<const uint8_t*>(text.data());
  if (!utf8::validate(b, text.size()).ok) return false;
  for (size_t i = 0; i < text.size(); ++i) {
    if (b[i] < 0x20 || b[i] == 0x7F) return false;
    // In well-formed text 0xC2 leads a two-byte character; U+0080-U+009F are the C1 controls.
    if (b[i] == 0xC2 && b[i + 1] < 0xA0) return false;
  }
  return true;
}

OscCommand* OscParser::parseTextSizing() noexcept {
  if (!capturing_ || !terminateText()) return invalidate();
  const std::string_view p = payload();
  const size_t semi = p.find(';');
  if (semi == std::string_view::npos) {
    log::warn(kSizingScope, "missing semicolon before payload");
    return invalidate();
  }
  const std::string_view text = p.substr(semi + 1);
  if (text.size() > kTextSizingMaxPayload) {
    log::warn(kSizingScope, "payload is too long");
    return invalidate();
  }
  if (!isEscapeCodeSafeUtf8(text)) {
    log::warn(kSizingScope, "payload is not escape code safe UTF-8");
    return invalidate();
  }
  OscCommand::KittyTextSizing t;
  t.text = text;
  std::string_view meta = p.substr(0, semi);
  while (!meta.empty()) {
    const size_t colon = meta.find(':');
    const std::string_view item = meta.substr(0, colon);
    const size_t eq = item.find('=');
    if (item.empty() || (eq != std::string_view::npos && eq != 1) ||
        (eq == std::string_view::npos && item.size() > 1)) {
      log::warn(kSizingScope, "key must be a single character");
    } else if (eq == std::string_view::npos) {
      log::warn(kSizingScope, "missing value");
    } else {
      const char key = item[0];
      const std::optional<uint8_t> v = smallValue(item.substr(2));
      if (!v) {
        invalidValue(key);
      } else {
        auto inRange = [&](uint8_t lo, uint8_t hi, uint8_t& field) {
          if (*v < lo || *v > hi) return invalidValue(key);
          field = *v;
        };
        switch (key) {
          case 's':
            inRange(1, 7, t.scale);
            break;
          case 'w':
            inRange(0, 7, t.width);
            break;
          case 'n':
            inRange(0, 15, t.numerator);
            break;
          case 'd':
            inRange(0, 15, t.denominator);
            break;
          case 'v':
            inRange(0, 2, t.valign);
            break;
          case 'h':
            inRange(0, 2, t.halign);
            break;
          default:
            log::warn(kSizingScope, "unknown key: '", log::Escaped{item.substr(0, 1)}, "'");
            break;
        }
      }
    }
    if (colon == std::string_view::npos) break;
    meta.remove_prefix(colon + 1);
    // A trailing ":" leaves one empty item behind it.
    if (meta.empty()) log::warn(kSizingScope, "key must be a single character");
  }
  command_.tag = OscCommand::Tag::kitty_text_sizing;
  command_.kitty_text_sizing = t;
  return &command_;
}

}  // namespace corvath
