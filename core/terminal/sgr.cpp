#include "core/terminal/sgr.h"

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

// Extended colour (38, 48, 58) at index i; returns the index of the next unread parameter.
size_t extendedColor(const Reader& r, size_t i, Style::Color& target) {
  const size_t n = r.count();
  if (i + 1 >= n) return i + 1;
  const uint16_t kind = r.at(i + 1);
  if (kind == 5 && i + 2 < n) {
    target = Style::Color::palette(static_cast<uint8_t>(r.at(i + 2)));
    return i + 3;
  }
  if (kind == 2 && n - i >= 5) {
    auto rgb = [&](size_t at) {
      target = Style::Color::rgb(static_cast<uint8_t>(r.at(at)), static_cast<uint8_t>(r.at(at + 1)),
                                 static_cast<uint8_t>(r.at(at + 2)));
    };
    if (!r.colonAfter(i)) {
      rgb(i + 2);
      return i + 5;
    }
    // Colon form: 38:2:R:G:B, or 38:2:S:R:G:B with a colour-space id that is ignored.
    size_t bits = 0;
    for (size_t j = i + 1; j + 1 < n && r.colonAfter(j); j++) bits++;
    if (bits == 3) {
      rgb(i + 2);
      return i + 5;
    }
    if (bits == 4) {
      rgb(i + 3);
      return i + 6;
    }
    return r.skipGroup(i);
  }
  return i + 1;
}

}  // namespace

void applySgr(Style& pen, const SgrParams& params) {
  static constexpr uint16_t reset_only[] = {0};
  // Read through a reference: a copy of the caller's freshly stored parameters would be loaded
  // whole and stall on its stores.
  const SgrParams reset{reset_only, 0, 0};
  const SgrParams& p = params.params.empty() ? reset : params;
  const Reader r(p);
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
      case 0: pen = Style{}; break;
      case 1: pen.flags |= Style::bold; break;
      case 2: pen.flags |= Style::faint; break;
      case 3: pen.flags |= Style::italic; break;
      case 4:
        if (!colon) {
          pen.setUnderline(1);
        } else if (i + 1 < r.count()) {
          if (r.colonAfter(i + 1)) {
            next = r.skipGroup(i);
          } else {
            const uint16_t kind = r.at(i + 1);
            pen.setUnderline(kind <= 5 ? static_cast<uint8_t>(kind) : 1);
            next = i + 2;
          }
        }
        break;
      case 5:
      case 6: pen.flags |= Style::blink; break;
      case 7: pen.flags |= Style::inverse; break;
      case 8: pen.flags |= Style::invisible; break;
      case 9: pen.flags |= Style::strikethrough; break;
      case 21: pen.setUnderline(2); break;
      case 22: pen.flags &= static_cast<uint16_t>(~(Style::bold | Style::faint)); break;
      case 23: pen.flags &= static_cast<uint16_t>(~Style::italic); break;
      case 24: pen.setUnderline(0); break;
      case 25: pen.flags &= static_cast<uint16_t>(~Style::blink); break;
      case 27: pen.flags &= static_cast<uint16_t>(~Style::inverse); break;
      case 28: pen.flags &= static_cast<uint16_t>(~Style::invisible); break;
      case 29: pen.flags &= static_cast<uint16_t>(~Style::strikethrough); break;
      case 38: next = extendedColor(r, i, pen.fg); break;
      case 39: pen.fg = {}; break;
      case 48: next = extendedColor(r, i, pen.bg); break;
      case 49: pen.bg = {}; break;
      case 53: pen.flags |= Style::overline; break;
      case 55: pen.flags &= static_cast<uint16_t>(~Style::overline); break;
      case 58: next = extendedColor(r, i, pen.underline_color); break;
      case 59: pen.underline_color = {}; break;
      default:
        if (v >= 30 && v <= 37) pen.fg = Style::Color::palette(static_cast<uint8_t>(v - 30));
        else if (v >= 40 && v <= 47) pen.bg = Style::Color::palette(static_cast<uint8_t>(v - 40));
        else if (v >= 90 && v <= 97) pen.fg = Style::Color::palette(static_cast<uint8_t>(v - 82));
        else if (v >= 100 && v <= 107) pen.bg = Style::Color::palette(static_cast<uint8_t>(v - 92));
        break;
    }
    i = next;
  }
}

}  // namespace corvath
