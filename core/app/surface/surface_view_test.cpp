#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "core/app/surface/surface.h"

namespace corvath::app {
namespace {

TEST(ContentScale, FactorsAreFiniteAtLeastOneAndFitTheFontSize) {
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    double in;
    float want;
  };
  for (const Case& c : {Case{std::nan(""), 1}, Case{0.5, 1}, Case{0, 1}, Case{-3, 1}, Case{1, 1}, Case{2, 2},
                        Case{1.5, 1.5}, Case{inf, 1}, Case{-inf, 1}, Case{1e300, 910}, Case{910.5, 910}})
    EXPECT_EQ(contentScaleFactor(c.in), c.want) << c.in;
  // The largest factor's dots per inch still fit 16 bits.
  EXPECT_LT(std::lround(kMaxContentScale * 72), 65536);
}

}  // namespace
}  // namespace corvath::app
