#include "core/support/base64.h"

#include <array>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace {

constexpr uint8_t kInvalid = 0xFF;
constexpr uint8_t kSpace = 0xFE;
constexpr uint8_t kPad = 0xFD;

constexpr std::array<uint8_t, 256> makeTable() {
  std::array<uint8_t, 256> t{};
  for (auto& v : t) v = kInvalid;
  const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  for (uint8_t i = 0; i < 64; ++i) t[static_cast<uint8_t>(alphabet[i])] = i;
  for (char c : {' ', '\t', '\n', '\f', '\r'}) t[static_cast<uint8_t>(c)] = kSpace;
  t['='] = kPad;
  return t;
}

constexpr std::array<uint8_t, 256> kTable = makeTable();

#if defined(__x86_64__)
// Runs of 32 alphabet characters, 24 bytes out per run, with AVX2 where the processor has it:
// each character is checked and mapped through nibble lookups, then the 6-bit values are packed.
// Stops before the first run holding anything else (white space, padding, an invalid byte) and
// while fewer than 64 characters remain, so that the 32-byte store stays inside an output of
// simd_base64_max_length bytes (and behind the characters still to read when decoding in place).
__attribute__((target("avx2"))) size_t decodeRunsAvx2(const uint8_t* in, size_t length,
                                                      uint8_t* output, size_t& out) {
  const __m256i lut_lo = _mm256_setr_epi8(
      0x15, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x13, 0x1A, 0x1B, 0x1B, 0x1B,
      0x1A, 0x15, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x13, 0x1A, 0x1B, 0x1B,
      0x1B, 0x1A);
  const __m256i lut_hi = _mm256_setr_epi8(
      0x10, 0x10, 0x01, 0x02, 0x04, 0x08, 0x04, 0x08, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10,
      0x10, 0x10, 0x10, 0x01, 0x02, 0x04, 0x08, 0x04, 0x08, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10,
      0x10, 0x10);
  // What to add to a character, by its high nibble ("/" gets the slot before its nibble's).
  const __m256i lut_roll = _mm256_setr_epi8(0, 16, 19, 4, -65, -65, -71, -71, 0, 0, 0, 0, 0, 0,
                                            0, 0, 0, 16, 19, 4, -65, -65, -71, -71, 0, 0, 0, 0, 0,
                                            0, 0, 0);
  const __m256i mask_2f = _mm256_set1_epi8(0x2F);
  const __m256i pack_pairs = _mm256_set1_epi32(0x01400140);
  const __m256i pack_quads = _mm256_set1_epi32(0x00011000);
  const __m256i order = _mm256_setr_epi8(2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1, 2,
                                         1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1);
  const __m256i lanes = _mm256_setr_epi32(0, 1, 2, 4, 5, 6, 7, 7);
  size_t i = 0;
  while (i + 64 <= length) {
    __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + i));
    const __m256i hi_nibbles = _mm256_and_si256(_mm256_srli_epi32(v, 4), mask_2f);
    const __m256i lo_nibbles = _mm256_and_si256(v, mask_2f);
    const __m256i lo = _mm256_shuffle_epi8(lut_lo, lo_nibbles);
    const __m256i hi = _mm256_shuffle_epi8(lut_hi, hi_nibbles);
    if (!_mm256_testz_si256(lo, hi)) break;
    const __m256i eq_2f = _mm256_cmpeq_epi8(v, mask_2f);
    v = _mm256_add_epi8(v, _mm256_shuffle_epi8(lut_roll, _mm256_add_epi8(eq_2f, hi_nibbles)));
    const __m256i pairs = _mm256_maddubs_epi16(v, pack_pairs);
    __m256i packed = _mm256_madd_epi16(pairs, pack_quads);
    packed = _mm256_shuffle_epi8(packed, order);
    packed = _mm256_permutevar8x32_epi32(packed, lanes);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(output + out), packed);
    out += 24;
    i += 32;
  }
  return i;
}

bool haveAvx2() {
  static const bool have = __builtin_cpu_supports("avx2");
  return have;
}
#endif

}  // namespace

size_t simd_base64_max_length(const char* input, size_t length) {
  size_t n = length;
  for (int i = 0; i < 2 && n > 0 && input[n - 1] == '='; ++i) --n;
  size_t r = n % 4;
  return n / 4 * 3 + (r == 0 ? 0 : r - 1);
}

ptrdiff_t simd_base64_decode(const char* input, size_t length, uint8_t* output) {
  uint32_t acc = 0;
  int held = 0;  // characters in acc
  size_t out = 0;
  size_t chars = 0;
  size_t padding = 0;
  size_t i = 0;
  // Whole groups of four alphabet characters, the common case, eight characters at a time; the
  // first group holding anything else (space, padding, an invalid byte) goes to the general loop.
  const auto* in = reinterpret_cast<const uint8_t*>(input);
#if defined(__x86_64__)
  if (length >= 64 && haveAvx2()) {
    i = decodeRunsAvx2(in, length, output, out);
    chars = i;
  }
#endif
  for (; i + 8 <= length; i += 8) {
    const uint32_t a = kTable[in[i]], b = kTable[in[i + 1]], c = kTable[in[i + 2]],
                   d = kTable[in[i + 3]], e = kTable[in[i + 4]], f = kTable[in[i + 5]],
                   g = kTable[in[i + 6]], h = kTable[in[i + 7]];
    if ((a | b | c | d | e | f | g | h) & 0xC0) break;
    const uint32_t v = (a << 18) | (b << 12) | (c << 6) | d;
    const uint32_t w = (e << 18) | (f << 12) | (g << 6) | h;
    output[out] = static_cast<uint8_t>(v >> 16);
    output[out + 1] = static_cast<uint8_t>(v >> 8);
    output[out + 2] = static_cast<uint8_t>(v);
    output[out + 3] = static_cast<uint8_t>(w >> 16);
    output[out + 4] = static_cast<uint8_t>(w >> 8);
    output[out + 5] = static_cast<uint8_t>(w);
    out += 6;
    chars += 8;
  }
  for (; i < length; ++i) {
    uint8_t v = kTable[static_cast<uint8_t>(input[i])];
    if (v == kSpace) continue;
    if (v == kPad) {
      ++padding;
      continue;
    }
    // Data after padding, or a byte outside the alphabet.
    if (v == kInvalid || padding != 0) return -1;
    ++chars;
    acc = (acc << 6) | v;
    if (++held == 4) {
      output[out++] = static_cast<uint8_t>(acc >> 16);
      output[out++] = static_cast<uint8_t>(acc >> 8);
      output[out++] = static_cast<uint8_t>(acc);
      acc = 0;
      held = 0;
    }
  }
  if (padding > 2) return -1;
  // Padding, when present, must complete the last group of four.
  if (padding != 0 && (chars + padding) % 4 != 0) return -1;
  switch (held) {
    case 0:
      break;
    case 1:
      return -1;  // six bits cannot make a byte
    case 2:
      output[out++] = static_cast<uint8_t>(acc >> 4);
      break;
    case 3:
      output[out++] = static_cast<uint8_t>(acc >> 10);
      output[out++] = static_cast<uint8_t>(acc >> 2);
      break;
  }
  return static_cast<ptrdiff_t>(out);
}
