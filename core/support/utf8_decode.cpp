// The vectorised part of the UTF-8 decoder of the VT stream, compiled once per vector target. The
// scans for ESC and for non-ASCII bytes, the widening of the ASCII prefix and the conversion of
// well-formed text (a block of 16 or 32 bytes at a time, up to its first fault) use vectors; the
// scalar converter of utf8.cpp takes the last few bytes of a chunk, and the whole of it on targets
// without the byte shuffles the block converter needs.

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cstring>

#include "core/support/utf8.h"
#include "core/support/vector_target.h"

#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "core/support/utf8_decode.cpp"
// The targets built: AVX2 and SSE4 where the processor has them, and the compiler's baseline.
#if defined(__x86_64__) || defined(__i386__)
#define HWY_TARGETS (HWY_AVX2 | HWY_SSE4 | HWY_STATIC_TARGET)
#endif
#include "hwy/foreach_target.h"  // IWYU pragma: keep
#include "hwy/highway.h"

HWY_BEFORE_NAMESPACE();
namespace corvath::utf8 {
namespace HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

constexpr uint8_t kEsc = 0x1B;

// The position of the first byte that is ESC or from 0x80 up, or `length`.
inline size_t findEscOrHigh(const uint8_t* in, size_t length) {
  const hn::ScalableTag<uint8_t> d;
  const hn::RebindToSigned<decltype(d)> di;
  const size_t lanes = hn::Lanes(d);
  const auto esc = hn::Set(d, kEsc);
  size_t i = 0;
  for (; i + lanes <= length; i += lanes) {
    const auto v = hn::LoadU(d, in + i);
    const auto high = hn::RebindMask(d, hn::Lt(hn::BitCast(di, v), hn::Zero(di)));
    const auto hit = hn::Or(hn::Eq(v, esc), high);
    const intptr_t pos = hn::FindFirstTrue(d, hit);
    if (pos >= 0) return i + static_cast<size_t>(pos);
  }
  for (; i < length; ++i) {
    if (in[i] == kEsc || in[i] >= 0x80) return i;
  }
  return length;
}

// The position of the first ESC, or `length`.
inline size_t findEsc(const uint8_t* in, size_t length) {
  const hn::ScalableTag<uint8_t> d;
  const size_t lanes = hn::Lanes(d);
  const auto esc = hn::Set(d, kEsc);
  size_t i = 0;
  for (; i + lanes <= length; i += lanes) {
    const intptr_t pos = hn::FindFirstTrue(d, hn::Eq(hn::LoadU(d, in + i), esc));
    if (pos >= 0) return i + static_cast<size_t>(pos);
  }
  for (; i < length; ++i) {
    if (in[i] == kEsc) return i;
  }
  return length;
}

// Zero-extends `vectors` vectors' worth of ASCII bytes to code points; returns how many bytes.
inline size_t widenAsciiVectors(const uint8_t* in, size_t vectors, uint32_t* out) {
  const hn::ScalableTag<uint32_t> d32;
  const hn::Rebind<uint8_t, decltype(d32)> d8;
  const size_t lanes = hn::Lanes(d32);
  for (size_t v = 0; v < vectors; ++v)
    hn::StoreU(hn::PromoteTo(d32, hn::LoadU(d8, in + v * lanes)), d32, out + v * lanes);
  return vectors * lanes;
}

// Zero-extends ASCII bytes to code points.
inline void widenAsciiPrefix(const uint8_t* in, size_t length, uint32_t* out) {
  size_t i = widenAsciiVectors(in, length / hn::Lanes(hn::ScalableTag<uint32_t>()), out);
  for (; i < length; ++i) out[i] = in[i];
}

// The block converter below relies on x86 vectors: byte shuffles within 128-bit blocks and
// pmaddwd's lane order. Other targets convert with the scalar converter.
#if HWY_TARGET != HWY_AVX2 && HWY_TARGET != HWY_SSE4 && HWY_TARGET != HWY_SSSE3
utf8::Result Convert(const uint8_t* in, size_t length, uint32_t* out) noexcept {
  return utf8::convert(in, length, out);
}
#else
// For each set of up to eight lanes: the set lanes in order, then lane 0.
constexpr std::array<std::array<uint8_t, 8>, 256> makeCompressOrder() {
  std::array<std::array<uint8_t, 8>, 256> t{};
  for (unsigned bits = 0; bits < 256; ++bits) {
    size_t n = 0;
    for (uint8_t lane = 0; lane < 8; ++lane)
      if (bits >> lane & 1) t[bits][n++] = lane;
  }
  return t;
}
constexpr std::array<std::array<uint8_t, 8>, 256> kCompressOrder = makeCompressOrder();

// The faults a lead byte and the byte after it can show, one bit each, spread over three tables
// by the lead's high nibble, its low nibble and the next byte's high nibble: a fault is present
// where all three have its bit. (The next byte being no continuation byte at all is the length
// check's business.)
enum : uint8_t {
  kOverlong3 = 1,   // E0 80..9F
  kSurrogate = 2,   // ED A0..BF
  kOverlong4 = 4,   // F0 80..8F
  kTooLarge = 8,    // F4 90..BF
  kOverlong2 = 16,  // C0, C1
  kNoLead = 32,     // F5..FF
};
constexpr std::array<uint8_t, 16> makeFaultByHigh() {
  std::array<uint8_t, 16> t{};
  t[0xC] = kOverlong2;
  t[0xE] = kOverlong3 | kSurrogate;
  t[0xF] = kOverlong4 | kTooLarge | kNoLead;
  return t;
}
constexpr std::array<uint8_t, 16> makeFaultByLow() {
  std::array<uint8_t, 16> t{};
  t[0x0] = kOverlong3 | kOverlong4 | kOverlong2;
  t[0x1] = kOverlong2;
  t[0x4] = kTooLarge;
  for (size_t n = 5; n < 16; ++n) t[n] = kNoLead;
  t[0xD] |= kSurrogate;
  return t;
}
constexpr std::array<uint8_t, 16> makeFaultByNext() {
  std::array<uint8_t, 16> t{};
  for (auto& e : t) e = kOverlong2 | kNoLead;
  t[0x8] |= kOverlong3 | kOverlong4;
  t[0x9] |= kOverlong3 | kTooLarge;
  t[0xA] |= kSurrogate | kTooLarge;
  t[0xB] |= kSurrogate | kTooLarge;
  return t;
}
alignas(16) constexpr std::array<uint8_t, 16> kFaultByHigh = makeFaultByHigh();
alignas(16) constexpr std::array<uint8_t, 16> kFaultByLow = makeFaultByLow();
alignas(16) constexpr std::array<uint8_t, 16> kFaultByNext = makeFaultByNext();

// Highway has no multiply-add of unsigned by signed byte pairs.
#if HWY_TARGET == HWY_AVX2
inline __m256i MaddUbs(__m256i a, __m256i b) { return _mm256_maddubs_epi16(a, b); }
#else
inline __m128i MaddUbs(__m128i a, __m128i b) { return _mm_maddubs_epi16(a, b); }
#endif

// The bits of a byte mask, first byte lowest.
template <class D, class M>
inline uint64_t maskBits(D d, M m) {
  uint8_t bytes[8] = {};
  hn::StoreMaskBits(d, m, bytes);
  uint64_t bits;
  std::memcpy(&bits, bytes, 8);
  return bits;
}

// Converts like utf8::convert, a vector of bytes (16 or 32) at a time while they are well formed.
// Each block is checked whole, from masks of its byte classes: every lead byte must be followed by
// exactly the continuation bytes its length asks for (those of the last character may lie in the
// next block, which checks them), every continuation byte must belong to such a lead, and the lead
// and second byte must lie in the well-formed ranges. The code points are computed for every byte
// position at once as if a character started there, and those at lead bytes kept. Blocks advance
// by their full width, so the next block's loads never wait for this block's masks. A block the
// check refuses is converted up to its first fault, which is reported as the scalar converter
// would; the last few bytes, too few for a block, go to the scalar converter.
utf8::Result Convert(const uint8_t* in, size_t length, uint32_t* out) noexcept {
  const hn::CappedTag<uint8_t, 32> d8;
  const hn::RebindToSigned<decltype(d8)> di8;
  const hn::Repartition<uint16_t, decltype(d8)> d16;
  const hn::Repartition<uint32_t, decltype(d8)> d32;
  const hn::Rebind<uint8_t, decltype(d32)> d8q;
  const hn::RebindToSigned<decltype(d32)> di32;
  const hn::RebindToSigned<decltype(d16)> di16;
  // Two 12-bit halves into one value: the first times 4096 plus the second (pmaddwd on x86).
  const auto pair_weights = hn::BitCast(di16, hn::Set(d32, 0x00011000));
  const auto pair_bytes_weights = hn::BitCast(d8, hn::Set(d16, 0x0140));
  const size_t block = hn::Lanes(d8);
  const size_t lanes = hn::Lanes(d32);
  const uint64_t full = (uint64_t{1} << block) - 1;
  const uint64_t lane_mask = (uint64_t{1} << lanes) - 1;
  // Lane k of a 32-bit vector gathers the four bytes from position k of its 16-byte table (the
  // same 16 input bytes in every 128-bit block), lead byte lowest.
  alignas(32) static constexpr uint8_t kWindows[32] = {0, 1, 2, 3, 1, 2, 3, 4, 2, 3, 4, 5,
                                                       3, 4, 5, 6, 4, 5, 6, 7, 5, 6, 7, 8,
                                                       6, 7, 8, 9, 7, 8, 9, 10};
  // By high nibble: the payload bits of an ASCII, continuation or 2/3/4-byte lead byte, and the
  // shift that leaves a character of that length when its four bytes are packed.
  alignas(16) static constexpr uint8_t kPayloadMasks[16] = {
      0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x3F, 0x3F, 0x3F, 0x3F, 0x1F, 0x1F, 0x0F, 0x07};
  alignas(16) static constexpr uint8_t kPayloadShifts[16] = {18, 18, 18, 18, 18, 18, 18, 18,
                                                             0,  0,  0,  0,  12, 12, 6,  0};
  const auto windows = hn::Load(d8, kWindows);
  const auto payload_masks = hn::LoadDup128(d8, kPayloadMasks);
  const auto payload_shifts = hn::LoadDup128(d8, kPayloadShifts);
  const auto at = [&](int b) { return hn::Set(di8, static_cast<int8_t>(b)); };
  const auto low_nibbles = hn::Set(d8, 0x0F);
  const auto fault_by_high = hn::LoadDup128(d8, kFaultByHigh.data());
  const auto fault_by_low = hn::LoadDup128(d8, kFaultByLow.data());
  const auto fault_by_next = hn::LoadDup128(d8, kFaultByNext.data());
  // Writes to `out + to` the code points of the characters that start at the `keep` bits of the
  // block at `in + from`, in its lane groups below `upto`.
  const auto emit = [&](size_t from, size_t to, uint64_t keep, size_t upto) {
    for (size_t k = 0; k < upto; k += lanes) {
      const auto w = hn::BitCast(
          d32, hn::TableLookupBytes(hn::LoadDup128(d8, in + from + k), windows));
      // Each byte keeps its payload bits (the table is indexed by its high nibble), bytes after
      // the first six at most so that an ASCII byte past the character cannot reach into the bits
      // of the one before it. The four payloads are packed into one value, lead highest, and the
      // shift that goes with the lead byte drops the bytes past the character.
      const auto nibbles =
          hn::BitCast(d8, hn::And(hn::ShiftRight<4>(w), hn::Set(d32, 0x0F0F0F0F)));
      const auto bits8 = hn::And(
          hn::And(w, hn::BitCast(d32, hn::TableLookupBytes(payload_masks, nibbles))),
          hn::Set(d32, 0x3F3F3FFF));
      const auto shift = hn::And(hn::BitCast(d32, hn::TableLookupBytes(payload_shifts, nibbles)),
                                 hn::Set(d32, 0xFF));
      // Byte pairs into 12-bit halves, the first times 64 plus the second (pmaddubsw).
      const auto pairs = decltype(hn::Zero(di16)){
          MaddUbs(hn::BitCast(d8, bits8).raw, pair_bytes_weights.raw)};
      hn::Vec<decltype(di32)> unused;
      const auto packed = hn::BitCast(
          d32, hn::ReorderWidenMulAccumulate(di32, pairs, pair_weights,
                                             hn::Zero(di32), unused));
      const auto cp = packed >> shift;
      // Highway's own compress copies its table to the stack on every call with this compiler.
      const size_t lane_bits = (keep >> k) & lane_mask;
      const auto order = hn::PromoteTo(d32, hn::LoadU(d8q, kCompressOrder[lane_bits].data()));
      // The output position of each group is counted from the block's, not the group before.
      const size_t before = static_cast<size_t>(std::popcount(keep & ((uint64_t{1} << k) - 1)));
      hn::StoreU(hn::TableLookupLanes(cp, hn::IndicesFromVec(d32, order)), d32, out + to + before);
    }
  };
  size_t i = 0;
  size_t o = 0;
  // The continuation bytes that the last character of the block before still asks of this block,
  // as bits from its start; and where the scalar converter takes over if this block is refused.
  uint64_t carry = 0;
  size_t resume = 0;
  size_t resume_o = 0;
  // The table load of the last lane group of a block reads 16 bytes.
  while (i + block - lanes + 16 <= length) {
    const auto v = hn::LoadU(d8, in + i);
    const auto vi = hn::BitCast(di8, v);
    const auto high = hn::Lt(vi, hn::Zero(di8));
    if (carry == 0 && hn::AllFalse(di8, high)) {
      // A block is a whole number of vectors of code points.
      widenAsciiVectors(in + i, block / hn::Lanes(d32), out + o);
      i += block;
      o += block;
      resume = i;
      resume_o = o;
      continue;
    }
    // Ill-formed lead bytes and second bytes out of their lead's range, by three table lookups:
    // a fault is flagged when the lead's high nibble, its low nibble and the next byte's high
    // nibble all carry its bit.
    const auto next = hn::LoadU(d8, in + i + 1);
    const auto low_nibble = hn::And(v, low_nibbles);
    const auto faults = hn::And(
        hn::And(hn::TableLookupBytes(fault_by_high, hn::And(hn::ShiftRight<4>(v), low_nibbles)),
                hn::TableLookupBytes(fault_by_low, low_nibble)),
        hn::TableLookupBytes(fault_by_next, hn::And(hn::ShiftRight<4>(next), low_nibbles)));
    const uint64_t high_bits = maskBits(di8, high);
    const uint64_t bad = maskBits(d8, hn::Ne(faults, hn::Zero(d8)));
    // Signed bytes order 0x80..0xFF as -128..-1, so the byte classes are signed compares.
    const uint64_t cont = maskBits(di8, hn::Lt(vi, at(0xC0)));
    const uint64_t lead2 = high_bits & ~cont;
    const uint64_t lead3 = maskBits(di8, hn::Gt(vi, at(0xDF))) & high_bits;
    const uint64_t lead4 = maskBits(di8, hn::Gt(vi, at(0xEF))) & high_bits;
    const uint64_t needed = lead2 << 1 | lead3 << 2 | lead4 << 3 | carry;
    if ((needed & full) != cont || bad != 0) {
      // The first fault: a lead byte or second byte out of range, or the first byte where the
      // continuation bytes disagree with the leads: a stray continuation byte, or else a
      // character cut short, which starts at the last lead byte before it (in the block before
      // when there is none in this one). The characters before it are converted here.
      size_t fault = block;
      const uint64_t mismatch = (needed & full) ^ cont;
      if (mismatch != 0) {
        const size_t first = static_cast<size_t>(std::countr_zero(mismatch));
        const uint64_t leads_before = ~cont & ((uint64_t{1} << first) - 1);
        if ((cont >> first & 1) != 0) {
          fault = first;
        } else if (leads_before == 0) {
          return {false, resume, resume_o};
        } else {
          fault = static_cast<size_t>(63 - std::countl_zero(leads_before));
        }
      }
      if (bad != 0) fault = std::min(fault, static_cast<size_t>(std::countr_zero(bad)));
      const uint64_t keep = ~cont & ((uint64_t{1} << fault) - 1);
      emit(i, o, keep, fault);
      return {false, i + fault, o + static_cast<size_t>(std::popcount(keep))};
    }
    const uint64_t keep = ~cont & full;
    emit(i, o, keep, block);
    o += static_cast<size_t>(std::popcount(keep));
    carry = needed >> block;
    i += block;
    if (carry == 0) {
      resume = i;
      resume_o = o;
    } else {
      // The last character runs into the next block, which still has to accept it.
      resume = i - block + static_cast<size_t>(63 - std::countl_zero(keep));
      resume_o = o - 1;
    }
  }
  utf8::Result rest = utf8::convert(in + resume, length - resume, out + resume_o);
  rest.error_position += resume;
  rest.written += resume_o;
  return rest;
}
#endif

size_t DecodeUntilEsc(const uint8_t* in, size_t length, uint32_t* out, size_t* produced,
                      bool* all_ascii) {
  const size_t p = findEscOrHigh(in, length);
  if (p == length || in[p] == kEsc) {
    *all_ascii = true;
    *produced = p;
    return p;
  }
  *all_ascii = false;
  widenAsciiPrefix(in, p, out);

  size_t end = p + findEsc(in + p, length - p);
  if (end == length) {
    // No ESC: an unfinished character at the very end waits for the next chunk. Its lead byte is
    // the last byte that is no continuation byte, at most four bytes from the end.
    const size_t floor = length - p > 4 ? length - 4 : p;
    // `lead` is the position of the last non-continuation byte in the window, if any.
    size_t lead = length;
    for (size_t k = length; k > floor;) {
      --k;
      if ((in[k] & 0xC0) != 0x80) {
        lead = k;
        break;
      }
    }
    if (lead != length && in[lead] >= 0xC2 && in[lead] <= 0xF4) {
      const size_t have = length - lead;
      const size_t need = in[lead] < 0xE0 ? 2 : in[lead] < 0xF0 ? 3 : 4;
      if (have < need && invalidSubpartLength(in + lead, have) == have) end = lead;
    }
  }
  *produced = p + decodeWithReplacement(in + p, end - p, out + p, &Convert);
  return end;
}

}  // namespace HWY_NAMESPACE
}  // namespace corvath::utf8
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace corvath {
namespace {

using DecodeFn = size_t (*)(const uint8_t*, size_t, uint32_t*, size_t*, bool*);

// The chosen target's bit (vector_target), or "not yet chosen" until the first call.
constexpr uint32_t kNotChosen = 1u << 0;
constexpr uint32_t kKnownTargets =
    kNotChosen | vector_target::avx2 | vector_target::sse4 | vector_target::baseline;

size_t decodeInit(const uint8_t*, size_t, uint32_t*, size_t*, bool*);

std::atomic<uint32_t> g_chosen{kNotChosen};

DecodeFn implementation(uint32_t target) {
  switch (target) {
#if HWY_TARGETS & HWY_AVX2
    case vector_target::avx2:
      return &utf8::N_AVX2::DecodeUntilEsc;
#endif
#if HWY_TARGETS & HWY_SSE4
    case vector_target::sse4:
      return &utf8::N_SSE4::DecodeUntilEsc;
#endif
    case kNotChosen:
      return &decodeInit;
    default:
      return &utf8::HWY_STATIC_DISPATCH(DecodeUntilEsc);
  }
}

size_t decodeInit(const uint8_t* in, size_t length, uint32_t* out, size_t* produced,
                  bool* all_ascii) {
  // Racing first calls compute the same word; storing it twice is harmless.
  const uint32_t target = vector_target::best(vector_target::runnable());
  g_chosen.store(target, std::memory_order_relaxed);
  return implementation(target)(in, length, out, produced, all_ascii);
}

}  // namespace

size_t simd_decode_utf8_until_esc(const uint8_t* input, size_t length, uint32_t* output,
                                  size_t* produced, bool* all_ascii) noexcept {
  const uint32_t target = g_chosen.load(std::memory_order_relaxed) & kKnownTargets;
  return implementation(target)(input, length, output, produced, all_ascii);
}

namespace utf8::testing {
uint32_t runnableTargets() noexcept { return vector_target::runnable(); }
size_t decodeWithTarget(uint32_t target_bit, const uint8_t* input, size_t length, uint32_t* output,
                        size_t* produced, bool* all_ascii) noexcept {
  return implementation(target_bit)(input, length, output, produced, all_ascii);
}
}  // namespace utf8::testing

}  // namespace corvath
#endif  // HWY_ONCE
