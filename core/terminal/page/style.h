#pragma once
// The 16-byte text style that cells refer to by id, and the page's set of them.

#include <cstdint>
#include <cstring>

#include "core/terminal/page/ref_counted_set.h"

namespace corvath {

struct Page;

// The pages an interning operation works on: the page that owns the set and, when a value's data
// (hyperlink strings) still lives in another page, that page.
struct SetContext {
  Page* page = nullptr;
  const Page* other = nullptr;
};

struct Style {
  // A colour: tag byte (0 none, 1 palette, 2 RGB) then the palette index or red, green, blue.
  struct Color {
    uint8_t tag = 0;
    uint8_t a = 0, b = 0, c = 0;
    static Color palette(uint8_t i) { return {1, i, 0, 0}; }
    static Color rgb(uint8_t r, uint8_t g, uint8_t bl) { return {2, r, g, bl}; }
    bool operator==(const Color&) const = default;
  };
  enum Flag : uint16_t {
    bold = 1 << 0,
    italic = 1 << 1,
    faint = 1 << 2,
    blink = 1 << 3,
    inverse = 1 << 4,
    invisible = 1 << 5,
    strikethrough = 1 << 6,
    overline = 1 << 7,
  };

  Color fg;
  Color bg;
  Color underline_color;
  uint16_t flags = 0;  // bits 8-10: underline kind
  uint16_t zero = 0;

  void setUnderline(uint8_t kind) {
    flags = static_cast<uint16_t>((flags & ~(7u << 8)) | ((kind & 7u) << 8));
  }
  uint8_t underline() const { return static_cast<uint8_t>((flags >> 8) & 7); }

  void words(uint64_t& w0, uint64_t& w1) const {
    std::memcpy(&w0, this, 8);
    std::memcpy(&w1, reinterpret_cast<const uint8_t*>(this) + 8, 8);
  }
  bool isDefault() const {
    uint64_t w0, w1;
    words(w0, w1);
    return (w0 | w1) == 0;
  }
  bool operator==(const Style& o) const {
    uint64_t a0, a1, b0, b1;
    words(a0, a1);
    o.words(b0, b1);
    return a0 == b0 && a1 == b1;
  }
  uint64_t hash() const;
};
static_assert(sizeof(Style) == 16);

struct StyleTraits {
  using Value = Style;
  using Context = SetContext;
  static constexpr size_t item_size = 32;
  static uint64_t hash(const Style& s, const SetContext&) { return s.hash(); }
  static bool eql(const Style& stored, const uint8_t*, const Style& v, const SetContext&) {
    return stored == v;
  }
  static void discard(const Style&, const SetContext&) {}
  static void discardDuplicate(const Style&, const SetContext&) {}
};

using StyleSet = RefCountedSet<StyleTraits>;

}  // namespace corvath
