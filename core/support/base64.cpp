#include "core/support/base64.h"

#include <array>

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
