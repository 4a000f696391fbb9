/*
 * Checks the block compressor and decompressor against each other, against the reference LZ4
 * library in both directions, and against hand-written blocks with a known verdict. samples()
 * supplies inputs chosen around the format's limits, and compress() packs them with a fresh table
 * for each call.
 */
#include "core/support/lz4.h"

#include <gtest/gtest.h>
#include <lz4.h>

#include <random>
#include <string>
#include <vector>

namespace corvath {
namespace {

// An empty return stands for failure: even an empty input packs to at least one byte, which the
// round-trip test asserts. The error itself is seen only through `result`.
std::vector<uint8_t> compress(const std::vector<uint8_t>& in, size_t capacity, Lz4Result* result = nullptr) {
  std::vector<uint8_t> out(capacity);
  std::vector<uint32_t> table(lz4_table_buckets);
  Lz4Result r = lz4CompressBlock(in.data(), in.size(), out.data(), capacity, table.data());
  if (result != nullptr) *result = r;
  out.resize(r.error ? 0 : r.len);
  return out;
}

std::vector<std::vector<uint8_t>> samples() {
  std::mt19937 rng(7);
  std::vector<std::vector<uint8_t>> v;
  v.push_back({});
  v.push_back({'a'});
  // LZ4 lets no match start in the last 12 bytes of a block, so 12 bytes must stay literals and 13
  // is the shortest input that may hold a match.
  v.push_back(std::vector<uint8_t>(12, 'x'));
  v.push_back(std::vector<uint8_t>(13, 'x'));
  v.push_back(std::vector<uint8_t>(409600, 0));
  std::vector<uint8_t> text;
  while (text.size() < 100000) {
    std::string line = "line " + std::to_string(rng() % 1000) + ": the quick brown fox\n";
    text.insert(text.end(), line.begin(), line.end());
  }
  v.push_back(text);
  std::vector<uint8_t> mixed(200000);
  // Stretches of 3000 bytes alternate between a repeating 0 to 6 pattern and noise, so matches and
  // long literal runs follow each other: byte 2999 is 3, byte 3000 is random.
  for (size_t i = 0; i < mixed.size(); ++i) mixed[i] = (i / 3000) % 2 ? uint8_t(rng()) : uint8_t(i % 7);
  v.push_back(mixed);
  std::vector<uint8_t> far(150000, 0);
  // The copies lie 70000 bytes apart, more than the 65535 a two-byte offset can reach, so the
  // compressor must not pair them.
  for (size_t i = 0; i < 64; ++i) far[i] = far[70000 + i] = far[140000 + i] = uint8_t(i * 37);
  v.push_back(far);
  return v;
}

TEST(Lz4, RoundTripsAndStandardDecodersAgree) {
  for (const auto& in : samples()) {
    auto packed = compress(in, in.size() + in.size() / 255 + 16);
    ASSERT_FALSE(packed.empty()) << in.size();
    std::vector<uint8_t> back(in.size());
    EXPECT_EQ(lz4DecompressBlock(packed.data(), packed.size(), back.data(), back.size()), std::nullopt);
    EXPECT_EQ(back, in) << in.size();
    // Our blocks are valid LZ4 ...
    std::vector<uint8_t> theirs(in.size());
    int n = LZ4_decompress_safe(reinterpret_cast<const char*>(packed.data()),
                                reinterpret_cast<char*>(theirs.data()), static_cast<int>(packed.size()),
                                static_cast<int>(theirs.size()));
    EXPECT_EQ(n, static_cast<int>(in.size()));
    EXPECT_EQ(theirs, in);
    // ... and we read the reference compressor's blocks.
    if (in.empty()) continue;
    std::vector<char> ref(static_cast<size_t>(LZ4_compressBound(static_cast<int>(in.size()))));
    int rn = LZ4_compress_default(reinterpret_cast<const char*>(in.data()), ref.data(),
                                  static_cast<int>(in.size()), static_cast<int>(ref.size()));
    ASSERT_GT(rn, 0);
    std::vector<uint8_t> mine(in.size());
    EXPECT_EQ(lz4DecompressBlock(reinterpret_cast<const uint8_t*>(ref.data()), static_cast<size_t>(rn),
                                 mine.data(), mine.size()),
              std::nullopt);
    EXPECT_EQ(mine, in);
  }
}

TEST(Lz4, CompressionIsDeterministicAndBlankPagesShrink) {
  std::vector<uint8_t> page(409600, 0);
  auto a = compress(page, 409600 - 33);
  auto b = compress(page, 409600 - 33);
  EXPECT_EQ(a, b);
  // One match can cover nearly the whole page at one length byte per 255, about 1607 bytes, so
  // 4096 leaves slack.
  EXPECT_LT(a.size(), 4096u);
}

TEST(Lz4, IncompressibleInputDoesNotFit) {
  std::mt19937 rng(3);
  std::vector<uint8_t> noise(409600);
  for (auto& b : noise) b = uint8_t(rng());
  Lz4Result r;
  compress(noise, noise.size() - 33, &r);
  EXPECT_EQ(r.error, Lz4Error::OutputTooSmall);
}

TEST(Lz4, MalformedBlocksNameTheirFault) {
  struct Case {
    std::vector<uint8_t> block;
    size_t out;
    std::optional<Lz4Error> want;
  };
  // A token's high nibble counts literals and its low nibble is the match length less four. {0x10,
  // 'a', 1, 0, 0x00} is one literal, four bytes copied from distance 1, and an empty last
  // sequence: 1 + 4 = 5 bytes out.
  const Case cases[] = {
      {{}, 0, std::nullopt},
      {{}, 1, Lz4Error::TruncatedInput},
      {{0x10, 'a'}, 1, std::nullopt},
      {{0x10, 'a'}, 2, Lz4Error::OutputSizeMismatch},  // one byte short of the expected size
      {{0x20, 'a'}, 2, Lz4Error::TruncatedInput},      // literals past the input
      {{0xF0, 255}, 300, Lz4Error::TruncatedInput},    // length extension runs off
      {{0x10, 'a', 1}, 10, Lz4Error::TruncatedInput},  // one byte for an offset
      {{0x10, 'a', 0, 0}, 10, Lz4Error::InvalidOffset},
      {{0x10, 'a', 2, 0}, 10, Lz4Error::InvalidOffset},  // reaches before the start
      {{0x10, 'a', 1, 0, 0x00}, 5, std::nullopt},        // overlapping match: "aaaaa"
      {{0x10, 'a', 1, 0, 0x00}, 4, Lz4Error::OutputTooSmall},
      {{0x30, 'a', 'b', 'c'}, 2, Lz4Error::OutputTooSmall},
  };
  for (const Case& c : cases) {
    // The spare byte keeps data() non-null when the expected size is 0.
    std::vector<uint8_t> out(c.out + 1);
    auto got = lz4DecompressBlock(c.block.data(), c.block.size(), out.data(), c.out);
    EXPECT_EQ(got, c.want) << c.block.size() << " -> " << c.out;
  }
  std::vector<uint8_t> out(5);
  const uint8_t rep[] = {0x10, 'a', 1, 0, 0x00};
  ASSERT_EQ(lz4DecompressBlock(rep, sizeof rep, out.data(), 5), std::nullopt);
  EXPECT_EQ(std::string(out.begin(), out.end()), "aaaaa");
  EXPECT_STREQ(lz4ErrorName(Lz4Error::OutputSizeMismatch), "OutputSizeMismatch");
}

TEST(Lz4, RefusesOversizedInput) {
  uint32_t table[lz4_table_buckets];
  uint8_t out[16] = {};
  // The claimed length is far past the 16-byte buffer, so the refusal has to come before the input
  // is read.
  auto r = lz4CompressBlock(out, lz4_max_input + 1, out, sizeof out, table);
  EXPECT_EQ(r.error, Lz4Error::InputTooLarge);
}

}  // namespace
}  // namespace corvath
