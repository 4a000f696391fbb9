#pragma once
// The text forms surfacerun prints: runtime actions by their C fields, and the termio messages a
// surface queues.

#include <string>
#include <string_view>

#include "core/include/corvath.h"
#include "core/termio/termio_message.h"

namespace surfacerun {

// Bytes in double quotes: \\ \" \e, \xHH for other controls and DEL, everything else as it is.
std::string quoted(std::string_view bytes);
std::string_view actionName(uint32_t tag);
// A number as the tool prints points and fractions: the shortest of fixed and exponent forms (%g).
std::string number(double v);
// The fields of the action's C payload in order, each after one blank; unused fields omitted.
std::string actionFields(const corvath_action_s& a);
// "write: " lines for the write kinds ("small|stable|alloc \"BYTES\""), or the kind's name and
// fields for the others; grant names are secrets and never shown.
std::string termioText(const corvath::termio::TermioMessage& m);
bool isWrite(const corvath::termio::TermioMessage& m);

}  // namespace surfacerun
