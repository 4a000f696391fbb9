#pragma once
// A hash map inside a page block from the byte offset of a `Cell` word to a value. Open
// addressing with linear probing; one metadata byte per bucket (0 = free, 0x80 | the top 7 bits
// of the hash = used) so most probes never touch the keys; deletion shifts entries back instead of
// leaving tombstones. The entry count lives in the block, 4 bytes before the metadata.

#include <bit>
#include <cstdint>
#include <cstring>
#include <optional>

#include "core/support/wyhash.h"

namespace corvath {

template <typename Value>
struct OffsetHashMap {
  uint32_t metadata_offset = 4;
  uint32_t keys_offset = 4;
  uint32_t values_offset = 8;
  uint32_t capacity = 0;  // a power of two, or 0

  uint32_t& countRef(uint8_t* base) const {
    return *reinterpret_cast<uint32_t*>(base + metadata_offset - 4);
  }
  uint32_t count(const uint8_t* base) const {
    uint32_t c;
    std::memcpy(&c, base + metadata_offset - 4, 4);
    return c;
  }
  uint8_t* meta(uint8_t* base) const { return base + metadata_offset; }
  const uint8_t* meta(const uint8_t* base) const { return base + metadata_offset; }
  uint32_t* keys(uint8_t* base) const { return reinterpret_cast<uint32_t*>(base + keys_offset); }
  const uint32_t* keys(const uint8_t* base) const {
    return reinterpret_cast<const uint32_t*>(base + keys_offset);
  }
  Value* values(uint8_t* base) const { return reinterpret_cast<Value*>(base + values_offset); }
  const Value* values(const uint8_t* base) const {
    return reinterpret_cast<const Value*>(base + values_offset);
  }

  // The count at which a map that keeps a fifth of its buckets free refuses new keys.
  uint32_t limit80() const { return static_cast<uint32_t>(uint64_t{capacity} * 80 / 100); }
  // count(base) >= limit80(), without the division: count >= floor(4c / 5) is 5 (count + 1) > 4c.
  bool atLimit(const uint8_t* base) const { return 5 * (uint64_t{count(base)} + 1) > 4 * uint64_t{capacity}; }

  // The bucket holding `key`, or none.
  std::optional<uint32_t> find(const uint8_t* base, uint32_t key) const {
    if (capacity == 0 || count(base) == 0) return std::nullopt;
    const std::optional<Slot> s = probe(base, key, wyhashU32(key));
    if (!s || !s->found) return std::nullopt;
    return s->bucket;
  }

  const Value* lookup(const uint8_t* base, uint32_t key) const {
    auto b = find(base, key);
    return b ? &values(base)[*b] : nullptr;
  }
  Value* lookup(uint8_t* base, uint32_t key) const {
    auto b = find(base, key);
    return b ? &values(base)[*b] : nullptr;
  }

  // Inserts a key known to be absent; the caller has made sure of room.
  uint32_t insert(uint8_t* base, uint32_t key, const Value& value) const {
    uint32_t b = freeBucketFor(base, key);
    keys(base)[b] = key;
    values(base)[b] = value;
    ++countRef(base);
    return b;
  }

  struct Slot {
    uint32_t bucket;
    bool found;
  };
  // The slot of `key`, inserting it (value left for the caller) when the map has room; none when
  // the map is full (80 % of its buckets) and the key is absent.
  std::optional<Slot> getOrPut(uint8_t* base, uint32_t key) const {
    if (capacity == 0) return std::nullopt;
    // One probe pass: an absent key's probe ends at the first free bucket, which is where
    // inserting it puts it.
    const uint64_t h = wyhashU32(key);
    const std::optional<Slot> s = probe(base, key, h);
    if (!s || s->found) return s;
    if (capacity <= 1 || atLimit(base)) return std::nullopt;
    place(base, s->bucket, h, key, Value{});
    return s;
  }

  // The bucket an absent key of hash `h` goes to, when the first eight buckets of its probe show it
  // alone: a free one among them and no used one before it with the key's fingerprint (the usual
  // case in a map kept a fifth free). no_bucket otherwise, for the full probe to decide.
  static constexpr uint32_t no_bucket = UINT32_MAX;
  uint32_t quickFreeBucket(const uint8_t* base, uint64_t h) const {
    const uint32_t b = static_cast<uint32_t>(h) & (capacity - 1);
    if (b + 8 > capacity) return no_bucket;
    uint64_t w;
    std::memcpy(&w, meta(base) + b, 8);
    const Group g = group(w, fingerprint(h));
    if (g.free == 0 || g.same != 0) return no_bucket;
    return b + static_cast<uint32_t>(std::countr_zero(g.free)) / 8;
  }

