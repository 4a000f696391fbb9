#include "core/support/bitmap_allocator.h"

#include <gtest/gtest.h>

#include <vector>

namespace corvath {
namespace {

// An allocator over a private buffer: `words` bitmap words, then the chunks.
template <uint32_t Chunk>
struct Fixture {
  explicit Fixture(size_t words) : buf(words * 8 + words * 64 * Chunk) {
    a.bitmap_offset = 0;
    a.chunks_offset = static_cast<uint32_t>(words * 8);
    a.bitmap_count = words;
  }
  uint64_t* bits() { return a.words(buf.data()); }
  std::optional<size_t> chunk(size_t bytes) {
    auto off = a.alloc(buf.data(), bytes);
    if (!off) return std::nullopt;
    return (*off - a.chunks_offset) / Chunk;
  }
  std::vector<uint8_t> buf;
  BitmapAllocator<Chunk> a;
};

TEST(BitmapAllocator, FindsTheLowestFittingRun) {
  struct Case {
    std::vector<uint64_t> words;
    size_t n;
    std::optional<size_t> want;
  };
  const uint64_t gaps_of_two = 0x9249249249249249ull;  // every third bit used: runs of 2 free
  // 0xF6D leaves bits 1, 4, 7 and 12 up free.
  const Case cases[] = {
      {{0, 0}, 1, 0},
      {{~0ull, 0}, 1, 64},
      {{0xF6D, 0}, 1, 1},
      {{0xF6D, 0}, 2, 12},
      {{gaps_of_two, gaps_of_two, gaps_of_two}, 2, 1},
      {{gaps_of_two, gaps_of_two, gaps_of_two}, 3, std::nullopt},
      {{0xFFFFFFFFull, 0}, 32, 32},
      {{1, 0}, 64, 64},
      {{0, 0}, 64, 0},
      // Over 64: a run starts in the top free bits of a word and continues in the next.
      {{0x00000000FFFFFFFFull, 0}, 65, 32},
      {{0, 0}, 65, 0},
      {{0, 1}, 65, std::nullopt},
      {{0x8000000000000000ull, 0, 0}, 65, 64},
      {{0, 0, 0}, 192, 0},
      {{1, 0, 0}, 192, std::nullopt},
      {{1, 0, 0}, 191, 1},
  };
  for (const Case& c : cases) {
    Fixture<16> f(c.words.size());
    for (size_t i = 0; i < c.words.size(); ++i) f.bits()[i] = c.words[i];
    auto got = f.chunk(c.n * 16);
    EXPECT_EQ(got, c.want) << "n=" << c.n << " word0=" << std::hex << c.words[0];
    if (got) {
      for (size_t b = *got; b < *got + c.n; ++b)
        EXPECT_TRUE(f.bits()[b / 64] >> (b % 64) & 1) << b;
    }
  }
}

TEST(BitmapAllocator, HintSkipsFullWordsAndFreeLowersIt) {
  Fixture<32> f(3);
  f.bits()[0] = ~0ull;
  f.bits()[1] = ~0ull >> 1;
  auto c = f.chunk(32);
  EXPECT_EQ(c, 127u);
  EXPECT_EQ(f.a.hint, 2u);
  // Free three chunks that straddle words 0 and 1.
  f.a.free(f.buf.data(), f.a.chunks_offset + 62 * 32, 3 * 32 - 5);
  EXPECT_EQ(f.a.hint, 0u);
  EXPECT_EQ(f.bits()[0], ~0ull >> 2);
  EXPECT_EQ(f.bits()[1], ~1ull);
  EXPECT_EQ(f.a.usedChunks(f.buf.data()), 128u - 3);
}

TEST(BitmapAllocator, OneWordStringStorageRefusesMoreThan2048Bytes) {
  Fixture<32> f(1);
  EXPECT_FALSE(f.chunk(2049));
  EXPECT_EQ(f.chunk(2048), 0u);
  EXPECT_FALSE(f.chunk(1));
}

// A run grows where it stands only into free chunks of its own word; otherwise nothing changes.
TEST(BitmapAllocator, GrowsARunInPlaceOnlyIntoFreeChunksOfItsWord) {
  struct Case {
    uint64_t word0;      // before; the run is chunks [first, first + have)
    size_t first, have, want;
    bool grows;
  };
  const Case cases[] = {
      {0x1, 0, 1, 2, true},
      {0x1, 0, 1, 16, true},
      {0x3, 0, 1, 2, false},                     // chunk 1 is someone else's
      {0x7ull << 60, 60, 3, 4, true},            // up to the word's top bit
      {0xFull << 60, 60, 4, 5, false},           // would cross into the next word
      {0x3, 0, 2, 2, true},                      // no longer: nothing to take
      {~0ull, 0, 64, 65, false},
  };
  for (const Case& c : cases) {
    Fixture<16> f(2);
    f.bits()[0] = c.word0;
    f.bits()[1] = 0;
    const uint32_t off = static_cast<uint32_t>(f.a.chunks_offset + c.first * 16);
    EXPECT_EQ(f.a.grow(f.buf.data(), off, c.have * 16, c.want * 16), c.grows) << c.first << " " << c.want;
    uint64_t want0 = c.word0;
    if (c.grows && c.want > c.have) want0 |= ((uint64_t{1} << (c.want - c.have)) - 1) << (c.first + c.have);
    EXPECT_EQ(f.bits()[0], want0) << c.first << " " << c.want;
    EXPECT_EQ(f.bits()[1], 0u);
  }
  // A grown run that fills the hint's word moves the hint past it.
  Fixture<16> f(2);
  f.bits()[0] = ~0ull >> 1;
  ASSERT_TRUE(f.a.grow(f.buf.data(), f.a.chunks_offset + 62 * 16, 16, 32));
  EXPECT_EQ(f.a.hint, 1u);
}

}  // namespace
}  // namespace corvath
