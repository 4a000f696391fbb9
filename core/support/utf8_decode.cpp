// The vectorised part of the UTF-8 decoder of the VT stream, compiled once per vector target. The
// scans for ESC and for non-ASCII bytes and the widening of the ASCII prefix use vectors; decoding
// proper is the scalar converter of utf8.cpp, which only runs on the non-ASCII part of a chunk.

#include <atomic>

#include "core/support/utf8.h"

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

// Zero-extends ASCII bytes to code points.
inline void widenAsciiPrefix(const uint8_t* in, size_t length, uint32_t* out) {
  const hn::ScalableTag<uint32_t> d32;
  const hn::Rebind<uint8_t, decltype(d32)> d8;
  const size_t lanes = hn::Lanes(d32);
  size_t i = 0;
  for (; i + lanes <= length; i += lanes) hn::StoreU(hn::PromoteTo(d32, hn::LoadU(d8, in + i)), d32, out + i);
  for (; i < length; ++i) out[i] = in[i];
}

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
  *produced = p + decodeWithReplacement(in + p, end - p, out + p);
  return end;
}

}  // namespace HWY_NAMESPACE
}  // namespace corvath::utf8
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace corvath {
namespace {

using DecodeFn = size_t (*)(const uint8_t*, size_t, uint32_t*, size_t*, bool*);

// The layer's own target bits. The lowest set bit of the chosen word names the implementation
// that runs; the word starts as "not yet chosen" and is written once, at the first call.
enum : uint32_t {
  kNotChosen = 1u << 0,
  kTargetAvx2 = 1u << 1,
  kTargetSse4 = 1u << 2,
  kTargetBaseline = 1u << 3,
  kKnownTargets = kNotChosen | kTargetAvx2 | kTargetSse4 | kTargetBaseline,
};

size_t decodeInit(const uint8_t*, size_t, uint32_t*, size_t*, bool*);

std::atomic<uint32_t> g_chosen{kNotChosen};

DecodeFn implementation(uint32_t bits) {
  switch (bits & (~bits + 1)) {
#if HWY_TARGETS & HWY_AVX2
    case kTargetAvx2:
      return &utf8::N_AVX2::DecodeUntilEsc;
#endif
#if HWY_TARGETS & HWY_SSE4
    case kTargetSse4:
      return &utf8::N_SSE4::DecodeUntilEsc;
#endif
    case kNotChosen:
      return &decodeInit;
    default:
      return &utf8::HWY_STATIC_DISPATCH(DecodeUntilEsc);
  }
}

uint32_t chooseTargets() {
  const int64_t supported = hwy::SupportedTargets();
  uint32_t bits = kTargetBaseline;
#if HWY_TARGETS & HWY_AVX2
  if (supported & HWY_AVX2) bits |= kTargetAvx2;
#endif
#if HWY_TARGETS & HWY_SSE4
  if (supported & HWY_SSE4) bits |= kTargetSse4;
#endif
  (void)supported;
  return bits;
}

size_t decodeInit(const uint8_t* in, size_t length, uint32_t* out, size_t* produced,
                  bool* all_ascii) {
  // Racing first calls compute the same word; storing it twice is harmless.
  const uint32_t bits = chooseTargets();
  g_chosen.store(bits, std::memory_order_relaxed);
  return implementation(bits)(in, length, out, produced, all_ascii);
}

}  // namespace

size_t simd_decode_utf8_until_esc(const uint8_t* input, size_t length, uint32_t* output,
                                  size_t* produced, bool* all_ascii) noexcept {
  const uint32_t bits = g_chosen.load(std::memory_order_relaxed) & kKnownTargets;
  return implementation(bits)(input, length, output, produced, all_ascii);
}

namespace utf8::testing {
uint32_t runnableTargets() noexcept { return chooseTargets(); }
size_t decodeWithTarget(uint32_t target_bit, const uint8_t* input, size_t length, uint32_t* output,
                        size_t* produced, bool* all_ascii) noexcept {
  return implementation(target_bit)(input, length, output, produced, all_ascii);
}
}  // namespace utf8::testing

}  // namespace corvath
#endif  // HWY_ONCE
