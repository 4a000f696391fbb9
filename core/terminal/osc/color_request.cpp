#include "core/terminal/osc/color_request.h"

#include <bit>
#include <cassert>
#include <optional>

namespace corvath {
namespace {

// Palette and special indexes are read up to this value; larger ones are invalid.
constexpr unsigned kMaxIndex = 511;

// The ";"-separated tokens of a payload, empty ones skipped.
class Tokens {
 public:
  explicit Tokens(std::string_view s) : rest_(s) {}
  std::optional<std::string_view> next() {
    while (!rest_.empty()) {
      const size_t semi = rest_.find(';');
      const std::string_view t = rest_.substr(0, semi);
      rest_ = semi == std::string_view::npos ? std::string_view{} : rest_.substr(semi + 1);
      if (!t.empty()) return t;
    }
    return std::nullopt;
  }

 private:
  std::string_view rest_;
};

std::optional<unsigned> index(std::string_view t) {
  unsigned v = 0;
  for (char c : t) {
    if (c < '0' || c > '9') return std::nullopt;
    v = v * 10 + static_cast<unsigned>(c - '0');
    if (v > kMaxIndex) return std::nullopt;
  }
  return v;
}

bool add(ColorRequestList& list, Allocator& a, const ColorRequest& r) {
  ColorRequest* slot = list.addOne(a);
  if (slot == nullptr) return false;
  *slot = r;
  return true;
}

using Kind = ColorRequest::Kind;
using TKind = ColorTarget::Kind;

// OSC 4 and OSC 5: pairs of index and colour, until one is missing or malformed.
bool parsePairs(bool special_only, std::string_view payload, Allocator& a, ColorRequestList& out) {
  Tokens tokens(payload);
  for (;;) {
    const std::optional<std::string_view> i = tokens.next();
    const std::optional<std::string_view> c = i ? tokens.next() : std::nullopt;
    if (!i || !c) return true;
    const std::optional<unsigned> n = index(*i);
    if (!n) return true;
    ColorTarget target;
    if (special_only) {
      if (*n > 4) return true;
      target = {TKind::special, static_cast<uint8_t>(*n)};
    } else if (*n <= 255) {
      target = {TKind::palette, static_cast<uint8_t>(*n)};
    } else if (*n <= 260) {
      target = {TKind::special, static_cast<uint8_t>(*n - 256)};
    } else {
      return true;
    }
    ColorRequest r;
    r.target = target;
    if (*c == "?") {
      r.kind = Kind::query;
    } else if (parseColor(*c, r.color)) {
      r.kind = Kind::set;
    } else {
      return true;
    }
    if (!add(out, a, r)) return false;
  }
}

}  // namespace

ColorRequest* ColorRequestList::addOne(Allocator& allocator) noexcept {
  if (size_ < kInline) return &inline_[size_++];
  const size_t i = size_ - kInline;
  // Shelves before k hold 4 * (2^k - 1) requests.
  const size_t k = static_cast<size_t>(std::bit_width(i / 4 + 1)) - 1;
  const size_t offset = i - 4 * ((size_t{1} << k) - 1);
  if (k >= kMaxShelves) return nullptr;
  if (k == shelf_count_) {
    void* p = allocator.alloc(sizeof(ColorRequest) * (size_t{4} << k), alignof(ColorRequest));
    if (p == nullptr) return nullptr;
    shelves_[k] = static_cast<ColorRequest*>(p);
    ++shelf_count_;
  }
  ++size_;
  return &shelves_[k][offset];
}

const ColorRequest& ColorRequestList::at(size_t i) const {
  assert(i < size_);
  if (i < kInline) return inline_[i];
  const size_t j = i - kInline;
  const size_t k = static_cast<size_t>(std::bit_width(j / 4 + 1)) - 1;
  return shelves_[k][j - 4 * ((size_t{1} << k) - 1)];
}

void ColorRequestList::deinit(Allocator& allocator) noexcept {
  for (size_t k = 0; k < shelf_count_; ++k)
    allocator.free(shelves_[k], sizeof(ColorRequest) * (size_t{4} << k), alignof(ColorRequest));
  shelf_count_ = 0;
  size_ = 0;
}

bool writeRgbReport(Rgb color, Writer& w) {
  static constexpr char kHex[] = "0123456789abcdef";
  char out[4 + 3 * 5 - 1];
  size_t n = 0;
  for (char c : std::string_view("rgb:")) out[n++] = c;
  const uint8_t channels[3] = {color.r, color.g, color.b};
  for (size_t i = 0; i < 3; ++i) {
    if (i != 0) out[n++] = '/';
    const uint8_t v = channels[i];
    out[n++] = kHex[v >> 4];
    out[n++] = kHex[v & 15];
    out[n++] = kHex[v >> 4];
    out[n++] = kHex[v & 15];
  }
  return w.write({out, n});
}

bool parseDynamicColors(uint8_t start, std::string_view payload, Allocator& allocator,
                        ColorRequestList& out) noexcept {
  Tokens tokens(payload);
  for (unsigned number = start; number <= 19; ++number) {
    const std::optional<std::string_view> t = tokens.next();
    if (!t) break;
    ColorRequest r;
    r.target = {TKind::dynamic, static_cast<uint8_t>(number)};
    if (*t == "?") {
      r.kind = Kind::query;
    } else if (parseColor(*t, r.color)) {
      r.kind = Kind::set;
    } else {
      break;
    }
    if (!add(out, allocator, r)) {
      out.deinit(allocator);
      return false;
    }
  }
  return true;
}

bool parseColorRequests(ColorOperationSource op, std::string_view payload, Allocator& allocator,
                        ColorRequestList& out) noexcept {
  using Src = ColorOperationSource;
  const auto v = static_cast<uint8_t>(op);
  bool ok = true;
  if (op == Src::osc_4 || op == Src::osc_5) {
    ok = parsePairs(op == Src::osc_5, payload, allocator, out);
  } else if (op >= Src::osc_10 && op <= Src::osc_19) {
    return parseDynamicColors(static_cast<uint8_t>(10 + v - static_cast<uint8_t>(Src::osc_10)),
                              payload, allocator, out);
  } else if (op == Src::osc_104 || op == Src::osc_105) {
    const bool special_only = op == Src::osc_105;
    Tokens tokens(payload);
    while (ok) {
      const std::optional<std::string_view> t = tokens.next();
      if (!t) break;
      const std::optional<unsigned> n = index(*t);
      if (!n) continue;
      ColorRequest r;
      r.kind = Kind::reset;
      if (special_only) {
        if (*n > 4) continue;
        r.target = {TKind::special, static_cast<uint8_t>(*n)};
      } else if (*n <= 255) {
        r.target = {TKind::palette, static_cast<uint8_t>(*n)};
      } else if (*n <= 260) {
        r.target = {TKind::special, static_cast<uint8_t>(*n - 256)};
      } else {
        continue;
      }
      ok = add(out, allocator, r);
    }
    if (ok && out.size() == 0) {
      ColorRequest r;
      r.kind = special_only ? Kind::reset_special : Kind::reset_palette;
      ok = add(out, allocator, r);
    }
  } else {
    // OSC 110 to 119 take no parameters: anything but separators makes them do nothing.
    if (payload.find_first_not_of(';') == std::string_view::npos) {
      ColorRequest r;
      r.kind = Kind::reset;
      r.target = {TKind::dynamic,
                  static_cast<uint8_t>(10 + v - static_cast<uint8_t>(Src::osc_110))};
      ok = add(out, allocator, r);
    }
  }
  if (!ok) out.deinit(allocator);
  return ok;
}

}  // namespace corvath
