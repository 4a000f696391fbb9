#pragma once
// Filling a run of cells from printable ASCII bytes, the inner loop of printing plain text.
// The vector code path is picked once per process for the processor; every path writes the same
// cells. Pure: may be called from any thread on cells it owns.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/terminal/page/page.h"

namespace corvath {

// The vector path, for runs of any length.
void fillAsciiCellsVector(Cell* out, const uint8_t* bytes, size_t n, Cell pen) noexcept;

// Writes `pen` with the code point bytes[i] into out[i] for i < n. The pen's code point field
// must be zero and every byte below 0x80.
inline void fillAsciiCells(Cell* out, const uint8_t* bytes, size_t n, Cell pen) noexcept {
  // Short runs (the words between colour changes or cursor moves) cost less than a vector call.
  constexpr size_t kShortRun = 8;
  if (n >= kShortRun) return fillAsciiCellsVector(out, bytes, n, pen);
  for (size_t i = 0; i < n; ++i) out[i].raw = pen.raw | uint64_t{bytes[i]} << 2;
}

namespace cell_fill::testing {
// Every implementation this processor can run (cell words, bytes, count, pen word), so that tests
// check each one.
using Implementation = void (*)(uint64_t*, const uint8_t*, size_t, uint64_t);
std::vector<Implementation> implementations();
}  // namespace cell_fill::testing

}  // namespace corvath
