#pragma once
// Font discovery: a query (`Descriptor`) becomes a list of candidate fonts, best first, from the
// installed fonts and a scoring of our own. Candidates come out one at a time as `DeferredFace`
// values, which the collection loads when a glyph first needs them. Logs under "discovery".
// Thread-safety: discovery keeps no state between calls; any thread may discover.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/font/errors.h"
#include "core/font/face.h"
#include "platform/text/font.h"

namespace corvath::font {

class Collection;

// Appends hashed fields as bytes; the grid key and the resolver's descriptor cache hash these
// bytes with wyhash and compare them, so equal hashes of different queries never pass as equal.
class HashInput {
 public:
  void bytes(const void* p, size_t n) { data_.append(static_cast<const char*>(p), n); }
  template <typename T>
  void le(T v) {
    for (size_t i = 0; i < sizeof(T); ++i) data_.push_back(static_cast<char>((uint64_t(v) >> (8 * i)) & 0xFF));
  }
  void optionalText(const std::optional<std::string>& t) {
    if (!t) return;
    bytes(t->data(), t->size());
    le<uint64_t>(t->size());
  }
  const std::string& data() const { return data_; }

 private:
  std::string data_;
};

struct Descriptor {
  std::optional<std::string> family;
  std::optional<std::string> style;
  // Not matched: handed on to the faces.
  std::vector<Variation> variations;
  uint32_t codepoint = 0;  // 0: none
  float size = 0;          // points, 0: any
  bool bold = false, italic = false, monospace = false;

  void hash(HashInput& in) const;
  bool operator==(const Descriptor&) const = default;
};

// A discovered font, not yet loaded: made at 12 points (the collection sizes it when loading).
struct DeferredFace {
  static constexpr size_t kNameBufferSize = 256;

  std::unique_ptr<platform::text::Font> font;
  std::vector<Variation> variations;

  // The display name, else the family name; empty without a font. OutOfMemory for a name that
  // does not fit the name buffer.
  [[nodiscard]] Error name(std::string& out) const;
  // The family name, "unknown" when the font has none.
  [[nodiscard]] Error familyName(std::string& out) const;
};

class DiscoverIterator {
 public:
  // The next candidate, none after the last.
  [[nodiscard]] Error next(std::optional<DeferredFace>& out);
  size_t count() const { return candidates_.size(); }

 private:
  friend class Discover;
  std::vector<platform::text::FontDescriptor> candidates_;
  std::vector<Variation> variations_;
  size_t index_ = 0;
};

class Discover {
 public:
  // Discovery reports OutOfMemory only; an empty match list is not an error.
  [[nodiscard]] static Error discover(const Descriptor& query, DiscoverIterator& out);

  // The candidates of the fallback search for the query's codepoint: for CJK ideographs the
  // system's cascade first; then ordinary discovery; and when that finds nothing, the cascade.
  [[nodiscard]] static Error discoverFallback(Collection& collection, const Descriptor& query,
                                              DiscoverIterator& out);
  // The font the system's cascade picks for the query's codepoint from the collection's base
  // face (by the query's bold and italic), or none. Errors: IndexOutOfBounds without a regular
  // face, those of loading the base face, CodepointTooLarge and Utf8CannotEncodeSurrogateHalf
  // for a codepoint that is not a scalar value.
  [[nodiscard]] static Error discoverCodepoint(Collection& collection, const Descriptor& query,
                                               std::optional<platform::text::FontDescriptor>& out);

  // The 29-bit match score of a candidate; higher is better.
  static uint32_t score(const Descriptor& query, const platform::text::FontDescriptor& candidate);
};

}  // namespace corvath::font
