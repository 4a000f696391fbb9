// The vectorised part of printing plain text, compiled once per vector target: each byte is
// widened to a cell word and or-ed into the pen.

#include "core/terminal/page/cell_fill.h"

#include <atomic>

#include "core/support/vector_target.h"

#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "core/terminal/page/cell_fill.cpp"
// The targets built: AVX2 and SSE4 where the processor has them, and the compiler's baseline.
#if defined(__x86_64__) || defined(__i386__)
#define HWY_TARGETS (HWY_AVX2 | HWY_SSE4 | HWY_STATIC_TARGET)
#endif
#include "hwy/foreach_target.h"  // IWYU pragma: keep
#include "hwy/highway.h"

HWY_BEFORE_NAMESPACE();
namespace corvath {
namespace HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

#if HWY_TARGET != HWY_SCALAR
// Cells [i, i + lanes of 32 bits): the bytes widened to 32-bit lanes and shifted into the code
// point field there, then each half widened to 64-bit lanes and or-ed into the pen.
HWY_INLINE void FillStep(uint64_t* out, const uint8_t* bytes, size_t i, uint64_t pen) {
  const hn::ScalableTag<uint64_t> d64;
  const hn::Repartition<uint32_t, decltype(d64)> d32;
  const hn::Rebind<uint8_t, decltype(d32)> d8;
  const hn::Half<decltype(d32)> d32h;
  const auto vpen = hn::Set(d64, pen);
  const auto wide = hn::ShiftLeft<2>(hn::PromoteTo(d32, hn::LoadU(d8, bytes + i)));
  hn::StoreU(hn::Or(vpen, hn::PromoteTo(d64, hn::LowerHalf(d32h, wide))), d64, out + i);
  hn::StoreU(hn::Or(vpen, hn::PromoteTo(d64, hn::UpperHalf(d32h, wide))), d64,
             out + i + hn::Lanes(d64));
}
#endif

void FillAsciiCells(uint64_t* out, const uint8_t* bytes, size_t n, uint64_t pen) {
  size_t i = 0;
#if HWY_TARGET != HWY_SCALAR
  const size_t lanes = hn::Lanes(hn::ScalableTag<uint32_t>());
  for (; i + lanes <= n; i += lanes) FillStep(out, bytes, i, pen);
  if (i == n) return;
  if (n >= lanes) {
    // The last cells again with an overlapping step: they get the same words.
    FillStep(out, bytes, n - lanes, pen);
    return;
  }
#endif
  for (; i < n; ++i) out[i] = pen | uint64_t{bytes[i]} << 2;
}

}  // namespace HWY_NAMESPACE
}  // namespace corvath
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace corvath {

namespace {

using FillFn = void (*)(uint64_t*, const uint8_t*, size_t, uint64_t);

FillFn implementation(uint32_t target) {
  switch (target) {
#if HWY_TARGETS & HWY_AVX2
    case vector_target::avx2:
      return &N_AVX2::FillAsciiCells;
#endif
#if HWY_TARGETS & HWY_SSE4
    case vector_target::sse4:
      return &N_SSE4::FillAsciiCells;
#endif
    default:
      return &HWY_STATIC_DISPATCH(FillAsciiCells);
  }
}

void fillFirst(uint64_t* out, const uint8_t* bytes, size_t n, uint64_t pen);

// The implementation for this processor, looked up at the first call: a line of text is too short
// to pay for a choice every time. Racing first calls store the same pointer.
std::atomic<FillFn> g_fill{&fillFirst};

void fillFirst(uint64_t* out, const uint8_t* bytes, size_t n, uint64_t pen) {
  const FillFn fn = implementation(vector_target::best(vector_target::runnable()));
  g_fill.store(fn, std::memory_order_relaxed);
  fn(out, bytes, n, pen);
}

}  // namespace

void fillAsciiCellsVector(Cell* out, const uint8_t* bytes, size_t n, Cell pen) noexcept {
  static_assert(sizeof(Cell) == sizeof(uint64_t));
  g_fill.load(std::memory_order_relaxed)(reinterpret_cast<uint64_t*>(out), bytes, n, pen.raw);
}

std::vector<cell_fill::testing::Implementation> cell_fill::testing::implementations() {
  std::vector<Implementation> out;
  for (uint32_t targets = vector_target::runnable(); targets != 0; targets &= targets - 1)
    out.push_back(implementation(vector_target::best(targets)));
  return out;
}

}  // namespace corvath
#endif  // HWY_ONCE
