/*
 * Splits the body of a glyph command into its letter, key list and payload, and parses the values
 * of keys. frameGlyphCommand checks the layout and records where the payload starts; keys() and
 * payload() rely on that split for register commands, so framing comes first. findKeyValue then
 * picks a value's text out of the key list, and the number parsers turn such text into a value or
 * nullopt.
 */
#include "core/terminal/kitty/glyph_command.h"

#include <new>

namespace corvath {
namespace {

int digitValue(char c, unsigned base) {
  int v = -1;
  if (c >= '0' && c <= '9')
    v = c - '0';
  else if (c >= 'a' && c <= 'f')
    v = c - 'a' + 10;
  else if (c >= 'A' && c <= 'F')
    v = c - 'A' + 10;
  return v >= 0 && static_cast<unsigned>(v) < base ? v : -1;
}

// Digits in `base` with an optional leading '+' and '_' between digits, up to `max`.
std::optional<uint32_t> parseUnsigned(std::string_view text, unsigned base, uint64_t max) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  // A lone "+" is empty by now and is refused too; a run of '_' between digits passes.
  if (text.empty() || text.front() == '_' || text.back() == '_') return std::nullopt;
  uint64_t v = 0;
  for (const char c : text) {
    if (c == '_') continue;
    const int d = digitValue(c, base);
    if (d < 0) return std::nullopt;
    v = v * base + static_cast<unsigned>(d);
    // Checking after each digit keeps v within max, so with the 32-bit limits used here the next
    // step cannot overflow 64 bits.
    if (v > max) return std::nullopt;
  }
  return static_cast<uint32_t>(v);
}

}  // namespace

std::string_view GlyphCommand::keys() const {
  const std::string_view t = text();
  if (t.size() < 2) return {};
  // For "r;cp=e000;AAAA" split is 9, which gives the keys "cp=e000" and the payload "AAAA".
  if (kind == Kind::register_) return t.substr(2, split - 2);
  return t.substr(2);
}

std::string_view GlyphCommand::payload() const {
  if (kind != Kind::register_) return {};
  return text().substr(split + 1);
}

GlyphError frameGlyphCommand(std::vector<uint8_t>&& in, GlyphCommand& out) {
  std::vector<uint8_t> body = std::move(in);
  // A bare letter counts as the letter with an empty key list: "c" becomes "c;".
  if (body.size() == 1) {
    try {
      body.push_back(';');
    } catch (const std::bad_alloc&) {
      return GlyphError::OutOfMemory;
    }
  }
  if (body.size() < 2 || body[1] != ';') return GlyphError::InvalidFormat;
  GlyphCommand cmd;
  switch (body[0]) {
    case 's':
      cmd.kind = GlyphCommand::Kind::support;
      // The body is not kept for this kind, so whatever follows "s;" is ignored.
      out = std::move(cmd);
      return GlyphError::none;
    case 'q': cmd.kind = GlyphCommand::Kind::query; break;
    case 'c': cmd.kind = GlyphCommand::Kind::clear; break;
    case 'r': {
      cmd.kind = GlyphCommand::Kind::register_;
      // Searching from the end means a payload cannot contain ';'. The loop stops at index 1 at
      // the latest, where a ';' was just checked.
      size_t i = body.size();
      while (body[i - 1] != ';') --i;
      // The ';' at index 1 only closes the command letter: a key list needs one of its own.
      if (i - 1 < 2) return GlyphError::InvalidFormat;
      cmd.split = i - 1;
      break;
    }
    default: return GlyphError::InvalidFormat;
  }
  cmd.body = std::move(body);
  out = std::move(cmd);
  return GlyphError::none;
}

std::optional<std::string_view> findKeyValue(std::string_view keys, std::string_view key) {
  std::optional<std::string_view> found;
  while (!keys.empty()) {
    const size_t end = keys.find(';');
    const std::string_view seg = keys.substr(0, end);
    keys = end == std::string_view::npos ? std::string_view{} : keys.substr(end + 1);
    const size_t eq = seg.find('=');
    if (eq == std::string_view::npos) continue;
    // A later duplicate wins: "a=1;a=2" gives "2" for a. Only the first '=' splits, so a value may
    // contain more of them or be empty.
    if (seg.substr(0, eq) == key) found = seg.substr(eq + 1);
  }
  return found;
}

std::optional<uint32_t> parseHexCodepoint(std::string_view text) {
  return parseUnsigned(text, 16, 0x1FFFFF);
}

std::optional<uint32_t> parseDecimalU32(std::string_view text) {
  return parseUnsigned(text, 10, 0xFFFFFFFF);
}

std::optional<double> parseUnitFraction(std::string_view text) {
  // Only the first 15 fractional digits count: 10^15 is exact in a double, so two texts that
  // agree in them give the same value.
  constexpr size_t kFractionDigits = 15;
  bool negative = false;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  const size_t dot = text.find('.');
  const std::string_view whole = text.substr(0, dot);
  const std::string_view frac =
      dot == std::string_view::npos ? std::string_view{} : text.substr(dot + 1);
  if (whole.empty() && frac.empty()) return std::nullopt;
  // The whole part only has to tell 0, 1 and more.
  uint64_t w = 0;
  for (const char c : whole) {
    if (c < '0' || c > '9') return std::nullopt;
    // Once w is above 1 it settles at 2, so a long whole part cannot overflow, yet its characters
    // are still checked.
    w = w > 1 ? 2 : w * 10 + static_cast<uint64_t>(c - '0');
  }
  uint64_t num = 0;
  uint64_t den = 1;
  for (size_t i = 0; i < frac.size(); ++i) {
    const char c = frac[i];
    if (c < '0' || c > '9') return std::nullopt;
    if (i < kFractionDigits) {
      num = num * 10 + static_cast<uint64_t>(c - '0');
      den *= 10;
    }
  }
  if (w > 1) return std::nullopt;
  const double v = static_cast<double>(w) + static_cast<double>(num) / static_cast<double>(den);
  // Zero returns before the sign is looked at, so "-0.0" gives plain 0.0 while "-0.5" is refused.
  if (v == 0) return 0.0;
  if (negative || v > 1) return std::nullopt;
  return v;
}

bool inGlyphNamespace(uint32_t cp) {
  // The two upper ranges leave out the last two code points of their planes, which are
  // noncharacters in Unicode.
  return (cp >= 0xE000 && cp <= 0xF8FF) || (cp >= 0xF0000 && cp <= 0xFFFFD) ||
         (cp >= 0x100000 && cp <= 0x10FFFD);
}

}  // namespace corvath
