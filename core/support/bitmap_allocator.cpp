#include "core/support/bitmap_allocator.h"

#include <algorithm>
#include <bit>

namespace corvath::bitmap {

namespace {

// Bits of `free` that start a run of `n` (2..64) free bits.
uint64_t runStarts(uint64_t free, size_t n) {
  if (n == 64) return free == ~uint64_t{0} ? 1 : 0;
  uint64_t m = free;
  size_t have = 1;
  // Doubling: after the step, bit i says bits i..i+have-1 are all free.
  while (have < n) {
    size_t step = have * 2 <= n ? have : n - have;
    m &= m >> step;
    have += step;
  }
  // Logical shifts bring in zeros, so no run reaches past the word's top bit.
  return m;
}

}  // namespace

std::optional<size_t> findAndSet(uint64_t* words, size_t count, size_t n) {
  if (n == 0) return std::nullopt;
  if (n == 1) {
    for (size_t i = 0; i < count; ++i) {
      if (words[i] != ~uint64_t{0}) {
        size_t bit = static_cast<size_t>(std::countr_one(words[i]));
        words[i] |= uint64_t{1} << bit;
        return i * 64 + bit;
      }
    }
    return std::nullopt;
  }
  if (n <= 64) {
    for (size_t i = 0; i < count; ++i) {
      uint64_t starts = runStarts(~words[i], n);
      if (starts != 0) {
        size_t bit = static_cast<size_t>(std::countr_zero(starts));
        uint64_t mask = n == 64 ? ~uint64_t{0} : ((uint64_t{1} << n) - 1) << bit;
        words[i] |= mask;
        return i * 64 + bit;
      }
    }
    return std::nullopt;
  }
  for (size_t i = 0; i < count; ++i) {
    size_t k = static_cast<size_t>(std::countl_zero(words[i]));
    if (k == 0) continue;
    size_t full = (n - k - 1) / 64;
    size_t rest = n - k - full * 64;  // 1..64 bits at the bottom of the last word
    if (i + full + 1 >= count) return std::nullopt;
    bool ok = true;
    for (size_t j = 1; j <= full && ok; ++j) ok = words[i + j] == 0;
    if (!ok) continue;
    uint64_t rest_mask = rest == 64 ? ~uint64_t{0} : (uint64_t{1} << rest) - 1;
    if ((words[i + full + 1] & rest_mask) != 0) continue;
    size_t start = i * 64 + (64 - k);
    for (size_t b = start; b < start + n; ++b) words[b / 64] |= uint64_t{1} << (b % 64);
    return start;
  }
  return std::nullopt;
}

void clear(uint64_t* words, size_t first_bit, size_t n) {
  size_t b = first_bit;
  size_t end = first_bit + n;
  while (b < end) {
    size_t in_word = b % 64;
    size_t take = std::min<size_t>(64 - in_word, end - b);
    uint64_t mask = take == 64 ? ~uint64_t{0} : ((uint64_t{1} << take) - 1) << in_word;
    words[b / 64] &= ~mask;
    b += take;
  }
}

}  // namespace corvath::bitmap
