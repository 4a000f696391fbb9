// The clipboard grant set and the base64 writer.

#include "core/terminal/osc/clipboard.h"

#include <gtest/gtest.h>

#include <string>

namespace corvath {
namespace {

using Which = ClipboardGrantSet::Which;

TEST(ClipboardGrantSet, PutMergesAndBounds) {
  ClipboardGrantSet set;
  ASSERT_TRUE(set.put(std::string(129, 'k'), Which::read, false));
  ASSERT_TRUE(set.put("", Which::read, false));
  EXPECT_TRUE(set.entries().empty());
  ASSERT_TRUE(set.put(std::string(128, 'k'), Which::read, false));
  EXPECT_EQ(set.entries().size(), 1u);

  // A one-time write grant on a permanent read grant keeps the entry permanent.
  ASSERT_TRUE(set.put("pw", Which::read, false));
  ASSERT_TRUE(set.put("pw", Which::write, true));
  const auto& e = set.entries().back();
  EXPECT_EQ(e.key, "pw");
  EXPECT_TRUE(e.read);
  EXPECT_TRUE(e.write);
  EXPECT_FALSE(e.one_time);
  set.remove("pw");
  EXPECT_EQ(set.entries().size(), 2u);

  // The 33rd distinct key drops the first entry, keeping the order of the rest.
  ClipboardGrantSet full;
  for (int i = 0; i < 33; ++i) ASSERT_TRUE(full.put("k" + std::to_string(i), Which::read, false));
  ASSERT_EQ(full.entries().size(), 32u);
  EXPECT_EQ(full.entries().front().key, "k1");
  EXPECT_EQ(full.entries().back().key, "k32");
}

TEST(ClipboardGrantSet, OneTimeGrantsAreConsumedByLookup) {
  ClipboardGrantSet set;
  ASSERT_TRUE(set.put("a", Which::read, true));
  ASSERT_TRUE(set.put("b", Which::read, true));
  ASSERT_TRUE(set.put("c", Which::read, false));
  // A one-time write-less entry is consumed by a write lookup too.
  EXPECT_FALSE(set.lookup("a", Which::write));
  EXPECT_FALSE(set.lookup("a", Which::read));
  EXPECT_TRUE(set.lookup("b", Which::read));
  EXPECT_FALSE(set.lookup("b", Which::read));
  EXPECT_TRUE(set.lookup("c", Which::read));
  EXPECT_TRUE(set.lookup("c", Which::read));
  EXPECT_FALSE(set.lookup("", Which::read));
  ASSERT_EQ(set.entries().size(), 1u);
}

TEST(Base64Writer, EveryRemainderAndLongInput) {
  struct Case {
    std::string in, out;
  } cases[] = {{"", ""}, {"h", "aA=="}, {"hi", "aGk="}, {"abc", "YWJj"}, {"\xff\xfe\xfd", "//79"}};
  for (const Case& c : cases) {
    std::string out;
    StringWriter w(out);
    ASSERT_TRUE(writeBase64(w, c.in));
    EXPECT_EQ(out, c.out);
  }
  // Past the internal chunk.
  std::string out;
  StringWriter w(out);
  ASSERT_TRUE(writeBase64(w, std::string(3000, 'a')));
  std::string want;
  for (int i = 0; i < 1000; ++i) want += "YWFh";
  EXPECT_EQ(out, want);
}

}  // namespace
}  // namespace corvath
