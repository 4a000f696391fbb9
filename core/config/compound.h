#pragma once
// Configuration values that hold more than one value: flag sets, repeatable lists, the codepoint
// maps, the palette, the light/dark theme pair, the scroll multiplier, the environment map, the
// input list, the modifier remap set and the colour list.

#include <array>
#include <bitset>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "core/config/errors.h"
#include "core/config/values.h"

namespace corvath::config {

// A set of named flags, one bit each from bit 0 in the order of Spec::names.
template <typename Spec>
struct FlagSet {
  uint8_t bits = Spec::defaults;
  bool has(size_t bit) const { return (bits >> bit) & 1; }
  bool operator==(const FlagSet&) const = default;
};

// "true"/"false" for all flags, else comma-separated names with "no-" clearing a flag, applied to
// the type's defaults. InvalidValue for an empty item or an unknown name.
[[nodiscard]] Error parseFlagBits(std::string_view text, const std::string_view* names, size_t count,
                                  uint8_t defaults, uint8_t& out);
template <typename Spec>
[[nodiscard]] Error parseFlagSet(std::string_view text, FlagSet<Spec>& out) {
  return parseFlagBits(text, Spec::names, std::size(Spec::names), Spec::defaults, out.bits);
}

#define CORVATH_FLAGS(Name, defaultBits, ...)                           \
  struct Name##Spec {                                                  \
    static constexpr std::string_view names[] = {__VA_ARGS__};         \
    static constexpr uint8_t defaults = defaultBits;                   \
  };                                                                   \
  using Name = FlagSet<Name##Spec>;

CORVATH_FLAGS(FontSyntheticStyle, 0b111, "bold", "italic", "bold-italic")
CORVATH_FLAGS(FontShapingBreak, 0b1, "cursor")
CORVATH_FLAGS(FreetypeLoadFlags, 0b11001, "hinting", "force-autohint", "monochrome", "autohint", "light")
CORVATH_FLAGS(ScrollToBottom, 0b01, "keystroke", "output")
CORVATH_FLAGS(SplitPreserveZoom, 0b0, "navigation")
CORVATH_FLAGS(NotifyOnCommandFinishAction, 0b01, "bell", "notify")
CORVATH_FLAGS(ShellIntegrationFeatures, 0b100101, "cursor", "sudo", "title", "ssh-env", "ssh-terminfo", "path")
CORVATH_FLAGS(XtChecksumExtension, 0b00111, "negate", "attributes", "trim", "undrawn", "full")
CORVATH_FLAGS(BellFeatures, 0b01100, "system", "audio", "attention", "title", "border")
CORVATH_FLAGS(AppNotifications, 0b11, "clipboard-copy", "config-reload")
#undef CORVATH_FLAGS

struct RepeatableString {
  std::vector<std::string> list;
  bool replace_on_next = false;
  bool operator==(const RepeatableString&) const = default;
};
[[nodiscard]] Error parseRepeatableString(std::string_view text, RepeatableString& out);

struct RepeatablePath {
  std::vector<ConfigPath> list;
  bool operator==(const RepeatablePath&) const = default;
};
void parseRepeatablePath(std::string_view text, RepeatablePath& out);

struct FontVariation {
  double value = 0;
  uint32_t tag = 0;  // four bytes, big-endian: "wght" is 0x77676874
  bool operator==(const FontVariation&) const = default;
};
struct RepeatableFontVariation {
  std::vector<FontVariation> list;
  bool operator==(const RepeatableFontVariation&) const = default;
};
[[nodiscard]] Error parseFontVariation(std::string_view text, RepeatableFontVariation& out);

struct CodepointRange {
  uint32_t first = 0, last = 0;
  bool operator==(const CodepointRange&) const = default;
};

// Reads "U+XXXX" and "U+XXXX-U+YYYY" items separated by ",".
class UnicodeRangeIterator {
 public:
  explicit UnicodeRangeIterator(std::string_view text) : text_(text) {}
  // False at the end; err is InvalidValue for a malformed item.
  bool next(CodepointRange& out, Error& err);

 private:
  std::string_view text_;
  size_t pos_ = 0;
};

