#pragma once
// surfacerun's key and view verbs:
//   key [press|release|repeat] NAME [mods=M] [consumed=M] [text="T"] [unshifted=U+XXXX|none]
//       [composing] [code=N]          -> true|false
//   is-binding (the key verb's arguments)   -> false | true flags=0xNN
//   translation-mods M                 -> 0xNNN
//   text "T"; preedit "T"|none; focus true|false; visible true|false; scale X Y; size W H;
//   scheme light|dark; pid (-> N); captured (-> true|false)
// NAME is a key's name (key_a, arrow_up, numpad_5, shift_left); its key code is the table's
// unless code= gives one, and the unshifted code point is the key's US character unless given.
// M as in surfacerun_mouse.h.

#include <optional>
#include <string>
#include <vector>

#include "core/include/corvath.h"

namespace surfacerun {

// Runs one of the verbs on the surface: none when `words` is not one of them, false when it is
// one but malformed.
std::optional<bool> runKeyVerb(corvath_surface_t surface, const std::vector<std::string>& words);

}  // namespace surfacerun
