#pragma once
// A 128-bit identifier of tabs, panes and helper buffers, written in its 36-character text form
// with upper-case hexadecimal digits (the form the helper session names and the saved workspace use).

#include <array>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace kavro {

struct Uuid {
  std::array<uint8_t, 16> bytes{};

  // A new random (version 4) identifier.
  [[nodiscard]] static Uuid random();
  // Accepts exactly 8-4-4-4-12 hexadecimal digits joined by hyphens, in either case.
  [[nodiscard]] static std::optional<Uuid> parse(std::string_view text);
  [[nodiscard]] std::string text() const;

  auto operator<=>(const Uuid&) const = default;
};

}  // namespace kavro

template <>
struct std::hash<kavro::Uuid> {
  size_t operator()(const kavro::Uuid& id) const noexcept {
    uint64_t h = 1469598103934665603ull;
    for (uint8_t b : id.bytes) h = (h ^ b) * 1099511628211ull;
    return static_cast<size_t>(h);
  }
};
