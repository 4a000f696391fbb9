#pragma once
// The kitty colour protocol (OSC 21): its keys, requests, the request list the parser fills, and
// the pieces of its reply.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "core/support/color.h"
#include "core/support/page_allocator.h"
#include "core/support/writer.h"

namespace corvath {

// One sequence may carry at most this many requests; the protocol's own limit, so that a reply
// stays bounded.
inline constexpr size_t kKittyColorMaxRequests = 526;

enum class KittyColorSpecial : uint8_t {
  foreground = 0,
  background = 1,
  selection_foreground = 2,
  selection_background = 3,
  cursor = 4,
  cursor_text = 5,
  visual_bell = 6,
  second_transparent_background = 7,
};

struct KittyColorKey {
  enum class Tag : uint8_t { palette = 0, special = 1 };
  Tag tag = Tag::palette;
  uint8_t value = 0;  // palette index, or a `KittyColorSpecial`
  bool operator==(const KittyColorKey&) const = default;
};

struct KittyColorRequest {
  enum class Kind : uint8_t { query = 0, set = 1, reset = 2 };
  Kind kind = Kind::query;
  KittyColorKey key;
  Rgb color;  // for set
  bool operator==(const KittyColorRequest&) const = default;
};

// A growable array on the parser's allocator.
class KittyColorRequestList {
 public:
  KittyColorRequestList() = default;
  KittyColorRequestList(const KittyColorRequestList&) = delete;
  KittyColorRequestList& operator=(const KittyColorRequestList&) = delete;

  [[nodiscard]] bool append(Allocator& allocator, const KittyColorRequest& r) noexcept;
  std::span<const KittyColorRequest> items() const { return {data_, size_}; }
  size_t size() const { return size_; }
  void deinit(Allocator& allocator) noexcept;

 private:
  KittyColorRequest* data_ = nullptr;
  size_t size_ = 0;
  size_t capacity_ = 0;
};

// A special key's name, or a palette index in decimal.
[[nodiscard]] bool kittyColorKeyName(Writer& w, KittyColorKey key);
// ";" + the key's name + "=".
[[nodiscard]] bool writeKittyColorEntry(Writer& w, KittyColorKey key);

// Fills `out` (empty) from the payload after "21;". False when the sequence must be dropped
// (more than kKittyColorMaxRequests items); every other problem skips its item with a warning.
[[nodiscard]] bool parseKittyColorRequests(std::string_view payload, Allocator& allocator,
                                           KittyColorRequestList& out) noexcept;

}  // namespace corvath
