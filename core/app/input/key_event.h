#pragma once
// `KeyEvent`: the core's form of one key event of the view, and the names of the physical keys
// that key handling and encoding look at. Plain values, no state: any thread may use them.

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

#include "core/config/binding.h"
#include "core/config/compound.h"

namespace corvath::app {

using config::Key;

namespace keys {

inline constexpr std::string_view kNames[] = {
#include "core/config/key_names.inc"
};

// The number of a key by its exact name; an unknown name does not compile.
consteval Key named(std::string_view name) {
  for (Key k = 0; k < std::size(kNames); ++k)
    if (kNames[k] == name) return k;
  throw "unknown key name";
}

inline constexpr Key unidentified = 0;
inline constexpr Key backquote = named("backquote"), backslash = named("backslash"),
                     bracket_left = named("bracket_left"), bracket_right = named("bracket_right"),
                     comma = named("comma"), digit_0 = named("digit_0"), digit_9 = named("digit_9"),
                     equal = named("equal"), key_a = named("key_a"), key_z = named("key_z"),
                     minus = named("minus"), period = named("period"), quote = named("quote"),
                     semicolon = named("semicolon"), slash = named("slash");
inline constexpr Key alt_left = named("alt_left"), alt_right = named("alt_right"),
                     backspace = named("backspace"), caps_lock = named("caps_lock"),
                     context_menu = named("context_menu"), control_left = named("control_left"),
                     control_right = named("control_right"), enter = named("enter"),
                     meta_left = named("meta_left"), meta_right = named("meta_right"),
                     shift_left = named("shift_left"), shift_right = named("shift_right"),
                     space = named("space"), tab = named("tab");
inline constexpr Key del = named("delete"), end = named("end"), help = named("help"), home = named("home"),
                     insert = named("insert"), page_down = named("page_down"), page_up = named("page_up"),
                     arrow_down = named("arrow_down"), arrow_left = named("arrow_left"),
                     arrow_right = named("arrow_right"), arrow_up = named("arrow_up");
inline constexpr Key num_lock = named("num_lock"), numpad_0 = named("numpad_0"), numpad_9 = named("numpad_9"),
                     numpad_add = named("numpad_add"), numpad_decimal = named("numpad_decimal"),
                     numpad_divide = named("numpad_divide"), numpad_enter = named("numpad_enter"),
                     numpad_equal = named("numpad_equal"), numpad_multiply = named("numpad_multiply"),
                     numpad_subtract = named("numpad_subtract"), numpad_separator = named("numpad_separator"),
                     numpad_up = named("numpad_up"), numpad_down = named("numpad_down"),
                     numpad_right = named("numpad_right"), numpad_left = named("numpad_left"),
                     numpad_begin = named("numpad_begin"), numpad_home = named("numpad_home"),
                     numpad_end = named("numpad_end"), numpad_insert = named("numpad_insert"),
                     numpad_delete = named("numpad_delete"), numpad_page_up = named("numpad_page_up"),
                     numpad_page_down = named("numpad_page_down");
inline constexpr Key escape = named("escape"), f1 = named("f1"), f2 = named("f2"), f3 = named("f3"),
                     f4 = named("f4"), f5 = named("f5"), f12 = named("f12"), f13 = named("f13"),
                     f25 = named("f25"), print_screen = named("print_screen"),
                     scroll_lock = named("scroll_lock"), pause = named("pause");

// The eight modifier keys (left and right alt, control, meta and shift).
constexpr bool isModifier(Key k) {
  return k == alt_left || k == alt_right || k == control_left || k == control_right || k == meta_left ||
         k == meta_right || k == shift_left || k == shift_right;
}

}  // namespace keys

// The character a key gives unshifted on a US keyboard (`Key.codepoint`), or none.
std::optional<uint32_t> keyCodepoint(Key key);

enum class KeyAction : uint8_t { release = 0, press = 1, repeat = 2 };

// The result of key handling: ignored (the window system may handle the key), consumed, or closed
// (the key closed the surface; nothing of it may be touched afterwards).
enum class InputEffect : uint8_t { ignored = 0, consumed = 1, closed = 2 };

struct KeyEvent {
  std::string_view text;  // UTF-8 as the application gave it; may be invalid
  KeyAction action = KeyAction::press;
  Key key = keys::unidentified;
  uint32_t unshifted_codepoint = 0;  // 0: none
  uint16_t mods = 0;                 // `config::mods` bits
  uint16_t consumed_mods = 0;
  bool composing = false;

  // Shift, ctrl, alt and super without sides and locks: what triggers and the legacy modifier
  // parameter use.
  uint16_t bindingMods() const { return mods & 0xF; }
  // The modifiers the layout did not use up for the text.
  uint16_t effectiveMods() const { return text.empty() ? mods : static_cast<uint16_t>(mods & ~consumed_mods); }
  // The identity a press and its release share: Wyhash over the key, the unshifted code point and
  // the binding modifiers.
  uint64_t bindingIdentity() const;
};

// The triggers a key event can match, in lookup order: the physical key, its single code point,
// its unshifted code point, then the catch-all with and without its modifiers (each once). Made
// once per event with their hashes, then looked up in every set the event may reach.
class EventTriggers {
 public:
  explicit EventTriggers(const KeyEvent& e);
  // The entry of `set` the event triggers; null when none.
  const config::Binding::Set::Entry* find(const config::Binding::Set& set) const;

 private:
  void add(const config::Binding::Trigger& t);
  std::array<config::Binding::Trigger, 5> triggers_;
  std::array<uint64_t, 5> hashes_{};
  size_t count_ = 0;
};

// The entry of `set` that the event triggers, as `EventTriggers` looks it up. Null when none.
const config::Binding::Set::Entry* getEvent(const config::Binding::Set& set, const KeyEvent& e);

}  // namespace corvath::app
