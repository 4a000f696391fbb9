#pragma once
// 24-bit colours and the one colour grammar of the system: configuration values and the colours
// that programs send in OSC sequences are read by the same `parseColor`.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace corvath {

struct Rgb {
  uint8_t r = 0, g = 0, b = 0;
  bool operator==(const Rgb&) const = default;
};

// Spaces and tabs around the text are ignored. Accepts an X11 colour name (letter case ignored),
// "#" with 3, 6, 9 or 12 hexadecimal digits, 3 or 6 hexadecimal digits without "#", "rgb:" with
// three "/"-separated fields of 1 to 4 hexadecimal digits, and "rgbi:" with three intensities from
// 0 to 1. False, with `out` untouched, for anything else. Allocates nothing.
[[nodiscard]] bool parseColor(std::string_view text, Rgb& out) noexcept;

// An X11 colour name, letters compared without regard to case.
std::optional<Rgb> x11ColorByName(std::string_view name) noexcept;
size_t x11ColorCount() noexcept;

}  // namespace corvath