  // Puts an absent key of hash `h` into the free `bucket` its probe ends at.
  void place(uint8_t* base, uint32_t bucket, uint64_t h, uint32_t key, const Value& value) const {
    meta(base)[bucket] = fingerprint(h);
    keys(base)[bucket] = key;
    values(base)[bucket] = value;
    ++countRef(base);
  }

  // Calls f(key, value) for every entry, in bucket order: a pass that reads many entries walks
  // the tables front to back instead of probing each key.
  template <typename F>
  void forEach(const uint8_t* base, F&& f) const {
    if (capacity == 0 || count(base) == 0) return;
    const uint8_t* m = meta(base);
    const uint32_t* k = keys(base);
    const Value* v = values(base);
    for (uint32_t b = 0; b < capacity; ++b)
      if (m[b] != 0) f(k[b], v[b]);
  }

  // Removes the entry at `bucket` by shifting the rest of its cluster back.
  void removeAt(uint8_t* base, uint32_t bucket) const {
    uint32_t mask = capacity - 1;
    uint8_t* m = meta(base);
    uint32_t* k = keys(base);
    Value* v = values(base);
    uint32_t hole = bucket;
    uint32_t j = bucket;
    for (uint32_t step = 0; step + 1 < capacity; ++step) {
      j = (j + 1) & mask;
      if (m[j] == 0) break;
      uint32_t home = static_cast<uint32_t>(wyhashU32(k[j])) & mask;
      if (((hole - home) & mask) < ((j - home) & mask)) {
        m[hole] = m[j];
        k[hole] = k[j];
        v[hole] = v[j];
        hole = j;
      }
    }
    m[hole] = 0;
    --countRef(base);
  }

 private:
  static uint8_t fingerprint(uint64_t h) { return static_cast<uint8_t>(0x80 | (h >> 57)); }

  // Eight metadata bytes seen at once: a used bucket's byte has its top bit set, so a clear top bit
  // is a free bucket (`free`), and a byte equal to the fingerprint is a candidate; `same` keeps the
  // candidates before the first free bucket, the ones a bucket-at-a-time probe would compare.
  struct Group {
    uint64_t free, same;
  };
  static Group group(uint64_t w, uint8_t fp) {
    constexpr uint64_t kHigh = 0x8080808080808080u, kLow = 0x7F7F7F7F7F7F7F7Fu;
    const uint64_t free = ~w & kHigh;
    const uint64_t x = w ^ (0x0101010101010101u * fp);
    uint64_t same = ~(((x & kLow) + kLow) | x) & kHigh;
    if (free != 0) same &= (free & (0 - free)) - 1;
    return {free, same};
  }

  // The bucket holding `key` (found), or else the free bucket that ends its probe sequence; none
  // when a whole pass finds neither.
  std::optional<Slot> probe(const uint8_t* base, uint32_t key, uint64_t h) const {
    const uint8_t fp = fingerprint(h);
    const uint32_t mask = capacity - 1;
    uint32_t b = static_cast<uint32_t>(h) & mask;
    const uint8_t* m = meta(base);
    const uint32_t* k = keys(base);
    for (uint32_t i = 0; i < capacity;) {
      if (b + 8 <= capacity) {
        // Eight metadata bytes at a time, visited in the same order as one at a time.
        uint64_t w;
        std::memcpy(&w, m + b, 8);
        const Group g = group(w, fp);
        for (uint64_t same = g.same; same != 0; same &= same - 1) {
          const uint32_t j = b + static_cast<uint32_t>(std::countr_zero(same)) / 8;
          if (k[j] == key) return Slot{j, true};
        }
        if (g.free != 0) return Slot{b + static_cast<uint32_t>(std::countr_zero(g.free)) / 8, false};
        b = (b + 8) & mask;
        i += 8;
      } else {
        if (m[b] == 0) return Slot{b, false};
        if (m[b] == fp && k[b] == key) return Slot{b, true};
        b = (b + 1) & mask;
        ++i;
      }
    }
    return std::nullopt;
  }

  uint32_t freeBucketFor(uint8_t* base, uint32_t key) const {
    uint64_t h = wyhashU32(key);
    uint32_t mask = capacity - 1;
    uint32_t b = static_cast<uint32_t>(h) & mask;
    uint8_t* m = meta(base);
    while (m[b] != 0) b = (b + 1) & mask;
    m[b] = static_cast<uint8_t>(0x80 | (h >> 57));
    return b;
  }
};

}  // namespace corvath
