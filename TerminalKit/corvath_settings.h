#pragma once
// CorvathSettings: what the application decides about a terminal's behaviour in the core, and the
// configuration text rendered from it, which is the only configuration the core ever reads.
// Main thread (makeConfig); configText is pure.

#include <cstdint>
#include <string>

#include "core/include/corvath.h"

namespace terminalkit {

struct CorvathSettings {
  double fontSize = 13.0;
  int64_t scrollbackLines = 10000;
  bool optionAsMeta = true;
  bool allowsClipboardWrites = false;
  bool isDark = false;
  bool isLifted = false;
  bool hostedSelection = false;

  bool operator==(const CorvathSettings&) const = default;

  // The settings the core starts with.
  static CorvathSettings start() { return CorvathSettings{}; }

  std::string configText() const;
  // A finalised configuration, the caller's to free; null when none could be made (logged).
  corvath_config_t makeConfig() const;
};

// A font size in points as a terminal takes it: within 1..255, and 13 for no number at all, so
// that no saved or requested size makes a terminal of a few huge cells or of no size.
double boundedFontSize(double points);

// The shortest decimal form of a number, always with a fractional part: 13 is "13.0".
std::string decimalWithFraction(double value);

// The family of the system's monospaced font, computed once: fontconfig's "monospace". A name
// that could not stand between the quotes of a configuration value (a quote, a backslash or a
// control character) counts as none, as does no name at all: then "Menlo".
const std::string& defaultFontFamily();
// The rule above for one reported name.
std::string fontFamilyOrFallback(const char* reported);

}  // namespace terminalkit
