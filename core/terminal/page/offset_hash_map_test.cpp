#include "core/terminal/page/offset_hash_map.h"

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <vector>

#include "core/support/wyhash.h"

namespace corvath {
namespace {

// A map of 16-bit values laid out in a private buffer as a page lays it out.
struct Fixture {
  explicit Fixture(uint32_t capacity) : buf(4 + capacity + 4 + 4 * capacity + 2 * capacity + 8) {
    m.metadata_offset = 4;
    m.keys_offset = (4 + capacity + 3) / 4 * 4;
    m.values_offset = m.keys_offset + 4 * capacity;
    m.capacity = capacity;
  }
  uint8_t* base() { return buf.data(); }
  std::vector<uint8_t> buf;
  OffsetHashMap<uint16_t> m;
};

TEST(Wyhash, MatchesTheClosedFormForCellOffsets) {
  // The mixed seed of the closed form, and the key hash against the general function.
  using namespace wyhash_detail;
  EXPECT_EQ(mix(kSecret[0], kSecret[1]), 0x1ff5c2923a788d2cull);
  for (uint32_t k : {0u, 1u, 1792u, 0xDEADBEEFu, 0xFFFFFFFFu}) {
    uint8_t le[4] = {uint8_t(k), uint8_t(k >> 8), uint8_t(k >> 16), uint8_t(k >> 24)};
    EXPECT_EQ(wyhashU32(k), wyhash(le, 4)) << k;
  }
  // Different lengths take different paths; equal inputs hash equally, near ones differ.
  std::string a(100, 'x'), b = a;
  b[99] = 'y';
  EXPECT_EQ(wyhash(a.data(), a.size()), wyhash(a.data(), a.size()));
  EXPECT_NE(wyhash(a.data(), a.size()), wyhash(b.data(), b.size()));
  EXPECT_NE(wyhash("ab", 2), wyhash("ba", 2));
}

TEST(OffsetHashMap, FullAtEightyPercentYetFindsWhatItHolds) {
  Fixture f(128);
  for (uint32_t k = 0; k < 102; ++k) {
    auto s = f.m.getOrPut(f.base(), 1792 + 8 * k);
    ASSERT_TRUE(s) << k;
    EXPECT_FALSE(s->found);
    f.m.values(f.base())[s->bucket] = static_cast<uint16_t>(k + 1);
  }
  EXPECT_EQ(f.m.count(f.base()), 102u);
  EXPECT_FALSE(f.m.getOrPut(f.base(), 1));
  auto again = f.m.getOrPut(f.base(), 1792 + 8 * 50);
  ASSERT_TRUE(again);
  EXPECT_TRUE(again->found);
  EXPECT_EQ(*f.m.lookup(f.base(), 1792 + 8 * 50), 51);
}

TEST(OffsetHashMap, EmptyOrTinyMapsNeverTakeKeys) {
  Fixture f0(0);
  EXPECT_EQ(f0.m.lookup(f0.base(), 8), nullptr);
  EXPECT_FALSE(f0.m.getOrPut(f0.base(), 8));
  Fixture f1(1);
  EXPECT_FALSE(f1.m.getOrPut(f1.base(), 8));
}

TEST(OffsetHashMap, BackwardShiftKeepsClustersWhole) {
  constexpr uint32_t cap = 64;
  // Keys sharing one home bucket, plus keys whose home lies inside that cluster.
  std::map<uint32_t, std::vector<uint32_t>> by_home;
  for (uint32_t k = 8; by_home[5].size() < 5 || by_home[7].size() < 2; k += 8)
    by_home[wyhashU32(k) & (cap - 1)].push_back(k);
  std::vector<uint32_t> keys(by_home[5].begin(), by_home[5].begin() + 5);
  keys.push_back(by_home[7][0]);
  keys.push_back(by_home[7][1]);
  for (size_t remove_at = 0; remove_at < keys.size(); ++remove_at) {
    Fixture f(cap);
    for (size_t i = 0; i < keys.size(); ++i)
      f.m.insert(f.base(), keys[i], static_cast<uint16_t>(i));
    auto b = f.m.find(f.base(), keys[remove_at]);
    ASSERT_TRUE(b);
    f.m.removeAt(f.base(), *b);
    EXPECT_EQ(f.m.count(f.base()), keys.size() - 1);
    EXPECT_EQ(f.m.lookup(f.base(), keys[remove_at]), nullptr);
    for (size_t i = 0; i < keys.size(); ++i) {
      if (i == remove_at) continue;
      const uint16_t* v = f.m.lookup(f.base(), keys[i]);
      ASSERT_NE(v, nullptr) << "removed " << remove_at << " lost " << i;
      EXPECT_EQ(*v, i);
    }
    // The cluster from bucket 5 stays contiguous: 6 used buckets, then free.
    const uint8_t* meta = f.m.meta(f.base());
    for (uint32_t bkt = 5; bkt < 5 + keys.size() - 1; ++bkt) EXPECT_NE(meta[bkt], 0) << bkt;
    EXPECT_EQ(meta[5 + keys.size() - 1], 0);
  }
}

// The probe reads eight metadata bytes at a time: against a bucket-at-a-time reference, every
// insertion lands in the same bucket and every lookup answers the same, through removals, full
// windows, windows that would cross the end of the table, and fingerprints shared by many keys.
TEST(OffsetHashMap, ProbesLikeOneBucketAtATime) {
  const auto reference = [](const Fixture& f, uint32_t key) -> std::pair<uint32_t, bool> {
    const uint64_t h = wyhashU32(key);
    const uint8_t fp = static_cast<uint8_t>(0x80 | (h >> 57));
    const uint32_t mask = f.m.capacity - 1;
    const uint8_t* meta = f.buf.data() + f.m.metadata_offset;
    const uint32_t* keys = reinterpret_cast<const uint32_t*>(f.buf.data() + f.m.keys_offset);
    for (uint32_t b = static_cast<uint32_t>(h) & mask;; b = (b + 1) & mask) {
      if (meta[b] == 0) return {b, false};
      if (meta[b] == fp && keys[b] == key) return {b, true};
    }
  };
  std::mt19937 rng(17);
  for (const uint32_t cap : {2u, 8u, 16u, 64u, 512u}) {
    Fixture f(cap);
    std::vector<uint32_t> held;
    for (int op = 0; op < 4000; ++op) {
      // Keys from a small range collide often; now and then the map is emptied down.
      const uint32_t key = 8 * (rng() % (2 * cap));
      if (rng() % 3 == 0 && !held.empty()) {
        const size_t at = rng() % held.size();
        const auto b = f.m.find(f.base(), held[at]);
        ASSERT_TRUE(b) << cap << " op " << op;
        ASSERT_EQ(*b, reference(f, held[at]).first);
        f.m.removeAt(f.base(), *b);
        held.erase(held.begin() + static_cast<std::ptrdiff_t>(at));
        continue;
      }
      const auto [bucket, found] = reference(f, key);
      const auto b = f.m.find(f.base(), key);
      ASSERT_EQ(b.has_value(), found) << cap << " op " << op;
      if (found) {
        ASSERT_EQ(*b, bucket);
      }
      const bool room = cap > 1 && f.m.count(f.base()) < f.m.limit80();
      const auto s = f.m.getOrPut(f.base(), key);
      ASSERT_EQ(s.has_value(), found || room) << cap << " op " << op;
      if (!s) continue;
      ASSERT_EQ(s->bucket, bucket) << cap << " op " << op;
      ASSERT_EQ(s->found, found);
      if (!found) held.push_back(key);
    }
  }
}

}  // namespace
}  // namespace corvath
