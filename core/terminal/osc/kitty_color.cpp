/*
 * Turns the payload of a kitty colour sequence into query, set and reset requests, and writes the
 * key part of reply entries. The parser cuts the payload at semicolons, resolves each key to a
 * special name or palette index, and appends the good items to the list. A bad item costs only
 * itself and a warning, while reaching past the request limit fails the sequence. The list does
 * not remember its allocator, so append and deinit must be given the same one.
 */
#include "core/terminal/osc/kitty_color.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <optional>

#include "core/support/log.h"

namespace corvath {
namespace {

constexpr std::string_view kColorScope = "osc_kitty_color";

// The order must match the KittyColorSpecial values: parseKey stores the index found here as the
// key's value, and kittyColorKeyName uses it to look the name up again.
constexpr std::array<std::string_view, 8> kSpecialNames = {
    "foreground", "background", "selection_foreground", "selection_background",
    "cursor",     "cursor_text", "visual_bell", "second_transparent_background",
};
// The shortest and longest special names: other lengths are not compared.
constexpr size_t kSpecialMin = 6;
// "cursor" has 6 characters and "second_transparent_background" 29. A new name outside this range
// is not found unless the bounds move with it.
constexpr size_t kSpecialMax = 29;

std::optional<KittyColorKey> parseKey(std::string_view key) {
  if (key.size() >= kSpecialMin && key.size() <= kSpecialMax) {
    for (size_t i = 0; i < kSpecialNames.size(); ++i)
      if (key == kSpecialNames[i])
        return KittyColorKey{KittyColorKey::Tag::special, static_cast<uint8_t>(i)};
  }
  if (key.empty()) return std::nullopt;
  unsigned v = 0;
  for (char c : key) {
    if (c < '0' || c > '9') return std::nullopt;
    // Saturates past 255 so that long digit runs cannot wrap into range.
    v = std::min(v * 10 + static_cast<unsigned>(c - '0'), 256u);
  }
  // 256 stands for every larger number too: "2560" goes 2, 25, 256, and is then held at 256.
  // Leading zeros do no harm, so "0007" is index 7.
  if (v > 255) return std::nullopt;
  return KittyColorKey{KittyColorKey::Tag::palette, static_cast<uint8_t>(v)};
}

std::string_view trimSpaces(std::string_view s) {
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  return s;
}

}  // namespace

// Capacity goes 8, 16, 32 and so on. The new block is obtained before the old one is touched, so a
// failed allocation leaves the list as it was.
bool KittyColorRequestList::append(Allocator& allocator, const KittyColorRequest& r) noexcept {
  if (size_ == capacity_) {
    const size_t cap = capacity_ == 0 ? 8 : capacity_ * 2;
    void* p = allocator.alloc(cap * sizeof(KittyColorRequest), alignof(KittyColorRequest));
    if (p == nullptr) return false;
    if (size_ != 0) std::memcpy(p, data_, size_ * sizeof(KittyColorRequest));
    // The old size is passed to free, so this has to come before capacity_ changes.
    if (data_) allocator.free(data_, capacity_ * sizeof(KittyColorRequest), alignof(KittyColorRequest));
    data_ = static_cast<KittyColorRequest*>(p);
    capacity_ = cap;
  }
  data_[size_++] = r;
  return true;
}

// Clearing the fields makes a second call do nothing and lets the list be filled again.
void KittyColorRequestList::deinit(Allocator& allocator) noexcept {
  if (data_) allocator.free(data_, capacity_ * sizeof(KittyColorRequest), alignof(KittyColorRequest));
  data_ = nullptr;
  size_ = 0;
  capacity_ = 0;
}

bool kittyColorKeyName(Writer& w, KittyColorKey key) {
  if (key.tag == KittyColorKey::Tag::special) {
    if (key.value >= kSpecialNames.size()) return false;
    return w.write(kSpecialNames[key.value]);
  }
  char buf[4];
  size_t n = 0;
  const unsigned v = key.value;
  if (v >= 100) buf[n++] = static_cast<char>('0' + v / 100);
  // The remainder keeps inner zeros: 207 gives 2, then 20 % 10 = 0, then 7.
  if (v >= 10) buf[n++] = static_cast<char>('0' + v / 10 % 10);
  buf[n++] = static_cast<char>('0' + v % 10);
  return w.write({buf, n});
}

// Stops at the first failed write, so a false result can leave part of an entry in the writer.
bool writeKittyColorEntry(Writer& w, KittyColorKey key) {
  return w.write(";") && kittyColorKeyName(w, key) && w.write("=");
}

bool parseKittyColorRequests(std::string_view payload, Allocator& allocator,
                             KittyColorRequestList& out) noexcept {
  for (;;) {
    const size_t semi = payload.find(';');
    const std::string_view item = payload.substr(0, semi);
    // Counts stored requests, not items, and runs before the item is looked at: once the list is
    // full, even an empty or unknown item fails the sequence. Requests already stored stay in the
    // list for the caller to release.
    if (out.size() == kKittyColorMaxRequests) {
      log::warn(kColorScope, "exceeded limit for number of keys in kitty color protocol, ignoring");
      return false;
    }
    const size_t eq = item.find('=');
    // Without "=" the whole item is the key and the value is empty, which means reset, just like
    // "key=". Only the value is trimmed, so a space beside the key makes it unknown.
    const std::string_view key = item.substr(0, eq);
    const std::string_view value =
        eq == std::string_view::npos ? std::string_view{} : trimSpaces(item.substr(eq + 1));
    if (key.empty()) {
      log::warn(kColorScope, "zero length key in kitty color protocol");
    } else if (const std::optional<KittyColorKey> k = parseKey(key); !k) {
      log::warn(kColorScope, "unknown key in kitty color protocol: ", log::Escaped{key});
    } else {
      KittyColorRequest r;
      r.key = *k;
      bool ok = true;
      if (value.empty()) {
        r.kind = KittyColorRequest::Kind::reset;
      } else if (value == "?") {
        r.kind = KittyColorRequest::Kind::query;
      } else if (parseColor(value, r.color)) {
        r.kind = KittyColorRequest::Kind::set;
      } else {
        log::warn(kColorScope, "invalid color format in kitty color protocol: ", log::Escaped{value});
        ok = false;
      }
      if (ok && !out.append(allocator, r))
        log::warn(kColorScope, "unable to append kitty color protocol option: ", log::Err{"OutOfMemory"});
    }
    // A trailing semicolon leaves one more, empty item, which earns the zero length key warning.
    if (semi == std::string_view::npos) return true;
    payload.remove_prefix(semi + 1);
  }
}

}  // namespace corvath
