#pragma once
// The text side of the glyph protocol: an APC body after "25a1;" framed into a command, and the
// grammar of its key list ("key=value" segments joined by ';') and values.
//
// Pure functions over bytes a program sent; nothing here touches a terminal.

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "core/terminal/kitty/glyph_outline.h"

namespace corvath {

struct GlyphCommand {
  enum class Kind : uint8_t { support, query, register_, clear };
  Kind kind = Kind::support;
  // The whole body ("q;cp=e000"); empty for support, whose body tells nothing.
  std::vector<uint8_t> body;
  // register: the index of the body's last ';', which ends the key list.
  size_t split = 0;

  std::string_view text() const {
    return {reinterpret_cast<const char*>(body.data()), body.size()};
  }
  // The key list: after "x;" and, for register, up to the split.
  std::string_view keys() const;
  // register: everything after the split.
  std::string_view payload() const;
  // Whether running it changes the glyph set, so that the screen must be drawn again.
  bool changesGlyphs() const { return kind == Kind::register_ || kind == Kind::clear; }
};

// Frames a collected body; gives InvalidFormat or OutOfMemory and no command (the body freed).
[[nodiscard]] GlyphError frameGlyphCommand(std::vector<uint8_t>&& body, GlyphCommand& out);

// The value of the last segment `key`=... of a key list, or none.
std::optional<std::string_view> findKeyValue(std::string_view keys, std::string_view key);
inline std::optional<std::string_view> findCpValue(std::string_view keys) {
  return findKeyValue(keys, "cp");
}

// Hexadecimal code point: hex digits, an optional leading '+', '_' between digits; at most
// 0x1FFFFF.
std::optional<uint32_t> parseHexCodepoint(std::string_view text);
// Unsigned 32-bit decimal with the same '+' and '_' rules.
std::optional<uint32_t> parseDecimalU32(std::string_view text);
// A decimal fraction from 0 to 1 inclusive ("0.25", ".5", "1.", "-0"); only the first 15
// fractional digits count.
std::optional<double> parseUnitFraction(std::string_view text);

// The code points a program may register or clear one by one: the three private-use areas.
bool inGlyphNamespace(uint32_t cp);

}  // namespace corvath
