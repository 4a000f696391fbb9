/*
 * Checks the reader and writer against exact texts and against each other: values read from
 * literal JSON, doubles written and read back, and inputs that must be refused with the right
 * error.
 */
#include "Kavro/support/json.h"

#include <gtest/gtest.h>

namespace kavro::json {
namespace {

TEST(Json, ParsesAndWritesWithSortedKeys) {
  ParseResult r = parse(" {\"b\":[1,-2.5e1,true,null],\"a\":\"x\\u00e9\\ud83d\\ude00\\n\",\"c\":{}} ");
  ASSERT_TRUE(r.value);
  EXPECT_EQ(r.value->find("b")->array[1].number, -25);
  EXPECT_EQ(r.value->find("b")->array[0].integer, 1);
  // The exponent makes the library report a float, so `integer` stays unset though the value is
  // whole; the writer's double path still gives -25.
  EXPECT_FALSE(r.value->find("b")->array[1].integer);
  EXPECT_EQ(r.value->find("a")->string, "x\xC3\xA9\xF0\x9F\x98\x80\n");
  EXPECT_EQ(write(*r.value), "{\"a\":\"x\xC3\xA9\xF0\x9F\x98\x80\\n\",\"b\":[1,-25,true,null],\"c\":{}}");
}

TEST(Json, DoublesReadBackExactly) {
  // 0.1 + 0.2 needs 17 digits (0.30000000000000004) and 5e-324 is the smallest subnormal, so a
  // writer of fixed, lower precision would fail here.
  for (double d : {0.1 + 0.2, 1.0 / 3, 5e-324, 0.5, 1e300}) {
    ParseResult r = parse(write(Value::makeNumber(d)));
    ASSERT_TRUE(r.value);
    EXPECT_EQ(r.value->number, d);
  }
}

TEST(Json, WritesSlashesEscapedAndNumbersInTheirShortestForm) {
  EXPECT_EQ(write(Value::makeString("/tmp/a b")), "\"\\/tmp\\/a b\"");
  EXPECT_EQ(parse(write(Value::makeString("/x/"))).value->string, "/x/");
  // 1e-7 comes out as 1e-07 because that is shorter than 0.0000001.
  const std::pair<double, const char*> cases[] = {{0.5, "0.5"}, {0.1, "0.1"}, {1, "1"}, {0, "0"},
                                                  {1.0 / 3, "0.3333333333333333"}, {1e-7, "1e-07"}};
  for (auto [d, text] : cases) EXPECT_EQ(write(Value::makeNumber(d)), text) << d;
}

TEST(Json, RefusesMalformedText) {
  // The repeated keys, nested ones too, are refused by the builder; the library's parser refuses
  // the rest.
  for (const char* text : {"", "{", "[1,]", "{\"a\"1}", "01", "1.", "\"\x01\"", "\"\\ud800\"", "\"\\x\"",
                           "tru", "{} x", "\"\xC3\"", "[1 2]", "{\"a\":1,}", "-",
                           "{\"a\":1,\"a\":1}", "{\"x\":{\"a\":1,\"b\":2,\"a\":3}}", "\"\\udc00\""}) {
    ParseResult r = parse(text);
    EXPECT_FALSE(r.value) << text;
    EXPECT_EQ(r.error, ParseError::malformed) << text;
  }
}

TEST(Json, NestingIsCappedBeforeRecursion) {
  std::string ok(kMaxNesting, '[');
  ok += std::string(kMaxNesting, ']');
  EXPECT_TRUE(parse(ok).value);
  // Far deeper than any stack would survive if the reader recursed first.
  std::string hostile(1'000'000, '[');
  ParseResult r = parse(hostile);
  EXPECT_FALSE(r.value);
  EXPECT_EQ(r.error, ParseError::tooDeep);
  // The 257th open bracket ends the parse, so even balanced text reports tooDeep.
  EXPECT_EQ(parse(std::string(kMaxNesting, '[') + "[]" + std::string(kMaxNesting, ']')).error, ParseError::tooDeep);
}

}  // namespace
}  // namespace kavro::json
