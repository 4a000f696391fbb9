#pragma once
// How GDK's view of a key becomes the core's: modifier bits with their sides, the modifier keys
// themselves, the keys that switch the keyboard layout, the keypad's editing keys and the
// characters a key may send as text, and what a key gives under other modifiers. One place for
// every layer that reads keys (the view and its window). Pure functions, testable without a
// display, apart from the two that ask the display's keyboard map.

#include <gdk/gdk.h>

#include <cstdint>
#include <optional>
#include <string>

namespace terminalkit {

// Right-hand modifier keys held down, as the core's right-hand bits (GDK's state has no sides).
using RightHandMods = int32_t;

// The core's modifier bits for GDK's state: shift, control, alt, super and caps lock, with the
// right-hand bit of each of the first four while its right-hand key is held and the modifier is
// on. Num lock is never set.
int32_t coreMods(GdkModifierType state, RightHandMods held);

// Control and super (with their right-hand bits) taken away: what the core may regard as having
// chosen the key's text.
int32_t withoutControlAndSuper(int32_t mods);

// A modifier key: its core bit, and its right-hand bit when it is the right-hand one.
struct ModifierKey {
  int32_t bit = 0;
  int32_t right = 0;
};
std::optional<ModifierKey> modifierKey(guint keyval);

// Keys that switch the keyboard layout; they are not delivered.
bool switchesLayout(guint keyval);

// The key code the core is given for a key. The core knows a key by its position alone, so a
// keypad key would always be its digit; with num lock off the keyboard map makes it a cursor or
// editing key (KP_Home, KP_Up, KP_Insert, ...), and it goes as the main key of that name, which
// sends what that key sends. Every other key keeps its own code.
uint32_t coreKeycode(guint keyval, uint32_t keycode);

// The UTF-8 text a keyval stands for, empty when it has none (function keys, modifiers).
std::string keyvalText(guint keyval);

// Whether a text may be handed to the core as the key's text: its first code point is at least
// 0x20 and not DEL. Control characters never go as text; the core encodes them from the key.
bool printableText(const std::string& text);

// The first code point of a text (0 when empty or invalid).
uint32_t firstCodePoint(const std::string& text);

// The keyval the hardware key gives with `state` in `layout` of the display's keyboard map; 0
// when it gives none.
guint keyvalUnder(GdkDisplay* display, uint32_t keycode, GdkModifierType state, uint32_t layout);

// What the key types without modifiers, in the layout it was pressed in: none when the map has no
// keyval for it, empty when that keyval types nothing.
std::optional<std::string> unmodifiedText(GdkDisplay* display, uint32_t keycode, uint32_t layout);

}  // namespace terminalkit