struct FontCodepointMap {
  struct Entry {
    CodepointRange range;
    std::string family;  // the descriptor's family; every other descriptor field is empty
    bool operator==(const Entry&) const = default;
  };
  std::vector<Entry> list;
  bool operator==(const FontCodepointMap&) const = default;
};
[[nodiscard]] Error parseFontCodepointMap(std::string_view text, FontCodepointMap& out);

struct ClipboardCodepointMap {
  struct Entry {
    CodepointRange range;
    std::variant<uint32_t, std::string> replacement;
    bool operator==(const Entry&) const = default;
  };
  std::vector<Entry> list;
  bool operator==(const ClipboardCodepointMap&) const = default;
};
[[nodiscard]] Error parseClipboardCodepointMap(std::string_view text, ClipboardCodepointMap& out);

struct SelectionWordChars {
  std::vector<uint32_t> codepoints;
  bool operator==(const SelectionWordChars&) const = default;
};
SelectionWordChars defaultSelectionWordChars();
[[nodiscard]] Error parseSelectionWordChars(std::string_view text, SelectionWordChars& out);

struct Palette {
  std::array<Rgb, 256> colors;
  std::bitset<256> mask;  // entries set explicitly by configuration
  bool operator==(const Palette&) const = default;
};
Palette defaultPalette();
[[nodiscard]] Error parsePaletteEntry(std::string_view text, Palette& out);

struct Theme {
  std::string light, dark;
  bool operator==(const Theme&) const = default;
};
[[nodiscard]] Error parseTheme(std::string_view text, Theme& out);

struct MouseScrollMultiplier {
  double precision = 1.0, discrete = 3.0;
  bool operator==(const MouseScrollMultiplier&) const = default;
};
[[nodiscard]] Error parseMouseScrollMultiplier(std::string_view text, MouseScrollMultiplier& out);

// An insertion-ordered map of environment variable names to values.
struct EnvMap {
  std::vector<std::pair<std::string, std::string>> entries;
  const std::string* get(std::string_view name) const;
  void put(std::string_view name, std::string_view value);
  void remove(std::string_view name);
  bool operator==(const EnvMap&) const = default;
};
[[nodiscard]] Error parseEnvEntry(std::string_view text, EnvMap& out);

struct RepeatableInput {
  struct Item {
    enum class Kind : uint8_t { raw, path };
    Kind kind = Kind::raw;
    std::string data;  // kept with its escapes; decoded when the surface sends it
    bool operator==(const Item&) const = default;
  };
  std::vector<Item> list;
  bool operator==(const RepeatableInput&) const = default;
};
[[nodiscard]] Error parseInput(std::string_view text, RepeatableInput& out);

// Modifier bits of key events and triggers.
namespace mods {
inline constexpr uint16_t shift = 0x1, ctrl = 0x2, alt = 0x4, super_ = 0x8;
inline constexpr uint16_t caps_lock = 0x10, num_lock = 0x20;
inline constexpr uint16_t shift_right = 0x40, ctrl_right = 0x80, alt_right = 0x100, super_right = 0x200;
inline constexpr uint16_t sides = 0x3C0;
}  // namespace mods

// One side of a key-remap entry: a modifier name with an optional "left_"/"right_" side.
struct KeyRemap {
  uint8_t modifier = 0;  // shift 0, ctrl 1, alt 2, super 3
  uint8_t side = 0;      // left 0, right 1
  bool side_given = false;

  [[nodiscard]] static Error parseModifier(std::string_view text, KeyRemap& out);  // InvalidMod
};

struct KeyRemapSet {
  std::vector<std::pair<uint16_t, uint16_t>> entries;  // from pattern -> to pattern
  uint16_t summary = 0;
  void put(uint16_t from, uint16_t to);
  void remove(uint16_t from);
  std::optional<uint16_t> get(uint16_t from) const;
  void clear() { entries.clear(), summary = 0; }
  // Right-side sources first, the others in their order (finalisation).
  void reorderRightFirst();
  bool operator==(const KeyRemapSet&) const = default;
};
[[nodiscard]] Error parseKeyRemap(std::string_view text, KeyRemapSet& out);

struct ColorList {
  std::vector<Rgb> colors;  // 1 to 64
  bool operator==(const ColorList&) const = default;
};
inline constexpr size_t kMaxColorListSize = 64;  // the window system's icon gradient stops
[[nodiscard]] Error parseColorList(std::string_view text, ColorList& out);

}  // namespace corvath::config
