#pragma once
// A first-fit allocator of runs of fixed-size chunks inside a page block. The block holds a
// bitmap of 64-bit words (bit set = chunk used; bit b of word w is chunk w * 64 + b) followed by
// the chunks. The descriptor lives in the page record and holds only offsets, so the block can be
// copied byte for byte.

#include <bit>
#include <cstddef>
#include <cstdint>
#include <optional>

namespace corvath {

namespace bitmap {
// The first fit of `n` consecutive free chunks in `words` (relative to words[0]), or none. Runs of
// up to 64 chunks never cross a word boundary; longer runs start in the top bits of a word.
std::optional<size_t> findAndSet(uint64_t* words, size_t count, size_t n);
void clear(uint64_t* words, size_t first_bit, size_t n);
}  // namespace bitmap

template <uint32_t ChunkSize>
struct BitmapAllocator {
  static constexpr uint32_t chunk_size = ChunkSize;

  uint32_t bitmap_offset = 0;
  uint32_t chunks_offset = 0;
  uint64_t bitmap_count = 0;  // words
  uint64_t hint = 0;          // lowest word that may have a free bit

  uint64_t* words(uint8_t* base) const { return reinterpret_cast<uint64_t*>(base + bitmap_offset); }
  const uint64_t* words(const uint8_t* base) const {
    return reinterpret_cast<const uint64_t*>(base + bitmap_offset);
  }
  static size_t chunksFor(size_t bytes) { return (bytes + ChunkSize - 1) / ChunkSize; }

  // Allocates room for `bytes` (at least 1) and returns its offset in the block, or none.
  std::optional<uint32_t> alloc(uint8_t* base, size_t bytes) {
    size_t n = chunksFor(bytes);
    if (hint >= bitmap_count) return std::nullopt;
    uint64_t* w = words(base);
    size_t chunk;
    if (const uint64_t word = w[hint]; n == 1 && word != ~uint64_t{0}) {
      // One chunk in the hint's word (the usual case): its lowest free one is the first fit.
      const unsigned bit = static_cast<unsigned>(std::countr_one(word));
      w[hint] = word | uint64_t{1} << bit;
      chunk = static_cast<size_t>(hint) * 64 + bit;
    } else {
      auto idx = bitmap::findAndSet(w + hint, bitmap_count - hint, n);
      if (!idx) return std::nullopt;
      chunk = static_cast<size_t>(hint) * 64 + *idx;
    }
    while (hint < bitmap_count && w[hint] == ~uint64_t{0}) ++hint;
    return static_cast<uint32_t>(chunks_offset + chunk * ChunkSize);
  }

  // Lengthens the run at `offset` from `old_bytes` to `new_bytes` where it stands, when the chunks
  // after it are free and in its own word (a run of up to 64 chunks never crosses a word boundary);
  // false leaves everything as it was. A cell's cluster grows a chunk at a time: moving it to a
  // fresh run each time scans the bitmap from the hint past every fragment, which a page full of
  // long clusters makes quadratic.
  [[nodiscard]] bool grow(uint8_t* base, uint32_t offset, size_t old_bytes, size_t new_bytes) {
    const size_t first = (offset - chunks_offset) / ChunkSize;
    const size_t have = chunksFor(old_bytes), want = chunksFor(new_bytes);
    if (want <= have) return true;
    if (have == 0) return false;
    const size_t bit = first % 64;
    if (want > 64 || bit + want > 64) return false;
    const size_t word = first / 64;
    const uint64_t add = ((uint64_t{1} << (want - have)) - 1) << (bit + have);
    uint64_t* w = words(base);
    if ((w[word] & add) != 0) return false;
    w[word] |= add;
    while (hint < bitmap_count && w[hint] == ~uint64_t{0}) ++hint;
    return true;
  }

  void free(uint8_t* base, uint32_t offset, size_t bytes) {
    size_t chunk = (offset - chunks_offset) / ChunkSize;
    if (chunk / 64 < hint) hint = chunk / 64;
    bitmap::clear(words(base), chunk, chunksFor(bytes));
  }

  // The number of chunks in use.
  size_t usedChunks(const uint8_t* base) const {
    size_t used = 0;
    const uint64_t* w = words(base);
    for (size_t i = 0; i < bitmap_count; ++i) used += static_cast<size_t>(__builtin_popcountll(w[i]));
    return used;
  }
};

}  // namespace corvath
