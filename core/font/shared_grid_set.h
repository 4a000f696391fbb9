#pragma once
// The application's set of font grids, keyed by font configuration and size. This file holds the
// key (the identity of one configuration at one size, with its 64-bit hash) and the loading of a
// new grid's collection: the configured families of every style, the completed styles, and the
// colour-emoji fallback. Collection loading runs under the set's mutex; a key is immutable once
// built and may be read by any thread.

#include <array>
#include <cstdint>
#include <mutex>
#include <optional>
#include <span>
#include <unordered_map>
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

class SharedGrid;

// The family every grid falls back to for colour emoji.
inline constexpr const char* kEmojiFamily = "Noto Color Emoji";

// Thread-safety: `ref` and `deref` may be called from any thread; one mutex guards the map and
// the reference counts and is held for the whole creation of a grid. The grids guard
// themselves.
class SharedGridSet {
 public:
  using DerivedConfig = config::FontDerivedConfig;

  SharedGridSet() = default;
  SharedGridSet(const SharedGridSet&) = delete;
  SharedGridSet& operator=(const SharedGridSet&) = delete;
  ~SharedGridSet();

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

  // The grid of a configuration at a size, made on first use; each call adds one reference.
  // `key` points at the stored key, which stays valid until the reference is given back with
  // `deref`. Errors: OutOfMemory, those of loadCollection and of SharedGrid::init; a failure
  // leaves nothing behind.
  [[nodiscard]] Error ref(const DerivedConfig& config, DesiredSize size, const Key*& key, SharedGrid*& grid);
  // Gives back one reference; the last one destroys the grid. A key not in the set is ignored.
  void deref(const Key& key);
  // Destroys every grid, whatever its references. No other thread may use the set.
  void deinit();

  size_t count() const;
  // The references of a key's grid; 0 for a key not in the set.
  uint32_t refCount(const Key& key) const;

  // Fills a new grid's collection. Errors: OutOfMemory, CollectionFull, DefaultUnavailable, or
  // those of discovery and face names.
  [[nodiscard]] Error loadCollection(const Key& key, DesiredSize size, const DerivedConfig& config,
                                     Collection& out);

  bool discoveryInitialized() const { return discovery_initialized_; }

 private:
  struct KeyHash {
    size_t operator()(const Key& k) const { return static_cast<size_t>(k.hash()); }
  };
  struct Entry {
    SharedGrid* grid = nullptr;  // owned
    uint32_t ref = 0;
  };

  mutable std::mutex mu_;
  std::unordered_map<Key, Entry, KeyHash> map_;
  bool discovery_initialized_ = false;
};

}  // namespace corvath::font
