#include "core/support/utf8.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

namespace corvath::utf8 {

void append(std::string& out, uint32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

namespace {

constexpr bool isContinuation(uint8_t b) { return (b & 0xC0) == 0x80; }

// The allowed range of the second byte after a lead byte 0xC2-0xF4 (the Unicode table of
// well-formed sequences: E0 and F0 exclude overlongs, ED surrogates, F4 values past U+10FFFF).
constexpr void secondByteRange(uint8_t lead, uint8_t& lo, uint8_t& hi) {
  lo = 0x80;
  hi = 0xBF;
  if (lead == 0xE0) lo = 0xA0;
  if (lead == 0xED) hi = 0x9F;
  if (lead == 0xF0) lo = 0x90;
  if (lead == 0xF4) hi = 0x8F;
}

constexpr size_t sequenceLength(uint8_t lead) { return lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4; }

// Decodes one sequence at `p` (non-ASCII lead). Returns its length and the code point, or 0 when
// it is ill-formed or cut off by the end of the input.
inline size_t decodeOne(const uint8_t* p, size_t avail, uint32_t& cp) {
  const uint8_t lead = p[0];
  if (lead < 0xE0) {
    if (lead < 0xC2 || avail < 2 || !isContinuation(p[1])) return 0;
    cp = (uint32_t{lead} & 0x1F) << 6 | (p[1] & 0x3F);
    return 2;
  }
  if (lead < 0xF0) {
    if (avail < 3) return 0;
    const uint8_t b1 = p[1];
    if (!isContinuation(b1) || !isContinuation(p[2])) return 0;
    if ((lead == 0xE0 && b1 < 0xA0) || (lead == 0xED && b1 > 0x9F)) return 0;
    cp = (uint32_t{lead} & 0x0F) << 12 | uint32_t{b1 & 0x3Fu} << 6 | (p[2] & 0x3F);
    return 3;
  }
  if (lead > 0xF4 || avail < 4) return 0;
  const uint8_t b1 = p[1];
  if (!isContinuation(b1) || !isContinuation(p[2]) || !isContinuation(p[3])) return 0;
  if ((lead == 0xF0 && b1 < 0x90) || (lead == 0xF4 && b1 > 0x8F)) return 0;
  cp = (uint32_t{lead} & 0x07) << 18 | uint32_t{b1 & 0x3Fu} << 12 | uint32_t{p[2] & 0x3Fu} << 6 |
       (p[3] & 0x3F);
  return 4;
}

// Per lead byte: the length of the sequence it starts, the range its second byte must lie in and
// the mask of its payload bits. A byte that starts no sequence gets an empty range, so the
// second-byte check refuses it; ASCII admits any next byte.
struct Lead {
  uint8_t len, lo, hi, mask;
};

constexpr std::array<Lead, 256> makeLeads() {
  std::array<Lead, 256> t{};
  for (unsigned b = 0; b < 256; ++b) {
    if (b < 0x80) {
      t[b] = {1, 0x00, 0xFF, 0x7F};
    } else if (b < 0xC2 || b > 0xF4) {
      t[b] = {0, 0x01, 0x00, 0x00};
    } else {
      uint8_t lo = 0, hi = 0;
      secondByteRange(static_cast<uint8_t>(b), lo, hi);
      const uint8_t n = static_cast<uint8_t>(sequenceLength(static_cast<uint8_t>(b)));
      t[b] = {n, lo, hi, static_cast<uint8_t>(n == 2 ? 0x1F : n == 3 ? 0x0F : 0x07)};
    }
  }
  return t;
}

constexpr std::array<Lead, 256> kLeads = makeLeads();
// Over four little-endian bytes: the continuation bits the third and fourth byte must show for a
// sequence of each length, and the shift that drops the payload of bytes past the sequence.
constexpr uint32_t kTailMask[5] = {0, 0, 0, 0x00C00000u, 0xC0C00000u};
constexpr uint32_t kTailWant[5] = {0, 0, 0, 0x00800000u, 0x80800000u};
constexpr unsigned kShift[5] = {0, 18, 12, 6, 0};

inline uint32_t toLittle(uint32_t w) {
  if constexpr (std::endian::native == std::endian::big) return __builtin_bswap32(w);
  return w;
}

inline bool eightAscii(const uint8_t* p) {
  uint64_t w;
  std::memcpy(&w, p, 8);
  return (w & 0x8080808080808080ull) == 0;
}

inline uint64_t toLittle64(uint64_t w) {
  if constexpr (std::endian::native == std::endian::big) return __builtin_bswap64(w);
  return w;
}

// Bit k set when p[k] is no continuation byte (10xxxxxx), for the 64 bytes at `p`.
inline uint64_t leadMask(const uint8_t* p) {
  uint64_t mask = 0;
  for (size_t k = 0; k < 8; ++k) {
    uint64_t w;
    std::memcpy(&w, p + 8 * k, 8);
    w = toLittle64(w);
    // High bit of each byte: set for a continuation byte (bit 7 set, bit 6 clear).
    const uint64_t cont = w & ~(w << 1) & 0x8080808080808080ull;
    const uint64_t lead = ~cont & 0x8080808080808080ull;
    // Gathers the eight high bits into the top byte, first byte lowest.
    mask |= ((lead * 0x0002040810204081ull) >> 56) << (8 * k);
  }
  return mask;
}

}  // namespace

Result convert(const uint8_t* input, size_t length, uint32_t* output) noexcept {
  size_t i = 0;
  size_t o = 0;
  // While four bytes remain, a sequence is checked and decoded from one word without branching on
  // its length: mixed text would mispredict every such branch.
  while (i + 4 <= length) {
    // With a 64-byte window (and four bytes past it) in view, where each sequence ends is known
    // from the positions of the bytes that are no continuation bytes, so finding the next one does
    // not wait for the lead byte's length. A sequence whose length disagrees with the distance to
    // the next such byte is left to the checks below, which report it as they always did.
    if (i + 68 <= length) {
      const size_t base = i;
      uint64_t leads = leadMask(input + base);
      if ((leads & 1) != 0) {
        leads &= leads - 1;
        size_t k = 0;
        while (leads != 0) {
          const size_t next = static_cast<size_t>(std::countr_zero(leads));
          uint32_t w;
          std::memcpy(&w, input + base + k, 4);
          w = toLittle(w);
          const Lead lead = kLeads[w & 0xFF];
          const uint32_t b1 = (w >> 8) & 0xFF;
          if (lead.len != next - k || b1 < lead.lo || b1 > lead.hi) break;
          const uint32_t all = (w & lead.mask) << 18 | (b1 & 0x3F) << 12 |
                               ((w >> 16) & 0x3F) << 6 | ((w >> 24) & 0x3F);
          output[o++] = all >> kShift[lead.len];
          k = next;
          leads &= leads - 1;
        }
        i = base + k;
        if (i != base) continue;
      }
    }
    if (i + 8 <= length && eightAscii(input + i)) {
      for (size_t k = 0; k < 8; ++k) output[o + k] = input[i + k];
      i += 8;
      o += 8;
      continue;
    }
    uint32_t w;
    std::memcpy(&w, input + i, 4);
    w = toLittle(w);
    const Lead lead = kLeads[w & 0xFF];
    const uint32_t b1 = (w >> 8) & 0xFF;
    const unsigned n = lead.len;
    if (b1 < lead.lo || b1 > lead.hi || (w & kTailMask[n]) != kTailWant[n]) return {false, i, o};
    const uint32_t all = (w & lead.mask) << 18 | (b1 & 0x3F) << 12 | ((w >> 16) & 0x3F) << 6 |
                         ((w >> 24) & 0x3F);
    output[o++] = all >> kShift[n];
    i += n;
  }
  while (i < length) {
    if (i + 8 <= length && eightAscii(input + i)) {
      for (size_t k = 0; k < 8; ++k) output[o + k] = input[i + k];
      i += 8;
      o += 8;
      continue;
    }
    const uint8_t b = input[i];
    if (b < 0x80) {
      output[o++] = b;
      ++i;
      continue;
    }
    uint32_t cp;
    const size_t n = decodeOne(input + i, length - i, cp);
    if (n == 0) return {false, i, o};
    output[o++] = cp;
    i += n;
  }
  return {true, 0, o};
}

namespace {

// The shift automaton of UTF-8 well-formedness: each state is a bit offset into a 64-bit row,
// and the row of a byte holds, at each state's offset, the 6-bit offset of the next state. One
// load and one shift per byte, with no branch on the byte: titles and other text that is mostly
// not ASCII go through at about a byte per cycle.
enum : uint8_t { kErr = 0, kAcc = 6, kTail1 = 12, kTail2 = 18, kTail3 = 24, kAfterE0 = 30,
                 kAfterED = 36, kAfterF0 = 42, kAfterF4 = 48 };

constexpr std::array<uint64_t, 256> makeShiftRows() {
  std::array<uint64_t, 256> rows{};
  auto put = [&](size_t b, uint8_t from, uint8_t to) { rows[b] |= uint64_t{to} << from; };
  for (size_t b = 0; b < 256; ++b) {
    if (b < 0x80) {
      put(b, kAcc, kAcc);
    } else if (b < 0xC0) {
      put(b, kTail1, kAcc);
      put(b, kTail2, kTail1);
      put(b, kTail3, kTail2);
      if (b >= 0xA0) put(b, kAfterE0, kTail1);
      if (b < 0xA0) put(b, kAfterED, kTail1);
      if (b >= 0x90) put(b, kAfterF0, kTail2);
      if (b < 0x90) put(b, kAfterF4, kTail2);
    } else if (b >= 0xC2 && b <= 0xDF) {
      put(b, kAcc, kTail1);
    } else if (b == 0xE0) {
      put(b, kAcc, kAfterE0);
    } else if (b == 0xED) {
      put(b, kAcc, kAfterED);
    } else if (b >= 0xE1 && b <= 0xEF) {
      put(b, kAcc, kTail2);
    } else if (b == 0xF0) {
      put(b, kAcc, kAfterF0);
    } else if (b >= 0xF1 && b <= 0xF3) {
      put(b, kAcc, kTail3);
    } else if (b == 0xF4) {
      put(b, kAcc, kAfterF4);
    }
  }
  return rows;
}

constexpr std::array<uint64_t, 256> kShiftRows = makeShiftRows();

// Finds where the first ill-formed sequence starts, one character at a time.
Result locateError(const uint8_t* input, size_t length) noexcept {
  size_t i = 0;
  while (i < length) {
    if (input[i] < 0x80) {
      ++i;
      continue;
    }
    uint32_t cp;
    const size_t n = decodeOne(input + i, length - i, cp);
    if (n == 0) return {false, i, 0};
    i += n;
  }
  return {true, 0, 0};
}

}  // namespace

Result validate(const uint8_t* input, size_t length) noexcept {
  uint64_t state = kAcc;
  size_t i = 0;
  while (i < length) {
    if (state == kAcc) {
      while (i + 8 <= length && eightAscii(input + i)) i += 8;
      if (i == length) break;
    }
    // Runs of up to 64 bytes between checks for the error state, which absorbs.
    const size_t end = std::min(length, i + 64);
    for (; i < end; ++i) state = (kShiftRows[input[i]] >> state) & 63;
    if (state == kErr) return locateError(input, length);
  }
  if (state != kAcc) return locateError(input, length);
  return {true, 0, 0};
}

size_t convertValid(const uint8_t* input, size_t length, uint32_t* output) noexcept {
  return convert(input, length, output).written;
}

size_t invalidSubpartLength(const uint8_t* input, size_t length) noexcept {
  if (length == 0) return 0;
  const uint8_t lead = input[0];
  if (lead < 0xC2 || lead > 0xF4) return 1;
  if (length < 2) return 1;
  uint8_t lo, hi;
  secondByteRange(lead, lo, hi);
  if (input[1] < lo || input[1] > hi) return 1;
  const size_t n = sequenceLength(lead);
  if (n == 2 || length < 3) return 2;
  if (!isContinuation(input[2])) return 2;
  if (n == 3 || length < 4) return 3;
  return isContinuation(input[3]) ? 4 : 3;
}

size_t decodeWithReplacement(const uint8_t* input, size_t length, uint32_t* output,
                             ConvertFn converter) noexcept {
  size_t written = 0;
  while (length != 0) {
    const Result r = converter(input, length, output + written);
    written += r.written;
    if (r.ok) break;
    output[written++] = kReplacementChar;
    const size_t skip = r.error_position + invalidSubpartLength(input + r.error_position,
                                                                length - r.error_position);
    input += skip;
    length -= skip;
  }
  return written;
}

}  // namespace corvath::utf8
