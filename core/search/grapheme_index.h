#pragma once
// The extra code points of a page's grapheme cells, for a pass that reads many of them.
//
// A page keeps them in a hash map inside its block, and a pass over a whole page visits each
// entry once, so every lookup there misses the cache (metadata, key, value). After a few lookups
// this index reads the page's map once, front to back, into tables of its own: one bit per cell
// of the page saying whether it has an entry, the number of entries before each 64 cells, and the
// entries and their cells in cell order, so that a pass in cell order mostly finds its entry just
// after the last one. Answers are those of Page::lookupGrapheme. The page must not change while
// the index is in use.

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "core/terminal/page/page.h"

namespace corvath::search {

class GraphemeIndex {
 public:
  // The offset in the page and count of a cell's extra code points.
  struct Entry {
    uint32_t offset = 0;
    uint32_t len = 0;
  };

  // `whole_page`: the pass reads most of the page, so the index is built at the first lookup.
  explicit GraphemeIndex(const Page& page, bool whole_page = false)
      : page_(page), direct_(whole_page ? kDirectLookups : 0) {}
  ~GraphemeIndex();
  GraphemeIndex(const GraphemeIndex&) = delete;
  GraphemeIndex& operator=(const GraphemeIndex&) = delete;

  std::optional<std::span<const uint32_t>> lookup(const Cell& c) {
    if (!built_) {
      if (direct_ < kDirectLookups) {
        ++direct_;
        return page_.lookupGrapheme(c);
      }
      build();
    }
    if (!indexed_) return page_.lookupGrapheme(c);
    const uint32_t i = (page_.offsetOf(&c) - page_.cells_offset) / sizeof(Cell);
    // A pass in cell order asks for the entry after the one it had last.
    uint32_t at = next_;
    if (at >= count_ || cells_[at] != i) {
      const uint64_t word = present_[i / 64];
      const uint64_t bit = uint64_t{1} << (i % 64);
      if ((word & bit) == 0) return std::nullopt;
      at = before_[i / 64] + countBits(word & (bit - 1));
    }
    next_ = at + 1;
    const Entry& e = entries_[at];
    return std::span<const uint32_t>(reinterpret_cast<const uint32_t*>(page_.memory + e.offset),
                                     e.len);
  }

 private:
  // Lookups answered by the page's own map before the index is built: a pass that reads only a
  // few grapheme cells never pays for reading the whole map.
  static constexpr uint32_t kDirectLookups = 16;

  // The tables' storage. A pass formats page after page, each with an index of its own: the
  // thread's storage is lent to one index at a time, so that the next page's tables are written
  // over memory already in place instead of freshly allocated (and faulted in) memory.
  struct Tables;

  // The number of set bits, inline: without a target that has the instruction, std::popcount is
  // a library call.
  static uint32_t countBits(uint64_t x) {
    x = x - ((x >> 1) & 0x5555555555555555u);
    x = (x & 0x3333333333333333u) + ((x >> 2) & 0x3333333333333333u);
    x = (x + (x >> 4)) & 0x0F0F0F0F0F0F0F0Fu;
    return static_cast<uint32_t>((x * 0x0101010101010101u) >> 56);
  }
  // Reads the page's map into the tables; no entries (none in the page, a key that is not a cell
  // of the grid, or no memory) leave the lookups to the page.
  void build();

  const Page& page_;
  uint32_t direct_ = 0;
  bool built_ = false;
  bool indexed_ = false;
  Tables* tables_ = nullptr;  // the thread's, or (when those are lent) its own
  bool own_tables_ = false;
  const uint64_t* present_ = nullptr;  // one bit per cell, in cell order from the grid's start
  const uint32_t* before_ = nullptr;   // entries before each word of present_
  const Entry* entries_ = nullptr;     // in cell order
  const uint32_t* cells_ = nullptr;    // the cell of each entry
  uint32_t count_ = 0;                 // entries
  uint32_t next_ = 0;                  // the entry after the last one looked up
};

}  // namespace corvath::search
