#include "core/search/grapheme_index.h"

#include <new>

namespace corvath::search {

void GraphemeIndex::build() {
  built_ = true;
  const uint32_t count = page_.grapheme_map.count(page_.memory);
  if (count == 0) return;
  const size_t cells = size_t{page_.capacity.rows} * page_.capacity.cols;
  const uint32_t base = page_.cells_offset;
  try {
    present_.assign((cells + 63) / 64, 0);
    before_.resize(present_.size());
    entries_.resize(count);
  } catch (const std::bad_alloc&) {
    entries_.clear();
    return;
  }
  // The keys first (the smaller tables), then the values, in bucket order both times: the second
  // pass finds the keys in the cache.
  bool valid = true;
  page_.grapheme_map.forEach(page_.memory, [&](uint32_t key, const GraphemeValue&) {
    const uint32_t at = key - base;
    if (key < base || at % sizeof(Cell) != 0 || at / sizeof(Cell) >= cells) {
      valid = false;
      return;
    }
    const uint32_t i = at / sizeof(Cell);
    present_[i / 64] |= uint64_t{1} << (i % 64);
  });
  if (!valid) {
    entries_.clear();
    return;
  }
  uint32_t n = 0;
  for (size_t w = 0; w < present_.size(); ++w) {
    before_[w] = n;
    n += countBits(present_[w]);
  }
  page_.grapheme_map.forEach(page_.memory, [&](uint32_t key, const GraphemeValue& v) {
    const uint32_t i = (key - base) / sizeof(Cell);
    const uint64_t word = present_[i / 64];
    const uint64_t bit = uint64_t{1} << (i % 64);
    entries_[before_[i / 64] + countBits(word & (bit - 1))] =
        Entry{v.offset, static_cast<uint32_t>(v.len)};
  });
}

}  // namespace corvath::search
