#include "core/search/grapheme_index.h"

#include <bit>
#include <cstring>
#include <new>

namespace corvath::search {

// The entries in bucket order with their cell, read in one pass over the page's tables; then
// put in cell order from this copy, which is still in the cache. Not in the anonymous namespace:
// GraphemeIndex::Tables, a type of the header, holds them, and GCC rejects that once a unity build
// includes this file in another.
struct GraphemeIndexFound {
  uint32_t cell;
  uint32_t offset;
  uint32_t len;
};

namespace {

// Counts the entries before each word of `present`, then puts each found entry at its rank
// among the set bits. The bits are counted with the processor's own instruction where it has one
// (every x86-64 processor of the last fifteen years), else by the compiler's portable count.
#if defined(__x86_64__) && defined(__GNUC__)
[[gnu::target_clones("popcnt", "default")]]
#endif
void placeInCellOrder(const std::vector<uint64_t>& present, std::vector<uint32_t>& before,
                      const std::vector<GraphemeIndexFound>& found, GraphemeIndex::Entry* entries,
                      uint32_t* cells) {
  uint32_t n = 0;
  for (size_t w = 0; w < present.size(); ++w) {
    before[w] = n;
    n += static_cast<uint32_t>(__builtin_popcountll(present[w]));
  }
  for (const GraphemeIndexFound& f : found) {
    const uint64_t word = present[f.cell / 64];
    const uint64_t bit = uint64_t{1} << (f.cell % 64);
    const uint32_t at = before[f.cell / 64] + static_cast<uint32_t>(__builtin_popcountll(word & (bit - 1)));
    entries[at] = GraphemeIndex::Entry{f.offset, f.len};
    cells[at] = f.cell;
  }
}

}  // namespace

struct GraphemeIndex::Tables {
  std::vector<uint64_t> present;
  std::vector<uint32_t> before;
  std::vector<Entry> entries;
  std::vector<uint32_t> cells;
  std::vector<GraphemeIndexFound> found;
  bool lent = false;
};

GraphemeIndex::~GraphemeIndex() {
  if (own_tables_)
    delete tables_;
  else if (tables_ != nullptr)
    tables_->lent = false;
}

void GraphemeIndex::build() {
  built_ = true;
  const GraphemeMap& map = page_.grapheme_map;
  const uint32_t count = map.count(page_.memory);
  if (count == 0 || map.capacity == 0) return;
  const size_t cells = size_t{page_.capacity.rows} * page_.capacity.cols;
  const uint32_t base = page_.cells_offset;
  try {
    // Kept for the thread's life, at most the size of the largest page indexed.
    static thread_local Tables shared;
    if (!shared.lent) {
      tables_ = &shared;
      tables_->lent = true;
    } else {
      tables_ = new Tables;
      own_tables_ = true;
    }
    tables_->present.assign((cells + 63) / 64, 0);
    tables_->before.resize(tables_->present.size());
    tables_->entries.resize(count);
    tables_->cells.resize(count);
    tables_->found.clear();
    tables_->found.reserve(count);
  } catch (const std::bad_alloc&) {
    return;
  }
  std::vector<uint64_t>& present = tables_->present;
  std::vector<uint32_t>& before = tables_->before;
  std::vector<Entry>& entries = tables_->entries;
  std::vector<uint32_t>& entry_cells = tables_->cells;
  std::vector<GraphemeIndexFound>& found = tables_->found;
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
    present[i / 64] |= uint64_t{1} << (i % 64);
    found.push_back(GraphemeIndexFound{i, values[b].offset, static_cast<uint32_t>(values[b].len)});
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
  if (!valid || found.size() != count) return;
  placeInCellOrder(present, before, found, entries.data(), entry_cells.data());
  present_ = present.data();
  before_ = before.data();
  entries_ = entries.data();
  cells_ = entry_cells.data();
  count_ = count;
  indexed_ = true;
}

}  // namespace corvath::search
