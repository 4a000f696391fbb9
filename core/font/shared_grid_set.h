#pragma once
// The application's set of font grids, keyed by font configuration and size. This file holds the
// key (the identity of one configuration at one size, with its 64-bit hash) and the loading of a
// new grid's collection: the configured families of every style, the completed styles, and the
// colour-emoji fallback. Collection loading runs under the set's mutex; a key is immutable once
// built and may be read by any thread.

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "core/config/derived.h"
#include "core/font/collection.h"
#include "core/font/discovery.h"
#include "core/font/errors.h"
#include "core/font/face.h"
#include "core/font/metrics.h"

namespace corvath::font {

struct CodepointMapEntry {
  uint32_t first = 0, last = 0;  // inclusive, 21 bits each
  Descriptor descriptor;
  bool operator==(const CodepointMapEntry&) const = default;
};
using CodepointMap = std::vector<CodepointMapEntry>;

// The family every grid falls back to for colour emoji.
inline constexpr const char* kEmojiFamily = "Noto Color Emoji";

class SharedGridSet {
 public:
  using DerivedConfig = config::FontDerivedConfig;

  class Key {
   public:
    // Owns copies of everything it refers to, so a grid never depends on the configuration
    // object the surface may replace.
    static Key init(const DerivedConfig& config, DesiredSize size);

    const std::vector<Descriptor>& descriptors() const { return descriptors_; }
    std::span<const Descriptor> descriptors(Style s) const;
    const CodepointMap& codepointMap() const { return codepoint_map_; }
    const MetricModifierSet& metricModifiers() const { return metric_modifiers_; }
    DesiredSize fontSize() const { return font_size_; }

    uint64_t hash() const { return hash_; }
    // Equal hashes are checked against the hashed bytes: a collision must not hand one
    // configuration another's grid.
    bool operator==(const Key& other) const { return hash_ == other.hash_ && bytes_ == other.bytes_; }

   private:
    std::vector<Descriptor> descriptors_;
    std::array<uint64_t, 4> style_offsets_{};
    CodepointMap codepoint_map_;
    MetricModifierSet metric_modifiers_;
    DesiredSize font_size_;
    std::string bytes_;
    uint64_t hash_ = 0;
  };

  // Fills a new grid's collection. Errors: OutOfMemory, CollectionFull, DefaultUnavailable, or
  // those of discovery and face names.
  [[nodiscard]] Error loadCollection(const Key& key, DesiredSize size, const DerivedConfig& config,
                                     Collection& out);

  bool discoveryInitialized() const { return discovery_initialized_; }

 private:
  bool discovery_initialized_ = false;
};

}  // namespace corvath::font
