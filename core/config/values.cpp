/*
 * Turns the text of configuration values into typed results and writes some of them back as text.
 * Integers pass through stages: readMagnitude collects digits in 64 bits, parseSigned or
 * parseUnsigned applies sign and range, and parseInt narrows the result to the wanted type, on
 * which padding, blur, limits and pixel sizes build. Parsers work in locals and assign the output
 * once the whole text has passed. For strings, checkEscape measures escapes while
 * CommaListIterator splits a list, and parseEscapedString decodes them later. The iterator's
 * position is the one piece of state kept between calls.
 */
#include "core/config/values.h"
#include "core/support/utf8.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <type_traits>

namespace corvath::config {

namespace {

// Yields 0 to 15, or -1 for a character that is no hex digit, so callers test for a negative
// result before using it; 'b' gives 11.
int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

char lowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

// The result is a view into the caller's text, so it must not outlive that text. Line breaks at
// the ends stay.
std::string_view trimBlanks(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

std::string_view trimWhitespace(std::string_view s) {
  auto ws = [](char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
  };
  while (!s.empty() && ws(s.front())) s.remove_prefix(1);
  while (!s.empty() && ws(s.back())) s.remove_suffix(1);
  return s;
}

// Matching is exact: no trimming and no case folding beyond the listed spellings.
// parseBackgroundBlur and parseWindowDecoration try this first, so these texts take precedence
// over their own forms.
Error parseBool(std::string_view t, bool& out) {
  if (t == "1" || t == "t" || t == "T" || t == "true") {
    out = true;
    return Error::None;
  }
  if (t == "0" || t == "f" || t == "F" || t == "false") {
    out = false;
    return Error::None;
  }
  return Error::InvalidValue;
}

namespace {

// Reads the magnitude of an integer (after the sign) into a 64-bit value.
Error readMagnitude(std::string_view s, int base, uint64_t& out) {
  // Base 0 means detect from the prefix. At least three characters are needed, so a bare "0x"
  // stays decimal and then fails on 'x', whose digit value 33 is not below 10.
  if (base == 0) {
    base = 10;
    if (s.size() >= 3 && s[0] == '0') {
      char p = lowerAscii(s[1]);
      if (p == 'x') base = 16;
      if (p == 'o') base = 8;
      if (p == 'b') base = 2;
      if (base != 10) s.remove_prefix(2);
    }
  }
  // This runs after the prefix is removed, so "0x_1" is refused as well as "_1" and "1_".
  // Underscores inside are skipped, even doubled ones: "1__0" reads as 10.
  if (s.empty() || s.front() == '_' || s.back() == '_') return Error::InvalidCharacter;
  uint64_t v = 0;
  // Overflow is remembered instead of returned at once, so a bad character further on still wins
  // and gives InvalidCharacter. Until then v may wrap, which is defined for unsigned values.
  bool overflow = false;
  for (char c : s) {
    if (c == '_') continue;
    int d;
    if (c >= '0' && c <= '9')
      d = c - '0';
    else if (c >= 'a' && c <= 'z')
      d = c - 'a' + 10;
    else if (c >= 'A' && c <= 'Z')
      d = c - 'A' + 10;
    else
      return Error::InvalidCharacter;
    // Letters up to 'z' were given values above, so this one test enforces the base: '2' fails in
    // base 2 and 'g' (16) fails in base 16.
    if (d >= base) return Error::InvalidCharacter;
    // Tests v * base + d against the 64-bit limit without computing it. In base 10 with v =
    // 1844674407370955161, the digit 5 still fits, while 6 lowers the quotient to
    // 1844674407370955160 and sets the flag.
    if (v > (UINT64_MAX - static_cast<uint64_t>(d)) / static_cast<uint64_t>(base)) overflow = true;
    v = v * static_cast<uint64_t>(base) + static_cast<uint64_t>(d);
  }
  if (overflow) return Error::Overflow;
  out = v;
  return Error::None;
}

}  // namespace

Error parseUnsigned(std::string_view text, uint64_t max, uint64_t& out, int base) {
  if (text.empty()) return Error::InvalidCharacter;
  bool neg = false;
  if (text[0] == '+' || text[0] == '-') {
    neg = text[0] == '-';
    text.remove_prefix(1);
    if (text.empty()) return Error::InvalidCharacter;
  }
  uint64_t v;
  if (Error e = readMagnitude(text, base, v); e != Error::None) return e;
  // A minus sign is part of the grammar, so it is a range error rather than a bad character: "-5"
  // overflows, while "-0" passes as 0.
  if (neg && v != 0) return Error::Overflow;
  if (v > max) return Error::Overflow;
  out = v;
  return Error::None;
}

Error parseSigned(std::string_view text, int64_t min, int64_t max, int64_t& out, int base) {
  if (text.empty()) return Error::InvalidCharacter;
  bool neg = false;
  if (text[0] == '+' || text[0] == '-') {
    neg = text[0] == '-';
    text.remove_prefix(1);
    if (text.empty()) return Error::InvalidCharacter;
  }
  uint64_t v;
  if (Error e = readMagnitude(text, base, v); e != Error::None) return e;
  if (neg) {
    // Computes the magnitude of min without negating min itself, since -INT64_MIN does not fit in
    // int64_t. For min = -32768 this is 32767 + 1 = 32768.
    if (v > static_cast<uint64_t>(-(min + 1)) + 1) return Error::Overflow;
    // Subtracting 1 before the cast lets v = 2^63 reach INT64_MIN without passing through a value
    // int64_t cannot hold. Zero is split off because v - 1 would wrap.
    out = v == 0 ? 0 : -static_cast<int64_t>(v - 1) - 1;
  } else {
    if (v > static_cast<uint64_t>(max)) return Error::Overflow;
    out = static_cast<int64_t>(v);
  }
  return Error::None;
}

template <typename T>
Error parseInt(std::string_view text, T& out, int base) {
  // The limits of T are passed down as the range, so the narrowing casts below cannot lose bits.
  // The output is written on success alone, because v has no value after an error.
  if constexpr (std::is_signed_v<T>) {
    int64_t v;
    Error e = parseSigned(text, std::numeric_limits<T>::min(), std::numeric_limits<T>::max(), v, base);
    if (e == Error::None) out = static_cast<T>(v);
    return e;
  } else {
    uint64_t v;
    Error e = parseUnsigned(text, std::numeric_limits<T>::max(), v, base);
    if (e == Error::None) out = static_cast<T>(v);
    return e;
  }
}

// The template body lives in this source file, so other files can link only against the types
// instantiated here. Using parseInt with a further type needs another line in this list.
template Error parseInt<uint8_t>(std::string_view, uint8_t&, int);
template Error parseInt<uint16_t>(std::string_view, uint16_t&, int);
template Error parseInt<uint32_t>(std::string_view, uint32_t&, int);
template Error parseInt<uint64_t>(std::string_view, uint64_t&, int);
template Error parseInt<int16_t>(std::string_view, int16_t&, int);
template Error parseInt<int32_t>(std::string_view, int32_t&, int);
template Error parseInt<int64_t>(std::string_view, int64_t&, int);

namespace {
template <typename F>
Error parseFloating(std::string_view text, F& out) {
  if (text.empty()) return Error::InvalidValue;
  std::string_view s = text;
  if (s[0] == '+') {
    s.remove_prefix(1);
    // std::from_chars takes no leading plus, so it was removed above. What follows must not be
    // another sign, or "+-1" would be read as -1.
    if (s.empty() || s[0] == '-' || s[0] == '+') return Error::InvalidValue;
  }
  F v;
  // p marks where reading stopped, and comparing it with the end refuses trailing text: "0x10"
  // stops after the 0. The error code is tested first because v stays unset when nothing could be
  // read.
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  // Infinities and not-a-number are no sizes, opacities or factors any key could use.
  if (ec != std::errc() || p != s.data() + s.size() || !std::isfinite(v)) return Error::InvalidValue;
  out = v;
  return Error::None;
}
}  // namespace

// The range is that of the target type, so "1e39" fails here although parseDouble accepts it.
Error parseFloat(std::string_view text, float& out) { return parseFloating(text, out); }
Error parseDouble(std::string_view text, double& out) { return parseFloating(text, out); }

// The keywords are compared before the text is tried as a colour. For them rgb is reset to its
// default, so two results of the same keyword compare equal whatever the output held before.
Error parseTerminalColor(std::string_view text, TerminalColor& out) {
  if (text == "cell-foreground") {
    out = {TerminalColor::Kind::cell_foreground, {}};
    return Error::None;
  }
  if (text == "cell-background") {
    out = {TerminalColor::Kind::cell_background, {}};
    return Error::None;
  }
  Rgb c;
  if (!parseColor(text, c)) return Error::InvalidValue;
  out = {TerminalColor::Kind::color, c};
  return Error::None;
}

Error parseBoldColor(std::string_view text, BoldColor& out) {
  if (text == "bright") {
    out = {BoldColor::Kind::bright, {}};
    return Error::None;
  }
  Rgb c;
  if (!parseColor(text, c)) return Error::InvalidValue;
  out = {BoldColor::Kind::color, c};
  return Error::None;
}

// Has no failing path: any text other than the two keywords becomes a style name, unchanged. That
// includes "true", which has no special meaning here.
Error parseFontStyle(std::string_view text, FontStyle& out) {
  if (text == "default")
    out = {FontStyle::Kind::default_style, {}};
  else if (text == "false")
    out = {FontStyle::Kind::disabled, {}};
  else
    out = {FontStyle::Kind::named, std::string(text)};
  return Error::None;
}

Error parseMetricModifier(std::string_view text, MetricModifier& out) {
  if (!text.empty() && text.back() == '%') {
    double n;
    if (parseDouble(text.substr(0, text.size() - 1), n) != Error::None) return Error::InvalidFormat;
    // A percentage is a change relative to the original size, stored as a multiplier: "20%" gives
    // m = 0.2 and 1.2.
    double m = n / 100.0;
    out.kind = MetricModifier::Kind::percent;
    // Reductions of 100% or more stop at zero, so the multiplier never turns negative: "-150%"
    // gives m = -1.5 and is stored as 0.0.
    out.percent = m <= -1.0 ? 0.0 : 1.0 + m;
    out.absolute = 0;
    return Error::None;
  }
  int32_t v;
  // Base 10 is fixed, so "0x10" is refused, and so is "3.5", because fractions are accepted with a
  // percent sign only.
  if (parseInt(text, v, 10) != Error::None) return Error::InvalidFormat;
  out.kind = MetricModifier::Kind::absolute;
  out.absolute = v;
  // The member that does not apply is zeroed so that the defaulted comparison sees no leftover
  // from an earlier value.
  out.percent = 0;
  return Error::None;
}

Error parseCountLimit(std::string_view text, CountLimit& out) {
  if (text == "unlimited") {
    out.value = CountLimit::kUnlimited;
    return Error::None;
  }
  uint64_t v;
  // Both integer errors become InvalidValue. The largest 64-bit number written out in digits
  // equals kUnlimited and so means the same as the keyword.
  if (parseInt(text, v) != Error::None) return Error::InvalidValue;
  out.value = v;
  return Error::None;
}

namespace {
struct DurationUnit {
  std::string_view name;
  uint64_t ns;
};
// Longest names first so that "ms" wins over "m".
constexpr DurationUnit kUnitsByLength[] = {
    {"\xC2\xB5s", 1000}, {"ms", 1000000}, {"us", 1000}, {"ns", 1},
    {"y", 31536000000000000ULL}, {"w", 604800000000000ULL}, {"d", 86400000000000ULL},
    {"h", 3600000000000ULL}, {"m", 60000000000ULL}, {"s", 1000000000ULL},
};
// Sorted from large to small because formatDuration takes units greedily in this order.
// Microseconds appear under one spelling, and the last entry is 1 ns, so no remainder is left
// over.
constexpr DurationUnit kUnitsBySize[] = {
    {"y", 31536000000000000ULL}, {"w", 604800000000000ULL}, {"d", 86400000000000ULL},
    {"h", 3600000000000ULL},     {"m", 60000000000ULL},     {"s", 1000000000ULL},
    {"ms", 1000000},             {"\xC2\xB5s", 1000},       {"ns", 1},
};
bool isDurationSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}
}  // namespace

// Reads a sequence of number and unit pairs and adds them up, in any unit order and with repeats
// allowed. Whitespace may separate pairs but not a number from its unit: "5 ms" fails because a
// blank matches no unit.
Error parseDuration(std::string_view text, Duration& out) {
  uint64_t total = 0;
  size_t i = 0;
  bool any = false;
  for (;;) {
    while (i < text.size() && isDurationSpace(text[i])) ++i;
    if (i == text.size()) {
      if (!any) return Error::ValueRequired;
      out.ns = total;
      return Error::None;
    }
    if (text[i] < '0' || text[i] > '9') return Error::InvalidValue;
    uint64_t n = 0;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
      uint64_t d = static_cast<uint64_t>(text[i] - '0');
      if (n > (UINT64_MAX - d) / 10) break;  // the digits that do not fit are not a unit
      n = n * 10 + d;
      ++i;
    }
    if (i == text.size()) {
      if (n != 0) return Error::InvalidValue;
      out.ns = 0;  // a bare zero
      return Error::None;
    }
    const DurationUnit* unit = nullptr;
    for (const auto& u : kUnitsByLength) {
      // substr shortens itself at the end of the text, so a long unit name simply fails to match
      // there. Names match as prefixes: "1min" takes "m", and the next round then rejects 'i' for
      // not being a digit.
      if (text.substr(i, u.name.size()) == u.name) {
        unit = &u;
        break;
      }
    }
    if (!unit) return Error::InvalidValue;
    i += unit->name.size();
    // Too-large products and sums stick at UINT64_MAX instead of wrapping or failing. "1000000y"
    // would need about 3.2e22 ns, so it yields the maximum.
    uint64_t term = (unit->ns != 0 && n > UINT64_MAX / unit->ns) ? UINT64_MAX : n * unit->ns;
    total = (total > UINT64_MAX - term) ? UINT64_MAX : total + term;
    any = true;
  }
}

std::string formatDuration(uint64_t ns) {
  std::string out;
  for (const auto& u : kUnitsBySize) {
    // Units larger than what remains are skipped, so no zero groups appear. With 5400000000000 ns,
    // hours give 1 and leave 1800000000000, which minutes turn into 30 for "1h 30m".
    if (ns >= u.ns) {
      if (!out.empty()) out.push_back(' ');
      out += std::to_string(ns / u.ns);
      out += u.name;
      ns %= u.ns;
    }
  }
  return out;
}

Error parseBackgroundBlur(std::string_view text, BackgroundBlur& out) {
  bool b;
  // Booleans come before the radius, so "1" means on and "0" means off, not radii of 1 and 0.
  if (parseBool(text, b) == Error::None) {
    out = {b ? BackgroundBlur::Kind::on : BackgroundBlur::Kind::off, 0};
    return Error::None;
  }
  if (text == "macos-glass-regular") {
    out = {BackgroundBlur::Kind::macos_glass_regular, 0};
    return Error::None;
  }
  if (text == "macos-glass-clear") {
    out = {BackgroundBlur::Kind::macos_glass_clear, 0};
    return Error::None;
  }
  // The 8-bit type sets the limit: "255" is the largest decimal radius and "300" fails. The base
  // is detected, so "0x14" gives 20.
  uint8_t r;
  if (parseInt(text, r) != Error::None) return Error::InvalidValue;
  out = {BackgroundBlur::Kind::radius, r};
  return Error::None;
}

Error parseWindowDecoration(std::string_view text, WindowDecoration& out) {
  bool b;
  if (parseBool(text, b) == Error::None) {
    // The boolean spellings are shorthands: true selects auto_ and false selects none. The names
    // below must match in exact lower case.
    out = b ? WindowDecoration::auto_ : WindowDecoration::none;
    return Error::None;
  }
  if (text == "auto") out = WindowDecoration::auto_;
  else if (text == "client") out = WindowDecoration::client;
  else if (text == "server") out = WindowDecoration::server;
  else if (text == "none") out = WindowDecoration::none;
  else return Error::InvalidValue;
  return Error::None;
}

Error parseWindowPadding(std::string_view text, WindowPadding& out) {
  size_t comma = text.find(',');
  uint32_t a, b;
  if (comma == std::string_view::npos) {
    if (parseInt(trimBlanks(text), a, 10) != Error::None) return Error::InvalidValue;
    out = {a, a};
    return Error::None;
  }
  // The text is cut at the first comma alone, so "1,2,3" leaves "2,3" for the second number, which
  // parseInt refuses. Blanks around either number are dropped, as in "8, 10".
  if (parseInt(trimBlanks(text.substr(0, comma)), a, 10) != Error::None ||
      parseInt(trimBlanks(text.substr(comma + 1)), b, 10) != Error::None)
    return Error::InvalidValue;
  out = {a, b};
  return Error::None;
}

Error parseQuickTerminalSize(std::string_view text, QuickTerminalSize& out) {
  // Starting from a fresh value leaves secondary empty when one size is given, even if the output
  // held two before.
  QuickTerminalSize result;
  size_t start = 0;
  for (int n = 0;; ++n) {
    size_t comma = text.find(',', start);
    std::string_view item = text.substr(start, comma == std::string_view::npos ? text.npos : comma - start);
    // The count is checked before the item is looked at, so a third item gives TooManyArguments
    // even if it is empty or malformed.
    if (n == 2) return Error::TooManyArguments;
    item = trimBlanks(item);
    // Catches empty items, including the one after a trailing comma as in "10%,". The back() call
    // below also relies on the item not being empty.
    if (item.empty()) return Error::ValueRequired;
    QuickTerminalSize::Size size;
    if (item.size() >= 2 && item.substr(item.size() - 2) == "px") {
      size.unit = QuickTerminalSize::Size::Unit::pixels;
      if (parseInt(item.substr(0, item.size() - 2), size.pixels, 10) != Error::None)
        return Error::InvalidValue;
    } else if (item.back() == '%') {
      size.unit = QuickTerminalSize::Size::Unit::percentage;
      // Zero and values above 100 are accepted; negative ones are not. A lone "%" fails because
      // parseFloat refuses empty text.
      if (parseFloat(item.substr(0, item.size() - 1), size.percentage) != Error::None ||
          size.percentage < 0)
        return Error::InvalidValue;
    } else {
      return Error::MissingUnit;
    }
    (n == 0 ? result.primary : result.secondary) = size;
    if (comma == std::string_view::npos) break;
    start = comma + 1;
  }
  out = result;
  return Error::None;
}

namespace {
// Strips spaces but not tabs, in line with parseCommand, which splits arguments at spaces alone.
std::string_view trimSpaces(std::string_view s) {
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  return s;
}
}  // namespace

Error parseCommand(std::string_view text, Command& out) {
  std::string_view s = trimSpaces(text);
  if (s.empty()) return Error::ValueRequired;
  // A prefix counts only if the text before the first colon is exactly "direct" or "shell".
  // Otherwise the colon belongs to the command, and "sh:x" is kept whole as shell text.
  size_t colon = s.find(':');
  if (colon != std::string_view::npos && s.substr(0, colon) == "direct") {
    std::string_view rest = s.substr(colon + 1);
    std::vector<std::string> argv;
    size_t i = 0;
    // Runs of spaces act as one separator. Quotes have no meaning here: direct:a "b c" gives three
    // arguments, and the quote marks stay in the last two.
    while (i < rest.size()) {
      while (i < rest.size() && rest[i] == ' ') ++i;
      size_t j = i;
      while (j < rest.size() && rest[j] != ' ') ++j;
      if (j > i) argv.emplace_back(rest.substr(i, j - i));
      i = j;
    }
    if (argv.empty()) return Error::ValueRequired;
    out = {Command::Kind::direct, {}, std::move(argv)};
    return Error::None;
  }
  std::string_view shell = s;
  if (colon != std::string_view::npos && s.substr(0, colon) == "shell") shell = s.substr(colon + 1);
  // Trims again because blanks may follow the prefix, as in "shell: vim"; this also turns "shell:
  // " into an empty command that is refused.
  shell = trimSpaces(shell);
  if (shell.empty()) return Error::ValueRequired;
  out = {Command::Kind::shell, std::string(shell), {}};
  return Error::None;
}

namespace {
void appendStructural(std::string& out, std::string_view text) {
  out += "{ ";
  for (size_t i = 0; i < text.size(); ++i) {
    if (i) out += ", ";
    // The cast keeps bytes above 127 positive where char is signed, so 0xFF is written as 255 and
    // not -1.
    out += std::to_string(static_cast<unsigned char>(text[i]));
  }
  out += " }";
}
}  // namespace

std::string formatCommandForLog(const Command& c) {
  std::string out = ".{ .";
  if (c.kind == Command::Kind::shell) {
    out += "shell = ";
    appendStructural(out, c.shell);
  } else {
    out += "direct = { ";
    for (size_t i = 0; i < c.argv.size(); ++i) {
      if (i) out += ", ";
      appendStructural(out, c.argv[i]);
    }
    out += " }";
  }
  out += " }";
  return out;
}

std::string formatCommand(const Command& c) {
  // The prefix is written even if the text came without it. That way shell text which itself
  // begins with "direct:" is read back as shell text.
  if (c.kind == Command::Kind::shell) return "shell:" + c.shell;
  std::string out = "direct:";
  for (size_t i = 0; i < c.argv.size(); ++i) {
    if (i) out.push_back(' ');
    // parseCommand never puts a space into an argument, so arguments it produced split back into
    // the same list.
    out += c.argv[i];
  }
  return out;
}

Error parseWorkingDirectory(std::string_view text, WorkingDirectory& out) {
  std::string_view s = trimWhitespace(text);
  if (s.empty()) return Error::ValueRequired;
  // Quotes are removed before the keywords are compared, so "home" in quotes still selects the
  // keyword and not a directory of that name.
  if (s.size() >= 2 && s.front() == '"' && s.back() == '"') s = s.substr(1, s.size() - 2);
  if (s == "home")
    out = {WorkingDirectory::Kind::home, {}};
  else if (s == "inherit")
    out = {WorkingDirectory::Kind::inherit, {}};
  else
    out = {WorkingDirectory::Kind::path, std::string(s)};
  return Error::None;
}

bool parseConfigPath(std::string_view text, ConfigPath& out) {
  bool required = true;
  // The mark is recognised outside the quotes only: ?"a b" is an optional path a b, while "?a" in
  // quotes is a required path that begins with a question mark.
  if (!text.empty() && text[0] == '?') {
    required = false;
    text.remove_prefix(1);
  }
  if (text.size() >= 2 && text.front() == '"' && text.back() == '"') text = text.substr(1, text.size() - 2);
  if (text.empty()) return false;
  out = {std::string(text), required};
  return true;
}

// The caller must pass i < s.size(), since the lead byte is read unchecked. The lead byte sets
// length and first bits, and each following byte adds six: C3 A9 gives 3, then 3 * 64 + 41 = 233,
// which is U+00E9. On failure cp is not written.
size_t decodeUtf8(std::string_view s, size_t i, uint32_t& cp) {
  auto b = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
  unsigned char c = b(i);
  size_t len;
  uint32_t v, min;
  if (c < 0x80) {
    cp = c;
    return 1;
  } else if ((c & 0xE0) == 0xC0) {
    len = 2, v = c & 0x1F, min = 0x80;
  } else if ((c & 0xF0) == 0xE0) {
    len = 3, v = c & 0x0F, min = 0x800;
  } else if ((c & 0xF8) == 0xF0) {
    len = 4, v = c & 0x07, min = 0x10000;
  } else {
    return 0;
  }
  if (i + len > s.size()) return 0;
  for (size_t k = 1; k < len; ++k) {
    if ((b(i + k) & 0xC0) != 0x80) return 0;
    v = (v << 6) | (b(i + k) & 0x3F);
  }
  // min is the smallest code point that needs this length, so overlong forms such as C0 80 are
  // refused, along with surrogates and values beyond the Unicode range.
  if (v < min || v > 0x10FFFF || (v >= 0xD800 && v <= 0xDFFF)) return 0;
  cp = v;
  return len;
}

bool isValidUtf8(std::string_view s) {
  for (size_t i = 0; i < s.size();) {
    uint32_t cp;
    size_t n = decodeUtf8(s, i, cp);
    if (n == 0) return false;
    i += n;
  }
  return true;
}

namespace {
// Checks one escape starting at the backslash s[i]; returns its length, or sets err.
size_t checkEscape(std::string_view s, size_t i, Error& err) {
  if (i + 1 >= s.size()) {
    err = Error::UnfinishedEscape;
    return 0;
  }
  char c = s[i + 1];
  switch (c) {
    case 'n': case 'r': case 't': case '\\': case '\'': case '"': return 2;
    case 'x':
      // Two hex digits must fit behind the x before they are read. Text that ends too early is
      // UnfinishedEscape; a wrong character is IllegalEscape.
      if (i + 4 > s.size()) {
        err = Error::UnfinishedEscape;
        return 0;
      }
      if (hexValue(s[i + 2]) < 0 || hexValue(s[i + 3]) < 0) {
        err = Error::IllegalEscape;
        return 0;
      }
      return 4;
    case 'u': {
      size_t j = i + 2;
      if (j >= s.size()) {
        err = Error::UnfinishedEscape;
        return 0;
      }
      if (s[j] != '{') {
        err = Error::IllegalEscape;
        return 0;
      }
      ++j;
      uint64_t v = 0;
      size_t digits = 0;
      while (j < s.size() && hexValue(s[j]) >= 0) {
        v = v * 16 + static_cast<uint64_t>(hexValue(s[j]));
        // Checking inside the loop keeps v small however many digits follow, so the multiplication
        // cannot overflow. Surrogates pass here and are refused by parseEscapedString.
        if (v > 0x10FFFF) {
          err = Error::IllegalEscape;
          return 0;
        }
        ++j;
        ++digits;
      }
      if (j >= s.size()) {
        err = Error::UnfinishedEscape;
        return 0;
      }
      if (s[j] != '}' || digits == 0) {
        err = Error::IllegalEscape;
        return 0;
      }
      return j + 1 - i;
    }
    default: err = Error::IllegalEscape; return 0;
  }
}
}  // namespace

// Items are raw views into the text, with quotes and escapes still in place. After an error pos_
// has not moved, so another call would report the same error again; callers must stop there.
bool CommaListIterator::next(std::string_view& item, Error& err) {
  err = Error::None;
  // A trailing comma leaves pos_ at the end, so "a," yields one item, whereas "a,,b" yields an
  // empty one in the middle.
  if (pos_ >= text_.size()) return false;
  size_t i = pos_;
  bool quoted = false;
  while (i < text_.size()) {
    char c = text_[i];
    if (c == '\\') {
      size_t n = checkEscape(text_, i, err);
      if (n == 0) return true;
      // Jumping over the whole escape keeps an escaped quote from toggling the quoted state.
      i += n;
      continue;
    }
    if (c == '"') {
      quoted = !quoted;
    } else if (c == ',' && !quoted) {
      item = text_.substr(pos_, i - pos_);
      pos_ = i + 1;
      return true;
    }
    ++i;
  }
  if (quoted) {
    err = Error::UnclosedQuote;
    return true;
  }
  item = text_.substr(pos_);
  pos_ = text_.size();
  return true;
}

Error parseEscapedString(std::string_view s, std::string& out) {
  std::string r;
  r.reserve(s.size());
  for (size_t i = 0; i < s.size();) {
    if (s[i] != '\\') {
      r.push_back(s[i++]);
      continue;
    }
    if (i + 1 >= s.size()) return Error::InvalidString;
    char c = s[i + 1];
    switch (c) {
      case 'n': r.push_back('\n'); i += 2; break;
      case 'r': r.push_back('\r'); i += 2; break;
      case 't': r.push_back('\t'); i += 2; break;
      case '\\': case '\'': case '"': r.push_back(c); i += 2; break;
      case 'x':
        if (i + 4 > s.size() || hexValue(s[i + 2]) < 0 || hexValue(s[i + 3]) < 0) return Error::InvalidString;
        r.push_back(static_cast<char>(hexValue(s[i + 2]) * 16 + hexValue(s[i + 3])));
        i += 4;
        break;
      case 'u': {
        size_t j = i + 2;
        if (j >= s.size() || s[j] != '{') return Error::InvalidString;
        ++j;
        uint64_t v = 0;
        size_t digits = 0;
        while (j < s.size() && hexValue(s[j]) >= 0) {
          v = v * 16 + static_cast<uint64_t>(hexValue(s[j]));
          if (v > 0x10FFFF) return Error::InvalidString;
          ++j;
          ++digits;
        }
        if (j >= s.size() || s[j] != '}' || digits == 0) return Error::InvalidString;
        if (v >= 0xD800 && v <= 0xDFFF) return Error::Utf8CannotEncodeSurrogateHalf;
        utf8::append(r, static_cast<uint32_t>(v));
        i = j + 1;
        break;
      }
      default: return Error::InvalidString;
    }
  }
  out = std::move(r);
  return Error::None;
}

bool unquoteString(std::string_view quoted, std::string& out) {
  if (quoted.size() < 2 || quoted.front() != '"' || quoted.back() != '"') return false;
  std::string_view inner = quoted.substr(1, quoted.size() - 2);
  // Makes sure the final quote is the first unescaped one, so "a" "b" is refused. If the final
  // quote is itself escaped, the inner text ends in a lone backslash and parseEscapedString fails
  // on it.
  for (size_t i = 0; i < inner.size(); ++i) {
    if (inner[i] == '\n') return false;
    if (inner[i] == '\\') {
      ++i;  // an escaped quote does not end the text
    } else if (inner[i] == '"') {
      return false;
    }
  }
  std::string r;
  if (parseEscapedString(inner, r) != Error::None) return false;
  out = std::move(r);
  return true;
}

// Appends to out without clearing it, so s must not view the storage of out, which can move as it
// grows.
void writeEscapedString(std::string_view s, std::string& out) {
  static const char* hex = "0123456789abcdef";
  auto escByte = [&](unsigned char b) {
    out += "\\x";
    out.push_back(hex[b >> 4]);
    out.push_back(hex[b & 15]);
  };
  for (size_t i = 0; i < s.size();) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    switch (c) {
      case '\t': out += "\\t"; ++i; continue;
      case '\n': out += "\\n"; ++i; continue;
      case '\r': out += "\\r"; ++i; continue;
      case '"': out += "\\\""; ++i; continue;
      case '\\': out += "\\\\"; ++i; continue;
      default: break;
    }
    if (c < 0x20 || c == 0x7F) {
      escByte(c);
      ++i;
      continue;
    }
    if (c < 0x80) {
      out.push_back(static_cast<char>(c));
      ++i;
      continue;
    }
    // The length comes from the lead byte alone; 0 marks a stray continuation byte or an
    // impossible lead. Such bytes, and sequences cut off by the end, are escaped one at a time.
    size_t len = (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : (c & 0xF8) == 0xF0 ? 4 : 0;
    uint32_t cp;
    if (len == 0 || i + len > s.size()) {
      escByte(c);
      ++i;
      continue;
    }
    // Decode without the range checks so that too-large code points are escaped whole.
    bool ok = true;
    uint32_t v = c & (len == 2 ? 0x1F : len == 3 ? 0x0F : 0x07);
    for (size_t k = 1; k < len; ++k) {
      unsigned char b = static_cast<unsigned char>(s[i + k]);
      if ((b & 0xC0) != 0x80) ok = false;
      v = (v << 6) | (b & 0x3F);
    }
    if (!ok || decodeUtf8(s, i, cp) != len) {
      if (ok && v > 0x10FFFF) {
        for (size_t k = 0; k < len; ++k) escByte(static_cast<unsigned char>(s[i + k]));
        i += len;
      } else {
        // Moving on by one byte lets the next round start afresh, so a valid character right after
        // a broken lead byte is kept: C3 followed by A becomes \xc3A.
        escByte(c);
        ++i;
      }
      continue;
    }
    // These code points are valid UTF-8 but are still written as bytes: U+2028 becomes
    // \xe2\x80\xa8. parseEscapedString turns those back into the same three bytes.
    if (cp == 0x85 || cp == 0x2028 || cp == 0x2029 || cp == 0xFEFF) {
      for (size_t k = 0; k < len; ++k) escByte(static_cast<unsigned char>(s[i + k]));
    } else {
      out.append(s.substr(i, len));
    }
    i += len;
  }
}

}  // namespace corvath::config
