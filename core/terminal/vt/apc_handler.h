#pragma once
// APC input: the collector between the VT parser's APC events and the protocols that APC strings
// carry. Kitty graphics commands begin with "G", glyph-protocol commands with "25a1;" (framed into
// a command at the end of the string); anything else is an "other" string, collected for the
// embedder up to a limit or ignored.
//
// Each stream owns one ApcHandler and feeds it on the thread that feeds the stream. Sizes that the
// input controls are capped: a kitty payload, a glyph string and an other string each have a
// maximum, past which the command is dropped (kitty, glyph) or the string truncated (other).

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "core/terminal/kitty/glyph_command.h"

namespace corvath {

// The control data (comma-separated key=value pairs ended by ";") and the payload of one kitty
// graphics command, read byte by byte.
class KittyCommandParser {
 public:
  enum class Error : uint8_t { none, InvalidCharacter, Overflow, OutOfMemory };
  enum class State : uint8_t {
    control_key,
    control_key_ignore,
    control_value,
    control_value_ignore,
    data,
  };
  // Keys and values are short: the longest value, a signed 32-bit number with sign and
  // underscores left out, has 11 characters; a longer text is skipped.
  static constexpr size_t kMaxText = 11;
  // "a"-"z" are slots 0-25, "A"-"Z" slots 26-51.
  static constexpr size_t kSlots = 52;

  explicit KittyCommandParser(uint64_t payload_max) : payload_max_(payload_max) {}

  [[nodiscard]] Error feed(uint8_t c);
  // Ends the key=value pair being read and moves to `next`.
  [[nodiscard]] Error finishValue(State next);
  // Appends payload bytes in bulk (state data); the whole run or nothing.
  [[nodiscard]] Error appendPayload(std::span<const uint8_t> bytes);

  State state() const { return state_; }
  bool has(char key) const;
  uint32_t value(char key) const;
  int32_t signedValue(char key) const { return static_cast<int32_t>(value(key)); }
  uint64_t present() const { return present_; }
  const std::array<uint32_t, kSlots>& values() const { return values_; }
  std::vector<uint8_t>& payload() { return payload_; }

 private:
  void clearText() { text_len_ = 0; }

  uint64_t present_ = 0;
  std::array<uint32_t, kSlots> values_{};
  std::vector<uint8_t> payload_;
  uint64_t payload_max_;
  std::array<char, kMaxText> text_{};
  uint8_t text_len_ = 0;
  uint8_t key_ = 0;
  State state_ = State::control_key;
};

std::string_view errorName(KittyCommandParser::Error e);

// A kitty graphics command as parsed: the key slots and the base64-decoded payload.
struct KittyCommand {
  uint64_t present = 0;
  std::array<uint32_t, KittyCommandParser::kSlots> values{};
  std::vector<uint8_t> payload;
};

// What an APC string becomes at its end.
struct ApcCommand {
  enum class Kind : uint8_t { kitty_graphics, glyph_protocol, other };
  Kind kind = Kind::other;
  KittyCommand kitty;          // kitty_graphics
  GlyphCommand glyph;          // glyph_protocol
  std::vector<uint8_t> bytes;  // other (the whole string)
  bool truncated = false;      // other: bytes past the maximum were dropped
};

class ApcHandler {
 public:
  // The default maximum of a kitty payload: 65 MiB, enough for a 4096 x 4096 RGBA image in base64
  // with room to spare.
  static constexpr uint64_t kDefaultKittyMax = 68157440;
  // The default maximum of a glyph-protocol string: 1 MiB.
  static constexpr uint64_t kDefaultGlyphMax = 1048576;

  struct Options {
    // Bytes kept of an other string; 0 ignores other strings.
    uint64_t other_max = 0;
    std::optional<uint64_t> kitty_max;
    std::optional<uint64_t> glyph_max;
    bool kitty_enabled = true;
    bool glyph_enabled = true;
  };

  enum class State : uint8_t { inactive, ignoring, identifying, kitty_graphics, glyph_protocol, other };

  ApcHandler() : ApcHandler(Options{}) {}
  explicit ApcHandler(Options options) : options_(options) {}

  // apc_start: releases what the previous string left and starts identifying.
  void start();
  // One byte of the string.
  void feed(uint8_t c);
  // A run of bytes (none of them ESC, CAN, SUB or from 0x80 up): the same result as feed() for
  // each, with payload, glyph and other bytes appended in bulk.
  void feedSlice(std::span<const uint8_t> bytes);
  // apc_end: turns the collected string into a command (or nothing) and becomes inactive.
  std::optional<ApcCommand> end();
  // Releases whatever the current state holds.
  void deinit();

  State state() const { return state_; }

 private:
  void startOther(std::span<const uint8_t> prefix, std::span<const uint8_t> further);
  void appendOther(std::span<const uint8_t> bytes);
  void kittyError(KittyCommandParser::Error e);
  void appendGlyph(std::span<const uint8_t> bytes);

  Options options_;
  State state_ = State::inactive;
  std::array<uint8_t, 7> prefix_{};
  uint8_t prefix_len_ = 0;
  std::optional<KittyCommandParser> kitty_;
  std::vector<uint8_t> buffer_;  // glyph protocol or other
  bool truncated_ = false;
};

}  // namespace corvath
