#pragma once
// The vectorised hot loops (UTF-8 decoding, filling cells with text) are compiled for AVX2, SSE4
// and the compiler's baseline. This says which of those this processor runs; each loop turns the
// best one into its own function pointer once per process, and tests run every one.

#include <cstdint>

namespace corvath::vector_target {

inline constexpr uint32_t avx2 = 1u << 1;
inline constexpr uint32_t sse4 = 1u << 2;
inline constexpr uint32_t baseline = 1u << 3;

// The targets this processor runs, as bits; the baseline is always among them.
uint32_t runnable() noexcept;

// The best target of a set: the lowest bit.
constexpr uint32_t best(uint32_t targets) { return targets & (~targets + 1); }

}  // namespace corvath::vector_target
