#pragma once
// XTGETTCAP's constant capability table.

#include <cstddef>
#include <optional>
#include <string_view>

#include "core/support/writer.h"

namespace corvath {

// The whole reply for a capability named in hex (upper case), or none for a name the table does
// not hold. Names are 4 to 14 hex digits.
std::optional<std::string_view> xtgettcapReply(std::string_view hex_name);
size_t xtgettcapTableSize();
// ESC "P1+r544E=" and `name` in upper-case hex, ESC "\": the TN answer.
[[nodiscard]] bool writeXtgettcapName(Writer& w, std::string_view name);

}  // namespace corvath
