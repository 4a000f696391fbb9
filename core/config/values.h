#pragma once
// Scalar configuration values: their types and the parsers of their text forms.
//
// Every parser either produces a complete value or fails and leaves its output untouched. The
// absent and empty values are handled by the caller (`parseIntoField`); these parsers only see a
// non-empty value unless a comment says otherwise.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/config/errors.h"
#include "core/support/color.h"

namespace corvath::config {

// Colours are the core's `Rgb`, read by the shared `parseColor` (core/support/color.h).
using corvath::Rgb;

[[nodiscard]] Error parseBool(std::string_view text, bool& out);

// The integer grammar: optional sign, automatic base ("0x", "0o", "0b" in either case) when base
// is 0, "_" between digits. Errors InvalidCharacter and Overflow.
[[nodiscard]] Error parseUnsigned(std::string_view text, uint64_t max, uint64_t& out, int base = 0);
[[nodiscard]] Error parseSigned(std::string_view text, int64_t min, int64_t max, int64_t& out,
                                int base = 0);

template <typename T>
[[nodiscard]] Error parseInt(std::string_view text, T& out, int base = 0);

// Floating point: optional sign, digits, fraction, exponent; the whole text. InvalidValue.
[[nodiscard]] Error parseFloat(std::string_view text, float& out);
[[nodiscard]] Error parseDouble(std::string_view text, double& out);

struct TerminalColor {
  enum class Kind : uint8_t { color, cell_foreground, cell_background };
  Kind kind = Kind::color;
  Rgb rgb;
  bool operator==(const TerminalColor&) const = default;
};
[[nodiscard]] Error parseTerminalColor(std::string_view text, TerminalColor& out);

struct BoldColor {
  enum class Kind : uint8_t { color, bright };
  Kind kind = Kind::color;
  Rgb rgb;
  bool operator==(const BoldColor&) const = default;
};
[[nodiscard]] Error parseBoldColor(std::string_view text, BoldColor& out);

struct FontStyle {
  enum class Kind : uint8_t { default_style, disabled, named };
  Kind kind = Kind::default_style;
  std::string name;
  bool operator==(const FontStyle&) const = default;
};
[[nodiscard]] Error parseFontStyle(std::string_view text, FontStyle& out);

struct MetricModifier {
  enum class Kind : uint8_t { percent, absolute };
  Kind kind = Kind::absolute;
  double percent = 0;  // the multiplier, for percent
  int32_t absolute = 0;
  bool operator==(const MetricModifier&) const = default;
};
// InvalidFormat on any failure.
[[nodiscard]] Error parseMetricModifier(std::string_view text, MetricModifier& out);

struct CountLimit {
  static constexpr uint64_t kUnlimited = UINT64_MAX;
  uint64_t value = 0;
  bool operator==(const CountLimit&) const = default;
};
[[nodiscard]] Error parseCountLimit(std::string_view text, CountLimit& out);

struct Duration {
  uint64_t ns = 0;
  bool operator==(const Duration&) const = default;
};
// InvalidValue, or ValueRequired for a text of only whitespace.
[[nodiscard]] Error parseDuration(std::string_view text, Duration& out);
// "1h 30m": the groups from years down to nanoseconds; nothing for zero.
std::string formatDuration(uint64_t ns);

struct BackgroundBlur {
  enum class Kind : uint8_t { off, on, macos_glass_regular, macos_glass_clear, radius };
  Kind kind = Kind::off;
  uint8_t radius = 0;
  bool operator==(const BackgroundBlur&) const = default;
};
[[nodiscard]] Error parseBackgroundBlur(std::string_view text, BackgroundBlur& out);

enum class WindowDecoration : uint32_t { auto_ = 0, client = 1, server = 2, none = 3 };
[[nodiscard]] Error parseWindowDecoration(std::string_view text, WindowDecoration& out);

struct WindowPadding {
  uint32_t start = 2, end = 2;
  bool operator==(const WindowPadding&) const = default;
};
[[nodiscard]] Error parseWindowPadding(std::string_view text, WindowPadding& out);

struct QuickTerminalSize {
  struct Size {
    enum class Unit : uint8_t { percentage, pixels };
    Unit unit = Unit::percentage;
    float percentage = 0;
    uint32_t pixels = 0;
    bool operator==(const Size&) const = default;
  };
  std::optional<Size> primary, secondary;
  bool operator==(const QuickTerminalSize&) const = default;
};
[[nodiscard]] Error parseQuickTerminalSize(std::string_view text, QuickTerminalSize& out);

struct Command {
  enum class Kind : uint8_t { shell, direct };
  Kind kind = Kind::shell;
  std::string shell;
  std::vector<std::string> argv;
  bool operator==(const Command&) const = default;
};
[[nodiscard]] Error parseCommand(std::string_view text, Command& out);
// The structural log form: .{ .shell = { 118, 105, 109 } }.
std::string formatCommandForLog(const Command& c);
// The configuration form: "shell:" text, or "direct:" and the arguments joined with blanks.
std::string formatCommand(const Command& c);

struct WorkingDirectory {
  enum class Kind : uint8_t { home, inherit, path };
  Kind kind = Kind::inherit;
  std::string path;
  bool operator==(const WorkingDirectory&) const = default;
};
[[nodiscard]] Error parseWorkingDirectory(std::string_view text, WorkingDirectory& out);

struct ConfigPath {
  std::string path;
  bool required = true;
  bool operator==(const ConfigPath&) const = default;
};
// False when the value is empty after removing "?" and the quotes: the caller keeps what it had.
bool parseConfigPath(std::string_view text, ConfigPath& out);

// Decodes the string-literal escapes. InvalidString, Utf8CannotEncodeSurrogateHalf.
[[nodiscard]] Error parseEscapedString(std::string_view text, std::string& out);

// Writes bytes with the string-literal escapes (the inverse of parseEscapedString for text).
void writeEscapedString(std::string_view bytes, std::string& out);

// Splits a compound value at "," outside double quotes; escapes are checked, not decoded.
class CommaListIterator {
 public:
  explicit CommaListIterator(std::string_view text) : text_(text) {}
  // False at the end; otherwise err is None and item is set, or err names the failure.
  bool next(std::string_view& item, Error& err);

 private:
  std::string_view text_;
  size_t pos_ = 0;
};

// Decodes a double-quoted text with the string-literal escapes. False when malformed (an
// unescaped line feed inside is malformed too).
bool unquoteString(std::string_view quoted, std::string& out);

std::string_view trimBlanks(std::string_view s);      // space, tab
std::string_view trimWhitespace(std::string_view s);  // space, tab, LF, CR, VT, FF

// Decodes one UTF-8 sequence at s[i]; returns its length or 0 when invalid.
size_t decodeUtf8(std::string_view s, size_t i, uint32_t& cp);
bool isValidUtf8(std::string_view s);

}  // namespace corvath::config
