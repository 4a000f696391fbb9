#include "core/terminal/page/cell_fill.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace corvath {
namespace {

// Every vector path writes exactly the pen with each byte's code point, for runs shorter than,
// equal to and past a vector, and touches no cell outside the run.
TEST(CellFill, EveryImplementationWritesThePenWithEachCodePoint) {
  Cell pen;
  pen.setStyleId(0x1234);
  pen.setProtected(true);
  pen.setSemanticContent(2);
  constexpr uint64_t kUntouched = 0xDEADBEEFDEADBEEFull;
  std::mt19937 rng(5);
  const auto impls = cell_fill::testing::implementations();
  ASSERT_FALSE(impls.empty());
  for (size_t n = 0; n <= 80; ++n) {
    std::vector<uint8_t> bytes(n);
    for (auto& b : bytes) b = static_cast<uint8_t>(0x20 + rng() % 0x60);
    std::vector<uint64_t> want(n + 2, kUntouched);
    for (size_t i = 0; i < n; ++i) {
      Cell c = pen;
      c.setCodepoint(bytes[i]);
      want[i + 1] = c.raw;
    }
    for (size_t k = 0; k < impls.size(); ++k) {
      std::vector<uint64_t> got(n + 2, kUntouched);
      impls[k](got.data() + 1, bytes.data(), n, pen.raw);
      ASSERT_EQ(got, want) << "implementation " << k << " length " << n;
    }
    for (const auto fill : {&fillAsciiCells, &fillAsciiCellsVector}) {
      std::vector<Cell> cells(n + 2, Cell{kUntouched});
      fill(cells.data() + 1, bytes.data(), n, pen);
      for (size_t i = 0; i < n + 2; ++i) ASSERT_EQ(cells[i].raw, want[i]) << "length " << n;
    }
  }
}

}  // namespace
}  // namespace corvath
