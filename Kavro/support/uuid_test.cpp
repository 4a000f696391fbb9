#include "Kavro/support/uuid.h"

#include <gtest/gtest.h>

#include <array>
#include <set>

namespace kavro {
namespace {

TEST(Uuid, TextRoundTripsInUpperCaseAndBadTextIsRefused) {
  std::optional<Uuid> id = Uuid::parse("6f9619ff-8b86-d011-b42d-00c04fc964ff");
  ASSERT_TRUE(id);
  EXPECT_EQ(id->text(), "6F9619FF-8B86-D011-B42D-00C04FC964FF");
  EXPECT_EQ(id->bytes[0], 0x6F);
  EXPECT_EQ(id->bytes[15], 0xFF);
  for (const char* bad : {"", "6F9619FF8B86-D011-B42D-00C04FC964FF0", "6F9619FF-8B86-D011-B42D-00C04FC964F",
                          "6F9619FF-8B86-D011-B42D-00C04FC964FG", "6F9619F-F8B86-D011-B42D-00C04FC964FF",
                          "6F9619FF-8B86-D011-B42D-00C04FC964FF "})
    EXPECT_FALSE(Uuid::parse(bad)) << bad;
  Uuid a = Uuid::random(), b = Uuid::random();
  EXPECT_NE(a, b);
  EXPECT_EQ(Uuid::parse(a.text()), a);
  EXPECT_EQ(a.text()[14], '4');  // version 4
}

TEST(Uuid, RandomIdentifiersFixOnlyTheVersionAndVariantBits) {
  // Every bit but the six fixed ones is seen both set and clear among 256 identifiers (a bit
  // left alone by the generator fails with odds of 2^-255), and no identifier repeats.
  std::array<uint8_t, 16> everSet{}, everClear{};
  std::set<Uuid> seen;
  for (int i = 0; i < 256; ++i) {
    Uuid id = Uuid::random();
    EXPECT_TRUE(seen.insert(id).second);
    EXPECT_EQ(id.bytes[6] >> 4, 4);
    EXPECT_EQ(id.bytes[8] >> 6, 2);
    for (size_t b = 0; b < 16; ++b) {
      everSet[b] |= id.bytes[b];
      everClear[b] |= static_cast<uint8_t>(~id.bytes[b]);
    }
  }
  for (size_t b = 0; b < 16; ++b) {
    const uint8_t free = b == 6 ? 0x0F : b == 8 ? 0x3F : 0xFF;
    EXPECT_EQ(everSet[b] & free, free) << "byte " << b;
    EXPECT_EQ(everClear[b] & free, free) << "byte " << b;
  }
}

}  // namespace
}  // namespace kavro
