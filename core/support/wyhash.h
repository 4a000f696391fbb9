#pragma once
// wyhash, final version 4, with its published default secret. The page tables hash cell offsets
// and hyperlink entries with it; the results are part of the page layout (bucket positions), so
// the function must stay bit-exact.

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace corvath {

namespace wyhash_detail {
inline constexpr uint64_t kSecret[4] = {0xa0761d6478bd642full, 0xe7037ed1a0b428dbull,
                                        0x8ebc6af09c88c6e3ull, 0x589965cc75374cc3ull};

inline void mum(uint64_t& a, uint64_t& b) {
  unsigned __int128 r = static_cast<unsigned __int128>(a) * b;
  a = static_cast<uint64_t>(r);
  b = static_cast<uint64_t>(r >> 64);
}
inline uint64_t mix(uint64_t a, uint64_t b) {
  mum(a, b);
  return a ^ b;
}
inline uint64_t read8(const uint8_t* p) {
  uint64_t v;
  std::memcpy(&v, p, 8);
  return v;
}
inline uint64_t read4(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}
}  // namespace wyhash_detail

// The hash of a byte string.
uint64_t wyhash(const void* data, size_t len, uint64_t seed = 0);

// The hash of a 32-bit key given as its 4 little-endian bytes.
inline uint64_t wyhashU32(uint32_t key) {
  using namespace wyhash_detail;
  uint64_t seed = mix(kSecret[0], kSecret[1]);
  uint64_t a = (static_cast<uint64_t>(key) << 32) | key;
  uint64_t b = a;
  a ^= kSecret[1];
  b ^= seed;
  mum(a, b);
  return mix(a ^ kSecret[0] ^ 4, b ^ kSecret[1]);
}

}  // namespace corvath
