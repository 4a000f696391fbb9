#include "core/support/vector_target.h"

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#endif

namespace corvath::vector_target {

namespace {

#if defined(__x86_64__) || defined(__i386__)
bool bit(unsigned word, int n) { return (word >> n) & 1u; }

// The processor is asked itself (CPUID, and XGETBV for whether the system saves the 256-bit
// registers) rather than through the vector library's own detection: loading that library runs
// its start-up work (it times its clock), which cost every start of the program some 6 ms for
// this one answer. A target counts when the processor has every extension its loops are compiled
// with (the library's target strings: SSE4 is SSE2, SSSE3, SSE4.1, SSE4.2, PCLMUL and AES; AVX2
// adds AVX, AVX2, BMI, BMI2, FMA and F16C) and, for AVX2, LZCNT too, as the library itself asks.
uint32_t detected() {
  unsigned a = 0, b = 0, c = 0, d = 0;
  if (!__get_cpuid(1, &a, &b, &c, &d)) return 0;
  const bool sse4 = bit(d, 25) && bit(d, 26) && bit(c, 0) && bit(c, 9) && bit(c, 19) && bit(c, 20) && bit(c, 1) &&
                    bit(c, 25);
  const bool avx = bit(c, 28) && bit(c, 27);
  const bool fma = bit(c, 12), f16c = bit(c, 29);
  bool ymmSaved = false;
  if (avx) {
    unsigned low = 0, high = 0;
    __asm__ volatile("xgetbv" : "=a"(low), "=d"(high) : "c"(0));
    ymmSaved = (low & 6u) == 6u;
  }
  unsigned a7 = 0, b7 = 0, c7 = 0, d7 = 0;
  const bool leaf7 = __get_cpuid_count(7, 0, &a7, &b7, &c7, &d7) != 0;
  unsigned ae = 0, be = 0, ce = 0, de = 0;
  const bool extended = __get_cpuid(0x80000001u, &ae, &be, &ce, &de) != 0;
  const bool avx2 = sse4 && avx && ymmSaved && fma && f16c && leaf7 && bit(b7, 5) && bit(b7, 3) && bit(b7, 8) &&
                    extended && bit(ce, 5);
  uint32_t targets = 0;
  if (sse4) targets |= vector_target::sse4;
  if (avx2) targets |= vector_target::avx2;
  return targets;
}
#endif

}  // namespace

uint32_t runnable() noexcept {
  uint32_t targets = baseline;
#if defined(__x86_64__) || defined(__i386__)
  targets |= detected();
#endif
  return targets;
}

}  // namespace corvath::vector_target
