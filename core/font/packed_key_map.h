#pragma once
// The grid's caches: open addressing over 64-bit packed keys, linear probing, a power-of-two
// number of slots at most 80 % full. A key k hashes to k ^ (k >> 32); the top 7 bits of the hash
// are the slot's fingerprint and the low bits the first slot. Removal leaves a tombstone.
// No locking: the grid's lock guards it.

#include <cstdint>
#include <memory>
#include <new>
#include <optional>
#include <vector>

namespace corvath::font {

template <typename V>
class PackedKeyMap {
 public:
  explicit PackedKeyMap(size_t initial_entries = 128) { rehash(slotsFor(initial_entries)); }

  V* find(uint64_t key) {
    const size_t i = locate(key);
    return i == kNone ? nullptr : &values_[i];
  }
  // The value of the key, inserting a default one when absent; nullptr when the map would
  // have to grow and cannot. `inserted` tells which happened.
  V* findOrInsert(uint64_t key, bool& inserted) {
    inserted = false;
    if (size_t i = locate(key); i != kNone) return &values_[i];
    if ((used_ + 1) * 5 > meta_.size() * 4) {
      try {
        rehash(live_ * 5 + 5 > meta_.size() * 2 ? meta_.size() * 2 : meta_.size());
      } catch (const std::bad_alloc&) {
        return nullptr;
      }
    }
    const uint64_t h = hash(key);
    const size_t mask = meta_.size() - 1;
    for (size_t i = h & mask;; i = (i + 1) & mask) {
      if (meta_[i] == kEmpty || meta_[i] == kTombstone) {
        if (meta_[i] == kEmpty) ++used_;
        meta_[i] = fingerprint(h);
        keys_[i] = key;
        values_[i] = V{};
        ++live_;
        inserted = true;
        return &values_[i];
      }
    }
  }
  void remove(uint64_t key) {
    if (size_t i = locate(key); i != kNone) {
      meta_[i] = kTombstone;
      --live_;
    }
  }
  size_t size() const { return live_; }

 private:
  static constexpr size_t kNone = SIZE_MAX;
  static constexpr uint8_t kEmpty = 0, kTombstone = 1;

  static uint64_t hash(uint64_t k) { return k ^ (k >> 32); }
  // Occupied slots carry 0x80 with the fingerprint in the low 7 bits.
  static uint8_t fingerprint(uint64_t h) { return static_cast<uint8_t>(0x80 | (h >> 57)); }
  static size_t slotsFor(size_t entries) {
    size_t n = 8;
    while (n * 4 < entries * 5) n *= 2;
    return n;
  }

  size_t locate(uint64_t key) const {
    const uint64_t h = hash(key);
    const uint8_t fp = fingerprint(h);
    const size_t mask = meta_.size() - 1;
    for (size_t i = h & mask;; i = (i + 1) & mask) {
      if (meta_[i] == kEmpty) return kNone;
      if (meta_[i] == fp && keys_[i] == key) return i;
    }
  }

  void rehash(size_t slots) {
    std::vector<uint8_t> meta(slots, kEmpty);
    std::vector<uint64_t> keys(slots);
    std::vector<V> values(slots);
    const size_t mask = slots - 1;
    for (size_t j = 0; j < meta_.size(); ++j) {
      if (meta_[j] < 0x80) continue;
      size_t i = hash(keys_[j]) & mask;
      while (meta[i] != kEmpty) i = (i + 1) & mask;
      meta[i] = meta_[j];
      keys[i] = keys_[j];
      values[i] = std::move(values_[j]);
    }
    meta_.swap(meta);
    keys_.swap(keys);
    values_.swap(values);
    used_ = live_;
  }

  std::vector<uint8_t> meta_;
  std::vector<uint64_t> keys_;
  std::vector<V> values_;
  size_t used_ = 0;  // occupied and tombstone slots: empty slots end every probe
  size_t live_ = 0;
};

}  // namespace corvath::font
