/*
 * Turns color text into 8-bit red, green and blue. parseColor trims the text and tries the forms
 * in a fixed order: "#" digits, a table name, bare hex digits, then "rgb:" or "rgbi:" with three
 * components. Channels are gathered locally and stored only once all three are valid, so a refused
 * text leaves the caller's color as it was. Scaling to 0..255 drops fractions rather than
 * rounding.
 */
#include "core/support/color.h"

#include <algorithm>
#include <iterator>

namespace corvath {
namespace {

std::string_view trimBlanks(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

struct NamedColor {
  std::string_view name;
  Rgb rgb;
};

// Entries must be ordered by name length, which the binary search relies on, and be spelled in
// lower case, since only the searched name is lowered. Order within one length is free.
constexpr NamedColor kX11Colors[] = {
#include "core/support/x11_colors.inc"
};

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// True for an empty view, so callers check the length themselves.
bool allHex(std::string_view s) {
  return std::all_of(s.begin(), s.end(), [](char c) { return hexValue(c) >= 0; });
}

// Call only after allHex: a -1 from hexValue would corrupt the sum. Callers pass at most four
// digits, far from overflow.
uint64_t hexOf(std::string_view s) {
  uint64_t v = 0;
  for (char c : s) v = v * 16 + static_cast<uint64_t>(hexValue(c));
  return v;
}

char lowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// One "rgbi:" component: a decimal number between 0 and 1.
bool parseIntensity(std::string_view s, uint8_t& out) {
  size_t i = 0;
  bool neg = false;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
    neg = s[i] == '-';
    ++i;
  }
  double whole = 0;
  size_t intDigits = 0;
  while (i < s.size() && s[i] >= '0' && s[i] <= '9') {
    whole = whole * 10 + (s[i] - '0');
    ++i;
    ++intDigits;
  }
  double frac = 0, scale = 1;
  size_t fracDigits = 0;
  if (i < s.size() && s[i] == '.') {
    ++i;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') {
      // Digits past the fifteenth are still checked and skipped but no longer change the value.
      if (fracDigits < 15) {
        scale /= 10;
        frac += (s[i] - '0') * scale;
      }
      ++i;
      ++fracDigits;
    }
  }
  // A lone "." has no digit and fails, while "1." and ".5" pass.
  if (i != s.size() || intDigits + fracDigits == 0) return false;
  double v = whole + frac;
  if (neg) v = -v;
  // The sign alone does not refuse a value: "-0" passes because negative zero equals zero.
  if (!(v >= 0.0 && v <= 1.0)) return false;
  out = static_cast<uint8_t>(v * 255.0);
  return true;
}

}  // namespace

size_t x11ColorCount() noexcept { return std::size(kX11Colors); }

std::optional<Rgb> x11ColorByName(std::string_view name) noexcept {
  if (name.size() < 3 || name.size() > 22) return std::nullopt;
  // Comparing lengths alone lands on the first entry as long as the name; the loop then scans just
  // that group.
  auto first = std::lower_bound(
      std::begin(kX11Colors), std::end(kX11Colors), name.size(),
      [](const NamedColor& c, size_t len) { return c.name.size() < len; });
  for (auto it = first; it != std::end(kX11Colors) && it->name.size() == name.size(); ++it) {
    bool eq = true;
    for (size_t i = 0; i < name.size() && eq; ++i) eq = lowerAscii(name[i]) == it->name[i];
    if (eq) return it->rgb;
  }
  return std::nullopt;
}

bool parseColor(std::string_view text, Rgb& out) noexcept {
  std::string_view s = trimBlanks(text);
  if (s.empty()) return false;
  if (s[0] == '#') {
    std::string_view d = s.substr(1);
    // The sizes include the "#", leaving one to four digits per channel.
    if ((s.size() != 4 && s.size() != 7 && s.size() != 10 && s.size() != 13) || !allHex(d))
      return false;
    size_t n = d.size() / 3;
    uint8_t ch[3];
    for (size_t i = 0; i < 3; ++i) {
      uint64_t v = hexOf(d.substr(i * n, n));
      switch (n) {
        // Multiplying by 17 repeats the digit: 8 becomes 136, which is 0x88.
        case 1: ch[i] = static_cast<uint8_t>(v * 17); break;
        case 2: ch[i] = static_cast<uint8_t>(v); break;
        case 3: ch[i] = static_cast<uint8_t>(v * 255 / 4095); break;
        // 65535 / 257 is exactly 255, so four digits span the full range; 0x8000 gives 127.
        default: ch[i] = static_cast<uint8_t>(v / 257); break;
      }
    }
    out = {ch[0], ch[1], ch[2]};
    return true;
  }
  if (auto named = x11ColorByName(s)) {
    out = *named;
    return true;
  }
  if ((s.size() == 3 || s.size() == 6) && allHex(s)) {
    size_t n = s.size() / 3;
    uint8_t ch[3];
    for (size_t i = 0; i < 3; ++i) {
      uint64_t v = hexOf(s.substr(i * n, n));
      ch[i] = static_cast<uint8_t>(n == 1 ? v * 17 : v);
    }
    out = {ch[0], ch[1], ch[2]};
    return true;
  }
  // The shortest text still possible is "rgb:0/0/0", nine characters.
  if (s.size() < 9) return false;
  bool intensity;
  std::string_view rest;
  if (s.substr(0, 4) == "rgb:") {
    intensity = false;
    rest = s.substr(4);
  } else if (s.substr(0, 5) == "rgbi:") {
    intensity = true;
    rest = s.substr(5);
  } else {
    return false;
  }
  size_t a = rest.find('/');
  if (a == std::string_view::npos) return false;
  size_t b = rest.find('/', a + 1);
  if (b == std::string_view::npos) return false;
  // A third "/" stays in the last component, where both component checks refuse it.
  std::string_view comps[3] = {rest.substr(0, a), rest.substr(a + 1, b - a - 1), rest.substr(b + 1)};
  uint8_t ch[3];
  for (size_t i = 0; i < 3; ++i) {
    std::string_view c = comps[i];
    if (intensity) {
      if (!parseIntensity(c, ch[i])) return false;
    } else {
      if (c.empty() || c.size() > 4 || !allHex(c)) return false;
      // Each component scales by its own width, so widths may differ: "rgb:f/80/0000" gives 255,
      // 128 and 0.
      uint64_t max = (uint64_t{1} << (4 * c.size())) - 1;
      ch[i] = static_cast<uint8_t>(hexOf(c) * 255 / max);
    }
  }
  out = {ch[0], ch[1], ch[2]};
  return true;
}

}  // namespace corvath
