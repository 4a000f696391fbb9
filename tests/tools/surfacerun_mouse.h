#pragma once
// surfacerun's mouse verbs:
//   mouse-pos X Y [mods=M]        X, Y in points, or @C,R[/FX,FY]: cell C,R at fractions FX, FY of
//                                 its width and height (0.5,0.5), from the surface's own size,
//                                 padding and scale; "nan" and negative values pass through
//   mouse press|release left|right|middle|unknown|4..11 [mods=M]     -> true|false
//   scroll DX DY [precise] [momentum=N]
//   pressure STAGE [P]
//   ime-point                     -> X Y W H
// M: none, or "+"-joined shift, ctrl, alt, super, caps_lock, num_lock, right_shift, right_ctrl,
// right_alt, right_super (the modifier with its side bit), or 0xNNN.

#include <optional>
#include <string>
#include <vector>

#include "core/include/corvath.h"

namespace surfacerun {

// A whole word as a floating-point number; false when it is empty or has anything after the number.
bool parseDouble(const std::string& s, double& out);

// Modifier text as above; false when it is not.
bool parseMods(const std::string& text, int32_t& out);

// Runs one of the verbs on the surface: none when `words` is not a mouse verb, false when it is
// one but malformed.
std::optional<bool> runMouseVerb(corvath_surface_t surface, const std::vector<std::string>& words);

}  // namespace surfacerun
