#include "core/terminal/page/page_grapheme.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace corvath {

size_t Page::appendGraphemes(Row& row, Cell& cell, std::span<const uint32_t> cps) {
  if (cps.empty()) return 0;
  Page& page = *this;
  GraphemeValue* v = nullptr;
  size_t i = 0;
  if (cell.tag() == Cell::Tag::codepoint_grapheme) {
    std::optional<uint32_t> b = page.grapheme_map.find(page.memory, page.offsetOf(&cell));
    if (!b) return 0;
    v = &page.grapheme_map.values(page.memory)[*b];
  } else {
    std::optional<uint32_t> off = page.grapheme_alloc.alloc(page.memory, 4);
    if (!off) return 0;
    auto slot = page.grapheme_map.getOrPut(page.memory, page.offsetOf(&cell));
    if (!slot) {
      page.grapheme_alloc.free(page.memory, *off, 4);
      return 0;
    }
    // Up to four code points fill the chunk in place, as one at a time would.
    i = std::min<size_t>(cps.size(), 4);
    std::memcpy(page.memory + *off, cps.data(), i * 4);
    v = &page.grapheme_map.values(page.memory)[slot->bucket];
    *v = GraphemeValue{i, *off, 0};
    cell.setTag(Cell::Tag::codepoint_grapheme);
    row.setGrapheme(true);
  }
  for (; i < cps.size(); i++) {
    // A full cluster drops what comes after.
    if (v->len >= max_grapheme_extra) return cps.size();
    // Storage comes in chunks of four code points: a partly used chunk has room. A full one grows
    // by a chunk where it stands when the next one is free, else moves to a run one chunk longer,
    // allocated before the old one is freed, exactly as one code point at a time would, so the
    // store ends up laid out the same.
    if (v->len % 4 == 0 && !page.grapheme_alloc.grow(page.memory, v->offset, v->len * 4, (v->len + 1) * 4)) {
      std::optional<uint32_t> off = page.grapheme_alloc.alloc(page.memory, (v->len + 1) * 4);
      if (!off) return i;
      std::memcpy(page.memory + *off, page.memory + v->offset, v->len * 4);
      page.grapheme_alloc.free(page.memory, v->offset, v->len * 4);
      v->offset = *off;
    }
    std::memcpy(page.memory + v->offset + v->len * 4, &cps[i], 4);
    v->len++;
  }
  return cps.size();
}

bool Page::storeNewCluster(Row& row, Cell& cell, const uint32_t* cps, unsigned n) {
  // The descriptors are read once, before any store into the block (which could alias them).
  uint8_t* const mem = memory;
  const GraphemeAlloc alloc = grapheme_alloc;
  const GraphemeMap map = grapheme_map;
  if (cell.tag() == Cell::Tag::codepoint_grapheme || map.capacity <= 1 || alloc.hint >= alloc.bitmap_count) {
    return false;
  }
  uint64_t* const words = alloc.words(mem);
  const uint64_t word = words[alloc.hint];
  if (word == ~uint64_t{0} || map.atLimit(mem)) return false;
  const uint32_t key = offsetOf(&cell);
  const uint64_t h = wyhashU32(key);
  const uint32_t bucket = map.quickFreeBucket(mem, h);
  if (bucket == GraphemeMap::no_bucket) return false;
  // The allocator's one-chunk case: the lowest free bit of the hint word.
  const unsigned bit = static_cast<unsigned>(std::countr_one(word));
  const uint64_t taken = word | uint64_t{1} << bit;
  words[alloc.hint] = taken;
  if (taken == ~uint64_t{0}) {
    uint64_t hint = alloc.hint;
    while (hint < alloc.bitmap_count && words[hint] == ~uint64_t{0}) ++hint;
    grapheme_alloc.hint = hint;
  }
  const uint32_t offset = static_cast<uint32_t>(alloc.chunks_offset + (alloc.hint * 64 + bit) * GraphemeAlloc::chunk_size);
  map.place(mem, bucket, h, key, GraphemeValue{n, offset, 0});
  // The chunk's first n code points, the rest of it kept as it was: one blend instead of a copy of
  // variable length.
  static constexpr uint64_t kKeep[5][2] = {
      {0, 0}, {0xFFFFFFFFu, 0}, {~uint64_t{0}, 0}, {~uint64_t{0}, 0xFFFFFFFFu}, {~uint64_t{0}, ~uint64_t{0}}};
  uint64_t old[2], add[2];
  std::memcpy(old, mem + offset, 16);
  std::memcpy(add, cps, 16);
  for (int k = 0; k < 2; k++) old[k] = (add[k] & kKeep[n][k]) | (old[k] & ~kKeep[n][k]);
  std::memcpy(mem + offset, old, 16);
  cell.setTag(Cell::Tag::codepoint_grapheme);
  row.setGrapheme(true);
  return true;
}

PageError Page::appendGrapheme(Row& row, Cell& cell, uint32_t cp) {
  return appendGraphemes(row, cell, {&cp, 1}) == 1 ? PageError::none : PageError::OutOfMemory;
}

void Page::clearGrapheme(Cell& cell) {
  Page& page = *this;
  std::optional<uint32_t> b = page.grapheme_map.find(page.memory, page.offsetOf(&cell));
  if (b) {
    const GraphemeValue v = page.grapheme_map.values(page.memory)[*b];
    page.grapheme_alloc.free(page.memory, v.offset, v.len * 4);
    page.grapheme_map.removeAt(page.memory, *b);
  }
  cell.setTag(Cell::Tag::codepoint);
}

void Page::clearHyperlink(Cell& cell) {
  Page& page = *this;
  std::optional<uint32_t> b = page.hyperlink_map.find(page.memory, page.offsetOf(&cell));
  if (!b) return;
  page.hyperlink_set.release(page.memory, page.hyperlink_map.values(page.memory)[*b]);
  page.hyperlink_map.removeAt(page.memory, *b);
  cell.setHyperlink(false);
}

bool rowHasGrapheme(const Page& page, const Row& row) {
  const Cell* cells = page.cells(row);
  for (size_t x = 0; x < page.cols; ++x) {
    if (cells[x].tag() == Cell::Tag::codepoint_grapheme) return true;
  }
  return false;
}

bool rowHasHyperlink(const Page& page, const Row& row) {
  const Cell* cells = page.cells(row);
  for (size_t x = 0; x < page.cols; ++x) {
    if (cells[x].hyperlink()) return true;
  }
  return false;
}

}  // namespace corvath
