/*
 * A table of version pairs checks the sign compareVersions gives for each, or that it gives none
 * when a text is malformed.
 */
#include "platform/update/version.h"

#include <gtest/gtest.h>

namespace platform::update {
namespace {

TEST(Version, ComparesNumericallyPartByPart) {
  struct Case {
    const char* a;
    const char* b;
    std::optional<int> sign;
  } cases[] = {
      {"1.10", "1.9", 1},   {"1.9", "1.10", -1},   {"1.2", "1.2.0", 0},  {"2", "1.99.99", 1},
      {"0.1.0", "0.1", 0},  {"1.2.3", "1.2.4", -1}, {"1..2", "1.2", {}},  {"1.2a", "1.2", {}},
      {"", "1", {}},        {"-1", "1", {}},        {"1.2.", "1.2", {}},  {"1234567890", "1", {}},
  };
  for (const Case& c : cases) {
    auto result = compareVersions(c.a, c.b);
    ASSERT_EQ(result.has_value(), c.sign.has_value()) << c.a << " vs " << c.b;
    if (result) {
      // The header promises only a sign, so the answer is reduced to -1, 0 or 1 before it is
      // compared.
      EXPECT_EQ((*result > 0) - (*result < 0), *c.sign) << c.a << " vs " << c.b;
    }
  }
}

}  // namespace
}  // namespace platform::update
