/*
 * Compresses and decompresses single LZ4 blocks: sequences of a token, literals, a two-byte offset
 * and a match. The compressor scans forward once, finds earlier copies of the bytes ahead through
 * the caller's hash table, and ends with a sequence of literals only. It resets the table before
 * use, so blocks do not depend on each other. The decompressor copies matches from output it has
 * already written and checks each length and offset before using it.
 */
#include "core/support/lz4.h"

#include <cstring>

namespace corvath {

namespace {

constexpr size_t kLastLiterals = 5;   // the last bytes are always literals
constexpr size_t kMatchStartLimit = 12;  // no match starts in the last 12 bytes
constexpr size_t kMinMatch = 4;
// Marks a free slot. A position whose low 16 bits have this value would look free, so `insert`
// skips it.
constexpr uint32_t kEmpty = 0xFFFF;

uint32_t read32(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}
uint64_t read64(const uint8_t* p) {
  uint64_t v;
  std::memcpy(&v, p, 8);
  return v;
}
// Keeps the top 12 bits of the product, so bucket indexes run from 0 to 4095.
uint32_t hashAt(const uint8_t* p) { return (read32(p) * 2654435761u) >> 20; }

// Counts the bytes that `writeLength` adds once a token field is full at 15: a length of 269 takes
// one (254), and 270 takes two (255, 0).
size_t lengthBytes(size_t len) { return len < 15 ? 0 : (len - 15) / 255 + 1; }

// Needs `len` of at least 15; anything smaller would wrap in the subtraction.
uint8_t* writeLength(uint8_t* op, size_t len) {
  len -= 15;
  while (len >= 255) {
    *op++ = 255;
    len -= 255;
  }
  *op++ = static_cast<uint8_t>(len);
  return op;
}

}  // namespace

const char* lz4ErrorName(Lz4Error e) {
  switch (e) {
    case Lz4Error::InputTooLarge: return "InputTooLarge";
    case Lz4Error::OutputTooSmall: return "OutputTooSmall";
    case Lz4Error::TruncatedInput: return "TruncatedInput";
    case Lz4Error::InvalidOffset: return "InvalidOffset";
    case Lz4Error::OutputSizeMismatch: return "OutputSizeMismatch";
  }
  return "Unexpected";
}

Lz4Result lz4CompressBlock(const uint8_t* in, size_t len, uint8_t* out, size_t capacity,
                           uint32_t* table) {
  if (len > lz4_max_input) return {0, Lz4Error::InputTooLarge};
  for (size_t i = 0; i < lz4_table_buckets; ++i) table[i] = 0xFFFFFFFFu;
  uint8_t* op = out;
  uint8_t* const oend = out + capacity;
  size_t anchor = 0;

  auto insert = [&](size_t pos) {
    uint32_t low = static_cast<uint32_t>(pos & 0xFFFF);
    if (low == kEmpty) return;
    uint32_t& b = table[hashAt(in + pos)];
    // A bucket holds the low 16 bits of two positions: the newest in the lower half, the one
    // before it in the upper half.
    b = (b << 16) | low;
  };
  auto emit = [&](size_t lit_start, size_t lit_len, size_t offset, size_t match_len) -> bool {
    size_t need = 1 + lengthBytes(lit_len) + lit_len;
    if (match_len != 0) need += 2 + lengthBytes(match_len - kMinMatch);
    // The whole sequence is measured before its first byte is written, so a refused one leaves
    // nothing behind.
    if (static_cast<size_t>(oend - op) < need) return false;
    uint8_t* token = op++;
    *token = static_cast<uint8_t>((lit_len < 15 ? lit_len : 15) << 4);
    if (lit_len >= 15) op = writeLength(op, lit_len);
    if (lit_len != 0) std::memcpy(op, in + lit_start, lit_len);
    op += lit_len;
    if (match_len != 0) {
      *op++ = static_cast<uint8_t>(offset);
      *op++ = static_cast<uint8_t>(offset >> 8);
      size_t ml = match_len - kMinMatch;
      *token = static_cast<uint8_t>(*token | (ml < 15 ? ml : 15));
      if (ml >= 15) op = writeLength(op, ml);
    }
    return true;
  };

  if (len > kMatchStartLimit) {
    const size_t match_start_end = len - kMatchStartLimit;  // a match starts before this
    const size_t match_end_limit = len - kLastLiterals;     // and ends at or before this
    size_t p = 0;
    size_t misses = 0;
    while (p < match_start_end) {
      const uint32_t bucket = table[hashAt(in + p)];
      const uint32_t p16 = static_cast<uint32_t>(p & 0xFFFF);
      size_t cand = SIZE_MAX;
      bool newest_usable = false;
      for (int which = 0; which < 2 && cand == SIZE_MAX; ++which) {
        uint32_t c16 = which == 0 ? (bucket & 0xFFFF) : (bucket >> 16);
        // Equal low bits would mean a distance that is a multiple of 65536, which a two-byte
        // offset cannot hold.
        if (c16 == kEmpty || c16 == p16) continue;
        // Rebuilds the distance from 16 bits. At p = 70000, `p16` is 4464; a stored 65000 gives
        // 5000, so the candidate is at 65000. An entry that is too old leads to a wrong place,
        // which the byte comparison catches.
        size_t dist = (p16 - c16) & 0xFFFF;
        if (dist > p) continue;
        size_t c = p - dist;
        // Once the newest entry has been compared and failed, the older one must match five bytes.
        size_t need = (which == 1 && newest_usable) ? 5 : 4;
        if (which == 0) newest_usable = true;
        if (std::memcmp(in + c, in + p, need) == 0) cand = c;
      }
      insert(p);
      if (cand == SIZE_MAX) {
        size_t step = 1;
        if (p - anchor >= 1023) {
          if (misses == 0) misses = 1;
          // After 1023 pending literals the scan speeds up: the step is 1 at first, 2 once
          // `misses` reaches 63 and 3 at 127. A match resets the count.
          step = 1 + (misses + 1) / 64;
          ++misses;
        }
        p += step;
        continue;
      }
      // Extend backwards over the pending literals, then forwards.
      size_t start = p;
      size_t c = cand;
      // Stops at `anchor`, since earlier bytes have already been emitted. Both ends move together,
      // so the offset stays the same.
      while (start > anchor && c > 0 && in[start - 1] == in[c - 1]) {
        --start;
        --c;
      }
      size_t e = p + kMinMatch;
      size_t ce = cand + kMinMatch;
      // With at least 13 bytes left, a step of eight ends no later than `match_end_limit`, and the
      // reads stay inside the input.
      while (len - e > 12) {
        uint64_t diff = read64(in + e) ^ read64(in + ce);
        if (diff != 0) {
          // On a little-endian machine the lowest set bit lies in the first differing byte: 16
          // trailing zeros mean two more equal bytes.
          e += static_cast<size_t>(__builtin_ctzll(diff)) / 8;
          goto extended;
        }
        e += 8;
        ce += 8;
      }
      while (e < match_end_limit && in[e] == in[ce]) {
        ++e;
        ++ce;
      }
    extended:
      if (e > match_end_limit) e = match_end_limit;
      if (!emit(anchor, start - anchor, start - c, e - start)) return {0, Lz4Error::OutputTooSmall};
      anchor = e;
      misses = 0;
      // Of the positions covered after `p`, only this one enters the table.
      insert(e - 2);
      p = e;
    }
  }
  // Writes the remaining literals; an empty input still yields a single zero token.
  if (!emit(anchor, len - anchor, 0, 0)) return {0, Lz4Error::OutputTooSmall};
  return {static_cast<size_t>(op - out), std::nullopt};
}

std::optional<Lz4Error> lz4DecompressBlock(const uint8_t* in, size_t in_len, uint8_t* out,
                                           size_t out_len) {
  // The loop reads its token without a check, so it needs at least one byte here, and the test at
  // its end keeps that true for later rounds.
  if (in_len == 0) return out_len == 0 ? std::nullopt : std::optional(Lz4Error::TruncatedInput);
  size_t ip = 0, op = 0;
  auto readLength = [&](size_t& v) -> bool {
    while (true) {
      if (ip >= in_len) return false;
      uint8_t b = in[ip++];
      v += b;
      if (b != 255) return true;
    }
  };
  while (true) {
    uint8_t token = in[ip++];
    size_t lit = token >> 4;
    if (lit == 15 && !readLength(lit)) return Lz4Error::TruncatedInput;
    // Comparing with what is left cannot wrap, while adding a huge `lit` to `ip` could.
    if (lit > in_len - ip) return Lz4Error::TruncatedInput;
    if (lit > out_len - op) return Lz4Error::OutputTooSmall;
    if (lit != 0) std::memcpy(out + op, in + ip, lit);
    ip += lit;
    op += lit;
    if (ip == in_len) break;
    if (in_len - ip < 2) return Lz4Error::TruncatedInput;
    size_t offset = in[ip] | (size_t{in[ip + 1]} << 8);
    ip += 2;
    if (offset == 0 || offset > op) return Lz4Error::InvalidOffset;
    size_t ml = token & 15;
    if (ml == 15 && !readLength(ml)) return Lz4Error::TruncatedInput;
    ml += kMinMatch;
    if (ml > out_len - op) return Lz4Error::OutputTooSmall;
    const uint8_t* from = out + op - offset;
    uint8_t* to = out + op;
    // memcpy needs separate regions. After "ab", offset 2 and length 6 overlap, and copying byte
    // by byte appends "ababab".
    if (offset >= ml) {
      std::memcpy(to, from, ml);
    } else {
      // Overlapping: the pattern of `offset` bytes repeats.
      for (size_t i = 0; i < ml; ++i) to[i] = from[i];
    }
    op += ml;
    if (ip >= in_len) break;
  }
  if (op != out_len) return Lz4Error::OutputSizeMismatch;
  return std::nullopt;
}

}  // namespace corvath
