#include "Kavro/support/uuid.h"

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace kavro
