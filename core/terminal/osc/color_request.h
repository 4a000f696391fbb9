#pragma once
// The requests of the OSC colour operations (OSC 4, 5, 10 to 19, 104, 105, 110 to 119): what the
// parser makes of their payloads, and the report form of a colour.
//
// A request list keeps two requests inside itself and the rest in shelves of 4, 8, 16, ...
// requests taken from the parser's allocator, so the usual one- or two-colour sequence allocates
// nothing and a request never moves once added.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/support/color.h"
#include "core/support/page_allocator.h"
#include "core/support/writer.h"

namespace corvath {

// The command number that produced a colour operation.
enum class ColorOperationSource : uint8_t {
  osc_4,
  osc_5,
  osc_10,
  osc_11,
  osc_12,
  osc_13,
  osc_14,
  osc_15,
  osc_16,
  osc_17,
  osc_18,
  osc_19,
  osc_104,
  osc_105,
  osc_110,
  osc_111,
  osc_112,
  osc_113,
  osc_114,
  osc_115,
  osc_116,
  osc_117,
  osc_118,
  osc_119,
};

// The dynamic colours by their OSC number.
enum class DynamicColor : uint8_t {
  foreground = 10,
  background = 11,
  cursor = 12,
  pointer_foreground = 13,
  pointer_background = 14,
  tektronix_foreground = 15,
  tektronix_background = 16,
  highlight_background = 17,
  tektronix_cursor = 18,
  highlight_foreground = 19,
};

struct ColorTarget {
  enum class Kind : uint8_t { palette = 0, special = 1, dynamic = 2 };
  Kind kind = Kind::palette;
  // Palette index 0-255, special colour 0-4, or the `DynamicColor` number 10-19.
  uint8_t value = 0;
  bool operator==(const ColorTarget&) const = default;
};

struct ColorRequest {
  enum class Kind : uint8_t { set = 0, query = 1, reset = 2, reset_palette = 3, reset_special = 4 };
  Kind kind = Kind::set;
  Rgb color;  // for set
  ColorTarget target;  // for set, query and reset
  bool operator==(const ColorRequest&) const = default;
};

class ColorRequestList {
 public:
  static constexpr size_t kInline = 2;
  // Shelf k holds 4 << k requests; 24 shelves hold far more than a 2048-byte payload can ask for.
  static constexpr size_t kMaxShelves = 24;

  ColorRequestList() = default;
  ColorRequestList(const ColorRequestList&) = delete;
  ColorRequestList& operator=(const ColorRequestList&) = delete;

  // The slot of a new request at the end; nullptr when a shelf cannot be allocated.
  [[nodiscard]] ColorRequest* addOne(Allocator& allocator) noexcept;
  size_t size() const { return size_; }
  const ColorRequest& at(size_t i) const;
  // Frees every shelf; the list is empty afterwards.
  void deinit(Allocator& allocator) noexcept;

 private:
  std::array<ColorRequest, kInline> inline_{};
  std::array<ColorRequest*, kMaxShelves> shelves_{};
  size_t shelf_count_ = 0;
  size_t size_ = 0;
};

// "rgb:" and the three channels as four lower-case hexadecimal digits each (the 8-bit value
// repeated), separated by "/": rgb:1212/abab/0000.
[[nodiscard]] bool writeRgbReport(Rgb color, Writer& w);

// Fills `out` (empty) with the requests of `payload` for the command `op`. False only when a
// shelf could not be allocated: the list is then emptied again.
[[nodiscard]] bool parseColorRequests(ColorOperationSource op, std::string_view payload,
                                      Allocator& allocator, ColorRequestList& out) noexcept;

// The tokens after the command number 10-19 applied to that dynamic colour and the ones after it.
[[nodiscard]] bool parseDynamicColors(uint8_t start, std::string_view payload, Allocator& allocator,
                                      ColorRequestList& out) noexcept;

}  // namespace corvath
