// The index by content of the table of long characters (utf8.cpp): an open-addressed table of
// slots, each an entry's number plus one (0 for an empty slot) below the 32-bit hash of the
// entry's content, which places the slot and tells most other entries apart without reading
// them. It knows nothing of the entries themselves: a search is given the hash and a test of an
// entry's number, and the table decides when to grow.
#pragma once

#include <cstddef>
#include <cstdint>

class utf8_index {
 public:
  utf8_index();
  ~utf8_index();
  utf8_index(const utf8_index &) = delete;
  utf8_index &operator=(const utf8_index &) = delete;

  size_t size() const { return size_; }

  // The slot of the entry with this hash for which same(entry number) holds, or the empty slot
  // where such an entry goes. An entry is added by writing slot(hash, number) into that slot.
  template <typename Same>
  uint64_t *find(uint32_t hash, Same same) {
    const size_t mask = size_ - 1;
    for (size_t i = hash & mask;; i = (i + 1) & mask) {
      uint64_t &s = slots_[i];
      if (s == 0)
        return &s;
      if ((uint32_t)(s >> 32) == hash && same((uint32_t)s - 1))
        return &s;
    }
  }
  static uint64_t slot(uint32_t hash, uint32_t entry) {
    return (uint64_t)hash << 32 | (entry + 1);
  }

  // Starts reading what a search for this hash reads first: the slot it starts at and the
  // cache line after it, where the search goes on when the slots are crowded there.
  void prefetch(uint32_t hash) const {
    const size_t i = hash & (size_ - 1);
    __builtin_prefetch(&slots_[i]);
    __builtin_prefetch(&slots_[(i + 8) & (size_ - 1)]);
  }

  // Doubles the slots, every entry placed again by its hash.
  void grow();

 private:
  uint64_t *slots_;
  size_t size_;
  // Once the slots take two megabytes or more they live at the start of one reserved stretch of
  // address space big enough for the largest index, made usable as they grow: each growth then
  // places the entries again where they are, and the system gives only the new half, where a
  // new array each time would cost as much again in pages to clear and give back.
  unsigned char *reserved_ = nullptr;
  size_t reserved_bytes_ = 0;
  unsigned char *stretch_ = nullptr;

  void use_stretch(size_t bytes);
};
