#include "core/terminal/sgr.h"

#include <bit>
#include <cstring>

namespace corvath {
namespace {

class Reader {
 public:
  explicit Reader(const SgrParams& p) : p_(p) {}

  size_t count() const { return p_.params.size(); }
  uint16_t at(size_t i) const { return p_.params[i]; }
  bool colonAfter(size_t i) const { return i < 32 && ((p_.sep >> i) & 1); }

  // The index just past the colon group that parameter i belongs to or starts.
  size_t skipGroup(size_t i) const {
    while (i < count() && colonAfter(i)) i++;
    return i + 1;
  }

 private:
  const SgrParams& p_;
};

// A colour as the 32-bit little-endian word of its four bytes: the tag, then the palette index
// or red, green and blue.
constexpr uint32_t paletteWord(uint16_t i) { return 1u | uint32_t{static_cast<uint8_t>(i)} << 8; }
constexpr uint32_t rgbWord(uint16_t r, uint16_t g, uint16_t b) {
  return 2u | uint32_t{static_cast<uint8_t>(r)} << 8 | uint32_t{static_cast<uint8_t>(g)} << 16 |
         uint32_t{static_cast<uint8_t>(b)} << 24;
}

// The pen as the two words it is compared and hashed as (Style::words): foreground and background
// in the first, underline colour and flags in the second. The pen is read and written whole, two
// words at a time: one stored in parts and then read as words (by the comparison and the hash
// that follow every change) would wait for the parts to reach the cache.
static_assert(std::endian::native == std::endian::little);
struct Pen {
  uint64_t w0 = 0, w1 = 0;

  void fg(uint32_t c) { w0 = (w0 & 0xFFFFFFFF00000000ull) | c; }
  void bg(uint32_t c) { w0 = (w0 & 0xFFFFFFFFull) | uint64_t{c} << 32; }
  void underlineColor(uint32_t c) { w1 = (w1 & 0xFFFFFFFF00000000ull) | c; }
  void set(uint16_t f) { w1 |= uint64_t{f} << 32; }
  void clear(uint16_t f) { w1 &= ~(uint64_t{f} << 32); }
  void underline(uint8_t kind) { w1 = (w1 & ~(uint64_t{7} << 40)) | uint64_t{kind & 7u} << 40; }
};

// Extended colour (38, 48, 58) at index i: the index of the next unread parameter, and the colour
// when one was given.
struct Extended {
  size_t next;
  bool set;
  uint32_t color;
};

Extended extendedColor(const Reader& r, size_t i) {
  const size_t n = r.count();
  if (i + 1 >= n) return {i + 1, false, 0};
  const uint16_t kind = r.at(i + 1);
  if (kind == 5 && i + 2 < n) return {i + 3, true, paletteWord(r.at(i + 2))};
  if (kind == 2 && n - i >= 5) {
    auto rgb = [&](size_t at) { return rgbWord(r.at(at), r.at(at + 1), r.at(at + 2)); };
    if (!r.colonAfter(i)) return {i + 5, true, rgb(i + 2)};
    // Colon form: 38:2:R:G:B, or 38:2:S:R:G:B with a colour-space id that is ignored.
    size_t bits = 0;
    for (size_t j = i + 1; j + 1 < n && r.colonAfter(j); j++) bits++;
    if (bits == 3) return {i + 5, true, rgb(i + 2)};
    if (bits == 4) return {i + 6, true, rgb(i + 3)};
    return {r.skipGroup(i), false, 0};
  }
  return {i + 1, false, 0};
}

}  // namespace

void applySgr(Style& style, const SgrParams& params) {
  static constexpr uint16_t reset_only[] = {0};
  // Read through a reference: a copy of the caller's freshly stored parameters would be loaded
  // whole and stall on its stores.
  const SgrParams reset{reset_only, 0, 0};
  const SgrParams& p = params.params.empty() ? reset : params;
  const Reader r(p);
  Pen pen;
  style.words(pen.w0, pen.w1);
  size_t i = p.first;
  while (i < r.count()) {
    const uint16_t v = r.at(i);
    const bool colon = r.colonAfter(i);
    if (colon && v != 4 && v != 38 && v != 48 && v != 58) {
      i = r.skipGroup(i);
      continue;
    }
    size_t next = i + 1;
    switch (v) {
      case 0: pen = Pen{}; break;
      case 1: pen.set(Style::bold); break;
      case 2: pen.set(Style::faint); break;
      case 3: pen.set(Style::italic); break;
      case 4:
        if (!colon) {
          pen.underline(1);
        } else if (i + 1 < r.count()) {
          if (r.colonAfter(i + 1)) {
            next = r.skipGroup(i);
          } else {
            const uint16_t kind = r.at(i + 1);
            pen.underline(kind <= 5 ? static_cast<uint8_t>(kind) : 1);
            next = i + 2;
          }
        }
        break;
      case 5:
      case 6: pen.set(Style::blink); break;
      case 7: pen.set(Style::inverse); break;
      case 8: pen.set(Style::invisible); break;
      case 9: pen.set(Style::strikethrough); break;
      case 21: pen.underline(2); break;
      case 22: pen.clear(Style::bold | Style::faint); break;
      case 23: pen.clear(Style::italic); break;
      case 24: pen.underline(0); break;
      case 25: pen.clear(Style::blink); break;
      case 27: pen.clear(Style::inverse); break;
      case 28: pen.clear(Style::invisible); break;
      case 29: pen.clear(Style::strikethrough); break;
      case 38:
      case 48:
      case 58: {
        const Extended e = extendedColor(r, i);
        next = e.next;
        if (e.set) {
          if (v == 38)
            pen.fg(e.color);
          else if (v == 48)
            pen.bg(e.color);
          else
            pen.underlineColor(e.color);
        }
        break;
      }
      case 39: pen.fg(0); break;
      case 49: pen.bg(0); break;
      case 53: pen.set(Style::overline); break;
      case 55: pen.clear(Style::overline); break;
      case 59: pen.underlineColor(0); break;
      default:
        if (v >= 30 && v <= 37) pen.fg(paletteWord(v - 30));
        else if (v >= 40 && v <= 47) pen.bg(paletteWord(v - 40));
        else if (v >= 90 && v <= 97) pen.fg(paletteWord(v - 82));
        else if (v >= 100 && v <= 107) pen.bg(paletteWord(v - 92));
        break;
    }
    i = next;
  }
  std::memcpy(static_cast<void*>(&style), &pen.w0, 8);
  std::memcpy(reinterpret_cast<uint8_t*>(&style) + 8, &pen.w1, 8);
}

}  // namespace corvath
