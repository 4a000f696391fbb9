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
}

// A font size is in points at the display's resolution times the scale factor; a display that
// reports none (or nonsense) is the desktop's usual 96, and no product leaves 16 bits.
TEST(ContentScale, FontDotsPerInchFollowTheDisplay) {
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    double display;
    float factor;
    uint16_t want;
  };
  for (const Case& c : {Case{96, 1, 96}, Case{120, 1, 120}, Case{96, 2, 192}, Case{144, 1.5, 216},
                        Case{0, 1, 96}, Case{-72, 1, 96}, Case{std::nan(""), 2, 192}, Case{inf, 1, 96},
                        Case{96.4, 1, 96}, Case{96.5, 1, 97}, Case{1e9, 1, 65535}, Case{96, 910, 65535},
                        Case{0.25, 1, 1}})
    EXPECT_EQ(fontDpi(contentScaleFactor(c.factor), displayDpi(c.display)), c.want) << c.display << " x" << c.factor;
}

}  // namespace
}  // namespace corvath::app
