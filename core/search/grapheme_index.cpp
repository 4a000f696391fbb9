#include "core/search/grapheme_index.h"

#include <bit>
#include <cstring>
#include <new>

namespace corvath::search {

void GraphemeIndex::build() {
  built_ = true;
  const GraphemeMap& map = page_.grapheme_map;
  const uint32_t count = map.count(page_.memory);
  if (count == 0 || map.capacity == 0) return;
  const size_t cells = size_t{page_.capacity.rows} * page_.capacity.cols;
  const uint32_t base = page_.cells_offset;
  // The entries in bucket order with their cell, read in one pass over the page's tables; then
  // put in cell order from this copy, which is still in the cache.
  struct Found {
    uint32_t cell;
    Entry entry;
  };
  std::vector<Found> found;
  try {
    present_.assign((cells + 63) / 64, 0);
    before_.resize(present_.size());
    entries_.resize(count);
    found.reserve(count);
  } catch (const std::bad_alloc&) {
    entries_.clear();
    return;
  }
  const uint8_t* meta = map.meta(page_.memory);
  const uint32_t* keys = map.keys(page_.memory);
  const GraphemeValue* values = map.values(page_.memory);
  bool valid = true;
  const auto take = [&](uint32_t b) {
    const uint32_t key = keys[b];
    const uint32_t at = key - base;
    if (key < base || at % sizeof(Cell) != 0 || at / sizeof(Cell) >= cells || found.size() == count) {
      valid = false;
      return;
    }
    const uint32_t i = at / sizeof(Cell);
    present_[i / 64] |= uint64_t{1} << (i % 64);
    found.push_back(Found{i, Entry{values[b].offset, static_cast<uint32_t>(values[b].len)}});
  };
  // A used bucket's metadata byte has its top bit set: eight buckets are skipped at once when
  // none is used.
  uint32_t b = 0;
  for (; b + 8 <= map.capacity && valid; b += 8) {
    // The values (16 bytes each) are read a few groups ahead, so their lines are on the way when
    // the used buckets among them are taken.
    if (b + 72 <= map.capacity) {
      __builtin_prefetch(values + b + 64);
      __builtin_prefetch(values + b + 68);
    }
    uint64_t w;
    std::memcpy(&w, meta + b, 8);
    for (w &= 0x8080808080808080u; w != 0; w &= w - 1)
      take(b + static_cast<uint32_t>(std::countr_zero(w)) / 8);
  }
  for (; b < map.capacity && valid; ++b)
    if (meta[b] != 0) take(b);
  if (!valid || found.size() != count) {
    entries_.clear();
    return;
  }
  uint32_t n = 0;
  for (size_t w = 0; w < present_.size(); ++w) {
    before_[w] = n;
    n += countBits(present_[w]);
  }
  for (const Found& f : found) {
    const uint64_t word = present_[f.cell / 64];
    const uint64_t bit = uint64_t{1} << (f.cell % 64);
    entries_[before_[f.cell / 64] + countBits(word & (bit - 1))] = f.entry;
  }
}

}  // namespace corvath::search
