/*
 * Hashes a byte string by folding 128-bit products of its words with the secret and the seed;
 * short inputs skip the loops, and every length ends in the same final mix.
 */
#include "core/support/wyhash.h"

namespace corvath {

uint64_t wyhash(const void* data, size_t len, uint64_t seed) {
  using namespace wyhash_detail;
  const uint8_t* p = static_cast<const uint8_t*>(data);
  seed ^= mix(seed ^ kSecret[0], kSecret[1]);
  uint64_t a = 0, b = 0;
  if (len <= 16) {
    if (len >= 4) {
      // quarter is 0 below 8 bytes, 4 below 16 and 8 at 16, so the four reads may overlap but
      // cover every byte.
      size_t quarter = (len >> 3) << 2;
      a = (read4(p) << 32) | read4(p + quarter);
      b = (read4(p + len - 4) << 32) | read4(p + len - 4 - quarter);
    } else if (len > 0) {
      a = (static_cast<uint64_t>(p[0]) << 16) | (static_cast<uint64_t>(p[len >> 1]) << 8) |
          p[len - 1];
    }
  } else {
    size_t i = len;
    if (i > 48) {
      uint64_t see1 = seed, see2 = seed;
      do {
        seed = mix(read8(p) ^ kSecret[1], read8(p + 8) ^ seed);
        see1 = mix(read8(p + 16) ^ kSecret[2], read8(p + 24) ^ see1);
        see2 = mix(read8(p + 32) ^ kSecret[3], read8(p + 40) ^ see2);
        p += 48;
        i -= 48;
      } while (i > 48);
      seed ^= see1 ^ see2;
    }
    while (i > 16) {
      seed = mix(read8(p) ^ kSecret[1], read8(p + 8) ^ seed);
      i -= 16;
      p += 16;
    }
    // Takes the input's last 16 bytes, reaching back into consumed ones: with 17 bytes, i is 1 and
    // the reads start at offsets 1 and 9.
    a = read8(p + i - 16);
    b = read8(p + i - 8);
  }
  a ^= kSecret[1];
  b ^= seed;
  mum(a, b);
  return mix(a ^ kSecret[0] ^ len, b ^ kSecret[1]);
}

}  // namespace corvath
