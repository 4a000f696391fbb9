#include "core/support/vector_target.h"

#include "hwy/targets.h"

namespace corvath::vector_target {

uint32_t runnable() noexcept {
  const int64_t supported = hwy::SupportedTargets();
  uint32_t targets = baseline;
#if defined(__x86_64__) || defined(__i386__)
  if (supported & HWY_AVX2) targets |= avx2;
  if (supported & HWY_SSE4) targets |= sse4;
#endif
  (void)supported;
  return targets;
}

}  // namespace corvath::vector_target
