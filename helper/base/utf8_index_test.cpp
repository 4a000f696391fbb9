#include "helper/base/utf8_index.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace {

// Adds entries 0..n-1 with the hashes given, growing as the table of long characters does (past
// three quarters full), and after every growth and at the end checks that each entry added is
// found in a slot of its own holding it, and that a search for one never added ends at an empty
// slot. Returns the sizes the index grew through.
std::vector<size_t> fill_and_check(uint32_t n, const std::function<uint32_t(uint32_t)> &hash_of,
                                   const std::string &what) {
  utf8_index index;
  std::vector<size_t> sizes{index.size()};
  auto check = [&](uint32_t count) {
    std::vector<bool> seen(count);
    for (uint32_t e = 0; e < count; e++) {
      const uint64_t *slot = index.find(hash_of(e), [&](uint32_t other) { return other == e; });
      ASSERT_EQ(*slot, utf8_index::slot(hash_of(e), e)) << what << " entry " << e << " of " << count;
    }
    for (uint32_t e = count; e < count + 64; e++) {
      const uint64_t *slot = index.find(hash_of(e), [&](uint32_t other) { return other == e; });
      ASSERT_EQ(*slot, 0u) << what << " entry never added " << e;
    }
  };
  for (uint32_t e = 0; e < n; e++) {
    index.prefetch(hash_of(e));
    uint64_t *slot = index.find(hash_of(e), [&](uint32_t other) { return other == e; });
    EXPECT_EQ(*slot, 0u) << what << " entry " << e << " found before it was added";
    *slot = utf8_index::slot(hash_of(e), e);
    if (4 * (size_t)(e + 1) > 3 * index.size()) {
      index.grow();
      sizes.push_back(index.size());
      check(e + 1);
      if (testing::Test::HasFatalFailure())
        return sizes;
    }
  }
  check(n);
  return sizes;
}

uint32_t spread(uint32_t e) { return e * 0x9e3779b9u + 0x7f4a7c15u; }

// Entries keep their slots and are found again across every growth of the index, whatever their
// hashes: spread out, crowded at one place, piled up at the last slots so that they come round to
// the first, or all equal, where only the test of the entry tells them apart.
TEST(Utf8Index, FindsEveryEntryAcrossGrowthWhateverTheHashes) {
  struct hashes {
    const char *what;
    uint32_t n;
    std::function<uint32_t(uint32_t)> hash_of;
  };
  const hashes cases[] = {
      {"spread", 20000, spread},
      {"crowded at one place", 3000, [](uint32_t e) { return (spread(e) & ~0xfffu) | 0x123u; }},
      {"crowded at the end", 3000, [](uint32_t e) { return spread(e) | 0xfffffu; }},
      {"the last few slots", 3000, [](uint32_t e) { return 0xfffffff8u | (e & 7); }},
      {"all equal", 1500, [](uint32_t) { return 0xdeadbeefu; }},
  };
  for (const hashes &c : cases) {
    fill_and_check(c.n, c.hash_of, c.what);
    if (HasFatalFailure())
      return;
  }
}

// Past two megabytes the slots grow where they are: from small slots into the large ones, then
// twice in place, with one entry in a hundred piled at the last slot so that each growth in place
// finds entries at the start that came round from the end.
TEST(Utf8Index, GrowsInPlacePastTwoMegabytesKeepingEveryEntry) {
  const std::vector<size_t> sizes = fill_and_check(
      450000, [](uint32_t e) { return e % 100 == 0 ? spread(e) | 0xfffffu : spread(e); },
      "large");
  ASSERT_GE(sizes.size(), 3u);
  // 2^18 slots are two megabytes; 2^20 slots take the index two growths further.
  EXPECT_EQ(sizes.back(), 1u << 20);
}

}  // namespace
