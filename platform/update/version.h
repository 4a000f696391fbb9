#pragma once
// Version numbers of updates: dot-separated decimal numbers ("1.10.2"), compared numerically so
// that 1.10 is newer than 1.9. Anything else is not a version, and is never offered.

#include <optional>
#include <string_view>

namespace platform::update {

// Negative, zero or positive as `a` is older than, equal to or newer than `b`; none when either is
// not a version. Missing trailing parts count as 0 ("1.2" equals "1.2.0").
[[nodiscard]] std::optional<int> compareVersions(std::string_view a, std::string_view b);

[[nodiscard]] bool isVersion(std::string_view text);

}  // namespace platform::update
